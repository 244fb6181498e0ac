// The fatal-signal report, through the real executable: a child waits at
// the help prompt (or in a write that cannot go through) when the signal
// comes. The signal is sent only once the child sits in that system call:
// caught inside stdio's own bookkeeping, the report could repeat what was
// written just before.
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <csignal>
#include <string>

#include "support/child.h"
#include "support/support.h"

namespace {

using testing_support::Child;
using testing_support::RunResult;
using testing_support::zebPath;

const std::string Prompt =
    "\nzeb Interactive Help Facility\n\n"
    "Type `?' for a list of options, or `.' or `quit' to leave the interactive\n"
    "help facility.\nhelp> ";

const std::string Stars(80, '*');

std::string reportHead(const std::string& signal) {
  return "An internal error (" + signal +
         ") has occurred. Last function was main.\n"
         "If you would like to file a bug report, please send email to " ZEB_BUG_ADDRESS
         "\nwith a description of how you triggered the bug, the output of zeb\n"
         "before the failure, and the following information:\n\n" +
         Stars + "\nzeb Version " ZEB_VERSION "." ZEB_PATCHLEVEL "\n";
}

const std::string NoServer = "[No information on server; error occurred before connection]\n";

const std::string Advice =
    "If you run zeb again with the -dumpcore flag, then it will core dump\n"
    "so you can investigate the problem yourself.\n";

TEST(FatalSignal, ReportAtTheHelpPrompt) {
  struct Case {
    int sig;
    const char* name;
  } cases[] = {{SIGSEGV, "SEGV"}, {SIGFPE, "FPE"}, {SIGBUS, "BUS"}, {SIGILL, "ILL"}};
  for (const Case& c : cases) {
    Child child({zebPath(), "-help"});
    ASSERT_TRUE(child.waitForOutput("help> ")) << child.out();
    ASSERT_TRUE(child.waitForSyscall(SYS_read));
    child.signal(c.sig);
    RunResult r = child.finish();
    EXPECT_EQ(r.out, Prompt + reportHead(c.name) + NoServer + Stars + "\n\n" + Advice) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
  }
}

// The report stops in the middle, in a write to a full pipe; a second signal
// then gives the short message and still ends with status 1.
TEST(FatalSignal, SecondSignalDuringTheReport) {
  for (int second : {SIGSEGV, SIGFPE}) {
    Child child({zebPath(), "-help"});
    ASSERT_TRUE(child.waitForOutput("help> "));
    ASSERT_TRUE(child.waitForSyscall(SYS_read));
    child.fillOutputPipe();
    child.signal(SIGSEGV);
    ASSERT_TRUE(child.waitForSyscall(SYS_write));
    child.signal(second);
    EXPECT_TRUE(child.waitForError("No more\n"));
    RunResult r = child.finish();
    EXPECT_EQ(r.err,
              "An internal error has occurred within the internal error handler.  No more\n"
              "information about the error is available, sorry.\n");
    EXPECT_EQ(r.out, Prompt + reportHead("SEGV") + Advice);
    EXPECT_EQ(r.status, 1);
  }
}

// With -debug the report is printed in full and the program aborts.
TEST(FatalSignal, DebugAborts) {
  Child child({zebPath(), "-debug", "-help"});
  ASSERT_TRUE(child.waitForOutput("help> "));
  ASSERT_TRUE(child.waitForSyscall(SYS_read));
  child.signal(SIGSEGV);
  RunResult r = child.finish();
  EXPECT_EQ(r.out, Prompt + reportHead("SEGV") + NoServer + Stars + "\n\n");
  EXPECT_EQ(r.status, 128 + SIGABRT);
}

// -dumpcore gives the signals back to the system once the command line has
// been read: the signal then ends the program without a report. The program
// is caught in its last write, which cannot go through.
TEST(FatalSignal, DumpCoreLeavesTheDefaultAction) {
  Child child({zebPath(), "-dumpcore", "-fit", "-visual", "TrueColor"}, {}, true);
  ASSERT_TRUE(child.waitForSyscall(SYS_write));
  child.signal(SIGSEGV);
  ASSERT_TRUE(child.waitForEnd());
  RunResult r = child.finish();
  EXPECT_EQ(r.status, 128 + SIGSEGV);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

// The same without -dumpcore: the report follows what was waiting to be
// written.
TEST(FatalSignal, WithoutDumpCoreTheSameSignalIsReported) {
  const std::string message =
      "-fit and -visual options are mutually exclusive (ignoring -visual)\n";
  Child child({zebPath(), "-fit", "-visual", "TrueColor"}, {}, true);
  ASSERT_TRUE(child.waitForSyscall(SYS_write));
  child.signal(SIGSEGV);
  RunResult r = child.finish();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind(message, 0), 0u) << r.out;
  EXPECT_NE(r.out.find(reportHead("SEGV")), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with(Advice)) << r.out;
}

}  // namespace
