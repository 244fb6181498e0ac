// Colours as the file's ICC profile says: zebconvert's pictures against
// ImageMagick's conversion of the same files to sRGB. The sRGB profile
// ImageMagick is given is the one Little CMS builds, the one the program
// converts to; the source profiles are those the fixtures embed (Adobe RGB
// and ROMM RGB from Ghostscript's a98.icc and rommrgb.icc, Debian package
// libgs10-common; its ps_cmyk.icc for the CMYK JPEG and TIFF) and those the tests
// make here with Little CMS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "process/lcms.h"
#include "support/pnm.h"
#include "support/support.h"

namespace {

using testing_support::convert;
using testing_support::fixture;
using testing_support::Pixel;
using testing_support::run;
using testing_support::RunResult;
using testing_support::TempDir;

const std::string Magick = "/usr/bin/convert";
const std::string Ghostscript = "/usr/share/color/icc/ghostscript/";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A profile Little CMS makes, as the bytes of an ICC file.
std::string saved(const LcmsApi* api, cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  std::string bytes;
  if (profile && api->saveProfileToMem(profile, nullptr, &size)) {
    bytes.resize(size);
    if (!api->saveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
  }
  if (profile) api->closeProfile(profile);
  return bytes;
}

std::string srgbProfile() {
  const LcmsApi* api = lcms();
  return api ? saved(api, api->createSrgbProfile()) : "";
}

// Gray with a tone curve of the given power.
std::string grayProfile(double power) {
  const LcmsApi* api = lcms();
  if (!api) return "";
  const cmsFloat64Number gamma[1] = {power};
  cmsToneCurve* curve = api->buildParametricToneCurve(nullptr, 1, gamma);
  std::string bytes = saved(api, api->createGrayProfile(api->d50xyY(), curve));
  api->freeToneCurve(curve);
  return bytes;
}

// The pixels of a raw PGM or PPM of 255 levels, gray as three equal samples.
std::vector<Pixel> pixelsOf(const std::string& pnm, unsigned* width = nullptr) {
  char magic[3] = {};
  unsigned w = 0, h = 0, maxval = 0;
  int used = 0;
  std::vector<Pixel> pixels;
  if (std::sscanf(pnm.c_str(), "%2s %u %u %u%n", magic, &w, &h, &maxval, &used) != 4 ||
      maxval != 255)
    return pixels;
  bool gray = std::string(magic) == "P5";
  size_t at = static_cast<size_t>(used) + 1;
  if (pnm.size() < at + size_t{w} * h * (gray ? 1 : 3)) return pixels;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(pnm[at + i]); };
  for (size_t i = 0; i < size_t{w} * h; i++)
    pixels.push_back(gray ? Pixel{byte(i), byte(i), byte(i)}
                          : Pixel{byte(3 * i), byte(3 * i + 1), byte(3 * i + 2)});
  if (width) *width = w;
  return pixels;
}

// The largest difference of a sample between two pictures of one size; 256
// when they cannot be compared.
int maxDifference(const std::string& a, const std::string& b) {
  std::vector<Pixel> pa = pixelsOf(a), pb = pixelsOf(b);
  if (pa.empty() || pa.size() != pb.size()) return 256;
  int most = 0;
  for (size_t i = 0; i < pa.size(); i++)
    most = std::max({most, std::abs(pa[i].r - pb[i].r), std::abs(pa[i].g - pb[i].g),
                     std::abs(pa[i].b - pb[i].b)});
  return most;
}

class ColorProfile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string bytes = srgbProfile();
    ASSERT_FALSE(bytes.empty()) << Liblcms.missingText();
    srgb = dir.write("srgb.icc", bytes);
  }
  // ImageMagick's picture of the file converted to sRGB.
  std::string magickSrgb(const std::string& file) {
    RunResult r = run({Magick, file, "-profile", srgb, "-depth", "8", "ppm:-"});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  // ImageMagick's picture of the file as stored.
  std::string magickStored(const std::string& file) {
    RunResult r = run({Magick, file, "-depth", "8", "ppm:-"});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  TempDir dir;
  std::string srgb;
};

// Each format's embedded profile, read by the format's own decoder
// (ImageMagick's for those it reads, else the library's tool writing a PNG
// that carries the profile on).
TEST_F(ColorProfile, ConvertedAsImageMagickConvertsThem) {
  struct Case {
    const char* file;
    std::vector<std::string> decoder;  // to a PNG given last; empty: ImageMagick reads it
  } cases[] = {
      {"icc-adobergb.jpg", {}},
      {"icc-prophoto.png", {}},
      {"icc-prophoto.webp", {}},
      {"icc-adobergb.tif", {}},
      {"icc-cmyk.jpg", {}},
      {"icc-cmyk.tif", {}},
      {"avif-icc-prophoto.avif", {"/usr/bin/avifdec"}},
      {"heif-icc-prophoto.heic", {"/usr/bin/heif-convert"}},
      {"jxl-icc-prophoto.jxl", {"/usr/bin/djxl"}},
  };
  for (const Case& c : cases) {
    std::string file = fixture(std::string("formats/fixtures/") + c.file);
    SCOPED_TRACE(file);
    std::string reference = file;
    if (!c.decoder.empty()) {
      std::vector<std::string> argv = c.decoder;
      argv.push_back(file);
      argv.push_back(reference = dir.file("decoded.png"));
      RunResult decoded = run(argv);
      ASSERT_EQ(decoded.status, 0) << decoded.err;
    }
    std::string expected = magickSrgb(reference);
    RunResult ours = convert({file});
    ASSERT_EQ(ours.status, 0) << ours.err;
    EXPECT_EQ(ours.err, "");
    EXPECT_LE(maxDifference(ours.out, expected), 2);
    // The profile matters: the stored values are far off.
    RunResult stored = convert({"-ignoreprofile", file});
    ASSERT_EQ(stored.status, 0) << stored.err;
    EXPECT_GT(maxDifference(stored.out, expected), 20);
    if (c.decoder.empty()) {
      EXPECT_LE(maxDifference(stored.out, magickStored(file)), 1);
    }
  }
}

// A gray JPEG with a gray profile of linear light stays gray and comes out
// with sRGB's tone curve.
TEST_F(ColorProfile, GrayThroughAGrayProfile) {
  std::string ramp = testing_support::pgm(32, 8, [](unsigned x, unsigned y) { return x * 8 + y; });
  std::string profile = dir.write("linear-gray.icc", grayProfile(1.0));
  std::string jpeg = dir.file("gray.jpg");
  RunResult made =
      run({Magick, dir.write("ramp.pgm", ramp), "-profile", profile, "-quality", "100", jpeg});
  ASSERT_EQ(made.status, 0) << made.err;
  RunResult ours = convert({jpeg});
  ASSERT_EQ(ours.status, 0) << ours.err;
  EXPECT_EQ(ours.out.substr(0, 2), "P5");  // still gray
  EXPECT_LE(maxDifference(ours.out, magickSrgb(jpeg)), 2);
  EXPECT_GT(maxDifference(ours.out, convert({"-ignoreprofile", jpeg}).out), 20);
}

TEST_F(ColorProfile, VerboseSaysWhatItConverts) {
  std::string file = fixture("formats/fixtures/icc-adobergb.jpg");
  RunResult r = convert({"-verbose", file});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("  Converting colors (Artifex Software A98 ICC Profile to sRGB)...done\n"),
            std::string::npos)
      << r.err;
  r = convert({"-verbose", "-ignoreprofile", file});
  EXPECT_EQ(r.err.find("Converting colors"), std::string::npos) << r.err;
}

