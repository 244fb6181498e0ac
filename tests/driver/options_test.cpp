// The option table and the walk, seen from inside: option kinds, visual
// class names, the word splitter, and what the walk leaves in the records.
#include "driver/options.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "driver/diagnostics.h"
#include "driver/globals.h"
#include "driver/zeb.h"
#include "image/limits.h"
#include "input/path.h"
#include "support/support.h"

namespace {

using testing_support::Capture;

// Results 0, 1 and 2 are not table kinds: 0 means the word has no leading dash, 1 that no name
// begins with it, 2 that several do. Otherwise a unique beginning selects its row: "-ver" gives 2,
// but one more letter gives 27 for "-verb" and 28 for "-vers". Ambiguity is counted in rows, not
// kinds: "-gr" gives 2 although "-gra" and "-grey" both give 45. Matching is case-sensitive, and a
// word longer than the name, such as "-debugx", fails.
TEST(Options, OptionNumber) {
  struct Case {
    const char* word;
    int kind;
  } cases[] = {
      {"image", 0}, {"", 0},       {"-xyz", 1},   {"-debugx", 1},  {"-", 2},      {"-v", 2},
      {"-ver", 2},  {"-verb", 27}, {"-vers", 28}, {"-vi", 2},      {"-vie", 29},  {"-vis", 30},
      {"-di", 2},   {"-dit", 42},  {"-gr", 2},    {"-gra", 45},    {"-grey", 45}, {"-c", 2},
      {"-cd", 40},  {"-col", 2},   {"-colo", 2},  {"-colors", 41}, {"-n", 2},     {"-na", 3},
      {"-name", 3}, {"-de", 2},    {"-deb", 5},   {"-debug", 5},   {"-help", 17}, {"-h", 2},
      {"-ha", 46},  {"-x", 2},     {"-xp", 54},   {"-y", 56},      {"-z", 57},    {"-fi", 2},
      {"-fit", 12}, {"-at", 34},   {"-a", 34},    {"-DEBUG", 1},   {"-b", 2},     {"-bu", 32},
      {"-m", 49},   {"-pix", 23},
  };
  for (const Case& c : cases) EXPECT_EQ(optionNumber(c.word), c.kind) << c.word;
}

TEST(Options, TableKinds) {
  int rows = 0;
  // A row with a null name ends the table, so the loop needs no length.
  for (const OptionRow* row = Options; row->name; row++, rows++) {
    bool global = row->kind >= 5 && row->kind <= 32;
    bool local = row->kind >= 34 && row->kind <= 57;
    EXPECT_TRUE(global || local || row->kind == 3) << row->name;
    ASSERT_NE(row->help, nullptr) << row->name;
    // Every whole name selects its own row.
    EXPECT_EQ(optionNumber((std::string("-") + row->name).c_str()), row->kind) << row->name;
  }
  // The allowed kinds number 53: 28 from 5 to 32, 24 from 34 to 57, and kind 3. With 55 rows, at
  // least two must repeat another row's kind, as the gray and grey spellings do. Adding or
  // removing an option means changing this count.
  EXPECT_EQ(rows, 55);
}

// Every option that takes a word names it in its usage line, and no other
// does: the argument text is there exactly when the handler consumes the
// next word (given a null word, as at the end of a command line, an option
// that takes one consumes it and does nothing).
TEST(Options, ArgumentTextExactlyWhenAWordIsTaken) {
  for (const OptionRow* row = Options; row->name; row++) {
    bool takesWord;
    if (row->kind == 3) {
      takesWord = true;  // the walk itself takes the name after -name
    } else if (row->kind == 17) {
      takesWord = true;  // -help takes every word after it, then exits
    } else if (row->kind == 20) {
      takesWord = false;  // -list lists and exits
    } else {
      // The handlers write to the shared globals, so each row starts from a fresh state.
      initGlobals();
      Capture capture;  // -path, -supported and -version print
      std::string word = std::string("-") + row->name;
      char* argv[2] = {word.data(), nullptr};
      ImageOptions persist, current;
      // Kinds up to LastGlobalKind go to the general handler and the rest to the local one. Both
      // return how many words they consumed after the option itself, so 1 means an argument was
      // taken.
      int taken = row->kind <= LastGlobalKind
                      ? doGeneralOption(row->kind, argv, &persist, &current)
                      : doLocalOption(row->kind, argv, 1, &persist, &current);
      takesWord = taken == 1;
    }
    EXPECT_EQ(row->argText != nullptr, takesWord) << row->name;
    if (row->argText) {
      EXPECT_GT(std::strlen(row->argText), 0u) << row->name;
    }
  }
  // Clears what the last handlers left in the globals before the usage checks and later tests.
  initGlobals();

  struct Case {
    const char* name;
    const char* usage;
  } cases[] = {
      {"display", "Usage: zeb -display display_name\n"},
      {"visual", "Usage: zeb -visual visual_class\n"},
      {"at", "Usage: zeb -at X,Y\n"},
      {"idelay", "Usage: zeb -idelay seconds\n"},
      {"name", "Usage: zeb -name image_name\n"},
      {"zoom", "Usage: zeb -zoom percentage\n"},
  };
  for (const Case& c : cases) {
    Capture capture;
    // The name may be given without its dash, and 1 reports that the option was found.
    EXPECT_EQ(helpOnOption(c.name), 1);
    EXPECT_NE(capture.out().find(c.usage), std::string::npos) << c.name;
  }
}

// The results are X's own class numbers, from StaticGray 0 to DirectColor 5, with -1 for no
// choice. Case is ignored and a unique beginning is enough, so letters after it do no harm:
// "truecolorx" still gives 4. "static" fits both StaticGray and StaticColor, so it is refused as
// ambiguous, and the empty name likewise. The message goes to the error stream, and nothing may
// appear on standard output.
TEST(Options, VisualClassFromName) {
  struct Case {
    const char* name;
    int visualClass;
    const char* message;
  } cases[] = {
      {"TrueColor", 4, ""},
      {"true", 4, ""},
      {"truecolorx", 4, ""},
      {"DIRECT", 5, ""},
      {"pseudocolor", 3, ""},
      {"staticc", 2, ""},
      {"gray", 1, ""},
      {"staticg", 0, ""},
      {"StaticGrey", 0, ""},
      {"staticgray", 0, ""},
      {"static", -1, "static does not uniquely describe a visual class (ignored)\n"},
      {"s", -1, "s does not uniquely describe a visual class (ignored)\n"},
      {"", -1, " does not uniquely describe a visual class (ignored)\n"},
      {"bogus", -1, "bogus is not a visual class (ignored)\n"},
      {"xtrue", -1, "xtrue is not a visual class (ignored)\n"},
  };
  for (const Case& c : cases) {
    Capture capture;
    EXPECT_EQ(visualClassFromName(c.name), c.visualClass) << c.name;
    EXPECT_EQ(capture.err(), c.message) << c.name;
    EXPECT_EQ(capture.out(), "");
  }
}

TEST(Options, OptionListIsPacked) {
  Capture capture;
  listOptions();
  std::string out = capture.out();
  // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
  // Both checks are fatal because the slicing below relies on this exact frame.
  ASSERT_EQ(out.rfind("\nThe options are:\n\ndebug, dumpcore, ", 0), 0u);
  ASSERT_TRUE(out.ends_with("yzoom, zoom\n\n"));
  std::string body = out.substr(std::strlen("\nThe options are:\n\n"));
  // Drops the two closing newlines, so the last line ends at the end of the string instead of at a
  // newline.
  body.resize(body.size() - 2);
  std::string names;
  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find('\n', start);
    if (end == std::string::npos) end = body.size();
    std::string line = body.substr(start, end - start);
    EXPECT_LE(line.size(), 78u) << line;
    // Lines are joined without a separator: the space after a comma stays at the end of its line
    // and counts towards the 78 columns.
    names += line;
    start = end + 1;
  }
  std::string expected;
  // Looking one row ahead is valid even on the last option, because the null-named end row follows
  // it. That row also keeps a comma from being added after the final name.
  for (const OptionRow* row = Options; row->name; row++)
    expected += std::string(row->name) + (row[1].name ? ", " : "");
  EXPECT_EQ(names, expected);
}

