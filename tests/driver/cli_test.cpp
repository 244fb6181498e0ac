// The command line through the real executable: prefixes, the messages of
// every option argument, help, identify and display mode, personalities.
#include <gtest/gtest.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "display/keys.h"
#include "support/support.h"

namespace {

using testing_support::run;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::zebPath;

// Built from the build's macros, so a new version number needs no edit here. usageText puts this
// text first, so each exact comparison with a usage text checks it as well.
const std::string Version = std::string("zeb version ") + ZEB_VERSION + " patchlevel " +
                            ZEB_PATCHLEVEL + "\nBased on quillframe version " + ZEB_BASE_VERSION +
                            " patchlevel " + ZEB_BASE_PATCHLEVEL + "\nPlease send email to " +
                            ZEB_BUG_ADDRESS + " for\npraise or bug reports.\n";

// The name is the last part of the path the program was started by, not the path itself: a link
// .../viewer gives "Usage: viewer" and "viewer -help". The version text above it says zeb whatever
// the name.
std::string usageText(const std::string& name) {
  return Version + "\nUsage: " + name + " [global options] {[image options] image_name ...}\n\n" +
         "Type `" + name + " -help [option ...]' for information on a particular option, or\n`" +
         name + " -help' to enter the interactive help facility.\n";
}

// Filled in at start-up by a call that reads Version, so it must stay below Version: globals of
// one source file are initialized from top to bottom.
const std::string Usage = usageText("zeb");

// Written out by hand and compared exactly, line breaks and the blank after a line's last comma
// included. Adding or renaming an option of zeb's means filling these lines anew and adjusting the
// count of 58 in EveryOptionIsDescribed.
const std::string OptionList =
    "\nThe options are:\n\n"
    "debug, dumpcore, default, delay, display, dispgamma, fillscreen, fit, fork, \n"
    "fullscreen, geometry, goto, help, identify, install, list, onroot, path, \n"
    "pixmap, private, quiet, shrink, supported, verbose, version, view, visual, \n"
    "windowid, budget, at, background, border, brighten, center, clip, \n"
    "colordither, cdither, colors, dither, foreground, gamma, gray, grey, \n"
    "halftone, idelay, ignoreprofile, invert, keeporientation, merge, name, \n"
    "newoptions, normalize, rotate, smooth, xpm, xzoom, yzoom, zoom\n\n";

// Ends the answer to each word after -help on the command line. At the prompt it is not printed;
// there a list of options ends with Again instead.
const std::string Closing =
    "Type `zeb -help [option ...]' to get help on a particular option or\n"
    "`zeb -help' to enter the interactive help facility.\n\n";

// Printed once when -help has no words after it, right before the first "help> ".
const std::string Banner =
    "\nzeb Interactive Help Facility\n\n"
    "Type `?' for a list of options, or `.' or `quit' to leave the interactive\n"
    "help facility.\n";

// Follows OptionList at the prompt, both after `?' and after a name that is no option.
const std::string Again =
    "You may get this list again by typing `?' at the `help>' prompt, or leave\n"
    "the interactive help facility with `.' or `quit'.\n";

// The answer to a command typed with the quotes the banner shows around it. The command is still
// obeyed afterwards, so a test adds the list of options or the end of the run behind this text.
std::string literal(const std::string& what) {
  return "The quotes around " + what +
         " are unnecessary.  You don't have to be so\nliteral-minded!\n";
}

// Runs the real program with its full path as argv[0] and the given text as its standard input.
// The input matters to a bare -help, which reads its lines from there; with the empty default it
// meets the end of input at its first prompt.
RunResult zeb(const std::vector<std::string>& args, const std::string& input = "",
              const std::string& name = "zeb") {
  std::vector<std::string> argv = {zebPath(name)};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions options;
  options.input = input;
  return run(argv, options);
}

// Only labels failures: the cases have no names, so the command line tells which one failed.
std::string joined(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += (s.empty() ? "" : " ") + a;
  return s;
}

// The search goes on one character after the start of the last match, so overlapping matches count
// too: "aa" is found twice in "aaa". The texts counted here cannot overlap themselves, which makes
// the result a plain count.
int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
  return n;
}

