// Pictures drawn through a shared-memory segment show exactly the pixels of
// the plain requests: on a server that offers the extension over a local
// socket, on one without it, and on one that refuses to attach the segment
// (reached over TCP, it cannot tell who the client is). Pictures larger than
// a strip, with odd widths, into a pixmap, the viewer's window and the root.
// clang-format off
// gtest before Xlib: Xlib's macros (None among them) break gtest's headers.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "display/connection.h"
#include "display/send.h"
#include "driver/globals.h"
#include "image/image.h"
#include "support/child.h"
#include "support/images.h"
#include "support/pnm.h"
#include "support/support.h"
#include "support/xclient.h"
#include "support/xserver.h"

namespace {

using testing_support::Child;
using testing_support::makeNoiseRGB;
using testing_support::makeTrue;
using testing_support::Pixel;
using testing_support::ppm;
using testing_support::Rgb;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::XClient;
using testing_support::XServer;
using testing_support::XServerConfig;
using testing_support::zebPath;

struct ServerKind {
  const char* name;
  std::vector<std::string> args;  // for Xvfb
  bool overTcp;                   // the clients connect to localhost:N
  bool shared;                    // the segment is attached
};

const ServerKind Kinds[] = {
    {"local socket", {}, false, true},
    {"no extension", {"-extension", "MIT-SHM"}, false, false},
    {"over TCP", {"-listen", "tcp"}, true, false},
};

std::string displayName(const XServer& server, const ServerKind& kind) {
  return kind.overTcp ? "localhost:" + std::to_string(server.number()) : server.display();
}

// A pixel that differs from its neighbours and from the same pixel a row,
// a strip or 256 columns away.
Pixel pattern(unsigned x, unsigned y) {
  unsigned h = (x * 2654435761u) ^ (y * 40503u + 977u) ^ (x * y);
  return {static_cast<int>(h & 255), static_cast<int>((h >> 8) & 255),
          static_cast<int>((h >> 16) & 255)};
}

Rgb patternRgb(unsigned x, unsigned y) {
  Pixel p = pattern(x, y);
  return {p.r * 257, p.g * 257, p.b * 257};
}

// 1001 x 151 pixels at 32 bits are about 600 KB: several strips.
constexpr unsigned Width = 1001, Height = 151;

class SharedMemory : public ::testing::TestWithParam<ServerKind> {
 protected:
  void SetUp() override {
    XServerConfig config;
    config.width = 1280;
    config.height = 1024;
    config.extraArgs = GetParam().args;
    server = std::make_unique<XServer>(config);
    name = displayName(*server, GetParam());
  }
  void TearDown() override {
    if (globals.dinfo.disp) zebCloseDisplay(&globals.dinfo);
    zebDefaultDispinfo(&globals.dinfo);
  }
  Display* open() {
    initGlobals();
    globals.verbose = 0;
    globals.displayName = name.c_str();
    EXPECT_EQ(zebOpenDisplay(&globals.dinfo), 1);
    return globals.dinfo.disp;
  }
  std::unique_ptr<XServer> server;
  std::string name;
};

std::vector<Pixel> expectedPattern(unsigned x0, unsigned y0, unsigned w, unsigned h) {
  std::vector<Pixel> pixels;
  for (unsigned y = y0; y < y0 + h; y++)
    for (unsigned x = x0; x < x0 + w; x++) pixels.push_back(pattern(x, y));
  return pixels;
}

// A pixmap drawn from a record made for drawing only holds, pixel for pixel,
// the X image that a plain conversion keeps in client memory: whole, and a
// rectangle of it at an odd place.
TEST_P(SharedMemory, PixmapMatchesTheClientImage) {
  Display* disp = open();
  ASSERT_NE(disp, nullptr);
  int scrn = DefaultScreen(disp);
  Visual* visual = DefaultVisual(disp, scrn);
  auto depth = static_cast<unsigned>(DefaultDepth(disp, scrn));
  XClient client(name);
  struct Picture {
    const char* name;
    Image* image;
  } pictures[] = {
      {"true colour", makeTrue(Width, Height, patternRgb)},
      {"mapped", makeNoiseRGB(333, 801, 8, 200, 7)},
  };
  for (const Picture& p : pictures) {
    ImageOptions options;
    XImageInfo* plain = imageToXImage(disp, scrn, visual, depth, p.image, 0, 0, &options);
    XImageInfo* drawn = imageToXImage(disp, scrn, visual, depth, p.image, 0, 0, &options, true);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(drawn, nullptr);
    ASSERT_NE(plain->ximage, nullptr);
    EXPECT_EQ(drawn->shm != nullptr, GetParam().shared) << p.name;
    const unsigned w = p.image->width, h = p.image->height;
    auto reference = [&](unsigned x0, unsigned y0, unsigned rw, unsigned rh) {
      std::vector<unsigned long> values;
      for (unsigned y = y0; y < y0 + rh; y++)
        for (unsigned x = x0; x < x0 + rw; x++)
          values.push_back(XGetPixel(plain->ximage, static_cast<int>(x), static_cast<int>(y)));
      return values;
    };

    Pixmap whole = ximageToPixmap(disp, RootWindow(disp, scrn), drawn);
    ASSERT_NE(whole, 0u);
    XSync(disp, False);
    EXPECT_TRUE(client.pixels(whole, 0, 0, w, h) == reference(0, 0, w, h)) << p.name;

    // A part, as an exposure asks for it, lands where it belongs.
    Pixmap part = XCreatePixmap(disp, RootWindow(disp, scrn), w, h, depth);
    drawn->drawable = part;
    const unsigned x0 = 3, y0 = 5, rw = w - 10, rh = h - 9;
    sendXImage(drawn, x0, y0, x0, y0, rw, rh);
    XSync(disp, False);
    EXPECT_TRUE(client.pixels(part, x0, y0, rw, rh) == reference(x0, y0, rw, rh)) << p.name;

    XFreePixmap(disp, whole);
    XFreePixmap(disp, part);
    freeXImage(p.image, drawn);
    freeXImage(p.image, plain);
    freeImage(p.image);
  }
}

// The viewer's window and the root show the file's own colours (a PPM's
// values are encoded for the display's gamma, 2.2).
TEST_P(SharedMemory, WindowAndRootShowThePicture) {
  TempDir dir;
  std::string file = dir.write("p.ppm", ppm(Width, Height, pattern));
  RunOptions options;
  options.env = {{"DISPLAY", name}};
  options.timeoutSeconds = 30;
  XClient client(name);
  const std::vector<Pixel> expected = expectedPattern(0, 0, Width, Height);

  Child viewer({zebPath(), file}, options);
  Window viewport = client.waitForTitle(file);
  ASSERT_NE(viewport, 0u) << viewer.err();
  Window imageWindow = client.imageWindow(viewport);
  EXPECT_TRUE(XClient::waitUntil(
      [&] { return client.colors(imageWindow, 0, 0, Width, Height) == expected; }));
  client.movePointer(viewport, 10, 10);
  client.key("q");
  RunResult r = viewer.finish(20);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  r = testing_support::run({zebPath(), "-onroot", file}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(client.colors(client.root(), 0, 0, Width, Height) == expected);
}

INSTANTIATE_TEST_SUITE_P(Servers, SharedMemory, ::testing::ValuesIn(Kinds),
                         [](const ::testing::TestParamInfo<ServerKind>& info) {
                           std::string n = info.param.name;
                           for (char& c : n)
                             if (c == ' ') c = '_';
                           return n;
                         });

}  // namespace
