/*
 * Starts Xvfb in a forked child, learns its display number through a pipe and ends it again by
 * pid. The constructor returns after a newline has arrived on the pipe and a trial connection has
 * succeeded; one deadline covers both waits. If either fails, it stops the child and throws with
 * the server's log as the reason. The child's output goes to a temporary log file, which the
 * destructor removes after stopping the server.
 */
#include "support/xserver.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "support/support.h"

namespace testing_support {

XServer::XServer(const XServerConfig& config) {
  const char* base = std::getenv("TMPDIR");
  std::string logTemplate = std::string(base && *base ? base : "/tmp") + "/zebxvfb.XXXXXX";
  int logFd = mkstemp(logTemplate.data());
  if (logFd < 0) throw std::runtime_error("cannot make the Xvfb log file");
  logPath_ = logTemplate;

  int ready[2];
  // Close-on-exec keeps the pipe ends out of the server, apart from the one copy made for it on
  // ReadyFd.
  if (pipe2(ready, O_CLOEXEC) != 0) {
    close(logFd);
    throw std::runtime_error("pipe failed");
  }

  // Xvfb writes the display number it chose on this descriptor once it
  // accepts connections. Without -noreset it would reset whenever its last
  // client leaves, refusing connections meanwhile.
  constexpr int ReadyFd = 3;
  std::string screen = std::to_string(config.width) + "x" + std::to_string(config.height) + "x" +
                       std::to_string(config.depth);
  std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(ReadyFd),
                                   "-screen",   "0",          screen,
                                   "-nolisten", "tcp",        "-noreset"};
  if (config.visualClass >= 0) {
    args.push_back("-cc");
    args.push_back(std::to_string(config.visualClass));
  }
  args.insert(args.end(), config.extraArgs.begin(), config.extraArgs.end());
  // Built before the fork, so the child needs no memory allocation before execvp. The pointers
  // lead into args, which must not change from here on.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    close(logFd);
    close(ready[0]);
    close(ready[1]);
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    // The server goes when the test program does, however it ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have died before prctl took effect, in which case the signal would never
    // come. A changed parent pid reveals that.
    if (getppid() != parent) _exit(127);
    int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, 0) < 0 || dup2(logFd, 1) < 0 || dup2(logFd, 2) < 0) _exit(127);
    // dup2 clears close-on-exec on the copy, but does nothing when both numbers are equal. In that
    // case the flag has to be cleared by hand, or the descriptor would vanish at execvp.
    if (ready[1] == ReadyFd ? fcntl(ReadyFd, F_SETFD, 0) < 0 : dup2(ready[1], ReadyFd) < 0)
      _exit(127);
    // In a process group of its own the server does not get the terminal's Ctrl-C along with the
    // tests.
    setpgid(0, 0);
    execvp(argv[0], argv.data());
    // _exit skips the exit handlers and stdio buffers inherited from the test program. If execvp
    // fails, the pipe closes and the parent's read returns 0.
    _exit(127);
  }
  pid_ = pid;
  close(logFd);
  // With this copy open, the parent would not see end of file when the server dies early, and
  // would wait out the deadline.
  close(ready[1]);

  auto deadline = Clock::now() + std::chrono::seconds(config.timeoutSeconds);
  std::string answer;
  // The number may arrive in pieces: "1" could be the start of "12", so only the newline completes
  // it.
  while (answer.find('\n') == std::string::npos) {
    pollfd fd = {ready[0], POLLIN, 0};
    int left = millisecondsLeft(deadline);
    int rc = left > 0 ? poll(&fd, 1, left) : 0;
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) break;
    char buf[64];
    ssize_t n = read(ready[0], buf, sizeof buf);
    if (n <= 0) break;  // the server ended before it was ready
    answer.append(buf, static_cast<size_t>(n));
  }
  close(ready[0]);
  if (answer.find('\n') == std::string::npos) {
    std::string why = log();
    stop();
    throw std::runtime_error("Xvfb did not start: " + why);
  }
  // atoi stops at the newline: "7\n" gives 7 and the display ":7".
  number_ = std::atoi(answer.c_str());
  display_ = ":" + std::to_string(number_);

  // Make sure that a client gets in before any test relies on it.
  for (;;) {
    if (Display* d = XOpenDisplay(display_.c_str())) {
      XCloseDisplay(d);
      break;
    }
    if (millisecondsLeft(deadline) == 0) {
      std::string why = log();
      stop();
      throw std::runtime_error("cannot connect to Xvfb on " + display_ + ": " + why);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

XServer::~XServer() {
  stop();
  if (!logPath_.empty()) unlink(logPath_.c_str());
}

std::string XServer::log() const { return readFile(logPath_); }

void XServer::stop() {
  // Besides making a second call harmless, this keeps -1 away from kill, which would signal every
  // process it may.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  auto deadline = Clock::now() + std::chrono::seconds(10);
  int status;
  for (;;) {
    pid_t r = waitpid(pid_, &status, WNOHANG);
    // Ends when the child has been reaped, or when waitpid fails for a reason other than an
    // interruption, such as no such child.
    if (r == pid_ || (r < 0 && errno != EINTR)) break;
    if (millisecondsLeft(deadline) == 0) {
      kill(pid_, SIGKILL);
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Once reaped, the pid may be given to another process, so it is forgotten.
  pid_ = -1;
}

}  // namespace testing_support
