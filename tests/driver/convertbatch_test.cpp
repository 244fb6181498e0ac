// zebconvert converting many images into a folder: each under its own
// name, the failures reported while the others go on, the same files at
// any number of jobs, existing files kept without -force, outputs of the
// same name refused, a progress line on a terminal alone, and an
// interrupted run leaving neither part of a file nor a temporary one.
#include "driver/convertbatch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/support.h"

namespace {

using testing_support::convert;
using testing_support::fixture;
using testing_support::readFile;
using testing_support::run;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;

std::string convertPath() { return testing_support::zebPath("zebconvert"); }

// The files of a folder by name, with their bytes.
std::map<std::string, std::string> contents(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    files[entry.path().filename().string()] = readFile(entry.path().string());
  return files;
}

std::vector<std::string> names(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& [name, bytes] : contents(folder)) found.push_back(name);
  return found;
}

TEST(OutputStem, TheImagesNameLessItsExtensions) {
  struct Case {
    const char* name;
    const char* stem;
  } cases[] = {
      {"photo.jpg", "photo"},
      {"a/b/scan.PCX", "scan"},
      {"x.ppm.Z", "x"},
      {"x.ppm.gz", "x"},
      {"x.pgm.bz2", "x"},
      {"x.tar.xz", "x"},
      {"x.gif.zst", "x"},
      {"two.dots.gif", "two.dots"},
      {"noext", "noext"},
      {".hidden", ".hidden"},
      {"dir/.hidden.gif", ".hidden"},
      {"stdin", "stdin"},
      {"x.Z", "x"},
      {"folder/", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(outputStem(c.name), c.stem) << c.name;
}

// Files that convert, one missing and one damaged: the others are written,
// each as its own direct conversion gives it, and the two are reported by
// name; the status says that one failed.
TEST(ConvertBatch, GoesOnPastFailures) {
  TempDir dir;
  std::string damaged = dir.write("damaged.gif", "GIF89a\x10\x00\x10\x00 not an image");
  std::string missing = dir.file("missing.png");
  const std::string good[] = {
      fixture("formats/fixtures/gif87.gif"), fixture("formats/fixtures/gray.pgm"),
      fixture("formats/fixtures/bitmap.pbm"), fixture("formats/fixtures/color.ppm.Z")};
  std::string out = dir.file("out") + "/";
  for (const std::vector<std::string>& format :
       {std::vector<std::string>{}, std::vector<std::string>{"-format", "png"}}) {
    std::filesystem::remove_all(out);
    std::vector<std::string> args = format;
    args.insert(args.end(),
                {"-jobs", "3", "-o", out, good[0], damaged, good[1], missing, good[2], good[3]});
    RunResult r = convert(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(missing + ": image not found\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(damaged), std::string::npos) << r.err;
    std::vector<std::string> want =
        format.empty()
            ? std::vector<std::string>{"bitmap.pbm", "color.ppm", "gif87.ppm", "gray.pgm"}
            : std::vector<std::string>{"bitmap.png", "color.png", "gif87.png", "gray.png"};
    EXPECT_EQ(names(out), want);  // no temporary file is left
    for (const std::string& file : good) {
      std::vector<std::string> one = format;
      one.push_back(file);
      std::string stem = outputStem(file);
      std::string name = format.empty() ? (stem == "gif87" || stem == "color" ? stem + ".ppm"
                                           : stem == "gray"                   ? stem + ".pgm"
                                                                              : stem + ".pbm")
                                        : stem + ".png";
      EXPECT_TRUE(readFile(out + name) == convert(one).out) << name;
    }
  }
}

// The folder: made when a name ending in "/" is missing (not its parents),
// an existing one named without "/", and what cannot be one or cannot be
// written.
TEST(ConvertBatch, OutputFolders) {
  TempDir dir;
  std::string image = fixture("formats/fixtures/color.ppm");
  std::string text = dir.write("notes.txt", "text");
  std::filesystem::create_directory(dir.file("existing"));
  struct Case {
    std::string folder;
    int status;
    std::string err;
    std::string written;  // the file that must be there after
  } cases[] = {
      {dir.file("made/"), 0, "", dir.file("made/color.ppm")},
      {dir.file("existing"), 0, "", dir.file("existing/color.ppm")},
      {dir.file("no/such/"), 1,
       convertPath() + ": cannot make the folder " + dir.file("no/such/") +
           ": No such file or directory\n",
       ""},
      {text + "/", 1, convertPath() + ": " + text + "/ is not a folder\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    RunResult r = convert({"-o", c.folder, image, fixture("formats/fixtures/gray.pgm")});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    if (!c.written.empty()) {
      EXPECT_TRUE(std::filesystem::exists(c.written));
    }
  }

  // A folder that cannot be written in: every image is refused there, the
  // first with the reason. The superuser writes in any folder, so the
  // program then runs as nobody.
  std::string locked = dir.file("locked");
  std::filesystem::create_directory(locked);
  chmod(dir.path().c_str(), 0755);
  chmod(locked.c_str(), 0555);
  std::vector<std::string> argv = {convertPath(), "-o", locked + "/", image,
                                   fixture("formats/fixtures/gray.pgm")};
  if (geteuid() == 0)
    argv.insert(argv.begin(),
                {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
  RunResult r = run(argv);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, convertPath() + ": cannot write in " + locked + "/: Permission denied\n" +
                       convertPath() + ": 1 image not converted\n");
  EXPECT_EQ(names(locked), std::vector<std::string>{});
}

// Any number of jobs writes the same files as one at a time.
TEST(ConvertBatch, JobsWriteTheSameFiles) {
  TempDir dir;
  // Every fixture, under a name of its own less the extension (bitmap.gif
  // and bitmap.pbm would both be written as bitmap.*).
  std::vector<std::string> inputs;
  std::filesystem::create_directory(dir.file("in"));
  for (const auto& entry : std::filesystem::directory_iterator(std::string(ZEB_SOURCE_DIR) +
                                                               "/tests/formats/fixtures")) {
    std::string name = entry.path().filename().string();
    if (name.ends_with(".md")) continue;
    inputs.push_back(dir.file("in/" + name + ".in"));
    std::filesystem::create_symlink(entry.path(), inputs.back());
  }
  ASSERT_GT(inputs.size(), 100u);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-gray"},
        std::vector<std::string>{"-format", "png", "-zoom", "150"}}) {
    std::map<std::string, std::string> first;
    std::string firstErr;
    for (const char* jobs : {"1", "2", "7"}) {
      std::string out = dir.file(std::string("jobs") + jobs + options[0]) + "/";
      std::vector<std::string> args = options;
      args.insert(args.end(), {"-jobs", jobs, "-o", out});
      args.insert(args.end(), inputs.begin(), inputs.end());
      RunResult r = convert(args);
      std::map<std::string, std::string> files = contents(out);
      if (first.empty()) {
        first = files;
        firstErr = r.err;
        EXPECT_GT(files.size(), 100u);
      } else {
        EXPECT_TRUE(files == first) << jobs;
        // The same messages, in any order.
        std::vector<std::string> a, b;
        for (size_t at = 0, end; (end = r.err.find('\n', at)) != std::string::npos; at = end + 1)
          a.push_back(r.err.substr(at, end - at));
        for (size_t at = 0, end; (end = firstErr.find('\n', at)) != std::string::npos; at = end + 1)
          b.push_back(firstErr.substr(at, end - at));
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b) << jobs;
      }
    }
  }
}

// An existing output is kept and reported without -force, replaced with
// it: in a format whose name is known before the image is read, and for
// PNM, whose extension the picture decides.
TEST(ConvertBatch, ExistingFilesAndForce) {
  TempDir dir;
  std::string out = dir.file("out") + "/";
  std::filesystem::create_directory(out);
  std::string image = fixture("formats/fixtures/gray.pgm");
  struct Case {
    std::vector<std::string> options;
    const char* existing;
  } cases[] = {
      {{"-format", "png"}, "gray.png"},
      {{}, "gray.pgm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.existing);
    dir.write(std::string("out/") + c.existing, "keep me");
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-o", out, image, fixture("formats/fixtures/color.ppm")});
    RunResult kept = convert(args);
    EXPECT_EQ(kept.status, 1);
    EXPECT_EQ(kept.err, convertPath() + ": " + out + c.existing + " exists (-force replaces it)\n");
    EXPECT_EQ(readFile(out + c.existing), "keep me");
    args.insert(args.begin(), "-force");
    RunResult replaced = convert(args);
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    std::vector<std::string> one = c.options;
    one.push_back(image);
    EXPECT_EQ(readFile(out + c.existing), convert(one).out);
  }
}

// Two images whose outputs would have the same name: the first is written,
// the second reported, also with -force.
TEST(ConvertBatch, OutputsOfTheSameNameAreRefused) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("a"));
  std::filesystem::create_directory(dir.file("b"));
  std::string first = dir.write("a/x.ppm", readFile(fixture("formats/fixtures/color.ppm")));
  std::string second = dir.write("b/x.pgm", readFile(fixture("formats/fixtures/gray.pgm")));
  std::string out = dir.file("out/");
  RunResult r = convert({"-force", "-jobs", "1", "-o", out, first, second});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, convertPath() + ": " + second + ": not converted, as its output is " + first +
                       "'s (" + out + "x.*)\n");
  EXPECT_EQ(names(out), std::vector<std::string>{"x.ppm"});
  EXPECT_EQ(readFile(out + "x.ppm"), convert({first}).out);
}

