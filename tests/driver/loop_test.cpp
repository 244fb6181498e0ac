// The image loop of display mode, run for real on a test's own X server:
// -goto, -merge and the zoom that fits the first image to the screen.
// clang-format off
// gtest before Xlib: Xlib's macros (None among them) break gtest's headers.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
// clang-format on

#include <memory>
#include <string>
#include <vector>

#include "display/keys.h"
#include "driver/zeb.h"
#include "support/child.h"
#include "support/pnm.h"
#include "support/support.h"
#include "support/xclient.h"
#include "support/xserver.h"

namespace {

using testing_support::Child;
using testing_support::flat;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::XClient;
using testing_support::XServer;
using testing_support::XServerConfig;
using testing_support::zebPath;

TEST(ScreenZoom, FitAndFill) {
  struct Case {
    unsigned w, h, sw, sh;
    bool fill;
    unsigned zoom;
  } cases[] = {
      {640, 480, 1280, 1024, false, 200},  // fitted: 1280 / 640, bands above and below
      {640, 480, 1280, 1024, true, 214},   // filled: 1024 / 480, rounded up; the sides cut
      {2000, 500, 1000, 800, false, 50},   // the width decides
      {1100, 900, 1000, 800, false, 88},   // the height decides
      {2000, 1000, 1000, 800, true, 80},   // 800 / 1000, exactly
      {1000, 500, 1000, 800, true, 160},   // fits already: filled by the height
      {1000, 500, 1000, 800, false, 100},  // fits already: stays
      {0, 10, 100, 100, false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(screenZoom(c.w, c.h, c.sw, c.sh, c.fill), c.zoom)
        << c.w << "x" << c.h << " on " << c.sw << "x" << c.sh << (c.fill ? " fill" : "");
}

class Loop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new XServer(XServerConfig{}); }
  static void TearDownTestSuite() { delete server; }
  void SetUp() override {
    client = std::make_unique<XClient>(server->display());
    a = dir.write("a.ppm", flat(6, 4, {255, 0, 0}));
    b = dir.write("b.ppm", flat(2, 2, {0, 255, 0}));
    c = dir.write("c.ppm", flat(5, 5, {0, 0, 255}));
  }
  std::unique_ptr<Child> start(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {zebPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.env = server->env();
    return std::make_unique<Child>(argv, options);
  }
  // Waits for the image, then presses the key with the pointer on it.
  bool press(const std::string& title, const char* key) {
    Window viewport = client->waitForTitle(title);
    if (!viewport) return false;
    XClient::Geometry g = client->geometry(viewport);
    client->movePointer(viewport, static_cast<int>(g.width / 2), static_cast<int>(g.height / 2));
    client->key(key);
    return true;
  }

  static XServer* server;
  std::unique_ptr<XClient> client;
  TempDir dir;
  std::string a, b, c;
};
XServer* Loop::server = nullptr;

// After the last image "next" goes to the -goto target, and when there is
// none by that name the program says so and ends.
TEST_F(Loop, Goto) {
  {
    auto child = start({"-goto", b, a, b, c});
    EXPECT_TRUE(press(a, "n"));
    EXPECT_TRUE(press(b, "n"));
    EXPECT_TRUE(press(c, "n"));
    EXPECT_TRUE(press(b, "n"));  // the target, after the last image
    EXPECT_TRUE(press(c, "q"));
    RunResult r = child->finish(20);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
  {
    auto child = start({"-goto", "x", a, c});
    EXPECT_TRUE(press(a, "n"));
    EXPECT_TRUE(press(c, "n"));
    RunResult r = child->finish(20);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Target for -goto x was not found\n");
  }
}

// -merge on the second image: the first is not shown on its own; the two
// are shown merged, under the first one's title.
TEST_F(Loop, Merge) {
  auto child = start({a, "-merge", "-at", "1,1", b, c});
  Window viewport = client->waitForTitle(a);
  ASSERT_NE(viewport, 0u) << child->err();
  Window image = client->imageWindow(viewport);
  EXPECT_EQ(client->geometry(image).width, 6u);
  std::vector<unsigned long> expected;
  const char* rows[4] = {"RRRRRR", "RGGRRR", "RGGRRR", "RRRRRR"};
  for (const char* row : rows)
    for (const char* k = row; *k; k++) expected.push_back(*k == 'R' ? 0xFF0000u : 0x00FF00u);
  EXPECT_TRUE(XClient::waitUntil([&] { return client->pixels(image, 0, 0, 6, 4) == expected; }));
  EXPECT_TRUE(press(a, "n"));
  EXPECT_TRUE(press(c, "q"));
  RunResult r = child->finish(20);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("  Merging...done\n"), std::string::npos) << r.out;
}

// -fillscreen zooms the first image until it fills the screen (here by
// the height: 480 / 40), and the viewport takes the whole screen.
TEST_F(Loop, FillScreen) {
  std::string small = dir.write("small.ppm", flat(64, 40, {9, 9, 9}));
  auto child = start({"-fillscreen", small, small});
  Window viewport = client->waitForTitle(small + " (1200% zoom)");
  ASSERT_NE(viewport, 0u) << child->err();
  EXPECT_EQ(client->geometry(viewport).width, 640u);
  EXPECT_EQ(client->geometry(client->imageWindow(viewport)).width, 768u);
  // Only the first image is fitted.
  EXPECT_TRUE(press(small + " (1200% zoom)", "n"));
  EXPECT_TRUE(XClient::waitUntil(
      [&] { return client->geometry(client->imageWindow(viewport)).width == 64; }));
  EXPECT_TRUE(press(small, "q"));
  RunResult r = child->finish(20);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("  Zooming image by 1200%..."), std::string::npos) << r.out;
}

// Every key of the viewer's table ends the showing of an image, and the loop
// does what the key's action says: five images, so that the "next" keys
// never run past the last one.
TEST_F(Loop, EveryKeyOfTheTable) {
  std::vector<std::string> files;
  for (int k = 0; k < 5; k++)
    files.push_back(dir.write("k" + std::to_string(k) + ".ppm", flat(3, 3, {50, 60, 70})));
  std::vector<size_t> loads(files.size(), 0);
  auto loaded = [&](size_t k) { return files[k] + " is a 3x3"; };
  auto child = start(files);
  // Waits for the image, then presses a key of the table with the pointer
  // on it.
  auto type = [&](const std::string& title, const KeyRow& key) {
    Window viewport = client->waitForTitle(title);
    ASSERT_NE(viewport, 0u) << key.name;
    XClient::Geometry g = client->geometry(viewport);
    client->movePointer(viewport, static_cast<int>(g.width / 2), static_cast<int>(g.height / 2));
    if (key.key == 3) return client->key("c", false, true);  // Ctrl-C
    std::string keysym = key.key == ' '   ? "space"
                         : key.key == '.' ? "period"
                                          : std::string(1, key.key);
    client->key(keysym.c_str());
  };
  size_t at = 0, gammas = 0;
  loads[0] = 1;
  ASSERT_TRUE(child->waitForOutputCount(loaded(0), 1, 20)) << child->err();
  bool quitSeen = false;
  for (const KeyRow& key : Keys) {
    // The keys that the window handles itself keep the image (their own
    // test is below).
    if (!endsShowing(key.action)) continue;
    if (key.action == KeyAction::Quit) {
      if (quitSeen) continue;  // the program has ended; Ctrl-C runs on its own below
      quitSeen = true;
    }
    type(files[at], key);
    switch (key.action) {
      case KeyAction::Next: at++; break;
      case KeyAction::Previous: at = at > 0 ? at - 1 : 0; break;
      case KeyAction::Reload: break;
      case KeyAction::SetGamma:
      case KeyAction::ScaleGamma:
        EXPECT_TRUE(child->waitForOutputCount("Image Gamma now ", ++gammas, 20)) << key.name;
        break;
      case KeyAction::Quit: {
        RunResult r = child->finish(20);
        EXPECT_EQ(r.status, 0) << key.name;
        continue;
      }
      default: break;
    }
    EXPECT_TRUE(child->waitForOutputCount(loaded(at), ++loads[at], 20)) << key.name << "\n"
                                                                        << child->out();
  }
  EXPECT_EQ(gammas, 10u);
  // Ctrl-C quits too.
  for (const KeyRow& key : Keys) {
    if (key.action != KeyAction::Quit || key.key == 'q') continue;
    auto again = start({files[0]});
    type(files[0], key);
    EXPECT_EQ(again->finish(20).status, 0) << key.name;
  }
}

// An image that cannot be loaded is skipped.
TEST_F(Loop, UnloadableImageSkipped) {
  std::string junk = dir.write("junk", "not an image\n");
  auto child = start({junk, "nosuch", a});
  EXPECT_TRUE(press(a, "q"));
  RunResult r = child->finish(20);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(junk + ": unknown or unsupported image type\n"), std::string::npos);
  EXPECT_NE(r.out.find("nosuch: image not found\n"), std::string::npos);
}

}  // namespace

namespace {

// A run in which no image named could be loaded fails, in a window and on
// the root alike; one that showed any image keeps its status.
TEST_F(Loop, NothingLoadedFails) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{dir.file("nosuch.png")},
        std::vector<std::string>{"-onroot", dir.file("nosuch.png"), dir.file("nor.this")}}) {
    RunResult r = start(args)->finish(20);
    EXPECT_EQ(r.status, 1) << args[0];
  }
  auto child = start({dir.file("nosuch.png"), a});
  EXPECT_TRUE(press(a, "q"));
  EXPECT_EQ(child->finish(20).status, 0);
}

}  // namespace