// One command line and all it must produce, both streams compared whole. Complaints about options
// mostly go to standard output, so err is empty even in many cases that fail.
struct Case {
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

// Each case is a process of its own, so no option carries over to the next. The checks are
// EXPECTs: one wrong case does not hide those after it.
void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    RunResult r = zeb(c.args);
    EXPECT_EQ(r.out, c.out) << joined(c.args);
    EXPECT_EQ(r.err, c.err) << joined(c.args);
    EXPECT_EQ(r.status, c.status) << joined(c.args);
  }
}

// Starts with the colon because the program puts the word before it just as it was typed.
const std::string Ambiguous = ": Not enough characters to identify option\n";

// A prefix will do once it fits a single name: -ver could be verbose or version, -verb only
// verbose; -di could be display, dispgamma or dither, -dit only dither. A lone dash fits all
// names. Letters beyond a full name (-debugger) or in the wrong case (-Quiet) make a bad option. A
// good option without any image ends quietly with status 0, while no words at all give the usage
// and status 1.
TEST(CommandLine, UniquePrefixes) {
  check({
      {{}, Usage, "", 1},
      {{"-v"}, "-v" + Ambiguous + Usage, "", 1},
      {{"-ver"}, "-ver" + Ambiguous + Usage, "", 1},
      {{"-verb"}, "", "", 0},
      {{"-vers"}, Version, "", 0},
      {{"-version"}, Version, "", 0},
      {{"-di"}, "-di" + Ambiguous + Usage, "", 1},
      {{"-dit"}, "", "", 0},
      {{"-gr"}, "-gr" + Ambiguous + Usage, "", 1},
      {{"-gra"}, "", "", 0},
      {{"-c"}, "-c" + Ambiguous + Usage, "", 1},
      {{"-n"}, "-n" + Ambiguous + Usage, "", 1},
      {{"-"}, "-" + Ambiguous + Usage, "", 1},
      {{"-xyz"}, "-xyz: Bad option\n" + Usage, "", 1},
      {{"-debugger"}, "-debugger: Bad option\n" + Usage, "", 1},
      {{"-quiet", "-Quiet"}, "-Quiet: Bad option\n" + Usage, "", 1},
      // Options are acted on as the walk meets them.
      {{"-version", "-xyz"}, Version + "-xyz: Bad option\n" + Usage, "", 1},
  });
}

