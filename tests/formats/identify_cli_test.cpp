// `zeb -identify` end to end, run as a child process.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "loading.h"
#include "support/support.h"

namespace {

using formats_test::fixturePath;
using testing_support::readFile;
using testing_support::run;
using testing_support::RunOptions;
using testing_support::TempDir;
using testing_support::zebPath;

// A display that cannot be reached: had zeb tried to open it, it would have
// failed with status 1.
RunOptions unreachableDisplay() {
  RunOptions options;
  options.unset.clear();
  options.env["DISPLAY"] = "unix:99";
  return options;
}

TEST(IdentifyCommand, EveryKindOfInputInOrder) {
  RunOptions options = unreachableDisplay();
  options.input = readFile(fixturePath("gray-plain.pgm"));
  std::string plain = fixturePath("bitmap.pbm");
  std::string compressed = fixturePath("color.ppm.Z");
  std::string uuencoded = fixturePath("gray.pgm.uu");
  std::string compact = fixturePath("bitmap-compact.pbm");
  auto result =
      run({zebPath(), "-identify", plain, compressed, "stdin", uuencoded, compact}, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, plain + " is a 13x5 RawBits PBM image\n" + compressed +
                            " is a 7x3 Raw PPM image with 256 levels\n" +
                            "stdin is a 10x4 PGM image with 16 levels\n" + uuencoded +
                            " is a 10x4 Raw PGM image with 16 levels\n" + compact +
                            " is a 13x5 Compact PBM image\n");
  EXPECT_EQ(result.err, "");
}

// GIF, JPEG and X Pixmap files, named and on the standard input.
TEST(IdentifyCommand, GifJpegAndXPixmap) {
  std::string gif = fixturePath("interlaced.gif");
  std::string jpeg = fixturePath("gray.jpg");
  std::string xpm = fixturePath("v2.xpm");
  const std::string gifLine = " is a 24x16 interlaced GIF87a image with 16 colors\n";
  const std::string jpegLine =
      " is a 32x40 JPEG image, color space Grayscale, 1 comps., Huffman coding\n";
  const std::string xpmLine =
      " is a 5x2 X Pixmap image (Version 2) with 3 colors titled 'v2_pixmap'\n";
  auto result = run({zebPath(), "-identify", gif, jpeg, xpm}, unreachableDisplay());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, gif + gifLine + jpeg + jpegLine + xpm + xpmLine);
  EXPECT_EQ(result.err, "");
  for (const auto& [file, line] : {std::pair{gif, gifLine}, {jpeg, jpegLine}, {xpm, xpmLine}}) {
    RunOptions options = unreachableDisplay();
    options.input = readFile(file);
    result = run({zebPath(), "-identify", "stdin"}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "stdin" + line);
    EXPECT_EQ(result.err, "");
  }
}

using FileLines = std::vector<std::pair<std::string, std::string>>;

// Identifies the fixtures in one run, by name (each line is the file's name
// and its text, followed by the named extra file's own line when there is
// one), then each file alone on the standard input.
void expectIdentifiedNamedAndPiped(const FileLines& files, const std::string& extraFile = "",
                                   const std::string& extraLine = "") {
  std::vector<std::string> argv = {zebPath(), "-identify"};
  std::string expected;
  for (const auto& [file, line] : files) {
    argv.push_back(fixturePath(file));
    expected += fixturePath(file) + line;
  }
  if (!extraFile.empty()) {
    argv.push_back(fixturePath(extraFile));
    expected += extraLine;
  }
  auto result = run(argv, unreachableDisplay());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.err, "");
  for (const auto& [file, line] : files) {
    RunOptions options = unreachableDisplay();
    options.input = readFile(fixturePath(file));
    result = run({zebPath(), "-identify", "stdin"}, options);
    EXPECT_EQ(result.out, "stdin" + line);
    EXPECT_EQ(result.err, "");
  }
}