// Runs argv with its standard error on a new pseudo-terminal and gives
// back what it wrote there.
std::string onATerminal(const std::vector<std::string>& argv) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  grantpt(master);
  unlockpt(master);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  EXPECT_GE(slave, 0);
  testing_support::ExecVectors vectors(argv, {});
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, slave, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  EXPECT_EQ(posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, vectors.argv(), vectors.envp()),
            0);
  posix_spawn_file_actions_destroy(&actions);
  close(slave);
  std::string text;
  char buffer[4096];
  // Read until the child has gone and the terminal is drained (EIO once
  // no one holds its other end).
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) break;
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  int status;
  waitpid(pid, &status, 0);
  close(master);
  return text;
}

// The progress line counts on a terminal, rewritten in place, and is kept
// below the messages; on a pipe or in a file there is none of it.
TEST(ConvertBatch, ProgressOnATerminalOnly) {
  TempDir dir;
  std::vector<std::string> argv = {convertPath(),
                                   "-jobs",
                                   "2",
                                   "-o",
                                   dir.file("out/"),
                                   fixture("formats/fixtures/color.ppm"),
                                   fixture("formats/fixtures/gray.pgm"),
                                   dir.file("missing.gif")};
  RunResult piped = run(argv);
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.err, dir.file("missing.gif") + ": image not found\n");
  std::string file = dir.file("err.txt");
  run({"/bin/sh", "-c", "\"$0\" -force -o \"$1\" \"$2\" 2>\"$3\"", convertPath(), dir.file("out/"),
       fixture("formats/fixtures/color.ppm"), file});
  EXPECT_EQ(readFile(file), "");

  std::filesystem::remove_all(dir.file("out"));
  std::string terminal = onATerminal(argv);
  EXPECT_NE(terminal.find("\r"), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("zebconvert: 2 of 3 converted, 1 failed, "), std::string::npos)
      << terminal;
  EXPECT_NE(terminal.find(" files/s"), std::string::npos) << terminal;
  EXPECT_NE(terminal.find(dir.file("missing.gif") + ": image not found"), std::string::npos)
      << terminal;
  EXPECT_TRUE(terminal.ends_with("\r\n")) << terminal;  // the last count left standing
}