TEST(Options, HelpOnOption) {
  {
    Capture capture;
    // A single leading dash is dropped and the rest may be an abbreviation, so "-gre" finds grey.
    // An option without an argument still leaves a space before the newline in its usage line.
    EXPECT_EQ(helpOnOption("-gre"), 1);
    EXPECT_EQ(capture.out(), "Option: grey\nUsage: zeb -grey \nDescription:\nSee -gray.\n\n");
  }
  {
    Capture capture;
    // One dash is removed, not two: the lookup is for "-gray", which the message then quotes.
    EXPECT_EQ(helpOnOption("--gray"), 0);
    EXPECT_EQ(capture.out(), "No option `-gray'.\n");
  }
  {
    Capture capture;
    EXPECT_EQ(helpOnOption("zoomx"), 0);
    EXPECT_EQ(capture.out(), "No option `zoomx'.\n");
  }
}

// --- the walk ---------------------------------------------------------------

struct Walk {
  // These strings own the characters argv points to. They must not be added to or moved once argv
  // is filled, since short strings keep their text inside the string object.
  std::vector<std::string> words;
  std::vector<char*> argv;
  // One element more than MaxImages, because options given after the last accepted name still need
  // a record to be written to.
  std::vector<ImageOptions> records = std::vector<ImageOptions>(MaxImages + 1);
  ImageOptions persist;
  int count = 0;
  std::string out, err;

