// A child process that a test talks to while it runs: it writes to its
// standard input, waits for its output, sends it signals and, to catch it in
// the middle of writing, can fill the pipe of its standard output.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/support.h"

namespace testing_support {

class Child {
 public:
  // Starts argv (argv[0] is a path) with options.env, options.unset and
  // options.cwd as run() does; options.input is written at once. The child
  // may not dump core. With fullOutput the pipe of its standard output is
  // full from the start (see fillOutputPipe).
  explicit Child(const std::vector<std::string>& argv, const RunOptions& options = {},
                 bool fullOutput = false);
  // Kills the child if it still runs.
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  void write(std::string_view text);
  void closeInput();

  // Reads until standard output (or standard error) holds text; false when
  // it does not within the time or the stream ends first. Only that stream
  // is read meanwhile.
  bool waitForOutput(std::string_view text, int timeoutSeconds = 30);
  bool waitForError(std::string_view text, int timeoutSeconds = 30);
  // Reads until standard output holds text at least count times.
  bool waitForOutputCount(std::string_view text, size_t count, int timeoutSeconds = 30);

  // Fills the pipe of the child's standard output, so that the next write
  // the child makes there blocks until the test reads again. The bytes put
  // in are left out of out().
  void fillOutputPipe();

  // Waits until the child sits in the system call with this number (as
  // /proc/<pid>/syscall shows it); false on timeout or when it has ended.
  bool waitForSyscall(long number, int timeoutSeconds = 30);

  void signal(int sig);

  // Waits until the child has ended, without reading its output or
  // collecting its status; false on timeout.
  bool waitForEnd(int timeoutSeconds = 30);

  // Closes standard input, reads both outputs to their end and waits for
  // the child. status is the exit status, or 128 + the signal's number.
  RunResult finish(int timeoutSeconds = 60);

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  bool waitFor(const std::string& stream, std::string_view text, int timeoutSeconds,
               size_t count = 1);
  // Reads what is ready on the chosen outputs, waiting at most timeoutMs;
  // false when they have ended.
  bool pump(int timeoutMs, bool readOut, bool readErr);
  pid_t pid_ = -1;
  int in_ = -1, out_fd_ = -1, err_fd_ = -1;
  int outWriter_ = -1;  // our own way into the child's standard output
  std::string out_, err_;
  bool reaped_ = false;
  int status_ = -1;
};

}  // namespace testing_support
