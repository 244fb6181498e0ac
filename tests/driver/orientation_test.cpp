// Photos upright: the orientation a file records is applied as the image is
// loaded, before the image options, unless -keeporientation keeps the
// picture as stored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/support.h"

namespace {

using testing_support::fixture;
using testing_support::run;
using testing_support::RunResult;
using testing_support::TempDir;

RunResult convert(std::vector<std::string> args) {
  args.insert(args.begin(), testing_support::zebPath("zebconvert"));
  return run(args);
}

// The stored picture turned by pamflip.
std::string flipped(const std::string& stored, const std::string& how) {
  TempDir dir;
  RunResult r = run({"/usr/bin/pamflip", how, dir.write("stored.ppm", stored)});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

struct Case {
  unsigned orientation;
  const char* flip;  // what pamflip does to show the stored picture upright
};

const Case Cases[] = {
    {1, "-null"},
    {2, "-lr"},
    {3, "-r180"},
    {4, "-tb"},
    {5, "-transpose"},
    {6, "-cw"},
    {7, "-xform=transpose,leftright,topbottom"},
    {8, "-ccw"},
};

TEST(Orientation, ConvertedUprightThenTheOptionsApply) {
  // Every fixture holds the same JPEG data; only the EXIF tag differs.
  RunResult stored = convert({fixture("formats/fixtures/orient-1.jpg")});
  ASSERT_EQ(stored.status, 0) << stored.err;
  for (const Case& c : Cases) {
    std::string file = fixture("formats/fixtures/orient-" + std::to_string(c.orientation) + ".jpg");
    SCOPED_TRACE(file);
    std::string upright = flipped(stored.out, c.flip);
    RunResult plain = convert({file});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, upright);
    // -rotate turns the upright picture, not the stored one.
    RunResult turned = convert({"-rotate", "90", file});
    EXPECT_EQ(turned.out, flipped(upright, "-cw"));
    // Kept as stored, for this image and (until -newoptions) the next.
    EXPECT_EQ(convert({"-keeporientation", file}).out, stored.out);
    EXPECT_EQ(convert({"-keep", "-newoptions", file}).out, upright);
  }
}

TEST(Orientation, IdentifyNamesIt) {
  RunResult r =
      run({testing_support::zebPath(), "-identify", fixture("formats/fixtures/orient-6.jpg"),
           fixture("formats/fixtures/orient-1.jpg")});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("orient-6.jpg is a 6x4 JPEG image, color space YCbCr, 3 comps., Huffman "
                       "coding, orientation 6 (rotate 90 clockwise)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("orient-1.jpg is a 6x4 JPEG image, color space YCbCr, 3 comps., Huffman "
                       "coding\n"),
            std::string::npos)
      << r.out;
}

}  // namespace