// One file of each of the formats after the first four, named and on the
// standard input.
TEST(IdentifyCommand, EightMoreFormats) {
  const FileLines files = {
      {"mapped.fbm", " is a 6x4 FBM image, depth 8 with 16 colors\n"},
      {"bitmap.cmuwm", " is a 13x5 1 plane CMU WM raster\n"},
      {"gray.fs", " is a  9x4 8-bit grayscale Faces Project image\n"},
      {"color-rle.tga", " is a 7x3 Targa Run length encoded true color image\n"},
      {"colors256.pcx", " is a 24x16 PC Paintbrush image\n"},
      {"ellipse.img", " is a 48x20 GEM Bit Image\n"},
      {"macbinary.mac", " is a 576x720 MacPaint image\n"},
  };
  // An area file's line does not name the file.
  expectIdentifiedNamedAndPiped(files, "area-be.area",
                                "GOES-I (IMAGER) 93120 180000 (1200, 3400) (2, 4)\n");
}

// The Sun raster, Utah RLE, G3, X Bitmap and X Window Dump loaders and PNG on
// the command line: named, and each on the standard input.
TEST(IdentifyCommand, FiveMoreFormatsAndPng) {
  const FileLines files = {
      {"sun24.ras", " is a standard 5x3 24 plane color Sun rasterfile\n"},
      {"sun-mapped-rle.ras", " is a run-length encoded 7x3 8 plane color Sun rasterfile\n"},
      {"rle-color.rle", " is a 7x3 24 bit color RLE image with no map\n"},
      {"fax.g3", " is a G3 FAX image.\n"},
      {"xbm-x10.xbm", " is a 17x5 X10 bitmap file titled 'bitmap17'\n"},
      {"xwd-true24.xwd", " is a 16x8 XWD image in 24 bit ZPixmap MSB header,  LSB byte order\n"},
      {"png-palette2-interlaced.png", " is a 24x16 2-bit palette PNG image, interlaced\n"},
      {"png-gray16.png", " is a 24x16 16-bit gray PNG image\n"},
  };
  expectIdentifiedNamedAndPiped(files);
}

TEST(IdentifyCommand, FailuresAreReportedAndTheRestGoesOn) {
  TempDir dir;
  std::string missing = dir.file("missing.pbm");
  std::string text = fixturePath("text.txt");
  std::string good = fixturePath("color-plain.ppm");
  auto result =
      run({zebPath(), "-identify", missing, dir.path(), text, good}, unreachableDisplay());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, missing + ": image not found\n" + dir.path() + ": directory\n" + text +
                            ": unknown or unsupported image type\n" + good +
                            " is a 7x3 PPM image with 256 levels\n");
}

TEST(IdentifyCommand, CompressedFileFoundWithoutItsSuffix) {
  TempDir dir;
  dir.write("picture.ppm.Z", readFile(fixturePath("color.ppm.Z")));
  RunOptions options = unreachableDisplay();
  options.cwd = dir.path();
  auto result = run({zebPath(), "-identify", "picture.ppm"}, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "picture.ppm is a 7x3 Raw PPM image with 256 levels\n");
}

}  // namespace

namespace {

// Compressed data is recognised by its first bytes: on the standard input,
// and in files whatever their names, in each of the kinds.
TEST(IdentifyCommand, CompressedDataByItsFirstBytes) {
  const std::string line = " is a 7x3 Raw PPM image with 256 levels\n";
  RunOptions piped = unreachableDisplay();
  piped.input = readFile(fixturePath("color.ppm.Z"));
  auto result = run({zebPath(), "-identify", "stdin"}, piped);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "stdin" + line);
  EXPECT_EQ(result.err, "");

  TempDir dir;
  std::string plain = fixturePath("color.ppm");
  const std::vector<std::vector<std::string>> packers = {{"/usr/bin/gzip", "-c"},
                                                         {"/usr/bin/bzip2", "-c"},
                                                         {"/usr/bin/xz", "-c"},
                                                         {"/usr/bin/zstd", "-c", "-q"},
                                                         {"/usr/bin/compress", "-c"}};
  for (const auto& packer : packers) {
    SCOPED_TRACE(packer[0]);
    std::vector<std::string> argv = packer;
    argv.push_back(plain);
    auto packed = run(argv);
    ASSERT_EQ(packed.status, 0);
    std::string file = dir.write("picture", packed.out);
    RunOptions options = unreachableDisplay();
    options.input = packed.out;
    result = run({zebPath(), "-identify", file, "stdin"}, options);
    EXPECT_EQ(result.out, file + line + "stdin" + line);
    EXPECT_EQ(result.err, "");
    auto converted = run({zebPath("zebconvert"), file});
    EXPECT_EQ(converted.status, 0);
    EXPECT_TRUE(converted.out == readFile(plain)) << converted.err;
  }
}

}  // namespace