  // The whole parse runs in the constructor, so a test just inspects the members afterwards. The
  // program name is inserted before the pointers are taken, because inserting can move the
  // strings.
  explicit Walk(std::vector<std::string> args) : words(std::move(args)) {
    words.insert(words.begin(), "zeb");
    for (std::string& w : words) argv.push_back(w.data());
    // The list ends in a null pointer, as main's does, and the count passed to the parser leaves
    // it out.
    argv.push_back(nullptr);
    // Each Walk resets the shared globals, so a test must check those of one Walk before it builds
    // the next.
    initGlobals();
    globals.progName = "zeb";
    Capture capture;
    count = parseCommandLine(static_cast<int>(words.size()), argv.data(), records.data(), &persist);
    // The captured text is copied into members because the Capture ends with the constructor.
    out = capture.out();
    err = capture.err();
  }
};

TEST(Walk, PropagationAndNewOptions) {
  // An option applies to the names after it: a and b inherit gray, and -newoptions clears it
  // before c.
  Walk w({"-gray", "a", "b", "-newoptions", "c"});
  ASSERT_EQ(w.count, 3);
  EXPECT_STREQ(w.records[0].name, "a");
  EXPECT_EQ(w.records[0].grayFlag, 1);
  EXPECT_EQ(w.records[1].grayFlag, 1);
  EXPECT_EQ(w.records[2].grayFlag, 0);

  Walk b({"-brighten", "150", "a", "-brighten", "50", "b", "c"});
  // The second -brighten replaces the first from b onwards but does not reach back to a.
  EXPECT_EQ(b.records[0].brighten, 150);
  EXPECT_EQ(b.records[1].brighten, 50);
  EXPECT_EQ(b.records[2].brighten, 50);

  // -newoptions keeps the border colour and the XPM context.
  Walk k(
      {"-border", "red", "-xpm", "g", "-colors", "16", "-gamma", "1.5", "a", "-newoptions", "b"});
  EXPECT_STREQ(k.records[0].border, "red");
  EXPECT_STREQ(k.records[1].border, "red");
  EXPECT_EQ(k.records[0].xpmContext, 4);
  EXPECT_EQ(k.records[1].xpmContext, 4);
  EXPECT_EQ(k.records[0].colors, 16u);
  EXPECT_EQ(k.records[1].colors, 0u);
  EXPECT_FLOAT_EQ(k.records[0].gamma, 1.5f);
  EXPECT_FLOAT_EQ(k.records[1].gamma, 0.0f);

  // Options that do not propagate stay with their image.
  Walk n({"-rotate", "90", "-center", "-merge", "-at", "3,4", "-clip", "1,2,3,4", "-foreground",
          "navy", "a", "b"});
  EXPECT_EQ(n.records[0].rotate, 90);
  EXPECT_EQ(n.records[0].center, 1);
  EXPECT_EQ(n.records[0].merge, 1);
  EXPECT_EQ(n.records[0].atX, 3);
  EXPECT_EQ(n.records[0].atY, 4);
  EXPECT_EQ(n.records[0].atGiven, 1);
  EXPECT_EQ(n.records[0].clipH, 4);
  EXPECT_STREQ(n.records[0].foreground, "navy");
  EXPECT_EQ(n.records[1].rotate, 0);
  EXPECT_EQ(n.records[1].center, 0);
  EXPECT_EQ(n.records[1].atGiven, 0);
  EXPECT_EQ(n.records[1].foreground, nullptr);
}

