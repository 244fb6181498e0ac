// The viewer's view of the loaded image, driven for real: keys and wheel
// clicks through XTest on a test's own X server, and what the window shows
// read back and compared with the picture zebconvert makes with -zoom,
// -rotate and -clip.
// clang-format off
// gtest before Xlib: Xlib's macros (None among them) break gtest's headers.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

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
using testing_support::XServerConfig;
using testing_support::zebPath;

// Every pixel differs from its neighbours: an exact view shows each where
// it belongs.
Pixel pattern(unsigned x, unsigned y) {
  return {static_cast<int>(x * 7 % 256), static_cast<int>(y * 5 % 256),
          static_cast<int>((x + y) * 3 % 256)};
}

// A smooth picture, a level at most from one pixel to the next, for
// pictures up to 1280 x 1024: a mean of a few neighbours is within a level
// or two of any of them.
Pixel smooth(unsigned x, unsigned y) {
  return {static_cast<int>(x / 5), static_cast<int>(y / 4), static_cast<int>((x + y) / 9)};
}

struct Picture {
  unsigned width = 0, height = 0;
  std::vector<Pixel> pixels;
  Pixel at(unsigned x, unsigned y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// What zebconvert makes of the file with these options (a raw PPM).
Picture converted(const std::string& file, const std::vector<std::string>& options) {
  std::vector<std::string> argv = {zebPath("zebconvert")};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(file);
  RunResult r = testing_support::run(argv);
  Picture p;
  unsigned maxval = 0;
  int used = 0;
  if (std::sscanf(r.out.c_str(), "P6 %u %u %u%n", &p.width, &p.height, &maxval, &used) != 3 ||
      maxval != 255)
    return p;
  const auto* data = reinterpret_cast<const unsigned char*>(r.out.data()) + used + 1;
  for (size_t i = 0; i < size_t{p.width} * p.height; i++, data += 3)
    p.pixels.push_back({data[0], data[1], data[2]});
  return p;
}

class ViewKeys : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new XServer(XServerConfig{}); }
  static void TearDownTestSuite() { delete server; }
  void SetUp() override { client = std::make_unique<XClient>(server->display()); }

  std::unique_ptr<Child> start(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {zebPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.env = server->env();
    return std::make_unique<Child>(argv, options);
  }
  // Waits for the viewer to show the title, the pointer inside it.
  Window shown(const std::string& title) {
    Window viewport = client->waitForTitle(title);
    if (viewport) {
      XClient::Geometry g = client->geometry(viewport);
      client->movePointer(viewport, static_cast<int>(g.width / 2), static_cast<int>(g.height / 2));
    }
    return viewport;
  }

  // Waits until the part of the view in sight is the picture's (within
  // `tolerance` levels a component), the view being the picture's size;
  // on failure says what is shown.
  ::testing::AssertionResult shows(Window viewport, const Picture& picture, int tolerance = 0) {
    std::string seen;
    bool ok = XClient::waitUntil([&] {
      Window image = client->imageWindow(viewport);
      XClient::Geometry v = client->geometry(viewport), g = client->geometry(image);
      seen = "view " + std::to_string(g.width) + "x" + std::to_string(g.height) + " at " +
             std::to_string(g.x) + "," + std::to_string(g.y);
      if (g.width != picture.width || g.height != picture.height || picture.pixels.empty())
        return false;
      int x0 = std::max(0, -g.x), y0 = std::max(0, -g.y);
      int x1 = std::min<int>(g.width, static_cast<int>(v.width) - g.x);
      int y1 = std::min<int>(g.height, static_cast<int>(v.height) - g.y);
      std::vector<Pixel> got = client->colors(image, x0, y0, x1 - x0, y1 - y0);
      if (got.size() != static_cast<size_t>((x1 - x0) * (y1 - y0))) return false;
      for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
          Pixel a = got[(y - y0) * (x1 - x0) + (x - x0)], b = picture.at(x, y);
          if (std::abs(a.r - b.r) > tolerance || std::abs(a.g - b.g) > tolerance ||
              std::abs(a.b - b.b) > tolerance) {
            seen += " and at " + std::to_string(x) + "," + std::to_string(y) + " " +
                    std::to_string(a.r) + "," + std::to_string(a.g) + "," + std::to_string(a.b) +
                    " for " + std::to_string(b.r) + "," + std::to_string(b.g) + "," +
                    std::to_string(b.b);
            return false;
          }
        }
      return true;
    });
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << seen;
  }

