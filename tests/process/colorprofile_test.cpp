// The conversion after loading, in the process: the display's profile as
// the target (pictures without a profile are sRGB), maps, the nclx code
// points, and a system without Little CMS. The expected colours are
// published values: sRGB's red is (0.8590, 0, 0) in Adobe RGB (1998) and
// (0.9175, 0.2003, 0.1386) in Display P3.
#include "process/colorprofile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "image/image.h"
#include "image/options.h"
#include "process/lcms.h"
#include "support/support.h"

namespace {

using testing_support::Capture;

struct Rgb {
  int r, g, b;
};

ImagePtr picture(Rgb color) {
  ImagePtr image(newTrueImage(2, 1));
  for (int i = 0; i < 2; i++) {
    image->data[3 * i] = static_cast<unsigned char>(color.r);
    image->data[3 * i + 1] = static_cast<unsigned char>(color.g);
    image->data[3 * i + 2] = static_cast<unsigned char>(color.b);
  }
  return image;
}

::testing::AssertionResult near(const Image& image, Rgb expected, int tolerance) {
  for (unsigned i = 0; i < image.width * image.height; i++) {
    const unsigned char* p = image.data + 3 * i;
    if (std::abs(p[0] - expected.r) > tolerance || std::abs(p[1] - expected.g) > tolerance ||
        std::abs(p[2] - expected.b) > tolerance)
      return ::testing::AssertionFailure()
             << "pixel " << i << " is " << int{p[0]} << "," << int{p[1]} << "," << int{p[2]};
  }
  return ::testing::AssertionSuccess();
}

std::vector<unsigned char> saved(cmsHPROFILE profile) {
  const LcmsApi* api = lcms();
  cmsUInt32Number size = 0;
  std::vector<unsigned char> bytes;
  if (api->saveProfileToMem(profile, nullptr, &size)) {
    bytes.resize(size);
    api->saveProfileToMem(profile, bytes.data(), &size);
  }
  api->closeProfile(profile);
  return bytes;
}

// A display of Adobe RGB (1998)'s primaries, D65 and a gamma of 563/256.
std::vector<unsigned char> adobeRgbDisplay() {
  const LcmsApi* api = lcms();
  cmsCIExyY white{0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  const cmsFloat64Number gamma[1] = {563.0 / 256};
  cmsToneCurve* curve = api->buildParametricToneCurve(nullptr, 1, gamma);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  std::vector<unsigned char> bytes = saved(api->createRgbProfile(&white, &primaries, curves));
  api->freeToneCurve(curve);
  return bytes;
}

class ColorTarget : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(lcms(), nullptr) << Liblcms.missingText(); }
  void TearDown() override { setColorTarget({}); }
  ImageOptions options;
  std::string name = "picture";
  void SetName() { options.name = name.data(); }
};

TEST_F(ColorTarget, UntaggedPicturesChangeOnlyForADisplayProfile) {
  SetName();
  ImagePtr image = picture({255, 0, 0});
  convertColors(image.get(), &options, 0);
  EXPECT_TRUE(near(*image, {255, 0, 0}, 0));  // sRGB to sRGB: nothing to do

  // Converted for that display, whose gamma the values are then encoded
  // for (nothing more to correct when they are shown).
  setColorTarget(adobeRgbDisplay(), 1.8f);
  convertColors(image.get(), &options, 0);
  EXPECT_TRUE(near(*image, {219, 0, 0}, 1));
  EXPECT_EQ(image->gamma, 1.8f);

  // A map, not pixels; a bitmap's two colours and a picture of another
  // gamma are left alone, and so is everything under -ignoreprofile.
  ImagePtr mapped(newRGBImage(1, 1, 1));
  mapped->rgb.red[0] = 65535, mapped->rgb.green[0] = mapped->rgb.blue[0] = 0;
  mapped->rgb.used = 1;
  convertColors(mapped.get(), &options, 0);
  EXPECT_NEAR(mapped->rgb.red[0], 0.8590 * 65535, 200);
  EXPECT_LE(mapped->rgb.green[0] + mapped->rgb.blue[0], 200);
  ImagePtr bitmap(newBitImage(8, 1));
  convertColors(bitmap.get(), &options, 0);
  EXPECT_EQ(bitmap->rgb.red[0], 65535);
  ImagePtr linear = picture({255, 0, 0});
  linear->gamma = 1.0f;
  convertColors(linear.get(), &options, 0);
  EXPECT_TRUE(near(*linear, {255, 0, 0}, 0));
  ImagePtr kept = picture({255, 0, 0});
  options.ignoreProfile = 1;
  convertColors(kept.get(), &options, 0);
  EXPECT_TRUE(near(*kept, {255, 0, 0}, 0));
}