TEST(Walk, SmoothAccumulates) {
  // Each -smooth adds one to the running value: b gets 2, c inherits 2, and after -newoptions the
  // count restarts, so d gets 1.
  Walk w({"a", "-smooth", "-smooth", "b", "c", "-newoptions", "-smooth", "d"});
  EXPECT_EQ(w.records[0].smooth, 0);
  EXPECT_EQ(w.records[1].smooth, 2);
  EXPECT_EQ(w.records[2].smooth, 2);
  EXPECT_EQ(w.records[3].smooth, 1);
}

// Negative angles are brought into 0 to 359: -450 plus two full turns is 270. The last case lies
// close to the smallest int; it is 90 past a whole number of turns, so it also gives 270. An angle
// that is not a multiple of 90 leaves rotate at 0 and prints a message.
TEST(Walk, Rotation) {
  struct Case {
    const char* degrees;
    int rotate;
    const char* out;
  } cases[] = {
      {"-90", 270, ""},
      {"-450", 270, ""},
      {"-360", 0, ""},
      {"450", 450, ""},  // larger positive values are not reduced
      {"45", 0, "Argument to -rotate must be a multiple of 90 (ignored)\n"},
      {"-2147483610", 270, ""},
  };
  for (const Case& c : cases) {
    Walk w({"-rotate", c.degrees, "a"});
    EXPECT_EQ(w.records[0].rotate, c.rotate) << c.degrees;
    EXPECT_EQ(w.out, c.out) << c.degrees;
  }
}

TEST(Walk, Zoom) {
  // -zoom sets both axes and -xzoom just one, so b has 200 by 150. The rejected -3 leaves the
  // inherited 150 in place for c.
  Walk w({"-zoom", "150", "a", "-xzoom", "200", "b", "-yzoom", "-3", "c", "-newoptions", "d"});
  EXPECT_EQ(w.records[0].xzoom, 150u);
  EXPECT_EQ(w.records[0].yzoom, 150u);
  EXPECT_EQ(w.records[1].xzoom, 200u);
  EXPECT_EQ(w.records[1].yzoom, 150u);
  EXPECT_EQ(w.records[2].xzoom, 200u);
  EXPECT_EQ(w.records[2].yzoom, 150u);
  EXPECT_EQ(w.records[3].xzoom, 0u);
  EXPECT_EQ(w.out, "Zoom argument must be positive (ignored).\n");
}

TEST(Walk, ColorsLimits) {
  // A count out of range sets colors back to 0 instead of keeping the inherited value: d does not
  // get the 16 that b and c have. This differs from a rejected -zoom or -xpm argument.
  Walk w({"-colors", "1", "a", "-colors", "16", "b", "c", "-colors", "70000", "d"});
  EXPECT_EQ(w.records[0].colors, 0u);
  EXPECT_EQ(w.records[1].colors, 16u);
  EXPECT_EQ(w.records[2].colors, 16u);
  EXPECT_EQ(w.records[3].colors, 0u);
}

// -delay gives every following image its delay, -idelay one image only.
TEST(Walk, Delays) {
  Walk w(
      {"-idelay", "5", "a", "b", "-delay", "3", "c", "-idelay", "7", "d", "e", "-newoptions", "f"});
  // The one-image delay covers the persistent one without changing it: d gets 7 and e is back at
  // 3. Where no -delay is in force, as for b and f, the value is -1.
  EXPECT_EQ(w.records[0].delay, 5);
  EXPECT_EQ(w.records[1].delay, -1);
  EXPECT_EQ(w.records[2].delay, 3);
  EXPECT_EQ(w.records[3].delay, 7);
  EXPECT_EQ(w.records[4].delay, 3);
  EXPECT_EQ(w.records[5].delay, -1);
}