// Noise, which neither zoom nor deflate make quick work of.
std::string noisePpm(unsigned width, unsigned height, unsigned seed) {
  std::mt19937 rng(seed);
  std::string pixels(size_t{width} * height * 3, '\0');
  for (char& c : pixels) c = static_cast<char>(rng());
  return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" + pixels;
}

// Starts argv in a process group of its own, its output to /dev/null.
pid_t startInGroup(const std::vector<std::string>& argv) {
  testing_support::ExecVectors vectors(argv, {});
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, argv[0].c_str(), &actions, &attr, vectors.argv(), vectors.envp()), 0);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return pid;
}

// Whether a temporary file in the folder holds some bytes already.
bool writing(const std::string& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().starts_with(".zebconvert-") && entry.file_size() > 0)
      return true;
  return false;
}

// Interrupted while files are being written, by SIGINT to the whole process
// group (a Ctrl-C), by SIGTERM or SIGHUP to the parent alone: the run ends
// by that signal once every conversion has stopped, and the folder holds
// whole files only, each as the image's own conversion writes it, and no
// temporary one. The same for one image written to a file.
TEST(ConvertBatch, AnInterruptLeavesNoPartOfAFile) {
  TempDir dir;
  std::string noise = noisePpm(1000, 1000, 7);
  std::vector<std::string> inputs;
  for (const char* name : {"a.ppm", "b.ppm", "c.ppm", "d.ppm", "e.ppm", "f.ppm"})
    inputs.push_back(dir.write(name, noise));
  const std::vector<std::string> options = {"-format", "png", "-zoom", "200"};
  std::vector<std::string> one = options;
  one.push_back(inputs[0]);
  const std::string whole = convert(one).out;
  ASSERT_GT(whole.size(), 1000000u);

  struct Case {
    int sig;
    bool group;
    bool batch;
  } cases[] = {
      {SIGINT, true, true},  {SIGTERM, false, true},  {SIGHUP, false, true},
      {SIGINT, true, false}, {SIGTERM, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.group ? " to the group" : " to the parent") +
                 (c.batch ? "" : ", one file"));
    std::string out = dir.file("out") + "/";
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
    std::vector<std::string> argv = {convertPath()};
    argv.insert(argv.end(), options.begin(), options.end());
    if (c.batch) {
      argv.insert(argv.end(), {"-jobs", "2", "-o", out});
      argv.insert(argv.end(), inputs.begin(), inputs.end());
    } else {
      argv.insert(argv.end(), {"-o", out + "one.png", inputs[0]});
    }
    pid_t pid = startInGroup(argv);
    ASSERT_GT(pid, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!writing(out) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(writing(out)) << "no file was being written";
    kill(c.group ? -pid : pid, c.sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status;
    // Every conversion of the group had ended before the parent did.
    EXPECT_EQ(kill(-pid, 0), -1);
    for (const auto& [name, bytes] : contents(out)) {
      EXPECT_FALSE(name.starts_with(".")) << name;
      EXPECT_TRUE(bytes == whole) << name;
    }
  }
}

}  // namespace
