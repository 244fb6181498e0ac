// Options stored behind the image data of a PBM file, found and applied by
// the loader.
#include <gtest/gtest.h>

#include <string>

#include "formats/imagetypes.h"
#include "input/zio.h"
#include "loading.h"
#include "support/support.h"

namespace {

using testing_support::Capture;
using testing_support::TempDir;

const std::string Key(testing_support::TrailKey);
using testing_support::trailingOptions;

// A complete 1x1 raw pixmap.
const std::string Pixmap = "P6 1 1 255\nabc";

class TrailingPbmTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(zopenCount(), 0); }

  // Loads the bytes as an image and keeps its options record.
  void loadBytes(const std::string& bytes, int verbose = 0) {
    path = dir.write("image.ppm", bytes);
    options = ImageOptions{};
    options.name = path.data();
    Capture capture;
    Image* image = loadImage(&options, verbose);
    out = capture.out();
    err = capture.err();
    ASSERT_NE(image, nullptr);
    freeImage(image);
  }

  TempDir dir;
  std::string path;
  ImageOptions options;
  std::string out, err;
};

TEST_F(TrailingPbmTest, BlockIsFoundAndApplied) {
  // -c is ambiguous, so it is reported and skipped.
  loadBytes(Pixmap + trailingOptions("-zoom 200 -c"));
  EXPECT_EQ(options.xzoom, 200u);
  EXPECT_EQ(options.yzoom, 200u);
  EXPECT_EQ(out, path + ": Garbled or illegal trailing option ignored\n");
  EXPECT_EQ(err, "");
  ASSERT_EQ(options.trailArgs.size() >= 4, true);
  EXPECT_STREQ(options.trailArgs[1], "-zoom");
  EXPECT_STREQ(options.trailArgs[3], "-c");
}

TEST_F(TrailingPbmTest, VerboseListsTheWordsFound) {
  loadBytes(Pixmap + "\n" + trailingOptions("-center -rotate 90"), 1);
  EXPECT_EQ(options.center, 1);
  EXPECT_EQ(options.rotate, 90);
  EXPECT_EQ(out, path + " is a 1x1 Raw PPM image with 256 levels\n" +
                     "  Found trailing options '-center -rotate 90'\n");
}

struct Ignored {
  const char* what;
  std::string trailer;
};

TEST_F(TrailingPbmTest, MisplacedOrDamagedBlocksAreIgnored) {
  const Ignored cases[] = {
      {"the key alone", Key},
      {"lengths differ", trailingOptions("-zoom 200", 9, 8)},
      {"too far behind the image", std::string(1000, ' ') + trailingOptions("-zoom 200")},
      {"length not digits", Key + "00x9\"-zoom 200\"0009" + Key},
      {"closing key missing", Key + "0009\"-zoom 200\"0009" + std::string(35, 'X')},
  };
  for (const Ignored& c : cases) {
    SCOPED_TRACE(c.what);
    loadBytes(Pixmap + c.trailer);
    EXPECT_EQ(options.xzoom, 0u);
    EXPECT_TRUE(options.trailArgs.empty());
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
  }
}

TEST_F(TrailingPbmTest, BlockWellWithinReachIsFound) {
  loadBytes(Pixmap + std::string(900, ' ') + trailingOptions("-zoom 150"));
  EXPECT_EQ(options.xzoom, 150u);
}

TEST_F(TrailingPbmTest, DamagedImageSkipsTheBlock) {
  path = dir.write("image.pbm", "P1 2 1 1x\n" + trailingOptions("-zoom 200"));
  options = ImageOptions{};
  options.name = path.data();
  Capture capture;
  Image* image = loadImage(&options, 0);
  ASSERT_NE(image, nullptr);
  freeImage(image);
  EXPECT_EQ(capture.err(), "pbmLoad: " + path + " - Bad image data\n");
  EXPECT_EQ(options.xzoom, 0u);
}

// A malformed argument in a file's options skips that option (the file may
// be one of a slide show's many); the image loads and the rest apply.
TEST_F(TrailingPbmTest, BadArgumentSkipsTheOption) {
  loadBytes(Pixmap + trailingOptions("-at nowhere -zoom 150"));
  EXPECT_EQ(out, path + ": Garbled or illegal trailing option ignored\n");
  EXPECT_EQ(options.atGiven, 0);
  EXPECT_EQ(options.xzoom, 150u);
}

}  // namespace
