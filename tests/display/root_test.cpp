// The root background, set by the real program on a test's own X server:
// the tile it leaves, the properties by which background setters free each
// other's resources, the pixmap shared with compositors, virtual roots,
// -windowid and the default weave.
// clang-format off
// gtest before Xlib: Xlib's macros (None among them) break gtest's headers.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on

#include "display/root.h"

#include <cstdio>
#include <string>
#include <vector>

#include "image/report.h"
#include "support/pnm.h"
#include "support/support.h"
#include "support/xclient.h"
#include "support/xserver.h"

namespace {

using testing_support::Capture;
using testing_support::flat;
using testing_support::Pixel;
using testing_support::ppm;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::XClient;
using testing_support::XServer;
using testing_support::XServerConfig;
using testing_support::zebPath;

RunResult runZeb(const XServer& server, const std::vector<std::string>& args,
                 const std::string& program = "zeb") {
  std::vector<std::string> argv = {zebPath(program)};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions options;
  options.env = server.env();
  options.timeoutSeconds = 30;
  return testing_support::run(argv, options);
}

// The value of a window's _XSETROOT_ID when it is a pixmap, else 0.
unsigned long rootId(Display* d, Window window) {
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  unsigned long id = 0;
  if (XGetWindowProperty(d, window, XInternAtom(d, "_XSETROOT_ID", False), 0, 1, False,
                         AnyPropertyType, &type, &format, &items, &after, &data) == Success &&
      type == XA_PIXMAP && format == 32 && items == 1)
    id = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return id;
}

// The pixmap a property names when it holds exactly one, else 0.
unsigned long pixmapIn(Display* d, Window window, const char* property) {
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  unsigned long id = 0;
  if (XGetWindowProperty(d, window, XInternAtom(d, property, False), 0, 2, False, AnyPropertyType,
                         &type, &format, &items, &after, &data) == Success &&
      type == XA_PIXMAP && format == 32 && items == 1)
    id = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return id;
}

// The pixmap shared with compositors: _XROOTPMAP_ID when ESETROOT_PMAP_ID
// names the same, else 0.
unsigned long sharedPixmap(Display* d) {
  Window root = DefaultRootWindow(d);
  unsigned long shown = pixmapIn(d, root, "_XROOTPMAP_ID");
  return shown == pixmapIn(d, root, "ESETROOT_PMAP_ID") ? shown : 0;
}

bool hasProperty(Display* d, Window window, const char* property) {
  int count = 0;
  Atom* atoms = XListProperties(d, window, &count);
  bool found = false;
  for (int i = 0; i < count; i++) found = found || atoms[i] == XInternAtom(d, property, False);
  if (atoms) XFree(atoms);
  return found;
}

// What another program leaves on the root: a pixmap made in a connection of
// its own, named in the given properties, and kept after the connection
// closes when `retained`.
Pixmap leaveBackground(const std::string& display, const std::vector<const char*>& properties,
                       bool retained = true) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return 0;
  Window root = DefaultRootWindow(d);
  Pixmap pixmap = XCreatePixmap(d, root, 4, 4, static_cast<unsigned>(DefaultDepth(d, 0)));
  long id = static_cast<long>(pixmap);
  for (const char* property : properties)
    XChangeProperty(d, root, XInternAtom(d, property, False), XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&id), 1);
  if (retained) XSetCloseDownMode(d, RetainPermanent);
  XCloseDisplay(d);
  return pixmap;
}

Pixel pattern(unsigned x, unsigned y) {
  return {static_cast<int>(40 + x * 30), static_cast<int>(100 + y * 50), 77};
}

class Root : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    XServerConfig config;
    config.width = 200;
    config.height = 160;
    server = new XServer(config);
  }
  static void TearDownTestSuite() { delete server; }
  void SetUp() override { client = std::make_unique<XClient>(server->display()); }

  // The 5 x 3 pattern repeated over a w x h corner.
  std::vector<Pixel> tiled(unsigned w, unsigned h) {
    std::vector<Pixel> result;
    for (unsigned y = 0; y < h; y++)
      for (unsigned x = 0; x < w; x++) result.push_back(pattern(x % 5, y % 3));
    return result;
  }

  static XServer* server;
  std::unique_ptr<XClient> client;
  TempDir dir;
};
XServer* Root::server = nullptr;