TEST(Walk, XpmContexts) {
  // The final "c" is the third image's name; the argument of the last -xpm is "m".
  Walk w({"-xpm", "c", "a", "-xpm", "q", "b", "-xpm", "m", "c"});
  EXPECT_EQ(w.records[0].xpmContext, 5);
  EXPECT_EQ(w.records[1].xpmContext, 5);  // a bad argument leaves the earlier choice
  EXPECT_EQ(w.records[2].xpmContext, 2);
  EXPECT_EQ(w.out, "Argument to -xpm must be a xpm color context m, g4, g or c. (ignored)\n");
}

TEST(Walk, NamesAndInvert) {
  // The word after -name is taken as a name even when it begins with a dash, so "-foo" is an image
  // and not an unknown option. -invert then sets white on black for the next image, and those
  // colours do not pass on to x.
  Walk w({"-name", "-foo", "-invert", "-name", "stdin", "-dither", "x", "-halftone", "y"});
  ASSERT_EQ(w.count, 4);
  EXPECT_STREQ(w.records[0].name, "-foo");
  EXPECT_STREQ(w.records[1].name, "stdin");
  EXPECT_STREQ(w.records[1].foreground, "white");
  EXPECT_STREQ(w.records[1].background, "black");
  EXPECT_EQ(w.records[2].foreground, nullptr);
  EXPECT_EQ(w.records[2].ditherKind, 1);
  EXPECT_STREQ(w.records[3].name, "y");
  EXPECT_EQ(w.records[3].ditherKind, 2);
  // Dither and halftone share one field, so the later option wins in either order.
  Walk h({"-halftone", "a", "-dither", "b"});
  EXPECT_EQ(h.records[0].ditherKind, 2);
  EXPECT_EQ(h.records[1].ditherKind, 1);
}

TEST(Walk, GlobalOptions) {
  // The walk records choices without settling conflicts: fit and a visual class end up set
  // together. onRoot is also expected to be set, although -onroot is not among the words.
  Walk w({"-display",    ":5",         "-geometry", "10x10+1+2", "-goto",
          "b",           "-dispgamma", "25",        "-debug",    "-dumpcore",
          "-fork",       "-install",   "-pixmap",   "-private",  "-fullscreen",
          "-fillscreen", "-identify",  "-windowid", "0x1f",      "-visual",
          "gray",        "a"});
  EXPECT_STREQ(globals.displayName, ":5");
  EXPECT_STREQ(globals.geometry, "10x10+1+2");
  EXPECT_STREQ(globals.gotoName, "b");
  EXPECT_FLOAT_EQ(globals.displayGamma, 25.0f);  // no range test here
  EXPECT_EQ(diagnostics.debug, 1);
  EXPECT_EQ(globals.dumpCore, 1);
  EXPECT_EQ(globals.forkFlag, 1);
  EXPECT_EQ(globals.verbose, 0);  // -fork is quiet
  EXPECT_EQ(globals.install, 1);
  EXPECT_EQ(globals.usePixmap, 1);
  EXPECT_EQ(globals.privateCmap, 1);
  EXPECT_EQ(globals.fullScreen, 1);
  EXPECT_EQ(globals.fillScreen, 1);
  EXPECT_EQ(globals.identify, 1);
  EXPECT_EQ(globals.windowId, 0x1fu);
  EXPECT_EQ(globals.onRoot, 1);
  EXPECT_EQ(globals.fit, 1);
  EXPECT_EQ(globals.visualClass, 1);

  // Later options override earlier ones: -view clears what -onroot set, and -verbose undoes
  // -quiet. With no image named the count is 0.
  Walk v({"-onroot", "-view", "-quiet", "-verbose", "-default"});
  EXPECT_EQ(globals.onRoot, 0);
  EXPECT_EQ(globals.fit, 1);
  EXPECT_EQ(globals.verbose, 1);
  EXPECT_EQ(globals.setDefault, 1);
  EXPECT_EQ(v.count, 0);
}

