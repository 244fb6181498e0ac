/*
 * Checks how an image name is turned into a file, how the rc file fills the search path,
 * extensions and pixel budget, and how these are printed. Paths, Exts and RcPixelBudget are
 * globals shared by the reader, the search and the printing, so tests reset them to stay
 * independent. Most tests call the functions directly on files in a temporary directory and
 * capture what they print; the last one runs the whole program to check where it finds its rc
 * file.
 */
#include "input/path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "support/support.h"

namespace {

using testing_support::Capture;
using testing_support::TempDir;

// Changes the working directory for one scope. The old directory is held as an open descriptor, so
// returning to it does not depend on its name. Declared inside a test body, it is undone before
// the fixture's TempDir is destroyed.
class InDir {
 public:
  explicit InDir(const std::string& dir) : saved_(open(".", O_RDONLY)) {
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~InDir() {
    EXPECT_EQ(fchdir(saved_), 0);
    close(saved_);
  }

 private:
  int saved_;
};

// Clears both tables before and after each test, so nothing leaks in from an earlier test or out
// to a later one.
class PathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Paths.clear();
    Exts.clear();
  }
  void TearDown() override {
    Paths.clear();
    Exts.clear();
  }
  TempDir dir;
};

TEST_F(PathTest, CandidatesInOrder) {
  mkdir(dir.file("a").c_str(), 0755);
  mkdir(dir.file("b").c_str(), 0755);
  mkdir(dir.file("cwd").c_str(), 0755);
  Paths = {dir.file("a"), dir.file("b")};
  Exts = {".gif"};
  // The bare name is tried in the working directory first, then in each path directory bare and
  // with the extension, and only at the end in the working directory with the extension. Each
  // candidate is followed by its .Z form.
  std::vector<std::string> order = {
      dir.file("cwd/x"),   dir.file("cwd/x.Z"),   dir.file("a/x"),       dir.file("a/x.Z"),
      dir.file("a/x.gif"), dir.file("a/x.gif.Z"), dir.file("b/x"),       dir.file("b/x.Z"),
      dir.file("b/x.gif"), dir.file("b/x.gif.Z"), dir.file("cwd/x.gif"), dir.file("cwd/x.gif.Z"),
  };
  // Finds in the working directory come back as relative names, the others with their path
  // directory in front.
  std::vector<std::string> shown = {"x",      "x.Z",    order[2], order[3], order[4], order[5],
                                    order[6], order[7], order[8], order[9], "x.gif",  "x.gif.Z"};
  // Cuts off the directory and its slash, since write takes a name relative to the TempDir.
  for (const std::string& f : order) dir.write(f.substr(dir.path().size() + 1), "");
  InDir in(dir.file("cwd"));
  for (size_t i = 0; i < order.size(); i++) {
    std::string full;
    ASSERT_EQ(findImage("x", full), 0) << i;
    EXPECT_EQ(full, shown[i]);
    // Removing the file just found uncovers the next candidate: once x is gone, x.Z must be found.
    // Any swap in the order fails at that step.
    unlink(order[i].c_str());
  }
  std::string full;
  EXPECT_EQ(findImage("x", full), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(PathTest, StdinAndDirectories) {
  std::string full;
  EXPECT_EQ(findImage("stdin", full), 0);
  EXPECT_EQ(full, "stdin");
  mkdir(dir.file("pics").c_str(), 0755);
  mkdir(dir.file("p").c_str(), 0755);
  // This file would be found if the search went on past the directory of the same name.
  dir.write("p/pics", "a file on the path");
  Paths = {dir.file("p")};
  InDir in(dir.path());
  EXPECT_EQ(findImage("pics", full), -1);  // the directory ends the search
  EXPECT_EQ(errno, EISDIR);
  // A name longer than the 255 bytes file systems commonly allow is still reported as not found.
  EXPECT_EQ(findImage(std::string(300, 'q').c_str(), full), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(PathTest, ExpandPath) {
  setenv("HOME", "/home/someone", 1);
  setenv("ZEBPICS", "/data/pics", 1);
  unsetenv("ZEB_UNSET");
  struct Case {
    const char* text;
    const char* want;  // null: nothing
  } cases[] = {
      {"/usr/images", "/usr/images"},
      {"~/pics", "/home/someone/pics"},
      {"a~b", "a/home/someoneb"},
      {"$HOME/pics", "/home/someone/pics"},
      {"$HOME", "/home/someone"},
      {"${HOME}", "/home/someone"},
      {"${HOME}/x", "/home/someone/x"},
      {"$ZEBPICS/new", "/data/pics/new"},
      {"/a/$ZEB_UNSET/b", "/a//b"},
      {"$ZEB_UNSET", nullptr},
      {"", nullptr},
      // The rc reader splits the words: a blank left in one was escaped.
      {"/first word", "/first word"},
      {"$HOME pics", "/home/someone pics"},
  };
  // An unset variable expands to nothing while the text around it stays, so /a/$ZEB_UNSET/b gives
  // /a//b. If the whole result is empty, no value is returned. A tilde is replaced even in the
  // middle of a word.
  for (const Case& c : cases) {
    auto got = expandPath(c.text);
    if (c.want) {
      ASSERT_TRUE(got.has_value()) << c.text;
      EXPECT_EQ(*got, c.want) << c.text;
    } else {
      EXPECT_FALSE(got.has_value()) << c.text;
    }
  }
}

TEST_F(PathTest, RcFileSyntax) {
  setenv("HOME", "/home/someone", 1);
  std::string rc = dir.write("rc",
                             "# images\n"
                             "path= /usr/images ~/pics\n"
                             "  $HOME/more\\ pics  # a comment\n"
                             "extension=.gif .pbm#old\n"
                             ".j\\#g\n"
                             "path=/last\n");
  Capture capture;
  // A line end does not close a list: .j\#g on its own line still joins the extensions, and the
  // later path= adds to the earlier entries instead of replacing them. A # starts a comment even
  // inside a word unless a backslash precedes it.
  readPathsAndExts(rc.c_str());
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(Paths, (std::vector<std::string>{"/usr/images", "/home/someone/pics",
                                             "/home/someone/more pics", "/last"}));
  EXPECT_EQ(Exts, (std::vector<std::string>{".gif", ".pbm", ".j#g"}));
}

// The pixel budget: "budget=" with a count in the same word or the next;
// the mode of the entries around it stays; the last one wins; a value that
// is not a count is reported and left out.
TEST_F(PathTest, RcFileBudget) {
  struct Case {
    std::string text;
    // Zero is a real budget, distinct from nullopt, which means none was set. Suffixes are powers
    // of two and either case works: 3K is 3 * 1024 = 3072.
    std::optional<uint64_t> budget;
    std::string out;  // after the file name
  } cases[] = {
      {"budget=512M\n", uint64_t{512} << 20, ""},
      {"budget= 2g\n", uint64_t{2} << 30, ""},
      {"budget=1000 budget=3K\n", 3072, ""},
      {"path=/a budget=0 /b\n", 0, ""},
      {"budget=lots\n", std::nullopt, ": 1: Bad pixel budget 'lots' (ignored)\n"},
      {"budget=5 budget=1.5G\n", 5, ": 2: Bad pixel budget '1.5G' (ignored)\n"},
      {"budget=\n", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The reader leaves the budget alone when it finds no valid one, so an earlier case's value
    // would otherwise remain.
    RcPixelBudget.reset();
    Paths.clear();
    std::string rc = dir.write("rc", c.text);
    Capture capture;
    readPathsAndExts(rc.c_str());
    // The number after the file name counts words, not lines: in "budget=5 budget=1.5G" the bad
    // value is word 2 of a single line.
    EXPECT_EQ(capture.out(), c.out.empty() ? "" : rc + c.out);
    EXPECT_EQ(RcPixelBudget, c.budget);
  }
  EXPECT_EQ(Paths, (std::vector<std::string>{}));
  RcPixelBudget.reset();
  // /b follows the budget word and must still land in the path list.
  readPathsAndExts(dir.write("rc", "path=/a budget=0 /b\n").c_str());
  EXPECT_EQ(Paths, (std::vector<std::string>{"/a", "/b"}));
  RcPixelBudget.reset();
}

TEST_F(PathTest, RcFileErrors) {
  std::string rc = dir.write("rc", "/usr/images path=/x\n");
  {
    Capture capture;
    readPathsAndExts(rc.c_str());
    // A word ahead of any path= or extension= has no list to go to. Reading stops there, so the /x
    // after it is not stored either.
    EXPECT_EQ(capture.out(), rc + ": 1: Syntax error\n");
  }
  EXPECT_TRUE(Paths.empty());

  std::string many = "path=";
  // One entry more than the table holds.
  for (size_t i = 0; i < MaxPathEntries + 1; i++) many += " /p" + std::to_string(i);
  many += "\nextension=.x\n";
  rc = dir.write("rc2", many);
  {
    Capture capture;
    readPathsAndExts(rc.c_str());
    // path= is word 1 and the first entry word 2, so the entry that overflows is word
    // MaxPathEntries + 2. The entries before it are kept, and the extension= line after it is not
    // reached.
    EXPECT_EQ(capture.out(),
              rc + ": " + std::to_string(MaxPathEntries + 2) + ": Path table overflow\n");
  }
  EXPECT_EQ(Paths.size(), MaxPathEntries);
  EXPECT_TRUE(Exts.empty());

  Paths.clear();
  many = "extension=";
  for (size_t i = 0; i < MaxPathEntries + 1; i++) many += " .e" + std::to_string(i);
  rc = dir.write("rc3", many);
  {
    Capture capture;
    readPathsAndExts(rc.c_str());
    EXPECT_EQ(capture.out(),
              rc + ": " + std::to_string(MaxPathEntries + 2) + ": Extension table overflow\n");
  }
  EXPECT_EQ(Exts.size(), MaxPathEntries);
  readPathsAndExts(dir.file("missing").c_str());  // nothing happens
}

TEST_F(PathTest, ShowPath) {
  {
    // Each Capture lives in its own block, so each comparison sees the output of one call.
    Capture capture;
    showPath();
    EXPECT_EQ(capture.out(), "No image paths or extensions\n");
  }
  Paths = {"/a", "/b"};
  {
    Capture capture;
    showPath();
    EXPECT_EQ(capture.out(), "Image path: /a /b\n");
  }
  Exts = {".gif"};
  {
    Capture capture;
    showPath();
    EXPECT_EQ(capture.out(), "Image path: /a /b\nImage extensions: .gif\n");
  }
  Paths.clear();
  Capture capture;
  showPath();
  EXPECT_EQ(capture.out(), "Image extensions: .gif\n");
}

TEST_F(PathTest, ListImagesIsSafeForOddNames) {
  {
    Capture capture;
    listImages();
    EXPECT_EQ(capture.out(), "No image path\n");
  }
  mkdir(dir.file("-l").c_str(), 0755);
  dir.write("-l/inside.pbm", "");
  mkdir(dir.file("a b;ls").c_str(), 0755);
  dir.write("a b;ls/other.gif", "");
  InDir in(dir.path());
  // An ls command line would take the first name for an option, and a shell would split the second
  // at the blank and the semicolon. Both must be listed as plain directories. "-l" is relative, so
  // it resolves only while InDir is in force.
  Paths = {"-l", dir.file("a b;ls")};
  Capture capture;
  listImages();
  EXPECT_EQ(capture.out(), "-l:\ninside.pbm\n" + dir.file("a b;ls") + ":\nother.gif\n");
}

}  // namespace

// The rc file is looked for in $HOME; the password entry's home is asked
// only when HOME is unset or empty. Escaped blanks stay in a path.
TEST(RcFileCommand, HomeComesFromTheEnvironment) {
  TempDir home;
  // The doubled backslashes put a single one in the file, which keeps "a b" and ".g x" as one word
  // each.
  home.write(".zebrc", "path= /tmp/a\\ b ~/pics\nextension= .g\\ x\n");
  testing_support::RunOptions options;
  options.env["HOME"] = home.path();
  auto result = testing_support::run({testing_support::zebPath(), "-path"}, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "Image path: /tmp/a b " + home.path() + "/pics\nImage extensions: .g x\n");
  EXPECT_EQ(result.err, "");

  options.env["HOME"] = "";
  result = testing_support::run({testing_support::zebPath(), "-path"}, options);
  EXPECT_EQ(result.status, 0);
  // The password entry's home varies by machine, so the test checks only that the temporary home
  // no longer appears.
  EXPECT_EQ(result.out.find(home.path()), std::string::npos) << result.out;
}