// Two kinds of complaint, both on standard output. A value out of range is "(ignored)": the walk
// goes on and the status stays 0. An argument that cannot be read as its kind prints "Bad
// argument" with the usage and ends with status 1.
TEST(CommandLine, ArgumentMessages) {
  // The range taken is 2 to 65536, both ends included. A -1 counts as too high, not too low, since
  // as an unsigned number it is far above 65536.
  const std::string low = "Argument to -colors is too low (ignored)\n";
  const std::string high = "Argument to -colors is too high (ignored)\n";
  // One text for -zoom, -xzoom and -yzoom, so it names none of them. A zero draws no message.
  const std::string zoom = "Zoom argument must be positive (ignored).\n";
  // No case names an image, so a run whose options are accepted has nothing to show and ends
  // before it needs a display. A window id must start with 0x, have digits after it and fit in 32
  // bits: 0x1ffffffff needs 33.
  check({
      {{"-colors", "1"}, low, "", 0},
      {{"-colors", "0"}, low, "", 0},
      {{"-colors", "2"}, "", "", 0},
      {{"-colors", "65536"}, "", "", 0},
      {{"-colors", "65537"}, high, "", 0},
      {{"-colors", "-1"}, high, "", 0},  // compared as unsigned
      {{"-rotate", "45"}, "Argument to -rotate must be a multiple of 90 (ignored)\n", "", 0},
      {{"-rotate", "-90"}, "", "", 0},
      {{"-zoom", "-5"}, zoom, "", 0},
      {{"-xzoom", "-1"}, zoom, "", 0},
      {{"-yzoom", "-1"}, zoom, "", 0},
      {{"-zoom", "0"}, "", "", 0},
      {{"-at", "10"}, "Bad argument to -at\n" + Usage, "", 1},
      {{"-at", "a,b"}, "Bad argument to -at\n" + Usage, "", 1},
      {{"-at", "10,"}, "Bad argument to -at\n" + Usage, "", 1},
      {{"-at", "99999999999,1"}, "Bad argument to -at\n" + Usage, "", 1},
      {{"-at", "10,-20"}, "", "", 0},
      {{"-clip", "1,2,3"}, "Bad argument to -clip\n" + Usage, "", 1},
      {{"-clip", "1,2,3,4"}, "", "", 0},
      {{"-clip", "0,0,-1,5"}, "Bad argument to -clip\n" + Usage, "", 1},  // no negative size
      {{"-clip", "0,0,5,-1"}, "Bad argument to -clip\n" + Usage, "", 1},
      {{"-clip", "-3,-4,0,0"}, "", "", 0},
      {{"-budget", "512M"}, "", "", 0},
      {{"-budget", "0"}, "", "", 0},
      {{"-budget", "1x"}, "Bad argument to -budget\n" + Usage, "", 1},
      {{"-budget", "-1"}, "Bad argument to -budget\n" + Usage, "", 1},
      {{"-budget", "1.5G"}, "Bad argument to -budget\n" + Usage, "", 1},
      {{"-delay", "-1"}, "Bad argument to -delay\n" + Usage, "", 1},
      {{"-delay", "0"}, "", "", 0},
      {{"-idelay", "-2"}, "Bad argument to -idelay\n" + Usage, "", 1},
      {{"-idelay", "3"}, "", "", 0},
      {{"-windowid", "1234"}, "Bad argument to -windowid\n" + Usage, "", 1},
      {{"-windowid", "0x"}, "Bad argument to -windowid\n" + Usage, "", 1},
      {{"-windowid", "0x1ffffffff"}, "Bad argument to -windowid\n" + Usage, "", 1},
      {{"-windowid", "0x2600005"}, "", "", 0},
      {{"-xpm", "q"},
       "Argument to -xpm must be a xpm color context m, g4, g or c. (ignored)\n",
       "",
       0},
      {{"-xpm", "g4"}, "", "", 0},
      {{"-dispgamma", "25"}, "", "", 0},
      // The walk goes on after an "(ignored)" message.
      {{"-colors", "1", "-version"}, low + Version, "", 0},
  });
}

// Class names are matched without regard to case and may be shortened. "static" fits both
// StaticGray and StaticColor and is refused, while "staticg" is enough, as the Gray and Grey
// spellings mean the same class. Complaints about a name go to standard error, unlike those about
// other options.
TEST(CommandLine, VisualNames) {
  // It is -visual that gives way, whichever of the two comes first. A name that was refused sets
  // no visual, so a later -fit has nothing to conflict with and only the complaint about the name
  // appears.
  const std::string exclusive =
      "-fit and -visual options are mutually exclusive (ignoring -visual)\n";
  check({
      {{"-visual", "true"}, "", "", 0},
      {{"-visual", "truecolorx"}, "", "", 0},
      {{"-visual", "PSEUDO"}, "", "", 0},
      {{"-visual", "staticg"}, "", "", 0},
      {{"-visual", "StaticGrey"}, "", "", 0},
      {{"-visual", "static"},
       "",
       "static does not uniquely describe a visual class (ignored)\n",
       0},
      {{"-visual", "bogus"}, "", "bogus is not a visual class (ignored)\n", 0},
      {{"-fit", "-visual", "pseudo"}, exclusive, "", 0},
      {{"-visual", "direct", "-onroot"}, exclusive, "", 0},  // -onroot implies -fit
      {{"-visual", "bogus", "-fit"}, "", "bogus is not a visual class (ignored)\n", 0},
  });
}

// An option that needs an argument finds none at the end of the line.
TEST(CommandLine, MissingLastArgument) {
  // The options that take an argument, each as the last word of the line. Such an option is
  // dropped without a message or the usage, and the run ends as if it had not been there.
  for (const char* option :
       {"-delay",    "-display",    "-dispgamma",  "-geometry", "-goto",     "-visual",
        "-windowid", "-at",         "-background", "-border",   "-brighten", "-clip",
        "-colors",   "-foreground", "-gamma",      "-idelay",   "-rotate",   "-xpm",
        "-xzoom",    "-yzoom",      "-zoom",       "-name",     "-budget"}) {
    RunResult r = zeb({option});
    EXPECT_EQ(r.out, "") << option;
    EXPECT_EQ(r.err, "") << option;
    EXPECT_EQ(r.status, 0) << option;
  }
}