// The pixel budget: the rc file's, or the default, then -budget over it.
TEST(Walk, Budget) {
  // The order matters: the rc value is applied first, so the command line can replace it. Here
  // 4096 gives way to 1G, which is 2 to the power 30, or 1073741824.
  RcPixelBudget = 4096;
  applyRcBudget();
  EXPECT_EQ(imageLimits.pixelBudget, 4096u);
  Walk w({"-budget", "1G", "a"});
  EXPECT_EQ(imageLimits.pixelBudget, uint64_t{1} << 30);
  EXPECT_EQ(w.count, 1);
  // The limits outlive the Walk, so the default is put back for later tests. Emptying the rc value
  // is not enough; it has to be applied again.
  RcPixelBudget.reset();
  applyRcBudget();
  EXPECT_EQ(imageLimits.pixelBudget, DefaultPixelBudget);
}

// Options after the 5120th name fill the spare record, never the last
// image's, and nothing beyond the array.
TEST(Walk, TooManyImages) {
  std::vector<std::string> args;
  // The loop includes MaxImages itself, so it makes 5121 names, n0 to n5120, one more than fits.
  for (int i = 0; i <= MaxImages; i++) args.push_back("n" + std::to_string(i));
  args.insert(args.end(), {"-gray", "-rotate", "90", "-smooth"});
  Walk w(args);
  EXPECT_EQ(w.count, MaxImages);
  EXPECT_EQ(w.out, "n5120: Too many images (ignoring)\n");
  EXPECT_STREQ(w.records[MaxImages - 1].name, "n5119");
  EXPECT_EQ(w.records[MaxImages - 1].grayFlag, 0);
  EXPECT_EQ(w.records[MaxImages - 1].rotate, 0);
  // The rotation lands in the spare record, whose name stays null because the refused name is not
  // stored.
  EXPECT_EQ(w.records[MaxImages].rotate, 90);
  EXPECT_EQ(w.records[MaxImages].name, nullptr);
}

// --- start-up and diagnostics ---------------------------------------------------

TEST(StartUp, DisplayGammaFromEnvironment) {
  // Values from 0.05 to 20 are accepted, both ends included, and exponent notation works: "1e1" is
  // 10. Unset, empty, unreadable, non-finite or out-of-range text falls back to 2.2. So "25" is
  // refused here although -dispgamma accepts it.
  struct Case {
    const char* value;
    float gamma;
  } cases[] = {
      {nullptr, 2.2f}, {"", 2.2f},     {"abc", 2.2f},   {"1.8", 1.8f},  {"25", 2.2f},
      {"20", 20.0f},   {"20.5", 2.2f}, {"0.05", 0.05f}, {"0.04", 2.2f}, {"-1", 2.2f},
      {"nan", 2.2f},   {"inf", 2.2f},  {"1e1", 10.0f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(displayGammaFromEnvironment(c.value), c.gamma) << (c.value ? c.value : "unset");
}

// The result is what follows the last slash, or the whole text if there is none. A path that ends
// in a slash therefore gives an empty string.
TEST(Diagnostics, Tail) {
  EXPECT_STREQ(tail("/usr/bin/zeb"), "zeb");
  EXPECT_STREQ(tail("zeb"), "zeb");
  EXPECT_STREQ(tail("/usr/bin/"), "");
  EXPECT_STREQ(tail(""), "");
  EXPECT_STREQ(tail("./zebwall"), "zebwall");
}

TEST(Diagnostics, SignalName) {
  EXPECT_STREQ(signalName(SIGSEGV), "SEGV");
  EXPECT_STREQ(signalName(SIGBUS), "BUS");
  EXPECT_STREQ(signalName(SIGFPE), "FPE");
  EXPECT_STREQ(signalName(SIGILL), "ILL");
  // Signals without a short name are shown by number. The expected text is built from the macro
  // because SIGUSR2 has different numbers on different systems.
  EXPECT_EQ(std::string(signalName(SIGHUP)), "Signal " + std::to_string(SIGHUP));
  EXPECT_EQ(std::string(signalName(SIGUSR2)), "Signal " + std::to_string(SIGUSR2));
}

}  // namespace
