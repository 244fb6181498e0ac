// Helpers shared by the tests: temporary folders, running the real
// executable in a child process, and capturing what a function prints.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  // Writes the bytes to the named file and returns its path.
  std::string write(std::string_view name, std::string_view bytes) const;

 private:
  std::string path_;
};

std::string readFile(const std::string& path);

using Clock = std::chrono::steady_clock;

// What is left until the deadline in whole milliseconds, 0 once it has passed.
int millisecondsLeft(Clock::time_point deadline);

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
};

struct RunOptions {
  std::string input;                             // fed to standard input
  std::map<std::string, std::string> env;        // set on top of the inherited environment
  std::vector<std::string> unset = {"DISPLAY"};  // removed from it
  std::string cwd;                               // working folder, if not empty
  int timeoutSeconds = 60;
};

// The argument vector and the environment of a child in the form execve and
// posix_spawn take: the inherited environment less options.unset, with
// options.env set on top.
class ExecVectors {
 public:
  ExecVectors(const std::vector<std::string>& argv, const RunOptions& options);
  ExecVectors(const ExecVectors&) = delete;
  ExecVectors& operator=(const ExecVectors&) = delete;
  char* const* argv() const { return argp_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<std::string> args_, env_;
  std::vector<char*> argp_, envp_;
};

// The key that brackets options stored at the end of an image file.
inline constexpr std::string_view TrailKey = "XXX quillframe trailing options XXX";

// Options stored at the end of an image file: the key, the length of the
// words in four digits, the words in double quotes, the length again and the
// key. The lengths can be given apart so that a test can make them differ.
std::string trailingOptions(const std::string& words, size_t first, size_t second);
std::string trailingOptions(const std::string& words);

// Runs argv (argv[0] is a path) and collects its output.
RunResult run(const std::vector<std::string>& argv, const RunOptions& options = {});

// The built zeb executable (or one of its links: "zebshow", "zebwall").
std::string zebPath(const std::string& name = "zeb");

// zebconvert, run with the arguments.
RunResult convert(const std::vector<std::string>& args, const RunOptions& options = {});

// A file beside the tests, given relative to the tests folder.
std::string fixture(const std::string& relative);

// Captures what is written to standard output and standard error (the
// file descriptors, so C stdio and child processes alike) while it lives.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  // Stops capturing and returns what was written.
  std::string out();
  std::string err();

 private:
  void finish();
  int savedOut_ = -1, savedErr_ = -1;
  std::string outPath_, errPath_;
  std::string out_, err_;
  bool done_ = false;
};

}  // namespace testing_support