TEST_F(ColorTarget, AnUnusableDisplayProfileLeavesSrgb) {
  SetName();
  const LcmsApi* api = lcms();
  const cmsFloat64Number linear[1] = {1.0};
  cmsToneCurve* curve = api->buildParametricToneCurve(nullptr, 1, linear);
  std::vector<unsigned char> gray = saved(api->createGrayProfile(api->d50xyY(), curve));
  api->freeToneCurve(curve);
  std::vector<unsigned char> cut = adobeRgbDisplay();
  cut.resize(150);
  for (const std::vector<unsigned char>& display :
       {gray, std::vector<unsigned char>(200, 'x'), cut}) {
    setColorTarget(display);
    ImagePtr image = picture({255, 0, 0});
    Capture capture;
    convertColors(image.get(), &options, 1);
    EXPECT_TRUE(near(*image, {255, 0, 0}, 0));
    std::string err = capture.err();
    EXPECT_NE(err.find("The display's color profile is "), std::string::npos) << err;
    EXPECT_NE(err.find(" (ignored: colors for sRGB)\n"), std::string::npos) << err;
  }
}

TEST_F(ColorTarget, CodePoints) {
  SetName();
  struct Plain {
    unsigned primaries, transfer;
  } srgbOrUnknown[] = {{1, 13}, {2, 2}, {1, 1}, {1, 6}, {9, 16}, {9, 18}, {99, 13}, {12, 99}};
  for (const Plain& c : srgbOrUnknown)
    EXPECT_TRUE(profileFromCodePoints(c.primaries, c.transfer).empty())
        << c.primaries << "/" << c.transfer;
  struct Case {
    unsigned primaries, transfer;
    Rgb stored, shown;
  } cases[] = {
      {12, 13, {234, 51, 35}, {255, 0, 0}},  // Display P3: sRGB's red
      {12, 13, {128, 128, 128}, {128, 128, 128}},
      {1, 8, {128, 128, 128}, {188, 188, 188}},  // linear light, sRGB's primaries
      {1, 4, {128, 128, 128}, {128, 128, 128}},  // gamma 2.2, about sRGB's curve
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.primaries) + "/" + std::to_string(c.transfer));
    ImagePtr image = picture(c.stored);
    image->iccProfile = profileFromCodePoints(c.primaries, c.transfer);
    ASSERT_FALSE(image->iccProfile.empty());
    convertColors(image.get(), &options, 0);
    EXPECT_TRUE(near(*image, c.shown, 2));
    EXPECT_TRUE(image->iccProfile.empty());  // used up
  }
}

// Without the library the picture keeps its stored colours, and the run is
// told once.
TEST_F(ColorTarget, WithoutTheLibrary) {
  SetName();
  std::vector<unsigned char> profile = adobeRgbDisplay();
  Liblcms.substitute("libzeb-no-such-library.so.2");
  std::string first, second;
  ImagePtr image = picture({219, 0, 0});
  {
    Capture capture;
    image->iccProfile = profile;
    convertColors(image.get(), &options, 1);
    first = capture.err();
  }
  {
    Capture capture;
    image->iccProfile = profile;
    convertColors(image.get(), &options, 1);
    second = capture.err();
  }
  Liblcms.substitute(nullptr);
  EXPECT_TRUE(near(*image, {219, 0, 0}, 0));
  EXPECT_NE(first.find("Color conversion needs the shared library liblcms2.so.2 (Debian package "
                       "liblcms2-2)"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("; colors are shown as stored\n"), std::string::npos) << first;
  EXPECT_EQ(second, "");
  // Back again: Adobe RGB's 219 is sRGB's 255.
  image->iccProfile = profile;
  convertColors(image.get(), &options, 0);
  EXPECT_TRUE(near(*image, {255, 0, 0}, 1));
}

}  // namespace
