#include "driver/convertbatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "display/state.h"
#include "driver/convertimage.h"
#include "driver/convertsignals.h"
#include "driver/diagnostics.h"
#include "image/options.h"
#include "image/report.h"
#include "output/outputfile.h"

namespace {

using Clock = std::chrono::steady_clock;

// The signal that interrupted the run, or 0.
volatile sig_atomic_t Interrupted = 0;
void onInterrupt(int sig) { Interrupted = sig; }

// What the batch says on the standard error: the messages of the
// conversions and its own, and, on a terminal, a progress line kept below
// them and written again in place.
class Reporter {
 public:
  Reporter(size_t total) : total_(total), shown_(isatty(STDERR_FILENO) == 1) {}

  // A whole line of text, without its line feed.
  void say(const std::string& line) {
    std::string out = shown_ ? "\r\033[K" + line + "\n" : line + "\n";
    put(out);
    if (shown_) draw(true);
  }

  void sayf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    say(text);
  }

  void converted() {
    done_++;
    draw(false);
  }
  void failed() {
    failed_++;
    draw(false);
  }
  size_t failures() const { return failed_; }

  // The last progress line, left standing.
  void finish() {
    if (!shown_) return;
    draw(true);
    put("\n");
  }

  bool shown() const { return shown_; }

 private:
  void draw(bool now) {
    if (!shown_) return;
    Clock::time_point t = Clock::now();
    if (!now && t - drawn_ < std::chrono::milliseconds(100) && done_ + failed_ < total_) return;
    drawn_ = t;
    double seconds = std::chrono::duration<double>(t - start_).count();
    double rate = seconds > 0 ? static_cast<double>(done_ + failed_) / seconds : 0;
    char line[200];
    std::snprintf(line, sizeof line, "\r%s: %zu of %zu converted, %zu failed, %.1f files/s\033[K",
                  tail(globals.progName), done_, total_, failed_, rate);
    put(line);
  }