// One APP2 segment: the label, its number, the count, its part.
std::string app2(unsigned number, unsigned count, const std::string& part) {
  std::string body =
      std::string("ICC_PROFILE", 12) + static_cast<char>(number) + static_cast<char>(count) + part;
  size_t length = body.size() + 2;
  return std::string("\xFF\xE2", 2) + static_cast<char>(length >> 8) +
         static_cast<char>(length & 0xFF) + body;
}

// Profiles that cannot be used, in JPEG files made here: each is ignored,
// the picture shown as stored, with a word under -verbose only.
TEST_F(ColorProfile, DamagedProfilesAreIgnored) {
  std::string a98 = readFile(Ghostscript + "a98.icc");
  ASSERT_GT(a98.size(), 300u) << "libgs10-common ships " << Ghostscript << "a98.icc";
  std::string half1 = a98.substr(0, 200), half2 = a98.substr(200);
  std::string link = a98, lab = a98, huge = a98, tags = a98.substr(0, 132);
  link.replace(12, 4, "link");
  lab.replace(16, 4, "Lab ");
  huge.replace(0, 4, "\x7F\xFF\xFF\xFF");
  tags.replace(0, 4, std::string("\0\0\0\x84", 4));
  tags.replace(128, 4, "\xFF\xFF\xFF\xFF");  // a tag count no profile has
  struct Case {
    std::string segments;
    const char* problem;
  } cases[] = {
      {app2(1, 1, a98.substr(0, 300)), "cut short"},
      {app2(1, 1, huge), "cut short"},
      {app2(1, 1, tags), "damaged"},
      {app2(1, 1, std::string(200, 'x')), "damaged"},
      {app2(1, 1, link), "of a kind that describes no picture"},
      {app2(1, 1, lab), "not for RGB or gray pictures"},
      {app2(1, 1, readFile(Ghostscript + "sgray.icc")),
       "for gray pictures, and this one has colors"},
      {app2(1, 2, half1) + app2(1, 2, half2), "segment 1 given twice"},
      {app2(2, 2, half2), "segment 1 of 2 missing"},
      {app2(1, 2, half1) + app2(2, 3, half2), "segments disagree on their count"},
      {app2(0, 1, a98), "segment numbered 0 of 1"},
      {app2(1, 1, ""), "segment 1 empty"},
  };
  std::string plain = readFile(fixture("formats/fixtures/icc-adobergb.jpg"));
  // The fixture's own profile segment goes; the test's come after SOI.
  size_t at = plain.find("ICC_PROFILE");
  ASSERT_NE(at, std::string::npos);
  size_t start = at - 4;
  size_t length = static_cast<unsigned char>(plain[start + 2]) << 8 |
                  static_cast<unsigned char>(plain[start + 3]);
  plain.erase(start, length + 2);
  std::string stored = magickStored(dir.write("plain.jpg", plain));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    std::string file = dir.write("bad.jpg", plain.substr(0, 2) + c.segments + plain.substr(2));
    RunResult quiet = convert({file});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(maxDifference(quiet.out, stored), 0);
    RunResult loud = convert({"-verbose", file});
    EXPECT_EQ(loud.out, quiet.out);
    EXPECT_NE(loud.err.find(file + ": color profile " + c.problem + " (ignored)\n"),
              std::string::npos)
        << loud.err;
  }
  // The same profile split over two segments, in either order, is whole.
  std::string split = dir.write(
      "split.jpg", plain.substr(0, 2) + app2(2, 2, half2) + app2(1, 2, half1) + plain.substr(2));
  RunResult joined = convert({split});
  EXPECT_EQ(joined.err, "");
  EXPECT_EQ(joined.out, convert({fixture("formats/fixtures/icc-adobergb.jpg")}).out);
}

}  // namespace
