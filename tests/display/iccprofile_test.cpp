// The screen's colour profile, as a colour manager leaves it on a real
// Xvfb root (_ICC_PROFILE, CARDINAL, format 8): read back as it was put
// there, and the colours of the viewer's window and of the root background
// converted to it, against ImageMagick's conversion of the same picture
// from Little CMS's sRGB to the same profile.
// clang-format off
// gtest before Xlib: Xlib's macros (None among them) break gtest's headers.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
// clang-format on

#include "display/iccprofile.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "process/lcms.h"
#include "support/child.h"
#include "support/pnm.h"
#include "support/support.h"
#include "support/xclient.h"
#include "support/xserver.h"

namespace {

using testing_support::Child;
using testing_support::Pixel;
using testing_support::ppm;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::XClient;
using testing_support::XServer;
using testing_support::zebPath;

// Serialises a profile to bytes and closes it, so the caller hands over ownership and must not use
// the handle again. A null profile, or a failure of the size query, gives an empty vector.
std::vector<unsigned char> saved(cmsHPROFILE profile) {
  const LcmsApi* api = lcms();
  cmsUInt32Number size = 0;
  std::vector<unsigned char> bytes;
  // With a null buffer the call only reports the size needed; the second call then fills a buffer
  // of that size.
  if (profile && api->saveProfileToMem(profile, nullptr, &size)) {
    bytes.resize(size);
    api->saveProfileToMem(profile, bytes.data(), &size);
  }
  if (profile) api->closeProfile(profile);
  return bytes;
}

// A wide-gamut display: Adobe RGB (1998)'s primaries, D65, gamma 563/256.
std::vector<unsigned char> wideDisplay() {
  const LcmsApi* api = lcms();
  cmsCIExyY white{0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  const cmsFloat64Number gamma[1] = {563.0 / 256};
  cmsToneCurve* curve = api->buildParametricToneCurve(nullptr, 1, gamma);
  // One curve serves all three channels, so it is freed once, and only after the profile has been
  // built and serialised.
  cmsToneCurve* curves[3] = {curve, curve, curve};
  std::vector<unsigned char> bytes = saved(api->createRgbProfile(&white, &primaries, curves));
  api->freeToneCurve(curve);
  return bytes;
}

// Replaces the property on the root whatever type and format it had, so a test can go from one
// form to the next without deleting it. The sync makes sure the server has the new value before
// another client, such as the viewer, looks for it.
void setProperty(Display* d, const char* name, Atom type, int format,
                 const std::vector<unsigned char>& bytes) {
  XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, name, False), type, format,
                  PropModeReplace, bytes.data(),
                  static_cast<int>(format == 8 ? bytes.size() : bytes.size() / 4));
  XSync(d, False);
}

// In the 5 x 3 picture used here nothing wraps: red runs from 0 to 240, green from 200 down to
// 120, and blue reaches (4 + 3 * 2) * 25 = 250. Green would go below zero from y = 6 on.
Pixel pattern(unsigned x, unsigned y) {
  return {static_cast<int>(x * 60 % 256), static_cast<int>(200 - y * 40),
          static_cast<int>((x + 3 * y) * 25 % 256)};
}

// The 8-bit colours of a raw PPM.
std::vector<Pixel> pixelsOf(const std::string& pnm) {
  unsigned w = 0, h = 0, maxval = 0;
  int used = 0;
  std::vector<Pixel> pixels;
  // %n is not counted in the result, so a full match is 3. For "P6 5 3 255" it stores 10; one
  // whitespace byte follows, and the samples start at offset 11.
  if (std::sscanf(pnm.c_str(), "P6 %u %u %u%n", &w, &h, &maxval, &used) != 3 || maxval != 255)
    return pixels;
  // The cast keeps samples above 127 from turning negative where char is signed.
  auto byte = [&](size_t i) { return static_cast<unsigned char>(pnm[size_t(used) + 1 + i]); };
  for (size_t i = 0; i < size_t{w} * h; i++)
    pixels.push_back({byte(3 * i), byte(3 * i + 1), byte(3 * i + 2)});
  return pixels;
}

// The largest difference in any one channel of any pixel. Empty or unequal lists give 256, more
// than two 8-bit values can differ by, so they fail every tolerance used below.
int maxDifference(const std::vector<Pixel>& a, const std::vector<Pixel>& b) {
  if (a.empty() || a.size() != b.size()) return 256;
  int most = 0;
  for (size_t i = 0; i < a.size(); i++)
    most = std::max(
        {most, std::abs(a[i].r - b[i].r), std::abs(a[i].g - b[i].g), std::abs(a[i].b - b[i].b)});
  return most;
}

