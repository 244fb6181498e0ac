#include "input/path.h"

#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/limits.h"
#include "image/report.h"

extern char** environ;

std::vector<std::string> Paths;
std::vector<std::string> Exts;
std::optional<uint64_t> RcPixelBudget;

namespace {

constexpr const char* PathToken = "path=";
constexpr const char* ExtToken = "extension=";
constexpr const char* BudgetToken = "budget=";

bool rcLookedFor = false;

bool startsWith(const std::string& s, const char* prefix) {
  // A word shorter than the prefix compares unequal, so "pat" is not taken for "path=".
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// Reads the next rc word: blanks separate words, a backslash takes the next
// character into the word, an unescaped "#" ends the word and the line.
// Returns false at the end of the file with no word read.
bool readWord(FILE* f, std::string& word) {
  word.clear();
  int c;
  for (;;) {
    c = std::getc(f);
    if (c == EOF) return false;
    if (c == '#') {
      while (c != '\n' && c != EOF) c = std::getc(f);
      continue;
    }
    if (!std::isspace(c)) break;
  }
  for (;;) {
    if (c == '\\') {
      c = std::getc(f);
      // A backslash that is the last character of the file is dropped, and the word read so far is
      // kept.
      if (c == EOF) break;
      word += static_cast<char>(c);
    } else if (c == '#') {
      while (c != '\n' && c != EOF) c = std::getc(f);
      break;
    } else if (c == EOF || std::isspace(c)) {
      break;
    } else {
      word += static_cast<char>(c);
    }
    c = std::getc(f);
  }
  // This also holds when the end of the file closed the word; the next call then meets the end
  // again and returns false.
  return true;
}

}  // namespace

std::optional<std::string> expandPath(const char* text) {
  announce("expandPath");
  std::string out;
  const char* p = text;
  // The rc file's reader has already split the words, so a blank here is
  // one the user escaped and belongs to the path.
  auto atEnd = [](char c) { return c == '\0'; };
  while (!atEnd(*p)) {
    if (*p == '~') {
      if (const char* home = std::getenv("HOME")) out += home;
      p++;
    } else if (*p == '$') {
      p++;
      std::string var;
      while (!atEnd(*p) && *p != '/' && *p != '}' &&
             !std::isspace(static_cast<unsigned char>(*p))) {
        if (*p != '{') var += *p;
        p++;
      }
      if (const char* value = std::getenv(var.c_str())) out += value;
      if (*p == '}') p++;
    } else {
      out += *p++;
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

void readPathsAndExts(const char* fileName) {
  FILE* f = std::fopen(fileName, "r");
  if (!f) return;
  enum { None, InPath, InExt } mode = None;
  std::string word;
  // Counts words, not lines; this is the number the messages show.
  int count = 0;
  // The budget's value follows "budget=" in the same word or the next one;
  // the mode stays what it was.
  bool budgetNext = false;
  auto setBudget = [&](const std::string& value) {
    uint64_t pixels;
    if (parsePixelCount(value.c_str(), &pixels))
      RcPixelBudget = pixels;
    else
      message(MsgKind::Info, "%s: %d: Bad pixel budget '%s' (ignored)\n", fileName, count,
              value.c_str());
  };
  while (readWord(f, word)) {
    count++;
    // Tested before the tokens, so the word after a bare "budget=" is taken as its value whatever
    // it looks like.
    if (budgetNext) {
      budgetNext = false;
      setBudget(word);
      continue;
    }
    if (startsWith(word, BudgetToken)) {
      std::string value = word.substr(std::strlen(BudgetToken));
      if (value.empty())
        budgetNext = true;
      else
        setBudget(value);
      continue;
    }
    // The mode lasts until the next token: in "path= /a /b extension= .gif" the bare "path=" only
    // sets the mode, "/a" and "/b" go to Paths, and ".gif" goes to Exts.
    std::string entry = word;
    if (startsWith(word, PathToken)) {
      mode = InPath;
      entry = word.substr(std::strlen(PathToken));
    } else if (startsWith(word, ExtToken)) {
      mode = InExt;
      entry = word.substr(std::strlen(ExtToken));
    } else if (mode == None) {
      message(MsgKind::Info, "%s: %d: Syntax error\n", fileName, count);
      break;
    }
    if (entry.empty()) continue;
    if (mode == InPath) {
      // The limit counts entries from earlier calls too. Leaving by break, not return, still
      // closes the file.
      if (Paths.size() >= MaxPathEntries) {
        message(MsgKind::Info, "%s: %d: Path table overflow\n", fileName, count);
        break;
      }
      if (auto path = expandPath(entry.c_str())) Paths.push_back(*path);
    } else {
      if (Exts.size() >= MaxPathEntries) {
        message(MsgKind::Info, "%s: %d: Extension table overflow\n", fileName, count);
        break;
      }
      // Endings are stored as written, without expansion, and findImage appends them directly, so
      // the dot has to be part of the entry.
      Exts.push_back(entry);
    }
  }
  std::fclose(f);
}

void loadPathsAndExts() {
  if (rcLookedFor) return;
  rcLookedFor = true;
  // HOME names the home folder; the password entry is asked only without
  // it (which also spares a name-service lookup at every start).
  std::string home;
  if (const char* fromEnv = std::getenv("HOME"); fromEnv && *fromEnv) {
    home = fromEnv;
  } else {
    struct passwd* pw = getpwuid(getuid());
    if (!pw) {
      message(MsgKind::Info, "Can't find your password file entry?!?\n");
      return;
    }
    home = pw->pw_dir;
  }
  std::string rc = home + "/.zebrc";
  if (access(rc.c_str(), R_OK) == 0) readPathsAndExts(rc.c_str());
}

int fileIsOk(const char* fullName, const struct stat* status) {
  // Directories are refused first because access can report a directory as readable. The status
  // has to come from a stat of the same name.
  if (S_ISDIR(status->st_mode)) {
    errno = EISDIR;
    return -1;
  }
  return access(fullName, R_OK);
}

// Candidates go from the bare name, through each directory, to the bare name with endings. For
// "cat" with path /a and ending .gif: cat, /a/cat, /a/cat.gif, cat.gif, each followed by its ".Z"
// form.
int findImage(const char* name, std::string& fullName) {
  if (std::strcmp(name, "stdin") == 0) {
    fullName = "stdin";
    return 0;
  }
  struct stat status;
  auto tryName = [&](const std::string& candidate) {
    if (stat(candidate.c_str(), &status) != 0) return false;
    // The search stops at the first name that exists, so status still describes fullName when
    // fileIsOk looks at it. If that name is a directory or unreadable, later candidates are not
    // tried.
    fullName = candidate;
    return true;
  };
  auto tryBoth = [&](const std::string& candidate) {
    return tryName(candidate) || tryName(candidate + ".Z");
  };
  bool found = tryBoth(name);
  for (size_t p = 0; !found && p < Paths.size(); p++) {
    std::string base = Paths[p] + "/" + name;
    found = tryBoth(base);
    for (size_t e = 0; !found && e < Exts.size(); e++) found = tryBoth(base + Exts[e]);
  }
  for (size_t e = 0; !found && e < Exts.size(); e++) found = tryBoth(name + Exts[e]);
  if (!found) {
    errno = ENOENT;
    return -1;
  }
  return fileIsOk(fullName.c_str(), &status);
}

void showPath() {
  if (Paths.empty() && Exts.empty()) {
    message(MsgKind::Info, "No image paths or extensions\n");
    return;
  }
  if (!Paths.empty()) {
    message(MsgKind::Info, "Image path:");
    for (const std::string& p : Paths) message(MsgKind::Info, " %s", p.c_str());
    message(MsgKind::Info, "\n");
  }
  if (!Exts.empty()) {
    message(MsgKind::Info, "Image extensions:");
    for (const std::string& e : Exts) message(MsgKind::Info, " %s", e.c_str());
    message(MsgKind::Info, "\n");
  }
}

// Lists each directory of the path with ls, started without a shell; a
// directory whose name begins with "-" is handed over as "./name".
void listImages() {
  if (Paths.empty()) {
    message(MsgKind::Info, "No image path\n");
    return;
  }
  for (const std::string& dir : Paths) {
    message(MsgKind::Info, "%s:\n", dir.c_str());
    std::fflush(messageStream(MsgKind::Info));  // before ls writes beneath it
    // dir[0] is a real character, since expandPath gives no empty string for readPathsAndExts to
    // store.
    std::string arg = dir[0] == '-' ? "./" + dir : dir;
    char ls[] = "ls";
    char* argv[] = {ls, arg.data(), nullptr};
    pid_t pid;
    int rc = posix_spawnp(&pid, ls, nullptr, nullptr, argv, environ);
    if (rc != 0) {
      // posix_spawnp returns its error number instead of setting errno, so it is copied there for
      // messageErrno.
      errno = rc;
      messageErrno("ls");
      return;
    }
    int status;
    // Waiting for each ls keeps its listing under its own heading; a wait interrupted by a signal
    // is repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}