  static void put(const std::string& text) {
    std::fflush(stderr);
    size_t at = 0;
    while (at < text.size()) {
      ssize_t n = ::write(STDERR_FILENO, text.data() + at, text.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      at += static_cast<size_t>(n);
    }
  }

  size_t total_, done_ = 0, failed_ = 0;
  bool shown_;
  Clock::time_point start_ = Clock::now(), drawn_{};
};

// One conversion under way.
struct Job {
  const char* name;
  std::string final;  // the output's name, less its extension for PNM
  pid_t pid = -1;
  int err = -1;        // the read end of the child's standard error
  std::string text;    // what it wrote that ends no line yet
  bool named = false;  // a line of it named the image or its output
  OutputFile file;
};

// In the child: converts into the job's temporary file and gives it its
// name; returns the exit status.
int convertInChild(ImageOptions& record, Job& job, const ConvertOptions& options) {
  const char* prog = globals.progName;
  std::string extension, why;
  Converted result = convertToFile(record, options.output, job.file.fd(), &extension, &why);
  if (result == Converted::Written) {
    std::string path = job.final + extension;
    if (job.file.commit(path, options.force)) return 0;
    if (errno == EEXIST)
      message(MsgKind::Problem, "%s: %s exists (-force replaces it)\n", prog, path.c_str());
    else
      message(MsgKind::Problem, "%s: %s: %s\n", prog, path.c_str(), std::strerror(errno));
  } else if (result == Converted::NotWritten) {
    message(MsgKind::Problem, "%s: writing %s%s: %s\n", prog, job.final.c_str(), extension.c_str(),
            why.c_str());
  }
  job.file.discard();
  return 1;
}

// The record is the child's own copy of the parent's.
[[noreturn]] void runChild(ImageOptions& record, Job& job, int errPipe,
                           const ConvertOptions& options) {
  removeOnSignal(job.file.temporaryPath());
  blockEndingSignals(false);
  dup2(errPipe, STDERR_FILENO);
  close(errPipe);
  int status = 1;
  try {
    record.name = const_cast<char*>(job.name);
    status = convertInChild(record, job, options);
  } catch (const RunFailure& failure) {
    status = failure.status;
    job.file.discard();
  }
  std::fflush(nullptr);
  _exit(status);
}

// Hands on the whole lines a child wrote.
void relayLines(Job& job, Reporter& reporter) {
  size_t start = 0;
  for (size_t end; (end = job.text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = job.text.substr(start, end - start);
    job.named = job.named || line.find(job.name) != std::string::npos ||
                line.find(job.final) != std::string::npos;
    reporter.say(line);
  }
  job.text.erase(0, start);
}

}  // namespace

int processorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

std::string outputStem(const std::string& name) {
  std::string base = baseOf(name);
  for (const char* compressed : {".Z", ".gz", ".bz2", ".xz", ".zst"}) {
    size_t n = std::strlen(compressed);
    if (base.size() > n && strcasecmp(base.c_str() + base.size() - n, compressed) == 0) {
      base.resize(base.size() - n);
      break;
    }
  }
  size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base;
}

int convertBatch(ImageOptions& record, const std::vector<char*>& names, const std::string& folder,
                 const ConvertOptions& options) {
  const char* prog = globals.progName;
  Reporter reporter(names.size());
  int jobs = options.jobs > 0 ? options.jobs : processorCount();
  // The extension every output is given, but for PNM, whose depends on the
  // picture.
  bool byKind = options.output.format == OutputFormat::Pnm;
  std::string extension = byKind ? "" : newFileExtension(options.output.format, RowLayout::Rgb);

  blockEndingSignals(true);
  Interrupted = 0;
  handleEndingSignals(onInterrupt, 0);
  sigset_t waitMask;
  sigprocmask(SIG_BLOCK, nullptr, &waitMask);
  for (int sig : EndingSignals) sigdelset(&waitMask, sig);

  std::map<std::string, const char*> stems;  // each output name and the image it is for
  std::vector<std::unique_ptr<Job>> running;
  size_t next = 0;
  bool starting = true;  // until the folder refuses a file
  bool forwarded = false;
  for (;;) {
    while (starting && !Interrupted && running.size() < static_cast<size_t>(jobs) &&
           next < names.size()) {
      const char* name = names[next++];
      std::string stem = outputStem(name);
      if (stem.empty()) {
        reporter.sayf("%s: %s: names no file", prog, name);
        reporter.failed();
        continue;
      }
      auto [first, added] = stems.try_emplace(stem, name);
      if (!added) {
        reporter.sayf("%s: %s: not converted, as its output is %s's (%s%s%s)", prog, name,
                      first->second, folder.c_str(), stem.c_str(),
                      byKind ? ".*" : extension.c_str());
        reporter.failed();
        continue;
      }
      auto job = std::make_unique<Job>();
      job->name = name;
      job->final = folder + stem;
      struct stat st;
      if (!byKind && !options.force && lstat((job->final + extension).c_str(), &st) == 0) {
        reporter.sayf("%s: %s%s exists (-force replaces it)", prog, job->final.c_str(),
                      extension.c_str());
        reporter.failed();
        continue;
      }
      int pipeEnds[2] = {-1, -1};
      if (!job->file.create(folder) || pipe2(pipeEnds, O_CLOEXEC) != 0) {
        reporter.sayf("%s: cannot write in %s: %s", prog, folder.c_str(), std::strerror(errno));
        reporter.failed();
        starting = false;
        break;
      }
      std::fflush(stdout);
      std::fflush(stderr);
      pid_t pid = fork();
      if (pid == 0) {
        close(pipeEnds[0]);
        for (auto& other : running) close(other->err);
        runChild(record, *job, pipeEnds[1], options);
      }
      close(pipeEnds[1]);
      job->file.closeDescriptor();
      if (pid < 0) {
        reporter.sayf("%s: %s: %s", prog, name, std::strerror(errno));
        close(pipeEnds[0]);
        reporter.failed();
        starting = false;  // no more processes to be had
        break;
      }
      job->pid = pid;
      job->err = pipeEnds[0];
      running.push_back(std::move(job));
    }
    if (running.empty()) break;
    if (Interrupted && !forwarded) {
      // The conversions under way stop too, as they would had the signal
      // come to all of them.
      for (auto& job : running) kill(job->pid, Interrupted);
      forwarded = true;
    }

    std::vector<pollfd> fds;
    for (auto& job : running) fds.push_back({job->err, POLLIN, 0});
    timespec tick{0, 100'000'000};
    int ready = ppoll(fds.data(), fds.size(), reporter.shown() ? &tick : nullptr, &waitMask);
    if (ready < 0) continue;  // a signal: Interrupted says which
    for (size_t i = fds.size(); i-- > 0;) {
      if (!fds[i].revents) continue;
      Job& job = *running[i];
      char buffer[4096];
      ssize_t n = read(job.err, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        job.text.append(buffer, static_cast<size_t>(n));
        relayLines(job, reporter);
        continue;
      }
      // The child has closed its standard error: it has ended.
      close(job.err);
      job.text += '\n';
      if (job.text.size() > 1) relayLines(job, reporter);
      int status = 0;
      while (waitpid(job.pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        job.file.forget();
        reporter.converted();
      } else {
        job.file.discard();
        if (WIFSIGNALED(status) && WTERMSIG(status) != Interrupted)
          reporter.sayf("%s: %s: the conversion ended on signal %s", prog, job.name,
                        signalName(WTERMSIG(status)));
        else if (!job.named && !Interrupted)
          reporter.sayf("%s: %s: not converted", prog, job.name);
        reporter.failed();
      }
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  size_t left = names.size() - next;
  if (left > 0 && !Interrupted)
    reporter.sayf("%s: %zu image%s not converted", prog, left, left == 1 ? "" : "s");
  reporter.finish();
  int sig = Interrupted;
  defaultEndingSignals();
  blockEndingSignals(false);
  if (sig) raise(sig);
  return reporter.failures() > 0 || left > 0 ? 1 : 0;
}
