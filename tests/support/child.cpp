/*
 * Runs a program with its three standard streams on pipes, so that a test can drive it step by
 * step. The waits for text go through pump, which moves whatever is ready into out_ or err_, and
 * they search all that has been collected so far. finish ends the input, drains both outputs and
 * collects the status; the destructor kills and collects a child that finish has not. A descriptor
 * of -1 stands for a closed stream.
 */
#include "support/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace testing_support {

Child::Child(const std::vector<std::string>& argv, const RunOptions& options, bool fullOutput) {
  int in[2], out[2], err[2];
  // Close-on-exec keeps these descriptors out of the new program. If it inherited the writing end
  // of its own input, it would never see that input end.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
    throw std::runtime_error("pipe failed");

  ExecVectors exec(argv, options);

  outWriter_ = out[1];
  if (fullOutput) fillOutputPipe();

  ::signal(SIGPIPE, SIG_IGN);
  // An ignored SIGPIPE would stay ignored across execve, so the child's side puts the default back
  // first.
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    ::signal(SIGPIPE, SIG_DFL);
    // The copies dup2 makes are not close-on-exec, so just these three ends reach the program.
    if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) _exit(127);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    execve(exec.argv()[0], exec.argv(), exec.envp());
    _exit(127);
  }
  pid_ = pid;
  close(in[0]);
  close(err[1]);
  in_ = in[1];
  out_fd_ = out[0];
  err_fd_ = err[0];
  if (!options.input.empty()) write(options.input);
}

Child::~Child() {
  // The test on pid_ matters, as kill with -1 would signal every process it may reach.
  if (!reaped_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  for (int fd : {in_, out_fd_, err_fd_, outWriter_})
    if (fd >= 0) close(fd);
}

void Child::write(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(in_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // With SIGPIPE ignored, a child that has closed its input causes an error here instead of
    // ending the test program.
    if (n <= 0) throw std::runtime_error("cannot write to the child");
    text.remove_prefix(static_cast<size_t>(n));
  }
}

void Child::closeInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

bool Child::pump(int timeoutMs, bool readOut, bool readErr) {
  pollfd fds[2];
  int n = 0;
  if (readOut && out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
  if (readErr && err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
  if (n == 0) return false;
  int rc = poll(fds, static_cast<nfds_t>(n), timeoutMs);
  // After an interrupted poll revents is still 0, so nothing is read and the caller can try again.
  if (rc < 0 && errno != EINTR) return false;
  for (int i = 0; i < n; i++) {
    if (!fds[i].revents) continue;
    char buf[65536];
    ssize_t r = read(fds[i].fd, buf, sizeof buf);
    bool isOut = fds[i].fd == out_fd_;
    // A hang-up also sets revents; read then returns 0 and the stream is marked as ended.
    if (r <= 0) {
      close(fds[i].fd);
      (isOut ? out_fd_ : err_fd_) = -1;
      continue;
    }
    std::string& to = isOut ? out_ : err_;
    for (ssize_t k = 0; k < r; k++)
      if (!isOut || buf[k] != '\0') to.push_back(buf[k]);
  }
  return (readOut && out_fd_ >= 0) || (readErr && err_fd_ >= 0);
}

namespace {

size_t occurrences(const std::string& stream, std::string_view text) {
  size_t n = 0;
  for (size_t at = stream.find(text); at != std::string::npos; at = stream.find(text, at + 1)) n++;
  return n;
}

}  // namespace

bool Child::waitFor(const std::string& stream, std::string_view text, int timeoutSeconds,
                    size_t count) {
  auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  // The stream is recognised by its address, so callers must pass out_ or err_ itself, not a copy.
  bool isOut = &stream == &out_;
  while (occurrences(stream, text) < count) {
    int left = millisecondsLeft(deadline);
    if (left == 0 || !pump(left, isOut, !isOut)) return occurrences(stream, text) >= count;
  }
  return true;
}

bool Child::waitForOutputCount(std::string_view text, size_t count, int timeoutSeconds) {
  return waitFor(out_, text, timeoutSeconds, count);
}

bool Child::waitForOutput(std::string_view text, int timeoutSeconds) {
  return waitFor(out_, text, timeoutSeconds);
}

bool Child::waitForError(std::string_view text, int timeoutSeconds) {
  return waitFor(err_, text, timeoutSeconds);
}

// Zero bytes, which the child never writes as text, so that out() can drop
// them again. The pipe is made small first so that filling it is quick.
void Child::fillOutputPipe() {
  fcntl(outWriter_, F_SETPIPE_SZ, 4096);
  // A description of our own, so that only our writes stop blocking.
  std::string self = "/proc/self/fd/" + std::to_string(outWriter_);
  int fd = open(self.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot reopen the output pipe");
  char zeros[4096] = {};
  while (::write(fd, zeros, sizeof zeros) > 0) {
  }
  // A 4096-byte write to a non-blocking pipe fails unless all of it fits, so single bytes fill the
  // space that is left.
  while (::write(fd, zeros, 1) > 0) {
  }
  close(fd);
}

bool Child::waitForSyscall(long number, int timeoutSeconds) {
  auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  std::string path = "/proc/" + std::to_string(pid_) + "/syscall";
  for (;;) {
    std::string text = readFile(path);
    if (text.empty()) return false;  // the child has ended
    char* end;
    long current = std::strtol(text.c_str(), &end, 10);
    // The file says "running" when the child is in no system call; strtol then leaves end at the
    // start, which keeps this from passing as call 0.
    if (end != text.c_str() && current == number) return true;
    if (millisecondsLeft(deadline) == 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void Child::signal(int sig) { kill(pid_, sig); }

bool Child::waitForEnd(int timeoutSeconds) {
  auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    siginfo_t info = {};
    // WNOWAIT leaves the status in place for finish to collect. With WNOHANG the call also returns
    // 0 when nothing has ended, hence the check of si_pid.
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid_)
      return true;
    if (millisecondsLeft(deadline) == 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

RunResult Child::finish(int timeoutSeconds) {
  closeInput();
  // Standard output cannot reach its end while this writing end is open, so it is closed before
  // the loop below.
  if (outWriter_ >= 0) close(outWriter_);
  outWriter_ = -1;
  auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  while (pump(std::max(1, millisecondsLeft(deadline)), true, true)) {
    if (millisecondsLeft(deadline) == 0) {
      // The status then becomes 128 + 9 = 137, and the output read so far is kept.
      kill(pid_, SIGKILL);
      break;
    }
  }
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Stops the destructor from signalling a process number that may since belong to another
  // process.
  reaped_ = true;
  RunResult result;
  result.out = out_;
  result.err = err_;
  if (WIFEXITED(status))
    result.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.status = 128 + WTERMSIG(status);
  return result;
}

}  // namespace testing_support