  RunResult quit(Child& child) {
    client->key("q");
    return child.finish(20);
  }

  static XServer* server;
  std::unique_ptr<XClient> client;
  TempDir dir;
};
XServer* ViewKeys::server = nullptr;

// Panned, zoomed in, back to 100 % and turned: each view exactly the
// picture zebconvert makes.
TEST_F(ViewKeys, ExactAtFullSizeAndEnlarged) {
  std::string file = dir.write("p.ppm", ppm(120, 90, pattern));
  auto child = start({"-gamma", "2.2", "-geometry", "100x80", file});
  Window viewport = shown(file);
  ASSERT_NE(viewport, 0u) << child->err();
  Picture plain = converted(file, {});
  ASSERT_EQ(plain.width, 120u);
  EXPECT_TRUE(shows(viewport, plain));

  // A fifth of the window to the right from the first place (-1, -1), but
  // no further than the picture's right edge; back to the left edge.
  client->key("Right");
  EXPECT_TRUE(
      XClient::waitUntil([&] { return client->geometry(client->imageWindow(viewport)).x == -20; }));
  Picture clipped = converted(file, {"-clip", "20,1,100,80"});
  EXPECT_EQ(client->colors(client->imageWindow(viewport), 20, 1, 100, 80), clipped.pixels);
  client->key("h");
  EXPECT_TRUE(
      XClient::waitUntil([&] { return client->geometry(client->imageWindow(viewport)).x == 0; }));

  // 125 %, 150 %, 200 %.
  for (int k = 0; k < 3; k++) client->type("plus");
  ASSERT_TRUE(shown(file + " (200% zoom)")) << client->name(viewport);
  EXPECT_TRUE(shows(viewport, converted(file, {"-zoom", "200"})));

  client->type("equal");
  ASSERT_TRUE(shown(file));
  EXPECT_TRUE(shows(viewport, plain));

  client->type("less");
  EXPECT_TRUE(shows(viewport, converted(file, {"-rotate", "270"})));
  client->type("greater");
  client->type("greater");
  EXPECT_TRUE(shows(viewport, converted(file, {"-rotate", "90"})));
  // Turned and enlarged: -rotate, then -zoom, as zebconvert applies them.
  for (int k = 0; k < 3; k++) client->type("plus");
  EXPECT_TRUE(shows(viewport, converted(file, {"-rotate", "90", "-zoom", "200"})));
  RunResult r = quit(*child);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// Reduced, each window pixel is the mean of those it covers: within a level
// or two of the pixel -zoom keeps, on a smooth picture.
TEST_F(ViewKeys, AveragedWhenReduced) {
  std::string file = dir.write("s.ppm", ppm(200, 100, smooth));
  auto child = start({"-gamma", "2.2", "-geometry", "100x100", file});
  Window viewport = shown(file);
  ASSERT_NE(viewport, 0u) << child->err();
  client->key("w");
  ASSERT_TRUE(shown(file + " (50% zoom)")) << client->name(viewport);
  EXPECT_TRUE(shows(viewport, converted(file, {"-zoom", "50"}), 2));
  // Fitted, the view is centred.
  XClient::Geometry g = client->geometry(client->imageWindow(viewport));
  EXPECT_EQ(g.x, 0);
  EXPECT_EQ(g.y, 25);
  client->type("equal");
  client->type("minus");
  ASSERT_TRUE(shown(file + " (75% zoom)")) << client->name(viewport);
  EXPECT_TRUE(shows(viewport, converted(file, {"-zoom", "75"}), 2));
  EXPECT_EQ(quit(*child).status, 0);
}

// The wheel zooms about the pointer: the pixel under it stays under it.
TEST_F(ViewKeys, WheelZoomsAboutThePointer) {
  std::string file = dir.write("p.ppm", ppm(120, 90, pattern));
  auto child = start({"-gamma", "2.2", "-geometry", "100x80", file});
  Window viewport = shown(file);
  ASSERT_NE(viewport, 0u) << child->err();
  Picture plain = converted(file, {});
  ASSERT_TRUE(shows(viewport, plain));
  // At the first place (-1, -1), the pointer at 30, 20 is over pixel 31, 21.
  client->wheel(viewport, 30, 20, true);
  ASSERT_TRUE(shown(file + " (125% zoom)")) << client->name(viewport);
  EXPECT_TRUE(XClient::waitUntil([&] {
    Window image = client->imageWindow(viewport);
    XClient::Geometry g = client->geometry(image);
    std::vector<Pixel> under = client->colors(image, 30 - g.x, 20 - g.y, 1, 1);
    return g.width == 150 && under == std::vector<Pixel>{pattern(31, 21)};
  }));
  client->wheel(viewport, 30, 20, false);
  ASSERT_TRUE(shown(file));
  EXPECT_TRUE(shows(viewport, plain));
  EXPECT_EQ(quit(*child).status, 0);
}

// -shrink opens a wide and a tall picture fitted into the window (nine
// tenths of the screen here), the window the fitted picture's size; moving
// on keeps fitting; a picture that fits is shown as it is.
TEST_F(ViewKeys, ShrinkFitsWideAndTallPictures) {
  std::string wide = dir.write("wide.ppm", ppm(1200, 200, smooth));
  std::string tall = dir.write("tall.ppm", ppm(200, 1000, smooth));
  std::string small = dir.write("small.ppm", ppm(50, 40, pattern));
  auto child = start({"-gamma", "2.2", "-shrink", wide, tall, small});
  struct Step {
    std::string title;
    unsigned width, height;
    std::vector<std::string> zoom;
    int tolerance;
  } steps[] = {
      {wide + " (48% zoom)", 576, 96, {"-zoom", "48"}, 2},      // 576 / 1200
      {tall + " (43.2% zoom)", 86, 432, {"-yzoom", "43"}, -1},  // 432 / 1000
      {small, 50, 40, {}, 0},
  };
  for (const Step& s : steps) {
    Window viewport = shown(s.title);
    ASSERT_NE(viewport, 0u) << s.title << "\n" << child->out();
    XClient::Geometry v = client->geometry(viewport);
    EXPECT_EQ(v.width, s.width) << s.title;
    EXPECT_EQ(v.height, s.height) << s.title;
    XClient::Geometry g = client->geometry(client->imageWindow(viewport));
    EXPECT_EQ(g.width, s.width) << s.title;
    EXPECT_EQ(g.height, s.height) << s.title;
    if (s.tolerance >= 0) {
      EXPECT_TRUE(
          shows(viewport, converted(s.title.substr(0, s.title.find(' ')), s.zoom), s.tolerance))
          << s.title;
    }
    client->key("n");
  }
  EXPECT_EQ(child->finish(20).status, 0);
}

// After "w", the next image larger than the window opens fitted too; after
// "=", at 100 % again.
TEST_F(ViewKeys, FitKeyCarriesToTheNextImages) {
  std::string a = dir.write("a.ppm", ppm(200, 100, smooth));
  std::string b = dir.write("b.ppm", ppm(400, 100, smooth));
  auto child = start({"-gamma", "2.2", "-geometry", "100x100", a, b, a});
  ASSERT_TRUE(shown(a)) << child->err();
  client->key("w");
  ASSERT_TRUE(shown(a + " (50% zoom)"));
  client->key("n");
  ASSERT_TRUE(shown(b + " (25% zoom)")) << child->out();
  client->type("equal");
  ASSERT_TRUE(shown(b));
  client->key("n");
  ASSERT_TRUE(shown(a));
  EXPECT_EQ(quit(*child).status, 0);
}

// The view keys change the view of the image loaded: none loads it again.
TEST_F(ViewKeys, NoReload) {
  std::string file = dir.write("p.ppm", ppm(120, 90, pattern));
  auto child = start({"-geometry", "100x80", file});
  Window viewport = shown(file);
  ASSERT_NE(viewport, 0u) << child->err();
  for (const char* key : {"plus", "minus", "w", "equal", "Left", "Right", "Up", "Down", "h", "j",
                          "k", "l", "less", "greater", "v", "a"})
    client->type(key);
  client->key("n", false, true);  // Ctrl-N: no animation to step
  client->key("p", false, true);
  client->type("plus");
  ASSERT_TRUE(shown(file + " (125% zoom)"));
  RunResult r = quit(*child);
  EXPECT_EQ(r.status, 0);
  size_t loads = 0;
  for (size_t at = r.out.find(" is a 120x90"); at != std::string::npos;
       at = r.out.find(" is a 120x90", at + 1))
    loads++;
  EXPECT_EQ(loads, 1u) << r.out;
}

// A JPEG shown fitted is decoded small, and again at full size once the
// view is zoomed in past the small picture, the view kept: what is at the
// window's centre stays there.
TEST_F(ViewKeys, FittedJpegDecodedSmallThenWhole) {
  std::string pnm = dir.write("big.ppm", ppm(200, 160, smooth));
  std::string file = dir.file("big.jpg");
  ASSERT_EQ(
      testing_support::run({"/usr/bin/cjpeg", "-quality", "95", "-outfile", file, pnm}).status, 0);
  auto child = start({"-gamma", "2.2", "-shrink", "-geometry", "50x40", file});
  Window viewport = shown(file + " (25% zoom)");
  ASSERT_NE(viewport, 0u) << child->out() << child->err();
  EXPECT_TRUE(child->waitForOutput("  Decoding at 1/4 of its size, for the window\n", 20));
  // The small picture is shown as it is decoded: 50 x 40, djpeg's picture at
  // that scale.
  Window image = client->imageWindow(viewport);
  EXPECT_EQ(client->geometry(image).width, 50u);
  client->type("plus");  // 31.25 % of the file: more than the small picture has
  ASSERT_TRUE(shown(file + " (31.2% zoom)")) << client->name(viewport);
  EXPECT_TRUE(child->waitForOutputCount(" is a 200x160 JPEG", 2, 20)) << child->out();
  EXPECT_TRUE(XClient::waitUntil([&] {
    XClient::Geometry g = client->geometry(client->imageWindow(viewport));
    // 62 x 50, its centre at the window's.
    return g.width == 62 && g.height == 50 && g.x == 25 - 31 && g.y == 20 - 25;
  }));
  client->type("equal");
  ASSERT_TRUE(shown(file));
  RunResult r = quit(*child);
  EXPECT_EQ(r.status, 0);
  // Once small, once whole; 100 % needs no other.
  size_t loads = 0;
  for (size_t at = r.out.find(" is a 200x160 JPEG"); at != std::string::npos;
       at = r.out.find(" is a 200x160 JPEG", at + 1))
    loads++;
  EXPECT_EQ(loads, 2u) << r.out;
}

// On a screen of allocated colours the view is sampled: a reduced view
// shows only colours the image shows at 100 %, which were allocated.
TEST(ViewOnAllocatedColors, SampledNotAveraged) {
  XServerConfig config;
  config.depth = 8;
  config.visualClass = PseudoColor;
  XServer server(config);
  XClient client(server.display());
  TempDir dir;
  std::string file = dir.write("ramp.pgm", testing_support::pgm(64, 16, [](unsigned x, unsigned y) {
                                 return (x * 16 + y * 64) % 256;
                               }));
  RunOptions options;
  options.env = server.env();
  Child child({zebPath(), "-gamma", "2.2", file}, options);
  Window viewport = client.waitForTitle(file);
  ASSERT_NE(viewport, 0u) << child.err();
  client.movePointer(viewport, 10, 10);
  std::set<unsigned long> full;
  ASSERT_TRUE(XClient::waitUntil([&] {
    std::vector<unsigned long> p = client.pixels(client.imageWindow(viewport), 0, 0, 64, 16);
    full = std::set<unsigned long>(p.begin(), p.end());
    return full.size() > 8;
  }));
  client.type("minus");
  ASSERT_NE(client.waitForTitle(file + " (75% zoom)"), 0u);
  EXPECT_TRUE(XClient::waitUntil([&] {
    Window image = client.imageWindow(viewport);
    if (client.geometry(image).width != 48) return false;
    std::vector<unsigned long> p = client.pixels(image, 0, 0, 48, 12);
    for (unsigned long v : p)
      if (!full.count(v)) return false;
    return !p.empty();
  }));
  client.key("q");
  EXPECT_EQ(child.finish(20).status, 0);
}

}  // namespace