// The background personality says nothing, tiles the image over the root
// and leaves its marker there; a second run kills the first run's client,
// which frees what it kept.
TEST_F(Root, BackgroundAndTheMarkerProtocol) {
  std::string file = dir.write("p.ppm", ppm(5, 3, pattern));
  Display* d = client->disp();
  RunResult r = runZeb(*server, {"-gamma", "2.2", file}, "zebwall");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(client->colors(client->root(), 0, 0, 12, 7), tiled(12, 7));
  unsigned long first = rootId(d, client->root());
  ASSERT_NE(first, 0u);
  EXPECT_TRUE(client->drawableExists(first));

  r = runZeb(*server, {"-gamma", "2.2", file}, "zebwall");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  unsigned long second = rootId(d, client->root());
  EXPECT_NE(second, 0u);
  EXPECT_NE(second, first);
  EXPECT_FALSE(client->drawableExists(first));
  EXPECT_TRUE(client->drawableExists(second));
  EXPECT_EQ(client->colors(client->root(), 0, 0, 12, 7), tiled(12, 7));
}

// A PNG file (the pattern as pnmtopng writes it) makes the same background.
TEST_F(Root, PngBackground) {
  std::string source = dir.write("p.ppm", ppm(5, 3, pattern));
  std::string file = dir.file("p.png");
  RunResult made = testing_support::run({"/bin/sh", "-c", "pnmtopng \"$0\" >\"$1\"", source, file});
  ASSERT_EQ(made.status, 0) << made.err;
  RunResult r = runZeb(*server, {"-gamma", "2.2", file}, "zebwall");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(client->colors(client->root(), 0, 0, 12, 7), tiled(12, 7));
}

// Compositors find the background in _XROOTPMAP_ID: the very pixmap the
// root shows, named in ESETROOT_PMAP_ID too and kept after the program ends.
// The next run kills the client that kept it (it is also the owner of the
// marker: one kill, and no error for the second look), and shares its own.
TEST_F(Root, PixmapSharedWithCompositors) {
  std::string file = dir.write("p.ppm", ppm(5, 3, pattern));
  Display* d = client->disp();
  RunResult r = runZeb(*server, {"-gamma", "2.2", file}, "zebwall");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  unsigned long first = sharedPixmap(d);
  ASSERT_NE(first, 0u);
  unsigned long firstMarker = rootId(d, client->root());
  EXPECT_NE(first, firstMarker);
  Window root;
  int x, y;
  unsigned w = 0, h = 0, border, depth;
  XGetGeometry(d, first, &root, &x, &y, &w, &h, &border, &depth);
  EXPECT_EQ(w, 5u);
  EXPECT_EQ(h, 3u);
  EXPECT_EQ(client->colors(first, 0, 0, 5, 3), tiled(5, 3));

  r = runZeb(*server, {"-gamma", "2.2", file}, "zebwall");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  unsigned long second = sharedPixmap(d);
  ASSERT_NE(second, 0u);
  EXPECT_NE(second, first);
  EXPECT_FALSE(client->drawableExists(first));
  EXPECT_FALSE(client->drawableExists(firstMarker));
  EXPECT_EQ(client->colors(second, 0, 0, 5, 3), tiled(5, 3));
}

// A background left by another program: freed when both properties name
// its pixmap, left alone otherwise.
TEST_F(Root, TakesOverFromTheSetterBefore) {
  std::string file = dir.write("p.ppm", flat(2, 2, {0, 0, 255}));
  Display* d = client->disp();
  struct Case {
    const char* name;
    std::vector<const char*> properties;
    bool freed;
  } cases[] = {
      {"both properties", {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}, true},
      {"_XROOTPMAP_ID only", {"_XROOTPMAP_ID"}, false},
      {"ESETROOT_PMAP_ID only", {"ESETROOT_PMAP_ID"}, false},
  };
  for (const Case& c : cases) {
    XDeleteProperty(d, client->root(), XInternAtom(d, "_XROOTPMAP_ID", False));
    XDeleteProperty(d, client->root(), XInternAtom(d, "ESETROOT_PMAP_ID", False));
    XSync(d, False);
    Pixmap other = leaveBackground(server->display(), c.properties);
    ASSERT_TRUE(client->drawableExists(other)) << c.name;
    RunResult r = runZeb(*server, {file}, "zebwall");
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(client->drawableExists(other), !c.freed) << c.name;
    unsigned long shared = sharedPixmap(d);
    EXPECT_NE(shared, 0u) << c.name;
    EXPECT_NE(shared, other) << c.name;
    EXPECT_EQ(client->colors(client->root(), 0, 0, 1, 1)[0], (Pixel{0, 0, 255})) << c.name;
    if (!c.freed) XKillClient(d, other);  // what the test left behind
    XSync(d, False);
  }
}

