/*
 * Gives the tests temporary folders, file access, paths to the built programs and fixtures, and
 * two ways to collect output. convert puts the program's path before its arguments and hands over
 * to run, which uses ExecVectors for the argument and environment arrays, feeds the child through
 * pipes and returns its output and status. Capture instead redirects the test process's own
 * standard output and error into files until finish puts them back.
 */
#include "support/support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testing_support {

// Where the tests' files go: TMPDIR when it is set, else the machine's
// memory-backed folder when it has one (the corruption sweeps write every
// variant of every fixture, thousands of small files that a disk's journal
// makes slow when the suites run side by side), else /tmp.
namespace {

std::string tempBase() {
  const char* base = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as unset.
  if (base && *base) return base;
  if (access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
  return "/tmp";
}

}  // namespace

TempDir::TempDir() {
  std::string templ = tempBase() + "/zebtest.XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs the string's own buffer, and templ
  // then holds the real path.
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The overload with an error code reports a failed removal there instead of throwing out of the
  // destructor; the result is ignored.
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(std::string_view name, std::string_view bytes) const {
  std::string p = file(name);
  std::ofstream f(p, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p;
}

// Builds the key, a length, the quoted words, a length and the key again. The lengths are separate
// arguments so that a test can make them disagree with the words or each other. Two characters of
// words with matching lengths give 0002 on both sides.
std::string trailingOptions(const std::string& words, size_t first, size_t second) {
  auto length = [](size_t n) {
    char text[24];
    std::snprintf(text, sizeof text, "%04zu", n);
    return std::string(text);
  };
  std::string key(TrailKey);
  return key + length(first) + '"' + words + '"' + length(second) + key;
}

std::string trailingOptions(const std::string& words) {
  return trailingOptions(words, words.size(), words.size());
}

// Never negative, because poll would take a negative timeout as waiting forever. Less than a whole
// millisecond counts as 0.
int millisecondsLeft(Clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// A file that can't be opened gives an empty string, just as an empty file does.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string zebPath(const std::string& name) { return std::string(ZEB_BINARY_DIR) + "/" + name; }

std::string fixture(const std::string& relative) {
  return std::string(ZEB_SOURCE_DIR) + "/tests/" + relative;
}

RunResult convert(const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> argv = {zebPath("zebconvert")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, options);
}

ExecVectors::ExecVectors(const std::vector<std::string>& argv, const RunOptions& options)
    : args_(argv) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; e++) {
    std::string kv = *e;
    size_t eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // Removal comes before setting, so a name listed in both unset and env ends up set.
  for (const std::string& u : options.unset) env.erase(u);
  for (const auto& [k, v] : options.env) env[k] = v;
  for (const auto& [k, v] : env) env_.push_back(k + "=" + v);
  // Pointers are taken only once env_ is complete, since a later push_back could move the strings
  // and leave them dangling. They stay valid only as long as this object.
  for (std::string& s : env_) envp_.push_back(s.data());
  envp_.push_back(nullptr);
  for (std::string& s : args_) argp_.push_back(s.data());
  argp_.push_back(nullptr);
}

RunResult run(const std::vector<std::string>& argv, const RunOptions& options) {
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe failed");

  ExecVectors exec(argv, options);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // The child must drop its copy of in[1] in particular: while it held that write end, its
  // standard input would never reach its end.
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
    posix_spawn_file_actions_addclose(&actions, fd);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  pid_t pid;
  int rc = posix_spawn(&pid, exec.argv()[0], &actions, nullptr, exec.argv(), exec.envp());
  posix_spawn_file_actions_destroy(&actions);
  // The parent gives up the child's ends. With out[1] or err[1] still open here, the reads below
  // would never see the end of the stream.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  }

  RunResult result;
  // A child may exit without reading all its input. Ignoring the signal turns that into a failed
  // write instead of the death of the test process.
  signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  int inFd = in[1];
  if (options.input.empty()) {
    close(inFd);
    inFd = -1;
  } else {
    // A blocking write larger than the room in the pipe could stall here while the child waits for
    // its own output to be read.
    fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  auto deadline = Clock::now() + std::chrono::seconds(options.timeoutSeconds);
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    pollfd fds[3];
    int n = 0;
    if (outOpen) fds[n++] = {out[0], POLLIN, 0};
    if (errOpen) fds[n++] = {err[0], POLLIN, 0};
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    int left = millisecondsLeft(deadline);
    // On timeout the child is killed and the output read so far is kept; the status then normally
    // becomes 128 + 9 = 137.
    if (left == 0) {
      kill(pid, SIGKILL);
      break;
    }
    // An interrupted poll leaves revents at 0, so the loop below skips every entry and the wait
    // starts again.
    if (poll(fds, static_cast<nfds_t>(n), left) < 0 && errno != EINTR) break;
    for (int i = 0; i < n; i++) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == inFd) {
        ssize_t w = write(inFd, options.input.data() + written, options.input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 || written == options.input.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      if (r <= 0) {
        if (fds[i].fd == out[0])
          outOpen = false;
        else
          errOpen = false;
        continue;
      }
      (fds[i].fd == out[0] ? result.out : result.err).append(buf, static_cast<size_t>(r));
    }
  }
  if (inFd >= 0) close(inFd);
  close(out[0]);
  close(err[0]);
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status))
    result.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.status = 128 + WTERMSIG(status);
  return result;
}

Capture::Capture() {
  std::fflush(stdout);
  std::fflush(stderr);
  char outTemplate[] = "/tmp/zebout.XXXXXX";
  char errTemplate[] = "/tmp/zeberr.XXXXXX";
  int o = mkstemp(outTemplate);
  int e = mkstemp(errTemplate);
  outPath_ = outTemplate;
  errPath_ = errTemplate;
  savedOut_ = dup(1);
  savedErr_ = dup(2);
  dup2(o, 1);
  dup2(e, 2);
  close(o);
  close(e);
}

void Capture::finish() {
  if (done_) return;
  done_ = true;
  // Flushed before the descriptors are restored; otherwise text still buffered would go to the
  // real output and be missing from the files.
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(savedOut_, 1);
  dup2(savedErr_, 2);
  close(savedOut_);
  close(savedErr_);
  out_ = readFile(outPath_);
  err_ = readFile(errPath_);
  unlink(outPath_.c_str());
  unlink(errPath_.c_str());
}

Capture::~Capture() { finish(); }

// Asking for either text ends the capture of both, so anything printed afterwards is not
// collected.
std::string Capture::out() {
  finish();
  return out_;
}

std::string Capture::err() {
  finish();
  return err_;
}

}  // namespace testing_support