// The findings about images are the output of this mode, so they come on standard output even when
// the run fails. -name takes the next word as an image although it starts with a dash, and after
// -- all words are images, -zoom among them.
TEST(CommandLine, IdentifyMode) {
  TempDir dir;
  // A folder and a file of an unknown kind both exist, so each gets a message of its own instead
  // of "image not found".
  mkdir(dir.file("folder").c_str(), 0755);
  std::string junk = dir.write("junk", "nothing an image format would take\n");
  // When no image named could be identified the run fails; with none named
  // it does not.
  check({
      {{"-identify", "nosuch"}, "nosuch: image not found\n", "", 1},
      {{"-identify", "-name", "-foo"}, "-foo: image not found\n", "", 1},
      {{"-identify", "--", "-foo", "-zoom"},
       "-foo: image not found\n-zoom: image not found\n",
       "",
       1},
      {{"-identify", "-name"}, "", "", 0},
      {{"-identify", "a", "-zoom", "50", "b"}, "a: image not found\nb: image not found\n", "", 1},
      {{"-identify", dir.file("folder")}, dir.file("folder") + ": directory\n", "", 1},
      {{"-identify", junk}, junk + ": unknown or unsupported image type\n", "", 1},
      {{"-identify", "-default"}, "", "", 0},
  });
}

// Without a display to open, display mode ends at once, naming the program
// as it was started and the display the X library would have used. Nothing
// is loaded before the display is open.
TEST(CommandLine, DisplayCannotBeOpened) {
  // The message starts with argv[0] as given, the full path here, where the usage shows only its
  // last part. The empty display name expected in two of the cases holds only while DISPLAY is
  // unset or empty for the program.
  const std::string cannot = zebPath() + ": Cannot open display '";
  check({
      {{"a"}, "", cannot + "'\n", 1},
      {{"-default"}, "", cannot + "'\n", 1},
      {{"-display", ":64999", "a"}, "", cannot + ":64999'\n", 1},
  });
}

// The list holds 5120 images. The names n0 to n5120 are one more than that, so only the last is
// turned away, and the run goes on with the others.
TEST(CommandLine, TooManyImages) {
  std::vector<std::string> args = {"-identify"};
  // The refusal comes first although it concerns the last name: the whole command line is walked
  // before the first image is looked for.
  std::string expected = "n5120: Too many images (ignoring)\n";
  for (int i = 0; i <= 5120; i++) {
    args.push_back("n" + std::to_string(i));
    if (i < 5120) expected += "n" + std::to_string(i) + ": image not found\n";
  }
  // Options after the last image that fits go nowhere harmful.
  args.push_back("-gray");
  args.push_back("-zoom");
  args.push_back("10");
  RunResult r = zeb(args);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);  // none of them was found
}

// The program takes its name from the path it is started by. The link "viewer" is none of its
// known names and must still behave like the others.
TEST(CommandLine, Personalities) {
  TempDir dir;
  std::string other = dir.file("viewer");
  ASSERT_EQ(symlink(zebPath().c_str(), other.c_str()), 0);
  struct Personality {
    std::string path;
    std::string name;
  } personalities[] = {{zebPath("zeb"), "zeb"},
                       {zebPath("zebshow"), "zebshow"},
                       {zebPath("zebwall"), "zebwall"},
                       {other, "viewer"}};
  // Three runs show where the name goes: the usage has the last part of the path, the display
  // error the whole path, and the version text neither.
  for (const Personality& p : personalities) {
    RunResult r = run({p.path});
    EXPECT_EQ(r.out, usageText(p.name)) << p.name;
    EXPECT_EQ(r.status, 1) << p.name;
    r = run({p.path, "image"});
    EXPECT_EQ(r.err, p.path + ": Cannot open display ''\n") << p.name;
    EXPECT_EQ(r.status, 1) << p.name;
    r = run({p.path, "-version"});
    EXPECT_EQ(r.out, Version) << p.name;
    EXPECT_EQ(r.status, 0) << p.name;
  }
}

