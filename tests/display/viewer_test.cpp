// The window viewer, driven for real: the program runs in a child process
// on a test's own X server, gets key and button events through XTest, and
// what its windows show is read back from the server.
// clang-format off
// gtest before Xlib: Xlib's macros (None among them) break gtest's headers.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "display/connection.h"
#include "display/window.h"
#include "support/child.h"
#include "support/pnm.h"
#include "support/support.h"
#include "support/xclient.h"
#include "support/xserver.h"

namespace {

using testing_support::Child;
using testing_support::Color8;
using testing_support::flat;
using testing_support::pbm;
using testing_support::pgm;
using testing_support::Pixel;
using testing_support::ppm;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::XClient;
using testing_support::XServer;
using testing_support::XServerConfig;
using testing_support::zebPath;

std::unique_ptr<Child> startZeb(const XServer& server, const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& env = {}) {
  std::vector<std::string> argv = {zebPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions options;
  options.env = server.env();
  for (const auto& [k, v] : env) options.env[k] = v;
  return std::make_unique<Child>(argv, options);
}

// Keys go where the pointer is: into the middle of the viewport.
void pointAt(XClient& client, Window viewport) {
  XClient::Geometry g = client.geometry(viewport);
  client.movePointer(viewport, static_cast<int>(g.width / 2), static_cast<int>(g.height / 2));
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// A picture whose every pixel differs from its neighbours.
Pixel pattern(unsigned x, unsigned y) {
  return {static_cast<int>(x * 7 % 256), static_cast<int>(y * 5 % 256),
          static_cast<int>((x + y) * 3 % 256)};
}

// --- pure helpers -------------------------------------------------------------

TEST(ViewerHelpers, IconName) {
  struct Case {
    const char* title;
    std::string expected;
  } cases[] = {
      {nullptr, "Unnamed"},
      {"photo", "photo"},
      {"dir/photo.gif extra", "photo"},
      {"/a/b/c.tar.Z", "c"},
      {"a b/c.d", "c"},
      {"dir/", ""},
      {".hidden", ""},
      {"My Holiday.jpg", "My Holiday"},
  };
  for (const Case& c : cases) EXPECT_EQ(iconName(c.title), c.expected) << (c.title ? c.title : "");
  // A long title is cut, never overrun.
  std::string longTitle(20000, 'x');
  EXPECT_EQ(iconName(longTitle.c_str()), std::string(5119, 'x'));
}

TEST(ViewerHelpers, PickDepth) {
  struct Case {
    std::vector<unsigned> depths;
    unsigned imageDepth;
    unsigned expected;
  } cases[] = {
      {{24, 32}, 24, 24},    {{24, 32}, 1, 24}, {{8, 24, 32}, 8, 8}, {{8, 24, 32}, 24, 24},
      {{32, 24, 8}, 16, 24}, {{8, 1}, 24, 8},   {{4, 8}, 24, 8},     {{}, 8, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(pickDepth(c.depths, c.imageDepth), c.expected);
}

TEST(ViewerHelpers, PlaceOffset) {
  struct Case {
    unsigned size, window;
    int offset, expected;
  } cases[] = {
      {50, 200, -1, 75},       // smaller: centred
      {51, 200, 30, 74},       // whatever the offset
      {300, 100, -1, -1},      // first placement of a larger image
      {300, 100, 5, 0},        // no gap at the near edge
      {300, 100, -250, -200},  // nor at the far edge
      {100, 100, -1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(placeOffset(c.size, c.window, c.offset), c.expected)
        << c.size << " " << c.window << " " << c.offset;
}

// --- the viewer on a TrueColor screen ---------------------------------------------

class Viewer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new XServer(XServerConfig{}); }
  static void TearDownTestSuite() { delete server; }
  void SetUp() override { client = std::make_unique<XClient>(server->display()); }

  std::string image(const std::string& name, const std::string& bytes) {
    return dir.write(name, bytes);
  }
  // Waits for the viewer to show the named image, with the pointer inside
  // it so that keys reach it.
  Window shown(const std::string& title) {
    Window viewport = client->waitForTitle(title);
    if (viewport) pointAt(*client, viewport);
    return viewport;
  }
  // Waits until the window sits at x, y in its parent.
  // Waits for the window to stand at (x, y); on failure says where it is.
  ::testing::AssertionResult placedAt(Window window, int x, int y) {
    XClient::Geometry g;
    if (XClient::waitUntil([&] {
          g = client->geometry(window);
          return g.x == x && g.y == y;
        }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the window stands at " << g.x << "," << g.y;
  }
  RunResult quit(Child& child) {
    client->key("q");
    return child.finish(20);
  }
  void dragStopsAtTheEdges(const std::string& file, const char* budget);
  static XServer* server;
  std::unique_ptr<XClient> client;
  TempDir dir;
};
XServer* Viewer::server = nullptr;

// What the window shows, exactly: the image re-encoded from its gamma to
// the display's, or as it is when the two agree; through a backing pixmap
// the same as through repaints.
TEST_F(Viewer, ExactPixels) {
  std::string file = image("p.ppm", ppm(9, 5, pattern));
  // A PPM's values are encoded for gamma 2.2, as the display's.
  int g22[256], toLinear[256], same[256];
  make_gamma(2.2, g22);
  make_gamma(1.0 / 2.2, toLinear);
  for (int i = 0; i < 256; i++) same[i] = i;
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    const int* table;
  } cases[] = {
      {{}, {}, same},
      {{"-pixmap"}, {}, same},
      {{"-gamma", "1.0"}, {}, g22},
      {{}, {{"DISPLAY_GAMMA", "1.0"}}, toLinear},
      // 45 pixels: an X image and a server copy of them are over the
      // budget, so the image is sent in strips as it is exposed, or into
      // the pixmap.
      {{"-budget", "89", "-gamma", "1.0"}, {}, g22},
      {{"-budget", "89", "-pixmap", "-gamma", "1.0"}, {}, g22},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(file);
    auto child = startZeb(*server, args, c.env);
    Window viewport = shown(file);
    ASSERT_NE(viewport, 0u) << child->err();
    Window imageWindow = client->imageWindow(viewport);
    std::vector<Pixel> expected;
    for (unsigned y = 0; y < 5; y++)
      for (unsigned x = 0; x < 9; x++) {
        Pixel p = pattern(x, y);
        expected.push_back({c.table[p.r], c.table[p.g], c.table[p.b]});
      }
    EXPECT_TRUE(XClient::waitUntil([&] {
      return client->colors(imageWindow, 0, 0, 9, 5) == expected;
    })) << args[0];
    RunResult r = quit(*child);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
}

// The pixels of a raw PNM (P5 or P6, 255 levels) that a reference decoder wrote.
std::vector<Pixel> pnmPixels(const std::string& pnm, unsigned& w, unsigned& h) {
  char magic[3] = {};
  unsigned maxval = 0;
  int used = 0;
  std::vector<Pixel> pixels;
  if (std::sscanf(pnm.c_str(), "%2s %u %u %u%n", magic, &w, &h, &maxval, &used) != 4 ||
      maxval != 255)
    return pixels;
  bool gray = std::string(magic) == "P5";
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pnm.data()) + used + 1;
  for (size_t i = 0; i < size_t{w} * h; i++, p += gray ? 1 : 3)
    pixels.push_back(gray ? Pixel{p[0], p[0], p[0]} : Pixel{p[0], p[1], p[2]});
  return pixels;
}

// Each format's file shows exactly the colours its reference decoder gives
// (told its gamma is the display's, no correction is made).
TEST_F(Viewer, EveryFormatShowsItsColors) {
  struct Case {
    const char* file;
    const char* decoder;
    const char* title;  // when not the file's name
  } cases[] = {
      {"formats/fixtures/gif87.gif", "giftopnm", nullptr},
      {"formats/fixtures/interlaced.gif", "giftopnm", nullptr},
      {"formats/fixtures/color.jpg", "djpeg -pnm", nullptr},
      {"formats/fixtures/gray.jpg", "djpeg -pnm", nullptr},
      {"formats/fixtures/twochars.xpm", "xpmtoppm", "two_chars"},  // the pixmap's own name
      {"formats/fixtures/gray.pgm", "pamdepth 255", nullptr},
      {"formats/fixtures/png-rgba8.png", "pngtopnm -mix", nullptr},
      {"formats/fixtures/png-palette4.png", "pngtopnm", nullptr},
      {"formats/fixtures/png-gray8.png", "pngtopnm", nullptr},
      {"formats/fixtures/sun-mapped-rle.ras", "rasttopnm", nullptr},
      {"formats/fixtures/rle-color.rle", "rletopnm", nullptr},
      {"formats/fixtures/xwd-true24.xwd", "xwdtopnm", nullptr},
      {"formats/fixtures/xbm-x11.xbm", "xbmtopbm", "bitmap17"},
      {"formats/fixtures/top-rle.tga", "tgatoppm", nullptr},
      {"formats/fixtures/colors256.pcx", "pcxtoppm", nullptr},
      {"formats/fixtures/bitmap.cmuwm", "cmuwmtopbm", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string file = testing_support::fixture(c.file);
    RunResult reference = testing_support::run(
        {"/bin/sh", "-c", std::string(c.decoder) + " \"$0\" | pamtopnm | ppmtoppm", file});
    unsigned w = 0, h = 0;
    std::vector<Pixel> expected = pnmPixels(reference.out, w, h);
    ASSERT_FALSE(expected.empty()) << reference.err;
    auto child = startZeb(*server, {"-gamma", "2.2", file});
    Window viewport = shown(c.title ? c.title : file);
    ASSERT_NE(viewport, 0u) << child->err();
    Window imageWindow = client->imageWindow(viewport);
    EXPECT_TRUE(
        XClient::waitUntil([&] { return client->colors(imageWindow, 0, 0, w, h) == expected; }));
    RunResult r = quit(*child);
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

// Bitmaps and gray images prefer a colormapped visual; on this screen that
// is DirectColor. They show their own colours through its colormap.
TEST_F(Viewer, BitmapAndGrayOnDirectColor) {
  std::string bits = image("b.pbm", pbm({"#..#.", ".##.#"}));
  std::string gray = image("g.pgm", pgm(6, 1, [](unsigned x, unsigned) { return x * 51; }));
  auto child = startZeb(*server, {"-gamma", "2.2", bits, gray});
  Window viewport = shown(bits);
  ASSERT_NE(viewport, 0u) << child->err();
  Color8 k{0, 0, 0}, w{255, 255, 255};
  std::vector<Color8> bitColors = {k, w, w, k, w, w, k, k, w, k};
  EXPECT_TRUE(XClient::waitUntil(
      [&] { return client->colors(client->imageWindow(viewport), 0, 0, 5, 2) == bitColors; }));
  client->key("n");
  viewport = shown(gray);
  ASSERT_NE(viewport, 0u);
  std::vector<Color8> levels;
  for (int x = 0; x < 6; x++) levels.push_back({x * 51, x * 51, x * 51});
  EXPECT_TRUE(XClient::waitUntil(
      [&] { return client->colors(client->imageWindow(viewport), 0, 0, 6, 1) == levels; }));
  RunResult r = quit(*child);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("b.pbm is a 5x2 PBM image"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  Using DirectColor visual\n"), std::string::npos) << r.out;
}

// The viewport's names, class, command, protocols and size hints; a title
// may hold any bytes of a file name.
TEST_F(Viewer, WindowProperties) {
  mkdir(dir.file("sub").c_str(), 0755);
  std::string file = image("sub/odd%s%n\xE9.name.ppm", flat(30, 20, {1, 2, 3}));
  auto child = startZeb(*server, {"-gamma", "2.2", file});
  // The title is not Latin-1 (below), so it is looked for by its window.
  Window viewport = client->waitForViewer();
  ASSERT_NE(viewport, 0u) << child->err();
  pointAt(*client, viewport);
  Display* d = client->disp();
  XTextProperty icon{};
  ASSERT_TRUE(XGetTextProperty(d, viewport, &icon, XA_WM_ICON_NAME));
  // A byte that is no character in the locale's set becomes U+FFFD, which
  // Latin-1 lacks: compound text with one UTF-8 segment.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(icon.value), icon.nitems),
            "\x1B%Godd%s%n\xEF\xBF\xBD\x1B%@");
  EXPECT_EQ(icon.encoding, XInternAtom(d, "COMPOUND_TEXT", False));
  XFree(icon.value);
  XClassHint hint{nullptr, nullptr};
  ASSERT_TRUE(XGetClassHint(d, viewport, &hint));
  EXPECT_STREQ(hint.res_name, "zeb");  // the name the program was started under
  EXPECT_STREQ(hint.res_class, "zeb");
  XFree(hint.res_name);
  XFree(hint.res_class);
  char** command = nullptr;
  int words = 0;
  ASSERT_TRUE(XGetCommand(d, viewport, &command, &words));
  ASSERT_EQ(words, 4);
  EXPECT_EQ(std::string(command[0]), zebPath());
  EXPECT_EQ(std::string(command[3]), file);
  XFreeStringList(command);
  Atom* protocols = nullptr;
  int count = 0;
  ASSERT_TRUE(XGetWMProtocols(d, viewport, &protocols, &count));
  ASSERT_EQ(count, 1);
  EXPECT_EQ(protocols[0], XInternAtom(d, "WM_DELETE_WINDOW", False));
  XFree(protocols);
  XSizeHints hints;
  long supplied;
  ASSERT_TRUE(XGetWMNormalHints(d, viewport, &hints, &supplied));
  EXPECT_EQ(hints.flags & (PMinSize | PMaxSize | PResizeInc | PSize | USSize),
            PMinSize | PMaxSize | PResizeInc | PSize);
  EXPECT_EQ(hints.max_width, 30);
  EXPECT_EQ(hints.max_height, 20);
  EXPECT_EQ(hints.min_width, 1);
  XWMHints* wm = XGetWMHints(d, viewport);
  ASSERT_NE(wm, nullptr);
  EXPECT_TRUE(wm->flags & InputHint);
  EXPECT_TRUE(wm->input);
  XFree(wm);
  EXPECT_EQ(client->geometry(viewport).width, 30u);
  EXPECT_EQ(quit(*child).status, 0);
}

// A large image opens a viewport of 90 % of the screen, starts at -1, -1,
// and is dragged with button 1, never beyond its edges; what comes into
// view is painted.
TEST_F(Viewer, DragStopsAtTheEdges) {
  std::string file = image("big.ppm", ppm(700, 500, pattern));
  // The second time the image is sent in strips as it comes into view.
  for (const char* budget : {"256M", "500K"}) {
    SCOPED_TRACE(budget);
    dragStopsAtTheEdges(file, budget);
  }
}

void Viewer::dragStopsAtTheEdges(const std::string& file, const char* budget) {
  auto child = startZeb(*server, {"-gamma", "2.2", "-budget", budget, file});
  Window viewport = shown(file);
  ASSERT_NE(viewport, 0u) << child->err();
  Window imageWindow = client->imageWindow(viewport);
  XClient::Geometry v = client->geometry(viewport);
  EXPECT_EQ(v.width, 576u);
  EXPECT_EQ(v.height, 432u);
  // The image window is placed once it is mapped.
  EXPECT_TRUE(placedAt(imageWindow, -1, -1));
  XClient::Geometry g = client->geometry(imageWindow);
  EXPECT_EQ(g.width, 700u);

  // Up and to the left, further than the image reaches.
  client->drag(viewport, 300, 300, 10, 100);
  client->drag(viewport, 400, 400, 10, 10);
  EXPECT_TRUE(placedAt(imageWindow, 576 - 700, 432 - 500));
  std::vector<Pixel> expected;
  for (unsigned y = 68; y < 68 + 432; y += 1)
    for (unsigned x = 124; x < 124 + 576; x++) expected.push_back(pattern(x, y));
  EXPECT_TRUE(XClient::waitUntil(
      [&] { return client->colors(imageWindow, 124, 68, 576, 432) == expected; }));

  client->drag(viewport, 10, 10, 500, 400);
  client->drag(viewport, 10, 10, 500, 400);
  EXPECT_TRUE(placedAt(imageWindow, 0, 0));
  EXPECT_EQ(quit(*child).status, 0);
}

// An image smaller than its viewport is centred and stays put.
TEST_F(Viewer, SmallImageIsCentred) {
  std::string file = image("small.ppm", flat(50, 40, {9, 9, 9}));
  auto child = startZeb(*server, {"-geometry", "200x100+5+6", file});
  Window viewport = shown(file);
  ASSERT_NE(viewport, 0u) << child->err();
  Window imageWindow = client->imageWindow(viewport);
  XClient::Geometry v = client->geometry(viewport);
  EXPECT_EQ(v.width, 200u);
  EXPECT_EQ(v.height, 100u);
  EXPECT_EQ(v.x, 5);
  EXPECT_EQ(v.y, 6);
  EXPECT_TRUE(placedAt(imageWindow, 75, 30));
  client->drag(viewport, 100, 50, 20, 10);
  client->key("q");
  RunResult r = child->finish(20);
  EXPECT_EQ(r.status, 0);
  XClient::Geometry g = client->geometry(imageWindow);  // gone with the program, or unmoved
  EXPECT_TRUE(g.width == 0 || (g.x == 75 && g.y == 30));
}

// Every key of the viewer and what the image loop makes of it.
TEST_F(Viewer, Keys) {
  std::string a = image("a.ppm", flat(20, 10, {200, 0, 0}));
  std::string b = image("b.ppm", flat(20, 10, {0, 200, 0}));
  std::string c = image("c.ppm", flat(20, 10, {0, 0, 200}));
  auto child = startZeb(*server, {a, b, c});
  auto loaded = [&](const std::string& file, size_t times) {
    return child->waitForOutputCount(file + " is a 20x10", times, 20);
  };
  ASSERT_TRUE(shown(a)) << child->err();
  struct Step {
    const char* keysym;
    bool shift, control;
    std::string title;
    std::string file;
    size_t times;  // loads of that file so far
  } steps[] = {
      {"n", false, false, b, b, 1},       {"space", false, false, c, c, 1},
      {"b", false, false, b, b, 2},       {"p", false, false, a, a, 2},
      {"p", false, false, a, a, 3},  // previous on the first image: the first again
      {"f", false, false, b, b, 3},       {"period", false, false, b, b, 4},
      {"Shift_L", false, false, b, b, 4},  // no character: nothing happens
      {"n", true, false, c, c, 2},         // "N" is "n"
  };
  for (const Step& s : steps) {
    client->key(s.keysym, s.shift, s.control);
    EXPECT_TRUE(loaded(s.file, s.times)) << s.keysym << "\n" << child->out();
    EXPECT_TRUE(shown(s.title)) << s.keysym;
  }
  RunResult r = quit(*child);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// Keys whose text is a NUL byte (Ctrl-Space, Ctrl-@) are no command.
TEST_F(Viewer, NulKeysDoNothing) {
  std::string a = image("a.ppm", flat(20, 10, {1, 1, 1}));
  auto child = startZeb(*server, {a, a});
  ASSERT_TRUE(shown(a));
  client->key("space", false, true);
  client->key("at", true, true);
  client->key("2", false, true);
  // Still showing the first image: a later key is still read.
  client->key("q");
  RunResult r = child->finish(20);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(occurrences(r.out, a + " is a 20x10"), 1u) << r.out;
}

TEST_F(Viewer, ControlCEnds) {
  std::string a = image("a.ppm", flat(20, 10, {1, 1, 1}));
  auto child = startZeb(*server, {a, a});
  ASSERT_TRUE(shown(a));
  client->key("c", false, true);
  RunResult r = child->finish(20);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(client->waitForViewer(0), 0u);
}

// An image to be merged that does not load leaves the base that waits for
// it as it was: the base is shown without it, and the next image, which did
// not ask to be merged, is shown on its own. A later image that asked to be
// merged still joins the base.
TEST_F(Viewer, FailedMergeImage) {
  std::string base = image("base.ppm", flat(20, 10, {200, 0, 0}));
  std::string other = image("other.ppm", flat(30, 20, {0, 200, 0}));
  std::string small = image("small.ppm", flat(4, 4, {0, 0, 200}));
  std::string missing = dir.file("missing.ppm");
  auto child = startZeb(*server, {"-gamma", "2.2", base, "-merge", missing, other, base, "-merge",
                                  missing, "-merge", "-at", "5,2", small});
  Window viewport = shown(base);
  ASSERT_NE(viewport, 0u) << child->err();
  Window imageWindow = client->imageWindow(viewport);
  EXPECT_EQ(client->geometry(imageWindow).width, 20u);
  EXPECT_TRUE(XClient::waitUntil([&] {
    return client->colors(imageWindow, 0, 0, 20, 10) == std::vector<Pixel>(200, Pixel{200, 0, 0});
  }));
  client->key("n");
  viewport = shown(other);
  ASSERT_NE(viewport, 0u) << child->out();
  EXPECT_TRUE(XClient::waitUntil([&] {
    imageWindow = client->imageWindow(viewport);
    return client->geometry(imageWindow).width == 30u &&
           client->colors(imageWindow, 0, 0, 30, 20) == std::vector<Pixel>(600, Pixel{0, 200, 0});
  }));
  client->key("n");
  EXPECT_TRUE(child->waitForOutputCount(base + " is a 20x10", 2, 20)) << child->out();
  viewport = shown(base);
  ASSERT_NE(viewport, 0u) << child->out();
  EXPECT_TRUE(XClient::waitUntil([&] {
    imageWindow = client->imageWindow(viewport);
    std::vector<Pixel> seen = client->colors(imageWindow, 4, 2, 2, 1);
    return seen == std::vector<Pixel>{{200, 0, 0}, {0, 0, 200}};
  }));
  RunResult r = quit(*child);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(occurrences(r.out, missing + ": image not found\n"), 2u) << r.out;
}

// Headers that claim billions of pixels are refused at once, even under
// the sanitizers, and the program goes on with the next image.
TEST_F(Viewer, HugeHeadersAreRefusedQuickly) {
  std::string pgmFile = image("huge.pgm", "P5\n46341 46341\n255\n" + std::string(64, '\x80'));
  std::string gif = "GIF89a";
  for (int v : {0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0,    0,    0,    0,    0, 255, 255, 255,
                0x2C, 0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0, 2,   46})
    gif += static_cast<char>(v);
  gif += std::string(46, '\0') + std::string("\0;", 2);
  std::string gifFile = image("huge.gif", gif);
  ASSERT_EQ(gif.size(), 79u);
  std::string a = image("a.ppm", flat(10, 10, {1, 2, 3}));
  auto child = startZeb(*server, {"-delay", "0", pgmFile, gifFile, a});
  RunResult r = child->finish(20);
  EXPECT_EQ(r.status, 0);
  const std::string raise = " pixels (raise it with -budget or with budget= in .zebrc)\n";
  EXPECT_EQ(r.err, "pbmLoad: " + pgmFile + " - 46341x46341 image is over the pixel budget of 256M" +
                       raise + "gifLoad: " + gifFile +
                       " - 65535x65535 image is over the pixel budget of 256M" + raise);
  EXPECT_NE(r.out.find("a.ppm is a 10x10"), std::string::npos) << r.out;
}

// The gamma keys change the image's gamma and show it again.
TEST_F(Viewer, GammaKeys) {
  std::string file = image("a.ppm", flat(4, 4, {128, 64, 32}));
  auto child = startZeb(*server, {"-gamma", "2.2", file});
  Window viewport = shown(file);
  ASSERT_NE(viewport, 0u);
  auto color = [&] {
    std::vector<Pixel> p =
        client->colors(client->imageWindow(client->waitForViewer(2000)), 0, 0, 1, 1);
    return p.empty() ? Pixel{-1, -1, -1} : p[0];
  };
  EXPECT_TRUE(XClient::waitUntil([&] { return color() == Pixel{128, 64, 32}; }));
  int g[256];
  make_gamma(2.2, g);
  client->key("1");
  ASSERT_TRUE(child->waitForOutput("Image Gamma now 1.000000\n", 20)) << child->out();
  EXPECT_TRUE(XClient::waitUntil([&] { return color() == Pixel{g[128], g[64], g[32]}; }));
  client->key("6");
  ASSERT_TRUE(child->waitForOutput("Image Gamma now 1.100000\n", 20)) << child->out();
  client->key("3");  // by 0.909 to the 4th
  char line[64];
  std::snprintf(line, sizeof line, "Image Gamma now %f\n",
                static_cast<double>(static_cast<float>(1.1f * std::pow(0.909, 4))));
  ASSERT_TRUE(child->waitForOutput(line, 20)) << child->out();
  client->key("0");
  ASSERT_TRUE(child->waitForOutput("Image Gamma now 2.200000\n", 20)) << child->out();
  EXPECT_TRUE(XClient::waitUntil([&] { return color() == Pixel{128, 64, 32}; }));
  EXPECT_EQ(quit(*child).status, 0);
}

// The window manager's close request ends the program normally; a viewport
// destroyed under it ends it with status 1.
TEST_F(Viewer, DeleteRequestAndDestroyedViewport) {
  std::string file = image("a.ppm", flat(10, 10, {5, 5, 5}));
  {
    auto child = startZeb(*server, {file, file});
    Window viewport = shown(file);
    ASSERT_NE(viewport, 0u);
    client->sendDeleteRequest(viewport);
    RunResult r = child->finish(20);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
  {
    auto child = startZeb(*server, {file, file});
    Window viewport = shown(file);
    ASSERT_NE(viewport, 0u);
    XDestroyWindow(client->disp(), viewport);
    XSync(client->disp(), False);
    RunResult r = child->finish(20);
    EXPECT_EQ(r.status, 1);
  }
}

// The delay: 0 moves on as soon as nothing is pending, a positive delay
// after that many seconds; the program ends after the last image.
TEST_F(Viewer, Delay) {
  std::string a = image("a.ppm", flat(10, 10, {1, 2, 3}));
  std::string b = image("b.ppm", flat(12, 10, {3, 2, 1}));
  for (const char* delay : {"0", "1"}) {
    auto child = startZeb(*server, {"-delay", delay, a, b, a});
    RunResult r = child->finish(30);
    EXPECT_EQ(r.status, 0) << delay;
    EXPECT_EQ(r.err, "") << delay;
    EXPECT_NE(r.out.find("a.ppm is a 10x10"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("b.ppm is a 12x10"), std::string::npos) << r.out;
  }
}

// A key ends the wait before the delay does.
TEST_F(Viewer, KeyBeforeTheDelay) {
  std::string a = image("a.ppm", flat(10, 10, {1, 2, 3}));
  auto child = startZeb(*server, {"-delay", "100", a});
  ASSERT_TRUE(shown(a));
  client->key("n");
  RunResult r = child->finish(20);
  EXPECT_EQ(r.status, 0);
}

// A class the server does not offer: the best one is used instead.
TEST_F(Viewer, VisualNotOffered) {
  std::string a = image("a.ppm", flat(10, 10, {1, 2, 3}));
  auto child = startZeb(*server, {"-visual", "pseudocolor", a});
  ASSERT_TRUE(shown(a));
  RunResult r = quit(*child);
  EXPECT_EQ(r.err, "Server does not support PseudoColor visual, using TrueColor\n");
  EXPECT_EQ(r.status, 0);
}

// A viewport resized under the program (as a window manager would) keeps
// a smaller image centred.
TEST_F(Viewer, ResizedViewport) {
  std::string file = image("small.ppm", flat(50, 40, {9, 9, 9}));
  auto child = startZeb(*server, {"-geometry", "200x100", file});
  Window viewport = shown(file);
  ASSERT_NE(viewport, 0u) << child->err();
  XResizeWindow(client->disp(), viewport, 300, 200);
  XSync(client->disp(), False);
  EXPECT_TRUE(placedAt(client->imageWindow(viewport), 125, 80));
  EXPECT_EQ(quit(*child).status, 0);
}

// The viewport stays from one image to the next, each image in a window of
// its own; -fullscreen makes it the screen's size.
TEST_F(Viewer, ViewportReusedAndFullScreen) {
  std::string a = image("a.ppm", flat(10, 10, {1, 2, 3}));
  std::string b = image("b.ppm", flat(30, 20, {3, 2, 1}));
  auto child = startZeb(*server, {"-fullscreen", a, b});
  Window first = shown(a);
  ASSERT_NE(first, 0u);
  Window firstImage = client->imageWindow(first);
  XClient::Geometry v = client->geometry(first);
  EXPECT_EQ(v.width, 640u);
  EXPECT_EQ(v.height, 480u);
  client->key("n");
  Window second = shown(b);
  EXPECT_EQ(second, first);
  EXPECT_TRUE(XClient::waitUntil([&] { return client->imageWindow(second) != firstImage; }));
  Window secondImage = client->imageWindow(second);
  EXPECT_EQ(client->geometry(secondImage).width, 30u);
  EXPECT_TRUE(placedAt(secondImage, (640 - 30) / 2, (480 - 20) / 2));
  EXPECT_EQ(quit(*child).status, 0);
}

// --- each visual class ------------------------------------------------------------

struct ClassCase {
  const char* name;
  int depth;
  int visualClass;
  std::vector<std::string> args;
  bool gray;                // the image is a gray ramp, else a few colours
  std::string expectedOut;  // part of what the program prints
  int tolerance;            // per component
  bool exactExtremes;       // black and white exactly, whatever the tolerance
};

Pixel fewColors(unsigned x, unsigned) {
  static const Pixel colors[] = {{0, 0, 0},       {255, 255, 255}, {200, 140, 90},
                                 {130, 160, 220}, {250, 200, 100}, {190, 190, 190}};
  return colors[x % 6];
}

// Colours shown on screens of every class: exact where the screen can show
// the image's colours, within a level where its primaries are coarser.
TEST(ViewerClasses, EachVisualClass) {
  const ClassCase cases[] = {
      // -fit: this server also offers 24-bit visuals, which would be chosen.
      // Five or six bits a primary, and each run of 8 (or 4) levels shown
      // as the server's level for the top of the run, which this server
      // rounds: within one and a half steps, black and white too.
      {"TrueColor 16", 16, -1, {"-gamma", "2.2", "-fit"}, false, "", 12, false},
      {"DirectColor 24", 24, DirectColor, {"-gamma", "2.2"}, false, "", 0, true},
      {"PseudoColor shared", 8, PseudoColor, {"-gamma", "2.2"}, true, "", 0, true},
      {"PseudoColor private",
       8,
       PseudoColor,
       {"-gamma", "2.2", "-private"},
       true,
       "  Using private colormap\n",
       0,
       true},
      // The reduction's colours are within a few levels of the image's.
      {"PseudoColor colours",
       8,
       PseudoColor,
       {"-gamma", "2.2"},
       false,
       "with 240 colors",
       8,
       false},
      {"GrayScale", 8, GrayScale, {"-gamma", "2.2", "-fit"}, true, "", 0, true},
      {"StaticGray", 8, PseudoColor, {"-gamma", "2.2", "-visual", "staticgray"}, true, "", 0, true},
      // 12 pixels, over a budget of 20 with a copy in the server: sent in
      // strips, with the same colours.
      {"TrueColor 16 in strips",
       16,
       -1,
       {"-gamma", "2.2", "-fit", "-budget", "20"},
       false,
       "in strips",
       12,
       false},
      {"PseudoColor colours in strips",
       8,
       PseudoColor,
       {"-gamma", "2.2", "-budget", "20"},
       false,
       "with 240 colors",
       8,
       false},
      {"GrayScale in strips",
       8,
       GrayScale,
       {"-gamma", "2.2", "-fit", "-budget", "20"},
       true,
       "in strips",
       0,
       true},
  };
  TempDir dir;
  std::string gray = dir.write("ramp.pgm", pgm(6, 2, [](unsigned x, unsigned) { return x * 51; }));
  std::string colors = dir.write("colors.ppm", ppm(6, 2, fewColors));
  for (const ClassCase& c : cases) {
    XServerConfig config;
    config.depth = c.depth;
    config.visualClass = c.visualClass;
    XServer server(config);
    XClient client(server.display());
    std::string file = c.gray ? gray : colors;
    std::vector<std::string> args = c.args;
    args.push_back(file);
    auto child = startZeb(server, args);
    Window viewport = client.waitForTitle(file);
    ASSERT_NE(viewport, 0u) << c.name << child->err();
    std::vector<Color8> expected;
    for (unsigned y = 0; y < 2; y++)
      for (unsigned x = 0; x < 6; x++) {
        Pixel p = c.gray ? Pixel{static_cast<int>(x * 51), static_cast<int>(x * 51),
                                 static_cast<int>(x * 51)}
                         : fewColors(x, y);
        expected.push_back({p.r, p.g, p.b});
      }
    std::vector<Color8> seen;
    auto close = [&] {
      seen = client.colors(client.imageWindow(viewport), 0, 0, 6, 2);
      if (seen.size() != expected.size()) return false;
      for (size_t i = 0; i < seen.size(); i++) {
        const Color8& e = expected[i];
        bool extreme = (e.r == 0 || e.r == 255) && e.r == e.g && e.g == e.b;
        int t = extreme && c.exactExtremes ? 0 : c.tolerance;
        if (std::abs(seen[i].r - e.r) > t || std::abs(seen[i].g - e.g) > t ||
            std::abs(seen[i].b - e.b) > t)
          return false;
      }
      return true;
    };
    bool ok = XClient::waitUntil(close);
    std::string shownText;
    for (const Color8& k : seen)
      shownText +=
          " " + std::to_string(k.r) + "," + std::to_string(k.g) + "," + std::to_string(k.b);
    EXPECT_TRUE(ok) << c.name << ":" << shownText;
    pointAt(client, viewport);
    client.key("q");
    RunResult r = child->finish(20);
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_NE(r.out.find(c.expectedOut), std::string::npos) << c.name << "\n" << r.out;
  }
}

// Colours on a StaticColor screen are the server's nearest to the image's
// (a colour-mapped image, which reaches the colormap without a reduction).
TEST(ViewerClasses, OnAStaticColorScreen) {
  XServerConfig config;
  config.depth = 8;
  config.visualClass = StaticColor;
  XServer server(config);
  XClient client(server.display());
  TempDir dir;
  auto level = [](unsigned x, unsigned) { return x * 51; };
  std::string file = dir.write("ramp.pgm", pgm(6, 1, level));
  auto child = startZeb(server, {"-gamma", "2.2", "-fit", file});
  Window viewport = client.waitForTitle(file);
  ASSERT_NE(viewport, 0u) << child->err();
  Display* d = client.disp();
  std::vector<unsigned long> expected;
  for (unsigned x = 0; x < 6; x++) {
    XColor xc{};
    xc.red = xc.green = xc.blue = static_cast<unsigned short>(level(x, 0) * 257);
    ASSERT_TRUE(XAllocColor(d, DefaultColormap(d, 0), &xc));
    expected.push_back(xc.pixel);
  }
  EXPECT_TRUE(XClient::waitUntil(
      [&] { return client.pixels(client.imageWindow(viewport), 0, 0, 6, 1) == expected; }));
  pointAt(client, viewport);
  client.key("q");
  EXPECT_EQ(child->finish(20).status, 0);
}

// On a PseudoColor screen the second image gets a colormap of its own,
// unless it is shown -gray; with -install the image's colormap is installed
// when the pointer comes into the window.
TEST(ViewerClasses, PrivateColormapForLaterImages) {
  XServerConfig config;
  config.depth = 8;
  config.visualClass = PseudoColor;
  XServer server(config);
  XClient client(server.display());
  TempDir dir;
  std::string a = dir.write("a.pgm", pgm(6, 1, [](unsigned x, unsigned) { return x * 40; }));
  std::string b = dir.write("b.pgm", pgm(6, 1, [](unsigned x, unsigned) { return 250 - x * 40; }));
  std::string c = dir.write("c.pgm", pgm(6, 1, [](unsigned x, unsigned) { return 10 + x; }));
  auto child = startZeb(server, {"-install", "-gamma", "2.2", a, b, "-gray", c});
  Display* d = client.disp();
  for (const std::string& file : {a, b, c}) {
    Window viewport = client.waitForTitle(file);
    ASSERT_NE(viewport, 0u) << child->err();
    client.movePointer(client.root(), 300, 300);
    pointAt(client, viewport);
    Window image = client.imageWindow(viewport);
    XWindowAttributes attrs;
    ASSERT_TRUE(XGetWindowAttributes(d, image, &attrs));
    bool shared = attrs.colormap == DefaultColormap(d, 0);
    EXPECT_EQ(shared, file != b) << file;
    EXPECT_TRUE(XClient::waitUntil([&] {
      int n = 0;
      Colormap* installed = XListInstalledColormaps(d, viewport, &n);
      bool found = false;
      for (int i = 0; i < n; i++) found = found || installed[i] == attrs.colormap;
      if (installed) XFree(installed);
      return found;
    })) << file;
    client.key(file == c ? "q" : "n");
  }
  RunResult r = child->finish(20);
  EXPECT_EQ(r.status, 0);
  size_t privates = 0;
  for (size_t at = r.out.find("  Using private colormap\n"); at != std::string::npos;
       at = r.out.find("  Using private colormap\n", at + 1))
    privates++;
  EXPECT_EQ(privates, 1u) << r.out;
}

// A full default colormap on a PseudoColor screen: with -fit the image is
// dithered into the two cells left, without it a private colormap is used.
TEST(ViewerClasses, FullDefaultColormapOnPseudoColor) {
  XServerConfig config;
  config.depth = 8;
  config.visualClass = PseudoColor;
  XServer server(config);
  XClient hog(server.display());
  Display* d = hog.disp();
  std::vector<unsigned long> held;
  unsigned long pixel;
  while (XAllocColorCells(d, DefaultColormap(d, 0), False, nullptr, 0, &pixel, 1))
    held.push_back(pixel);
  XFreeColors(d, DefaultColormap(d, 0), held.data(), 2, 0);
  XSync(d, False);
  TempDir dir;
  std::string file = dir.write("ramp.pgm", pgm(6, 2, [](unsigned x, unsigned) { return x * 51; }));
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"-fit"}, "  Cannot fit into default colormap, dithering...done\n"},
      {{}, "  Using private colormap\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(file);
    auto child = startZeb(server, args);
    Window viewport = hog.waitForTitle(file);
    ASSERT_NE(viewport, 0u) << child->err();
    // Black at the dark end, white at the light one.
    EXPECT_TRUE(XClient::waitUntil([&] {
      std::vector<Color8> seen = hog.colors(hog.imageWindow(viewport), 0, 0, 6, 1);
      return seen.size() == 6 && seen[0] == (Color8{0, 0, 0}) && seen[5] == (Color8{255, 255, 255});
    }));
    pointAt(hog, viewport);
    hog.key("q");
    RunResult r = child->finish(20);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
  }
}

}  // namespace