// The tests share one X server, while each has its own client connection and directory. Root
// properties outlive the client that set them, so TearDown removes the profile and the next test
// starts without one.
class ScreenProfile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing_support::XServerConfig config;
    config.width = 160;
    config.height = 120;
    server = new XServer(config);
  }
  static void TearDownTestSuite() { delete server; }
  void SetUp() override {
    ASSERT_NE(lcms(), nullptr) << Liblcms.missingText();
    client = std::make_unique<XClient>(server->display());
  }
  void TearDown() override {
    Display* d = client->disp();
    XDeleteProperty(d, client->root(), XInternAtom(d, "_ICC_PROFILE", False));
    XSync(d, False);
  }
  static XServer* server;
  std::unique_ptr<XClient> client;
  TempDir dir;
};
XServer* ScreenProfile::server = nullptr;

TEST_F(ScreenProfile, ReadAsItWasPut) {
  Display* d = client->disp();
  // The record is filled by hand from the test's own connection; the display is not opened through
  // the program.
  DisplayInfo info;
  info.disp = d;
  info.scrn = DefaultScreen(d);
  EXPECT_TRUE(screenIccProfile(&info).empty());
  std::vector<unsigned char> profile = wideDisplay();
  ASSERT_FALSE(profile.empty());
  setProperty(d, "_ICC_PROFILE", XA_CARDINAL, 8, profile);
  EXPECT_EQ(screenIccProfile(&info), profile);
  // Another type or format is not the convention's.
  setProperty(d, "_ICC_PROFILE", XA_STRING, 8, profile);
  EXPECT_TRUE(screenIccProfile(&info).empty());
  setProperty(d, "_ICC_PROFILE", XA_CARDINAL, 32, profile);
  EXPECT_TRUE(screenIccProfile(&info).empty());
}

// The window and the root background show the picture converted from sRGB
// to the screen's profile; -ignoreprofile shows it as stored.
TEST_F(ScreenProfile, WindowAndRootShowTheScreensColors) {
  std::vector<unsigned char> display = wideDisplay();
  std::string picture = ppm(5, 3, pattern);
  std::string file = dir.write("p.ppm", picture);
  const LcmsApi* api = lcms();
  std::vector<unsigned char> srgb = saved(api->createSrgbProfile());
  std::string srgbFile = dir.write("srgb.icc", std::string(srgb.begin(), srgb.end()));
  std::string displayFile = dir.write("display.icc", std::string(display.begin(), display.end()));
  // A PPM carries no profile, so the first -profile only declares the picture to be sRGB and the
  // second converts it to the display's.
  RunResult reference = testing_support::run({"/usr/bin/convert", file, "-profile", srgbFile,
                                              "-profile", displayFile, "-depth", "8", "ppm:-"});
  ASSERT_EQ(reference.status, 0) << reference.err;
  std::vector<Pixel> expected = pixelsOf(reference.out), stored = pixelsOf(picture);
  ASSERT_EQ(expected.size(), 15u);
  ASSERT_GT(maxDifference(expected, stored), 10);  // the profile changes them
  setProperty(client->disp(), "_ICC_PROFILE", XA_CARDINAL, 8, display);

  struct Case {
    std::vector<std::string> options;
    const std::vector<Pixel>* shown;
    // Two separate conversions may round differently, hence 2; stored values must come through
    // exactly.
    int tolerance;
  } cases[] = {{{}, &expected, 2}, {{"-ignoreprofile"}, &stored, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "converted" : c.options[0]);
    std::vector<std::string> argv = {zebPath()};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(file);
    RunOptions options;
    options.env = server->env();
    Child viewer(argv, options);
    Window viewport = client->waitForTitle(file);
    ASSERT_NE(viewport, 0u) << viewer.err();
    Window image = client->imageWindow(viewport);
    std::vector<Pixel> seen;
    // The window can exist before its picture is painted, so its pixels are read again until they
    // match or the wait runs out.
    EXPECT_TRUE(XClient::waitUntil([&] {
      seen = client->colors(image, 0, 0, 5, 3);
      return maxDifference(seen, *c.shown) <= c.tolerance;
    }));
    XClient::Geometry g = client->geometry(viewport);
    // Where nothing has set the input focus, keys go to the window under the pointer, so it is
    // moved there before "q".
    client->movePointer(viewport, static_cast<int>(g.width / 2), static_cast<int>(g.height / 2));
    client->key("q");
    EXPECT_EQ(viewer.finish(20).status, 0);

    // The viewer is ended first, so that its window does not cover the root's corner.
    std::vector<std::string> wall = {zebPath("zebwall")};
    wall.insert(wall.end(), c.options.begin(), c.options.end());
    wall.push_back(file);
    RunOptions wallOptions;
    wallOptions.env = server->env();
    wallOptions.timeoutSeconds = 30;
    RunResult r = testing_support::run(wall, wallOptions);
    EXPECT_EQ(r.status, 0) << r.err;
    // One reading is enough, as zebwall has already exited. The background left by the first case
    // cannot pass for the second: it is more than 10 away from the stored colours, and the
    // tolerance there is 0.
    EXPECT_LE(maxDifference(client->colors(client->root(), 0, 0, 5, 3), *c.shown), c.tolerance);
  }
}

}  // namespace
