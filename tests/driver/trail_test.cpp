// Options stored behind the image data of a file, found by the input layer
// and applied by the driver's option parser, as the program wires them.
#include <gtest/gtest.h>

#include <string>

#include "driver/globals.h"
#include "driver/options.h"
#include "input/trailing.h"
#include "input/zio.h"
#include "support/support.h"

namespace {

using testing_support::Capture;
using testing_support::TempDir;

const std::string Key(testing_support::TrailKey);

std::string block(const std::string& text) { return testing_support::trailingOptions(text); }

const std::string ImageData = "IMAGE DATA";

struct Found {
  std::string out;
  std::string err;
  std::string path;
};

// Writes the image data and what follows it to a file, reads the image data
// from a stream, then looks for trailing options behind it.
Found readTrail(ImageOptions& options, const std::string& after, int verbose = 0, int times = 1) {
  static TempDir dir;
  Found found;
  found.path = dir.write("image", ImageData + after);
  ZFILE* zf = zopen(found.path.c_str());
  EXPECT_NE(zf, nullptr);
  if (!zf) return found;
  unsigned char data[64];
  EXPECT_EQ(zread(zf, data, ImageData.size()), ImageData.size());
  Capture capture;
  for (int i = 0; i < times; i++) read_trail_opt(&options, zf, nullptr, verbose);
  found.out = capture.out();
  found.err = capture.err();
  zclose(zf);
  zreset(nullptr);
  return found;
}

class Trail : public ::testing::Test {
 protected:
  void SetUp() override {
    initGlobals();
    globals.progName = "zeb";
    setTrailingOptionsApplier(applyTrailingOptions);
  }
  void TearDown() override { setTrailingOptionsApplier(nullptr); }
};

TEST_F(Trail, MissingOrDamagedBlocksAreIgnoredSilently) {
  std::string good = block("-zoom 200");
  std::string badLength = good;
  badLength[Key.size() + 3] = 'x';  // "020x"
  struct Case {
    const char* what;
    std::string after;
  } cases[] = {
      {"nothing", ""},
      {"other data", std::string(300, 'z')},
      {"the key alone", Key},
      {"lengths differ", Key + "0009\"-zoom 200\"0010" + Key},
      {"no opening quote", Key + "0009 -zoom 200\"0009" + Key},
      {"no closing quote", Key + "0009\"-zoom 200 0009" + Key},
      {"length not digits", badLength},
      {"closing key damaged", good.substr(0, good.size() - 1) + "Y"},
      {"cut short", good.substr(0, good.size() - 1)},
      {"length beyond the window", Key + "0999\"-zoom 200\"0999" + Key},
      {"too far behind the image", std::string(1000, ' ') + good},
  };
  for (const Case& c : cases) {
    ImageOptions options;
    Found f = readTrail(options, c.after, 1);
    EXPECT_EQ(f.out, "") << c.what;
    EXPECT_EQ(f.err, "") << c.what;
    EXPECT_TRUE(options.trailArgs.empty()) << c.what;
    EXPECT_EQ(options.xzoom, 0u) << c.what;
    EXPECT_EQ(options.trailDone, 1) << c.what;
  }
}

TEST_F(Trail, OptionsAreApplied) {
  ImageOptions options;
  Found f = readTrail(options, block("-zoom 200 -c"), 0);
  EXPECT_EQ(options.xzoom, 200u);
  EXPECT_EQ(options.yzoom, 200u);
  // -c is ambiguous.
  EXPECT_EQ(f.out, f.path + ": Garbled or illegal trailing option ignored\n");
  ASSERT_EQ(options.trailArgs.size(), 5u);
  EXPECT_STREQ(options.trailArgs[0], "zeb");
  EXPECT_STREQ(options.trailArgs[1], "-zoom");
  EXPECT_STREQ(options.trailArgs[3], "-c");
  EXPECT_EQ(options.trailArgs[4], nullptr);
}

TEST_F(Trail, ImageOptionsOnly) {
  ImageOptions options;
  options.name = const_cast<char*>("picture");
  Found f = readTrail(options,
                      block("-onroot -name x -at 1,2\n-border  red -rotate -90 -smooth -smooth "
                            "-center -xpm c -gray"),
                      0);
  std::string garbled = f.path + ": Garbled or illegal trailing option ignored\n";
  // -onroot, -name and the word x.
  EXPECT_EQ(f.out, garbled + garbled + garbled);
  EXPECT_EQ(globals.onRoot, 0);
  EXPECT_STREQ(options.name, "picture");
  EXPECT_EQ(options.atX, 1);
  EXPECT_EQ(options.atY, 2);
  EXPECT_STREQ(options.border, "red");
  EXPECT_EQ(options.rotate, 270);
  EXPECT_EQ(options.smooth, 2);  // no persistent record: each adds one
  EXPECT_EQ(options.center, 1);
  EXPECT_EQ(options.xpmContext, 5);
  EXPECT_EQ(options.grayFlag, 1);
}

// A malformed argument, which on the command line ends the program through
// usage, makes the trailing option garbled: it is reported and skipped with
// its argument, and the words after it still apply.
TEST_F(Trail, BadArgumentsSkipTheirOption) {
  const char* bad[] = {"-clip x",     "-clip 1,2,3", "-clip 0,0,-5,10", "-clip 0,0,10,-1",
                       "-at nowhere", "-at 1",       "-idelay -3"};
  for (const char* words : bad) {
    ImageOptions options;
    Found f = readTrail(options, block(std::string(words) + " -zoom 150"));
    EXPECT_EQ(f.out, f.path + ": Garbled or illegal trailing option ignored\n") << words;
    EXPECT_EQ(f.err, "") << words;
    EXPECT_EQ(options.xzoom, 150u) << words;
    EXPECT_EQ(options.clipW, 0) << words;
    EXPECT_EQ(options.atGiven, 0) << words;
    EXPECT_EQ(options.delay, -1) << words;
  }
  // Good arguments of the same options still apply.
  ImageOptions options;
  readTrail(options, block("-clip 1,2,30,40 -at -5,6 -idelay 3"));
  EXPECT_EQ(options.clipX, 1);
  EXPECT_EQ(options.clipH, 40);
  EXPECT_EQ(options.atX, -5);
  EXPECT_EQ(options.delay, 3);
}

TEST_F(Trail, WhereTheBlockMayStand) {
  struct Case {
    size_t gap;
    bool found;
  } cases[] = {{0, true}, {900, true}, {980, true}, {989, true}, {990, false}, {1000, false}};
  for (const Case& c : cases) {
    ImageOptions options;
    readTrail(options, std::string(c.gap, '.') + block("-zoom 300"));
    EXPECT_EQ(options.xzoom, c.found ? 300u : 0u) << c.gap;
  }
  // The whole block may be 1024 bytes long.
  ImageOptions options;
  std::string text = "-zoom 300" + std::string(944 - 9, ' ');
  readTrail(options, block(text));
  EXPECT_EQ(options.xzoom, 300u);
}

TEST_F(Trail, VerboseListingAndReload) {
  ImageOptions options;
  Found f = readTrail(options, block("  -smooth\t-gamma 1.5 "), 1);
  EXPECT_EQ(f.out, "  Found trailing options '-smooth -gamma 1.5'\n");
  EXPECT_EQ(options.smooth, 1);
  EXPECT_FLOAT_EQ(options.gamma, 1.5f);
  // Loading the image again lists the options again but applies them once.
  f = readTrail(options, block("  -smooth\t-gamma 1.5 "), 1, 2);
  EXPECT_EQ(f.out,
            "  Found trailing options '-smooth -gamma 1.5'\n"
            "  Found trailing options '-smooth -gamma 1.5'\n");
  EXPECT_EQ(options.smooth, 1);

  ImageOptions empty;
  f = readTrail(empty, block(""), 1);
  EXPECT_EQ(f.out, "  Found trailing options ''\n");
  EXPECT_EQ(empty.trailArgs.size(), 2u);
}

TEST_F(Trail, ArgumentMissingAtTheEnd) {
  ImageOptions options;
  Found f = readTrail(options, block("-gray -zoom"), 0);
  EXPECT_EQ(f.out, "");
  EXPECT_EQ(options.grayFlag, 1);
  EXPECT_EQ(options.xzoom, 0u);
}

}  // namespace