// Started with no words at all (not even its own name), it still prints
// its usage rather than crash.
TEST(CommandLine, EmptyArgumentVector) {
  // Spawned by hand because the zeb helper puts the program's path into argv[0], the very word
  // that must be absent here. The pipe collects the output.
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the child in the order they are added: the pipe has to become standard
  // output before its original descriptors are closed.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  // The vector holds nothing but its end mark. The program is still found, because posix_spawn
  // gets the path as an argument apart from argv.
  char* argv[] = {nullptr};
  char* envp[] = {nullptr};
  pid_t pid;
  std::string path = zebPath();
  ASSERT_EQ(posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to give up its own writing end. While that stays open, read never reports the
  // end of the output and the loop below would wait forever.
  close(out[1]);
  std::string text;
  char buf[4096];
  // Read to the end before waiting for the child: were the order reversed, a child that filled the
  // pipe would block in its write while the parent waited for it to exit.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // False when a signal ended the child, which is how a crash would show.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // Only the part after the name is compared, since there was no argv[0] to take a name from.
  EXPECT_NE(text.find("[global options] {[image options] image_name ...}"), std::string::npos);
}

// -path and -list show the rc file of the user's home directory; these
// expectations hold when there is none.
TEST(CommandLine, PathAndList) {
  // The home directory is taken from the user database, not from HOME. With an rc file there the
  // paths and extensions it sets could be printed, and the fixed texts below would not match.
  struct passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  struct stat status;
  if (stat((std::string(pw->pw_dir) + "/.zebrc").c_str(), &status) == 0)
    GTEST_SKIP() << "this user has a .zebrc";
  check({
      {{"-path"}, "No image paths or extensions\n", "", 0},
      {{"-path", "-version"}, "No image paths or extensions\n" + Version, "", 0},
      {{"-list"}, "No image path\n", "", 0},
      {{"-list", "-version"}, "No image path\n", "", 0},  // -list ends the program
  });
}

TEST(CommandLine, Supported) {
  // -supported does not end the walk, so the version text follows the list in the same output.
  RunResult r = zeb({"-supported", "-version"});
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // "starts with". The help tests use the same form.
  EXPECT_EQ(r.out.rfind("Image types supported:\n", 0), 0u) << r.out;
  // PNG joined after the others: last of the list, before the version.
  EXPECT_NE(r.out.find("  X Bitmap\n  PNG Image\n"), std::string::npos) << r.out;
  EXPECT_LT(r.out.find("  PNG Image\n"), r.out.find(Version));
  // Needed beside the comparison above: were the version text missing, find would return npos, the
  // largest value there is, and that comparison would pass all the same.
  EXPECT_NE(r.out.find(Version), std::string::npos);
  EXPECT_EQ(r.status, 0);
}

// --- help ---------------------------------------------------------------------

TEST(Help, OnNamedOptions) {
  // Help takes a prefix that fits several names and describes each of them: "col" gives
  // colordither and colors, though as an option it would be ambiguous. The blank after
  // "-colordither" in the usage line stands where an argument would follow.
  RunResult r = zeb({"-help", "col"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(occurrences(r.out, "Option: "), 2) << r.out;
  EXPECT_EQ(r.out.rfind("Option: colordither\nUsage: zeb -colordither \nDescription:\n"
                        "Dither the image if the number of colors is reduced.",
                        0),
            0u)
      << r.out;
  size_t colors = r.out.find(
      "\n\nOption: colors\nUsage: zeb -colors number_of_colors\nDescription:\n"
      "Specify the maximum number of colors to be used in displaying the image.");
  EXPECT_NE(colors, std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("\n\n" + Closing)) << r.out;

  // An unknown word is answered with the whole list of options and is no failure: the status stays
  // 0.
  r = zeb({"-help", "xyz"});
  EXPECT_EQ(r.out, "No option `xyz'.\n" + OptionList + Closing);
  EXPECT_EQ(r.status, 0);

  // Each word gets its own closing lines; words after -help are never
  // options.
  r = zeb({"-help", "zoom", "-gamma", "-xyz"});
  EXPECT_EQ(r.status, 0);
  size_t zoom = r.out.find(
      "Option: zoom\nUsage: zeb -zoom percentage\nDescription:\nZoom the image along both axes.");
  size_t gamma = r.out.find(
      "Option: gamma\nUsage: zeb -gamma value\nDescription:\n"
      "Specify the gamma of the display the image was intended to be displayed\non.");
  EXPECT_EQ(zoom, 0u) << r.out;
  // An ASSERT, since the order check below would pass with gamma at npos.
  ASSERT_NE(gamma, std::string::npos) << r.out;
  EXPECT_NE(r.out.find(Closing, zoom), std::string::npos);
  // The first closing text after zoom's description comes before gamma's, so it belongs to zoom
  // and is not one shared at the end. The count of three, one for each word, completes the proof.
  EXPECT_LT(r.out.find(Closing, zoom), gamma);
  EXPECT_TRUE(r.out.ends_with("No option `xyz'.\n" + OptionList + Closing)) << r.out;
  EXPECT_EQ(occurrences(r.out, Closing), 3);

  // The pixel budget is documented with its units.
  r = zeb({"-help", "budget"});
  EXPECT_EQ(r.out.rfind("Option: budget\nUsage: zeb -budget pixels\nDescription:\n"
                        "Set the pixel budget: the most pixels any image may have.\n",
                        0),
            0u)
      << r.out;
  EXPECT_NE(r.out.find("K, M\nor G (1024, 1024^2, 1024^3)"), std::string::npos) << r.out;

  // The argument text and the first sentence of the xpm option.
  r = zeb({"-help", "xpm"});
  EXPECT_EQ(r.out.rfind("Option: xpm\nUsage: zeb -xpm { m | g4 | g | c }\nDescription:\n"
                        "Select the prefered xpm colour mapping:\n",
                        0),
            0u)
      << r.out;
}

// Every option has a help text; the first line of -goto's spans two.
TEST(Help, EveryOptionIsDescribed) {
  // The dash of a word is dropped before the look-up, so a lone dash leaves an empty prefix, which
  // fits all names.
  RunResult r = zeb({"-help", "-"});
  EXPECT_EQ(r.status, 0);
  // The number of names in OptionList, both spellings of gray included; it changes whenever an
  // option is added or removed.
  EXPECT_EQ(occurrences(r.out, "\nDescription:\n"), 58);
  EXPECT_NE(r.out.find("Description:\nWhen the end of the list of images is reached, go to the "
                       "first image in the list\nwith the target name."),
            std::string::npos);
  EXPECT_NE(r.out.find("Option: yzoom\nUsage: zeb -yzoom percentage\nDescription:\nZoom the "
                       "image along the Y axis"),
            std::string::npos);
}

// -help keys lists every key of the viewer's table with its help text, in
// the table's order, and exits as -help does; so does the line "keys" at
// the prompt.
TEST(Help, Keys) {
  RunResult r = zeb({"-help", "keys"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.out.rfind("\nThe keys of the viewer (letters in either case):\n\n", 0), 0u) << r.out;
  EXPECT_TRUE(r.out.ends_with("\n\n" + Closing)) << r.out;
  // Carried from key to key and never moved back, so a key listed out of the table's order is not
  // found.
  size_t at = 0;
  for (const KeyRow& key : Keys) {
    // A key stands at the start of its line, or after the keys that do the
    // same.
    std::string name = key.name;
    // A key may start a line alone, start a line that goes on with other keys, or follow another
    // key after a comma. As npos is the largest value, min picks the earliest of the places found
    // and is npos only if all three searches fail.
    at = std::min({r.out.find("\n  " + name + " ", at), r.out.find("\n  " + name + ",", at),
                   r.out.find(", " + name, at)});
    ASSERT_NE(at, std::string::npos) << key.name << "\n" << r.out;
    size_t help = r.out.find(std::string(key.help) + "\n", at);
    ASSERT_NE(help, std::string::npos) << key.name;
    // The help must end the key's own line, not a later one. The search starts at at + 1 because
    // at may itself be the line feed before the key. With help found at 30 and 14 characters long,
    // the next line feed has to be at 44.
    EXPECT_EQ(r.out.find('\n', at + 1), help + std::strlen(key.help)) << key.name;
  }
  EXPECT_NE(r.out.find("  drag         move about an image larger than the window"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  wheel        zoom in or out a step about the pointer"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  h, Left      move the view to the left"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  space, n, f  the next image"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  2            much lighter"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  9            much darker"), std::string::npos) << r.out;

  // Between other words, and at the prompt.
  RunResult words = zeb({"-help", "gray", "keys"});
  EXPECT_EQ(words.status, 0);
  // The closing text of gray's description runs straight into the full answer to a lone "keys".
  EXPECT_NE(words.out.find(Closing + r.out), std::string::npos) << words.out;
  RunResult prompt = zeb({"-help"}, "keys\n");
  EXPECT_EQ(prompt.status, 0);
  // The prompt gives the same listing without the closing text, so that is cut off its end. The
  // blank line before it stays, and the last prompt meets the end of input.
  EXPECT_EQ(prompt.out,
            Banner + "help> " + r.out.substr(0, r.out.size() - Closing.size()) + "help> ");
}

// The whole dialogue is compared. The input is not echoed, so an answer follows its "help> "
// directly. A run that ends at the end of input shows one more prompt after the last answer; one
// that is told to quit does not, and leaves the lines after that unread.
TEST(Help, InteractivePrompt) {
  const std::string prompt = "help> ";
  const std::string listed = OptionList + Again;
  // Commands are matched exactly: "Quit" is looked up as an option's name, and so is `?' with a
  // blank after it. The line of 6000 letters must come back whole, not cut or split into several
  // names.
  const std::string noQuit = "No option `Quit'.\n" + listed;
  struct Prompted {
    std::string input;
    std::string out;
  } cases[] = {
      {"", Banner + prompt},
      {"\n", Banner + prompt + "Type `?' for a list of options\n" + prompt},
      {"?\n", Banner + prompt + listed + prompt},
      {"quit\n-smooth\n", Banner + prompt},
      {".\n-smooth\n", Banner + prompt},
      {"`?'\n", Banner + prompt + literal("the question mark") + listed + prompt},
      {"`quit'\nzoom\n", Banner + prompt + literal("quit")},
      {"`.'\nzoom\n", Banner + prompt + literal("the period")},
      {"Quit\n", Banner + prompt + noQuit + prompt},
      {"`?' \n", Banner + prompt + "No option ``?' '.\n" + listed + prompt},
      {std::string(6000, 'x') + "\n",
       Banner + prompt + "No option `" + std::string(6000, 'x') + "'.\n" + listed + prompt},
      {"\n\n?\nquit\n", Banner + prompt + "Type `?' for a list of options\n" + prompt +
                            "Type `?' for a list of options\n" + prompt + listed + prompt},
  };
  for (const Prompted& c : cases) {
    RunResult r = zeb({"-help"}, c.input);
    // Only the start of the input labels a failure, to keep the long line out of the report.
    EXPECT_EQ(r.out, c.out) << c.input.substr(0, 40);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0) << c.input.substr(0, 40);
  }
}

TEST(Help, InteractiveDescriptions) {
  // A line names options as on the command line, with or without its dash;
  // the last line may lack its line feed.
  RunResult r = zeb({"-help"}, "-smo\nzoom");
  EXPECT_EQ(r.status, 0);
  size_t smooth = r.out.find(
      "help> Option: smooth\nUsage: zeb -smooth \nDescription:\nPerform a smoothing convolution "
      "on the image.");
  size_t zoom = r.out.find("help> Option: zoom\nUsage: zeb -zoom percentage\n");
  EXPECT_NE(smooth, std::string::npos) << r.out;
  EXPECT_NE(zoom, std::string::npos) << r.out;
  EXPECT_LT(smooth, zoom);
  // The last line is answered although it has no line feed, and one more prompt follows before the
  // end of input is noticed.
  EXPECT_TRUE(r.out.ends_with("\n\nhelp> ")) << r.out;
  EXPECT_EQ(occurrences(r.out, "Option: "), 2);
}

}  // namespace