// Properties that name what is long gone (the setter did not keep it) are
// no error: there is nothing left to free.
TEST_F(Root, PropertiesNamingWhatIsGone) {
  std::string file = dir.write("p.ppm", flat(2, 2, {0, 255, 0}));
  Display* d = client->disp();
  Pixmap gone = leaveBackground(server->display(),
                                {"_XSETROOT_ID", "_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}, false);
  ASSERT_FALSE(client->drawableExists(gone));
  RunResult r = runZeb(*server, {file}, "zebwall");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(sharedPixmap(d), 0u);
  EXPECT_NE(rootId(d, client->root()), 0u);
}

// -default leaves no pixmap to share: both properties go, and the pixmap
// they named is freed with its client. Images set on the root in the same
// run replace the weave without the program killing itself for its own
// marker.
TEST_F(Root, DefaultWithdrawsTheSharedPixmap) {
  std::string file = dir.write("p.ppm", flat(2, 2, {255, 0, 0}));
  Display* d = client->disp();
  RunResult r = runZeb(*server, {file}, "zebwall");
  ASSERT_EQ(r.status, 0);
  unsigned long shared = sharedPixmap(d);
  ASSERT_NE(shared, 0u);
  r = runZeb(*server, {"-default"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(client->drawableExists(shared));
  EXPECT_FALSE(hasProperty(d, client->root(), "_XROOTPMAP_ID"));
  EXPECT_FALSE(hasProperty(d, client->root(), "ESETROOT_PMAP_ID"));
  EXPECT_NE(rootId(d, client->root()), 0u);

  r = runZeb(*server, {"-default", "-onroot", "-gamma", "2.2", file});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(client->colors(client->root(), 0, 0, 1, 1)[0], (Pixel{255, 0, 0}));
  shared = sharedPixmap(d);
  ASSERT_NE(shared, 0u);
  EXPECT_EQ(client->colors(shared, 0, 0, 1, 1)[0], (Pixel{255, 0, 0}));
}

// A marker that is not one pixmap id gets a warning and is replaced; no
// client is killed for it.
TEST_F(Root, MalformedMarker) {
  std::string file = dir.write("p.ppm", flat(2, 2, {0, 0, 255}));
  Display* d = client->disp();
  Atom marker = XInternAtom(d, "_XSETROOT_ID", False);
  long window = static_cast<long>(client->root());
  struct Case {
    const char* name;
    Atom type;
    int format;
    std::string bytes;  // for format 8
    int items;
  } cases[] = {
      {"window", XA_WINDOW, 32, "", 1},
      {"format 8", XA_PIXMAP, 8, "abcd", 4},
      {"two ids", XA_PIXMAP, 32, "", 2},
      // 0 names no client; killing it would free what departed clients kept.
      {"id 0", XA_PIXMAP, 32, "", 1},
  };
  for (const Case& c : cases) {
    long ids[2] = {window, window};
    if (std::string(c.name) == "id 0") ids[0] = 0;
    const unsigned char* data = c.format == 8
                                    ? reinterpret_cast<const unsigned char*>(c.bytes.data())
                                    : reinterpret_cast<const unsigned char*>(ids);
    XChangeProperty(d, client->root(), marker, c.type, c.format, PropModeReplace, data, c.items);
    XSync(d, False);
    RunResult r = runZeb(*server, {file}, "zebwall");
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.err, "zeb: warning: invalid format encountered for property _XSETROOT_ID\n")
        << c.name;
    EXPECT_NE(rootId(d, client->root()), 0u) << c.name;
    EXPECT_EQ(client->colors(client->root(), 0, 0, 1, 1)[0], (Pixel{0, 0, 255})) << c.name;
  }
}

// A window manager's virtual root, marked on a child of the root, gets the
// background instead of the root.
TEST_F(Root, VirtualRoot) {
  std::string file = dir.write("p.ppm", ppm(5, 3, pattern));
  Display* d = client->disp();
  XDeleteProperty(d, client->root(), XInternAtom(d, "_XSETROOT_ID", False));
  Window plain = XCreateSimpleWindow(d, client->root(), 0, 0, 10, 10, 0, 0, 0);
  Window vroot = XCreateSimpleWindow(d, client->root(), 0, 0, 200, 160, 0, 0, 0);
  long id = static_cast<long>(vroot);
  XChangeProperty(d, vroot, XInternAtom(d, "__SWM_VROOT", False), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&id), 1);
  XMapWindow(d, vroot);
  XSync(d, False);
  RunResult r = runZeb(*server, {"-gamma", "2.2", file}, "zebwall");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(rootId(d, vroot), 0u);
  EXPECT_EQ(rootId(d, client->root()), 0u);
  EXPECT_EQ(client->colors(vroot, 0, 0, 12, 7), tiled(12, 7));
  // Compositors look for the shared pixmap on the real root.
  unsigned long shared = sharedPixmap(d);
  ASSERT_NE(shared, 0u);
  EXPECT_EQ(client->colors(shared, 0, 0, 5, 3), tiled(5, 3));
  EXPECT_FALSE(hasProperty(d, vroot, "_XROOTPMAP_ID"));
  XDestroyWindow(d, vroot);
  XDestroyWindow(d, plain);
  XSync(d, False);
}

// -windowid sets that window's background, with the same protocol, and
// looks for no virtual root.
TEST_F(Root, WindowId) {
  std::string file = dir.write("p.ppm", ppm(5, 3, pattern));
  Display* d = client->disp();
  Window target = XCreateSimpleWindow(d, client->root(), 20, 30, 40, 20, 0, 0, 0);
  XMapWindow(d, target);
  XSync(d, False);
  // The root's shared pixmap is not this window's business.
  Pixmap other = leaveBackground(server->display(), {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"});
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", target);
  RunResult r = runZeb(*server, {"-windowid", id, "-gamma", "2.2", file});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(rootId(d, target), 0u);
  EXPECT_EQ(client->colors(target, 0, 0, 12, 7), tiled(12, 7));
  EXPECT_TRUE(client->drawableExists(other));
  EXPECT_EQ(sharedPixmap(d), other);
  XKillClient(d, other);
  XDestroyWindow(d, target);
  XSync(d, False);
}

// -default paints the 4 x 4 weave, black and white, over the whole root.
TEST_F(Root, DefaultWeave) {
  RunResult r = runZeb(*server, {"-default"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  const char* rows[4] = {"###.", "#.##", "##.#", ".###"};
  std::vector<Pixel> expected;
  for (unsigned y = 0; y < 8; y++)
    for (unsigned x = 0; x < 8; x++)
      expected.push_back(rows[y % 4][x % 4] == '#' ? Pixel{0, 0, 0} : Pixel{255, 255, 255});
  EXPECT_EQ(client->colors(client->root(), 0, 0, 8, 8), expected);
  // The far corner holds a whole tile too (200 x 160 is a multiple of 4).
  std::vector<Pixel> corner = client->colors(client->root(), 192, 152, 8, 8);
  EXPECT_EQ(corner, expected);
}

// With -onroot every image is merged onto the first and the result is set
// once, after the last.
TEST_F(Root, ThreeImagesMerged) {
  std::string a = dir.write("a.ppm", flat(8, 4, {255, 0, 0}));
  std::string b = dir.write("b.ppm", flat(2, 2, {0, 255, 0}));
  std::string c = dir.write("c.ppm", flat(3, 3, {0, 0, 255}));
  RunResult r = runZeb(*server, {"-onroot", a, "-at", "2,1", b, "-at", "5,0", c});
  EXPECT_EQ(r.status, 0) << r.err;
  size_t merges = 0;
  for (size_t at = r.out.find("  Merging..."); at != std::string::npos;
       at = r.out.find("  Merging...", at + 1))
    merges++;
  EXPECT_EQ(merges, 2u) << r.out;
  const char* rows[4] = {"RRRRRBBB", "RRGGRBBB", "RRGGRBBB", "RRRRRRRR"};
  std::vector<Pixel> expected;
  for (unsigned y = 0; y < 4; y++)
    for (unsigned x = 0; x < 8; x++) {
      char k = rows[y][x];
      expected.push_back(k == 'R'   ? Pixel{255, 0, 0}
                         : k == 'G' ? Pixel{0, 255, 0}
                                    : Pixel{0, 0, 255});
    }
  EXPECT_EQ(client->colors(client->root(), 0, 0, 8, 4), expected);
}

// An image whose X image and pixmap together are over the pixel budget
// fills the background pixmap in strips, with the same pixels.
TEST_F(Root, BackgroundInStrips) {
  std::string file = dir.write("p.ppm", ppm(5, 3, pattern));
  RunResult r = runZeb(*server, {"-budget", "20", "-gamma", "2.2", file}, "zebwall");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(client->colors(client->root(), 0, 0, 12, 7), tiled(12, 7));
}

// -fullscreen on the root: the first image is zoomed to fit the screen (the
// width decides for a 400 x 100 image on 200 x 160) and centred on a
// screen-sized canvas with a white border.
TEST_F(Root, FullScreenZoomAndPlacement) {
  std::string file = dir.write("wide.ppm", flat(400, 100, {255, 0, 0}));
  RunResult r = runZeb(*server, {"-onroot", "-fullscreen", file});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  Zooming image by 50%..."), std::string::npos) << r.out;
  std::vector<Pixel> column = client->colors(client->root(), 10, 0, 1, 160);
  ASSERT_EQ(column.size(), 160u);
  for (unsigned y = 0; y < 160; y++) {
    bool inside = y >= 55 && y < 105;
    EXPECT_EQ(column[y], inside ? (Pixel{255, 0, 0}) : (Pixel{255, 255, 255})) << y;
  }
}

// -fork: the program goes on in the background and the parent ends at once.
TEST_F(Root, Fork) {
  std::string file = dir.write("p.ppm", flat(3, 3, {0, 255, 255}));
  Display* d = client->disp();
  XDeleteProperty(d, client->root(), XInternAtom(d, "_XSETROOT_ID", False));
  XSync(d, False);
  RunResult r = runZeb(*server, {"-fork", "-onroot", file});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(XClient::waitUntil([&] { return rootId(d, client->root()) != 0; }));
  EXPECT_TRUE(XClient::waitUntil([&] {
    return client->colors(client->root(), 0, 0, 1, 1)[0] == (Pixel{0, 255, 255});
  }));
}

TEST(RootHelpers, WindowManagerRoot) {
  XServerConfig config;
  config.width = 100;
  config.height = 80;
  XServer server(config);
  XClient client(server.display());
  Display* d = client.disp();
  Window root = client.root();
  // Without a full-size child the window itself is the answer.
  EXPECT_EQ(getWmRootWindow(d, root), root);
  Window small = XCreateSimpleWindow(d, root, 0, 0, 50, 80, 0, 0, 0);
  Window full1 = XCreateSimpleWindow(d, root, 0, 0, 100, 80, 0, 0, 0);
  Window full2 = XCreateSimpleWindow(d, root, 5, 5, 100, 80, 0, 0, 0);
  Window inner = XCreateSimpleWindow(d, full2, 0, 0, 100, 80, 0, 0, 0);
  XSync(d, False);
  EXPECT_EQ(getWmRootWindow(d, root), full2);  // the last that covers it
  EXPECT_EQ(getDECRootWindow(d, root), inner);
  (void)small;
  (void)full1;
  // A window that does not exist ends the run with status 1 after the
  // message.
  Capture capture;
  try {
    getWmRootWindow(d, 0x1234567);
    ADD_FAILURE() << "no such window";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.status, 1);
  }
  EXPECT_EQ(capture.err(), "XGetWindowAttributes on root failed.\n");
}

// On a PseudoColor screen the background's colours stay allocated after
// the program ends, until the next setter frees them.
TEST(RootColours, SecondRunFreesTheFirstRunsColours) {
  XServerConfig config;
  config.width = 64;
  config.height = 48;
  config.depth = 8;
  config.visualClass = PseudoColor;
  XServer server(config);
  TempDir dir;
  std::string file = dir.write("p.ppm", ppm(5, 3, pattern));
  auto freeCells = [&] {
    XClient probe(server.display());
    Display* d = probe.disp();
    int n = 0;
    unsigned long pixel;
    while (XAllocColorCells(d, DefaultColormap(d, 0), False, nullptr, 0, &pixel, 1)) n++;
    return n;
  };
  int before = freeCells();
  RunResult r = runZeb(server, {"-gamma", "2.2", file}, "zebwall");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  int afterFirst = freeCells();
  EXPECT_EQ(afterFirst, before - 15);
  r = runZeb(server, {"-gamma", "2.2", file}, "zebwall");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(freeCells(), afterFirst);
}

// When the colours can only go into a colormap of their own, the root is
// left alone.
TEST(RootColours, RefusedWhenTheDefaultColormapWouldChange) {
  XServerConfig config;
  config.width = 64;
  config.height = 48;
  config.visualClass = DirectColor;
  XServer server(config);
  XClient hog(server.display());
  Display* d = hog.disp();
  unsigned long pixel;
  while (XAllocColorCells(d, DefaultColormap(d, 0), False, nullptr, 0, &pixel, 1)) {
  }
  XSync(d, False);
  TempDir dir;
  std::string file = dir.write("p.ppm", flat(2, 2, {10, 20, 30}));
  RunResult r = runZeb(server, {file}, "zebwall");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Loading image onto root would change default colormap (sorry)\n");
  EXPECT_EQ(rootId(d, hog.root()), 0u);
}

}  // namespace
