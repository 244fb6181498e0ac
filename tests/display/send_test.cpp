// Turning images into X images: imageToXImage against real X servers of
// each visual class (the colours allocated, the pixels packed), read back
// through the server.
// clang-format off
// gtest before Xlib: Xlib's macros (None among them) break gtest's headers.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

#include "display/send.h"

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "display/connection.h"
#include "driver/globals.h"
#include "image/image.h"
#include "image/report.h"
#include "support/budget.h"
#include "support/images.h"
#include "support/support.h"
#include "support/xclient.h"
#include "support/xserver.h"

namespace {

using testing_support::Capture;
using testing_support::Color8;
using testing_support::ImagePtr;
using testing_support::makeBits;
using testing_support::makeRGB;
using testing_support::makeTrue;
using testing_support::Rgb;
using testing_support::XClient;
using testing_support::XServer;
using testing_support::XServerConfig;

std::vector<unsigned char> bytesOf(std::initializer_list<int> list) {
  std::vector<unsigned char> v;
  for (int b : list) v.push_back(static_cast<unsigned char>(b));
  return v;
}

// --- conversion on real servers -----------------------------------------------

// One X server per suite; the program's connection to it is opened for each
// test and closed after it.
class OnServer : public ::testing::Test {
 protected:
  void open(XServer& server) {
    initGlobals();
    globals.verbose = 0;
    globals.displayName = server.display().c_str();
    ASSERT_EQ(zebOpenDisplay(&globals.dinfo), 1);
    disp = globals.dinfo.disp;
    scrn = globals.dinfo.scrn;
  }
  void TearDown() override {
    if (globals.dinfo.disp) zebCloseDisplay(&globals.dinfo);
    zebDefaultDispinfo(&globals.dinfo);
  }

  Visual* defaultVisual() { return DefaultVisual(disp, scrn); }
  unsigned defaultDepth() { return static_cast<unsigned>(DefaultDepth(disp, scrn)); }

  XImageInfo* convert(Image* image, int privateCmap = 0, int fit = 0, Visual* visual = nullptr,
                      unsigned depth = 0) {
    ImageOptions options;
    return imageToXImage(disp, scrn, visual ? visual : defaultVisual(),
                         depth ? depth : defaultDepth(), image, privateCmap, fit, &options);
  }

  // Draws the X image into a new window of its visual and reads back the
  // colours it shows.
  std::vector<Color8> shown(XImageInfo* info, Visual* visual, unsigned w, unsigned h) {
    XSetWindowAttributes attrs{};
    attrs.colormap = info->cmap;
    attrs.border_pixel = 0;
    attrs.background_pixel = 0;
    Window window =
        XCreateWindow(disp, RootWindow(disp, scrn), 0, 0, w, h, 0, info->depth, InputOutput, visual,
                      CWColormap | CWBorderPixel | CWBackPixel, &attrs);
    Pixmap pixmap = ximageToPixmap(disp, window, info);
    EXPECT_NE(pixmap, 0u);
    XSetWindowBackgroundPixmap(disp, window, pixmap);
    XMapWindow(disp, window);
    XSync(disp, False);
    XClient client(DisplayString(disp));
    std::vector<Color8> colors;
    XClient::waitUntil([&] {
      colors = client.colors(window, 0, 0, w, h);
      return colors.size() == static_cast<size_t>(w) * h;
    });
    XDestroyWindow(disp, window);
    XFreePixmap(disp, pixmap);
    XSync(disp, False);
    return colors;
  }

  Display* disp = nullptr;
  int scrn = 0;
};

// A pixel of an X image in client memory.
unsigned long pixelAt(XImageInfo* info, int x, int y) { return XGetPixel(info->ximage, x, y); }

Image* grayRamp(unsigned w) {
  std::vector<Rgb> map;
  std::vector<uint32_t> values;
  for (unsigned i = 0; i < w; i++) {
    int level = static_cast<int>(i * 255 / (w > 1 ? w - 1 : 1)) * 257;
    map.push_back({level, level, level});
    values.push_back(i);
  }
  Image* image = makeRGB(w, 1, 8, map, values);
  image->gamma = 2.2f;  // as the display: no adjustment
  return image;
}

class TrueColor24 : public OnServer {
 protected:
  static void SetUpTestSuite() { server = new XServer(XServerConfig{}); }
  static void TearDownTestSuite() { delete server; }
  void SetUp() override { open(*server); }
  static XServer* server;
};
XServer* TrueColor24::server = nullptr;

// Three bytes of a pixel become the channel tables' pixel, written most
// significant byte first in 32 bits; the gamma table maps 128 to 186.
TEST_F(TrueColor24, PixelsAndGamma) {
  ImagePtr image(makeTrue(3, 1, [](unsigned x, unsigned) {
    return x == 0 ? Rgb{128, 64, 1} : x == 1 ? Rgb{0, 255, 0} : Rgb{10, 20, 30};
  }));
  globals.verbose = 1;
  Capture capture;
  XImageInfo* info = convert(image.get());
  std::string out = capture.out();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(out,
            "  Building XImage...done\n"
            "  Have adjusted image from 1.00 to display gamma of 2.20\n");
  ASSERT_EQ(info->ximage->bits_per_pixel, 32);
  EXPECT_EQ(info->ximage->byte_order, MSBFirst);
  const unsigned char* data = reinterpret_cast<unsigned char*>(info->ximage->data);
  int g[256];
  make_gamma(2.2, g);
  EXPECT_EQ(std::vector<unsigned char>(data, data + 12),
            bytesOf({0, 186, 136, 21, 0, 0, 255, 0, 0, g[10], g[20], g[30]}));
  EXPECT_EQ(info->cmap, DefaultColormap(disp, scrn));
  EXPECT_EQ(info->npixels, 0);
  EXPECT_EQ(info->index, nullptr);
  // The caller's image is untouched.
  EXPECT_EQ(testing_support::trueAt(image.get(), 0, 0), (Rgb{128, 64, 1}));
  std::vector<Color8> colors = shown(info, defaultVisual(), 3, 1);
  EXPECT_EQ(colors, (std::vector<Color8>{{186, 136, 21}, {0, 255, 0}, {g[10], g[20], g[30]}}));
  freeXImage(image.get(), info);
}

// A bitmap keeps its two colours as they are (no gamma) and is drawn with
// them as foreground and background.
TEST_F(TrueColor24, BitmapColoursWithoutGamma) {
  ImagePtr image(makeBits({"#..#", ".##."}));
  image->gamma = 1.0f;
  image->rgb.red[0] = image->rgb.green[0] = image->rgb.blue[0] = 0x8080;
  image->rgb.red[1] = 0xFFFF;
  image->rgb.green[1] = image->rgb.blue[1] = 0;
  XImageInfo* info = convert(image.get());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->ximage->format, XYBitmap);
  EXPECT_EQ(info->ximage->depth, 1);
  EXPECT_EQ(info->bgPixel, 0x808080u);
  EXPECT_EQ(info->fgPixel, 0xFF0000u);
  std::vector<Color8> colors = shown(info, defaultVisual(), 4, 2);
  Color8 f{255, 0, 0}, b{128, 128, 128};
  EXPECT_EQ(colors, (std::vector<Color8>{f, b, b, f, b, f, f, b}));
  freeXImage(image.get(), info);
}

// A colour-mapped image's colours go through the channel tables.
TEST_F(TrueColor24, MappedImage) {
  ImagePtr image(grayRamp(6));
  XImageInfo* info = convert(image.get());
  ASSERT_NE(info, nullptr);
  for (int x = 0; x < 6; x++) {
    unsigned level = static_cast<unsigned>(x * 51);
    EXPECT_EQ(pixelAt(info, x, 0), level << 16 | level << 8 | level) << x;
  }
  freeXImage(image.get(), info);
}

// A pixmap the server cannot make is reported by the trap, and none is
// returned; the program's own error handler is back afterwards.
TEST_F(TrueColor24, PixmapFailure) {
  ImagePtr image(makeTrue(2, 2, [](unsigned, unsigned) { return Rgb{1, 2, 3}; }));
  XImageInfo* info = convert(image.get());
  ASSERT_NE(info, nullptr);
  info->depth = 7;  // no such depth
  Capture capture;
  EXPECT_EQ(ximageToPixmap(disp, RootWindow(disp, scrn), info), 0u);
  XFreePixmap(disp, 0x1234567);  // a later error goes to the usual handler
  XSync(disp, False);
  std::string out = capture.out();
  std::string err = capture.err();
  EXPECT_TRUE(out.rfind("serial #", 0) == 0 &&
              out.find(" (request code 53) Got Error BadValue") != std::string::npos)
      << out;
  EXPECT_EQ(err, "zeb: X Error: BadPixmap (invalid Pixmap parameter) on 0x1234567\n");
  EXPECT_EQ(info->drawable, 0u);
  freeXImage(image.get(), info);
}

TEST_F(TrueColor24, BitsPerPixel) {
  EXPECT_EQ(bitsPerPixelAtDepth(disp, scrn, 24), 32);
  EXPECT_EQ(bitsPerPixelAtDepth(disp, scrn, 1), 1);
  EXPECT_EQ(bitsPerPixelAtDepth(disp, scrn, 16), 16);
  // No depth of 5: the run ends with status 1 after the message.
  Capture capture;
  try {
    bitsPerPixelAtDepth(disp, scrn, 5);
    ADD_FAILURE() << "a depth of 5";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.status, 1);
  }
  EXPECT_EQ(capture.err(), "bitsPerPixelAtDepth: Can't find pixmap depth info!\n");
}

// The planes of an XYPixmap as the X library itself reads them back.
TEST_F(TrueColor24, PlanesReadBackByTheLibrary) {
  ImagePtr image(makeRGB(11, 3, 8, {}, {0, 1, 2, 3, 4,  5,  6,  7, 8, 9, 10, 11, 12, 13, 14, 15, 1,
                                        3, 5, 7, 9, 11, 13, 15, 0, 2, 4, 6,  8,  10, 12, 14, 15}));
  std::vector<uint32_t> identity(16);
  for (uint32_t v = 0; v < 16; v++) identity[v] = v;
  PixelLookup lookup = mappedLookup(1, identity);
  size_t planeBytes = bitmapRowBytes(11) * 3;
  // The library reads whole 32-bit units, a little past the last row.
  std::vector<unsigned char> data(planeBytes * 4 + 4);
  packXYPixmap(image.get(), lookup, 4, data.data());
  XImage* ximage = XCreateImage(disp, defaultVisual(), 4, XYPixmap, 0,
                                reinterpret_cast<char*>(data.data()), 11, 3, 8, 0);
  ASSERT_NE(ximage, nullptr);
  ximage->byte_order = MSBFirst;
  ximage->bitmap_bit_order = MSBFirst;
  for (unsigned y = 0; y < 3; y++)
    for (unsigned x = 0; x < 11; x++)
      EXPECT_EQ(XGetPixel(ximage, static_cast<int>(x), static_cast<int>(y)),
                testing_support::valueAt(image.get(), x, y))
          << x << "," << y;
  ximage->data = nullptr;  // ours
  XDestroyImage(ximage);
}

// X windows and pixmaps stop at 65535 pixels a side: a larger image is
// refused with a message rather than cut short or overflowed.
TEST_F(TrueColor24, LargerThanXAllows) {
  ImagePtr image(newBitImage(70000, 1));
  Capture capture;
  EXPECT_EQ(convert(image.get()), nullptr);
  EXPECT_EQ(capture.err(), "imageToXImage: an image of 70000x1 is larger than X allows\n");
  EXPECT_EQ(capture.out(), "");
}

// An X image of the whole image and the server's copy must fit the pixel
// budget together; otherwise nothing of the whole is built, and each part
// sent is converted then, in strips of rows. What reaches the server is the
// same, for every kind of image, in one strip or several.
TEST_F(TrueColor24, StripsWhenTheBudgetIsShort) {
  auto pattern = [](unsigned x, unsigned y) {
    return Rgb{static_cast<int>(x * 7 % 256), static_cast<int>(y * 5 % 256),
               static_cast<int>((x + y) % 256)};
  };
  struct Case {
    const char* what;
    ImagePtr image;
  } cases[] = {
      {"true colour in several strips", ImagePtr(makeTrue(300, 250, pattern))},
      {"colour map", ImagePtr(grayRamp(40))},
      {"bitmap", ImagePtr(makeBits({"#..#.##.#", ".##.#..#."}))},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image* image = c.image.get();
    unsigned w = image->width, h = image->height;
    XImageInfo* whole = convert(image);
    ASSERT_NE(whole, nullptr);
    EXPECT_FALSE(sentInStrips(whole));
    std::vector<Color8> expected = shown(whole, defaultVisual(), w, h);
    freeXImage(image, whole);

    testing_support::PixelBudget budget(2 * uint64_t{w} * h - 1);
    globals.verbose = 1;
    Capture capture;
    XImageInfo* info = convert(image);
    globals.verbose = 0;
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(capture.out().substr(0, 33), "  Building XImage in strips...don");
    EXPECT_TRUE(sentInStrips(info));
    EXPECT_EQ(info->ximage, nullptr);
    EXPECT_EQ(shown(info, defaultVisual(), w, h), expected);
    freeXImage(image, info);
  }
}

// The server's pixmap counts in the budget too.
TEST_F(TrueColor24, PixmapOverTheBudget) {
  ImagePtr image(grayRamp(6));
  testing_support::PixelBudget budget(5);
  XImageInfo* info = convert(image.get());
  ASSERT_NE(info, nullptr);
  Capture capture;
  EXPECT_EQ(ximageToPixmap(disp, RootWindow(disp, scrn), info), 0u);
  EXPECT_EQ(capture.err(),
            "ximageToPixmap: 6x1 image is over the pixel budget of 5 pixels (raise it with -budget "
            "or with budget= in .zebrc); no pixmap made\n");
  freeXImage(image.get(), info);
}

// An image of no kind the conversion knows is a failure, not a success: the
// run ends with status 1 (RunFailure) after the message.
TEST_F(TrueColor24, UnexpectedKindEndsWithStatus1) {
  ImagePtr image(makeTrue(2, 2, [](unsigned, unsigned) { return Rgb{1, 2, 3}; }));
  image->type = 7;
  Capture capture;
  try {
    convert(image.get());
    ADD_FAILURE() << "converted";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.status, 1);
  }
  image->type = ITRUE;
  EXPECT_NE(capture.out().find("Unexpected image type for DirectColor/TrueColor visual!"),
            std::string::npos);
}

// A record whose X image was never built frees what it has.
TEST_F(TrueColor24, FreeingAnEmptyRecord) {
  XImageInfo* info = new (lmalloc(sizeof(XImageInfo))) XImageInfo;
  info->disp = disp;
  freeXImage(nullptr, info);
  XSync(disp, False);
}

// A visual of two colormap entries (a one-bit screen, which no server here
// offers) gets colour images dithered to a bitmap before any colour is
// allocated. The visual is the server's StaticGray one, told it has two
// entries.
class EightBit : public OnServer {
 protected:
  static XServer* start(int visualClass) {
    XServerConfig config;
    config.depth = 8;
    config.visualClass = visualClass;
    return new XServer(config);
  }
};

class StaticGray8 : public EightBit {
 protected:
  static void SetUpTestSuite() { server = start(StaticGray); }
  static void TearDownTestSuite() { delete server; }
  void SetUp() override { open(*server); }
  static XServer* server;
};
XServer* StaticGray8::server = nullptr;

TEST_F(StaticGray8, TwoEntriesDither) {
  Visual twoEntries = *defaultVisual();
  twoEntries.map_entries = 2;
  for (int kind : {IRGB, ITRUE}) {
    ImagePtr image(kind == IRGB ? grayRamp(16) : makeTrue(16, 1, [](unsigned x, unsigned) {
      int v = static_cast<int>(x * 17);
      return Rgb{v, v, v};
    }));
    XImageInfo* info = convert(image.get(), 0, 0, &twoEntries, 8);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->ximage->format, XYBitmap) << kind;
    EXPECT_EQ(info->npixels, 2) << kind;
    // White for 0 bits, black for 1 bits, from the static ramp.
    EXPECT_EQ(info->bgPixel, 255u) << kind;
    EXPECT_EQ(info->fgPixel, 0u) << kind;
    // The ramp's ends are solid.
    EXPECT_EQ(XGetPixel(info->ximage, 0, 0), 1u) << kind;
    EXPECT_EQ(XGetPixel(info->ximage, 15, 0), 0u) << kind;
    freeXImage(image.get(), info);
  }
}

// Gray levels on the static gray ramp come out exactly.
TEST_F(StaticGray8, GrayLevels) {
  ImagePtr image(grayRamp(6));
  XImageInfo* info = convert(image.get());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->npixels, 6);
  std::vector<Color8> colors = shown(info, defaultVisual(), 6, 1);
  for (int x = 0; x < 6; x++) EXPECT_EQ(colors[x], (Color8{x * 51, x * 51, x * 51})) << x;
  freeXImage(image.get(), info);
}

class PseudoColor8 : public EightBit {
 protected:
  static void SetUpTestSuite() { server = start(PseudoColor); }
  static void TearDownTestSuite() { delete server; }
  void SetUp() override { open(*server); }
  static XServer* server;

  // Holds all but `spare` of the default colormap's free cells for as long
  // as it lives.
  struct Hog {
    Hog(const std::string& display, int spare) : client(display) {
      Display* d = client.disp();
      Colormap cmap = DefaultColormap(d, DefaultScreen(d));
      unsigned long pixel;
      while (XAllocColorCells(d, cmap, False, nullptr, 0, &pixel, 1)) held.push_back(pixel);
      for (int i = 0; i < spare && !held.empty(); i++) {
        XFreeColors(d, cmap, &held.back(), 1, 0);
        held.pop_back();
      }
      XSync(d, False);
    }
    XClient client;
    std::vector<unsigned long> held;
  };

  Image* colors(unsigned n) {
    std::vector<Rgb> map;
    std::vector<uint32_t> values;
    for (unsigned i = 0; i < n; i++) {
      map.push_back({static_cast<int>(i * 600), 65535 - static_cast<int>(i * 500), 30000});
      values.push_back(i);
    }
    Image* image = makeRGB(n, 1, 8, map, values);
    image->gamma = 2.2f;
    return image;
  }
};
XServer* PseudoColor8::server = nullptr;

// A 24-bit image on 256 entries is first reduced to 240 colours, leaving a
// few to other clients.
TEST_F(PseudoColor8, TrueColourReducedTo240) {
  ImagePtr image(testing_support::makeNoiseTrue(64, 64, 7));
  globals.verbose = 1;
  Capture capture;
  XImageInfo* info = convert(image.get(), 1);
  std::string out = capture.out();
  ASSERT_NE(info, nullptr);
  EXPECT_NE(out.find("with 240 colors"), std::string::npos) << out;
  EXPECT_NE(out.find("  Using private colormap\n"), std::string::npos) << out;
  freeXImage(image.get(), info);
}

// The gamma table follows the image that is finally packed: a reduction
// keeps the image's gamma (2.2), so on a display of gamma 1.0 the colours
// are corrected once, not twice.
TEST_F(PseudoColor8, GammaTableFollowsTheReducedImage) {
  globals.displayGamma = 1.0f;
  globals.verbose = 1;
  ImagePtr image(makeTrue(2, 1, [](unsigned x, unsigned) {
    return x ? Rgb{128, 128, 128} : Rgb{255, 255, 255};
  }));
  image->gamma = 2.2f;
  Capture capture;
  XImageInfo* info = convert(image.get(), 1);
  std::string out = capture.out();
  ASSERT_NE(info, nullptr);
  EXPECT_NE(out.find("Have adjusted image from 2.20 to display gamma of 1.00"), std::string::npos)
      << out;
  // 128 at gamma 2.2 is 56 at gamma 1.0; a second correction would give 9.
  std::vector<Color8> colors = shown(info, defaultVisual(), 2, 1);
  ASSERT_EQ(colors.size(), 2u);
  EXPECT_NEAR(colors[1].r, 56, 4);
  EXPECT_NEAR(colors[0].r, 255, 8);  // the reduction's colour for white
  Colormap own = info->cmap;
  freeXImage(image.get(), info);
  XFreeColormap(disp, own);
}

// Shared colours in the default colormap, each drawn as itself.
TEST_F(PseudoColor8, SharedColours) {
  ImagePtr image(colors(10));
  XImageInfo* info = convert(image.get());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->cmap, DefaultColormap(disp, scrn));
  EXPECT_EQ(info->npixels, 10);
  std::vector<Color8> shownColors = shown(info, defaultVisual(), 10, 1);
  for (int x = 0; x < 10; x++)
    EXPECT_EQ(shownColors[x], (Color8{x * 600 >> 8, (65535 - x * 500) >> 8, 30000 >> 8})) << x;
  freeXImage(image.get(), info);
}

// A private colormap for 100 colours: they take the top cells, and the 156
// below them copy the default colormap.
TEST_F(PseudoColor8, PrivateColormapMirrorsTheDefault) {
  ImagePtr image(colors(100));
  XImageInfo* info = convert(image.get(), 1);
  ASSERT_NE(info, nullptr);
  EXPECT_NE(info->cmap, DefaultColormap(disp, scrn));
  EXPECT_EQ(info->npixels, 256);
  for (unsigned k = 0; k < 156; k++) {
    XColor mine{}, theirs{};
    mine.pixel = theirs.pixel = info->index[k];
    XQueryColor(disp, info->cmap, &mine);
    XQueryColor(disp, DefaultColormap(disp, scrn), &theirs);
    EXPECT_EQ(mine.red, theirs.red) << k;
    EXPECT_EQ(mine.green, theirs.green) << k;
    EXPECT_EQ(mine.blue, theirs.blue) << k;
  }
  for (int c = 0; c < 100; c++) {
    EXPECT_EQ(XGetPixel(info->ximage, c, 0), info->index[156 + c]) << c;
    XColor cell{};
    cell.pixel = info->index[156 + c];
    XQueryColor(disp, info->cmap, &cell);
    EXPECT_EQ(cell.red >> 8, c * 600 >> 8) << c;
  }
  Colormap own = info->cmap;
  freeXImage(image.get(), info);
  XFreeColormap(disp, own);
}

// A full default colormap: with the fit, an image of more colours than
// there are free cells is reduced to them; with two cells or fewer it is
// dithered to black and white, which every default colormap has.
TEST_F(PseudoColor8, FittingIntoAFullDefaultColormap) {
  struct Case {
    int spare;
    bool dithered;
  } cases[] = {{5, false}, {2, true}, {0, true}};
  for (const Case& c : cases) {
    Hog hog(server->display(), c.spare);
    ImagePtr image(colors(10));
    globals.verbose = 1;
    Capture capture;
    XImageInfo* info = convert(image.get(), 0, 1);
    std::string out = capture.out();
    ASSERT_NE(info, nullptr) << c.spare;
    EXPECT_EQ(info->cmap, DefaultColormap(disp, scrn));
    if (c.dithered) {
      EXPECT_EQ(out,
                "  Fitting image into default colormap\n"
                "  Cannot fit into default colormap, dithering...done\n"
                "  Building XImage...done\n")
          << c.spare;
      EXPECT_EQ(info->ximage->format, XYBitmap);
      EXPECT_EQ(info->fgPixel, BlackPixel(disp, scrn));
      EXPECT_EQ(info->bgPixel, WhitePixel(disp, scrn));
    } else {
      EXPECT_EQ(out.rfind("  Fitting image into default colormap\n", 0), 0u) << out;
      EXPECT_NE(out.find(" to 5 colors...done\n"), std::string::npos) << out;
      EXPECT_LE(info->npixels, 5);
      EXPECT_EQ(info->ximage->format, ZPixmap);
    }
    freeXImage(image.get(), info);
    XSync(disp, False);
  }
}

// Without the fit, a full default colormap sends the image to a private one.
TEST_F(PseudoColor8, FullDefaultColormapWithoutFit) {
  Hog hog(server->display(), 3);
  ImagePtr image(colors(10));
  globals.verbose = 1;
  Capture capture;
  XImageInfo* info = convert(image.get());
  std::string out = capture.out();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(out, "  Using private colormap\n  Building XImage...done\n");
  EXPECT_NE(info->cmap, DefaultColormap(disp, scrn));
  EXPECT_EQ(info->npixels, 256);
  Colormap own = info->cmap;
  freeXImage(image.get(), info);
  XFreeColormap(disp, own);
}

// Colours a conversion took go back when it is freed.
TEST_F(PseudoColor8, FreeingReturnsTheColours) {
  auto freeCells = [&] {
    XClient probe(server->display());
    Display* d = probe.disp();
    int n = 0;
    unsigned long pixel;
    while (XAllocColorCells(d, DefaultColormap(d, 0), False, nullptr, 0, &pixel, 1)) n++;
    return n;
  };
  int before = freeCells();
  ImagePtr image(colors(20));
  XImageInfo* info = convert(image.get());
  ASSERT_NE(info, nullptr);
  XSync(disp, False);
  EXPECT_EQ(freeCells(), before - 20);
  freeXImage(image.get(), info);
  XSync(disp, False);
  EXPECT_EQ(freeCells(), before);
}

class TrueColor16 : public OnServer {
 protected:
  static void SetUpTestSuite() {
    XServerConfig config;
    config.depth = 16;
    server = new XServer(config);
  }
  static void TearDownTestSuite() { delete server; }
  void SetUp() override { open(*server); }
  static XServer* server;
};
XServer* TrueColor16::server = nullptr;

// 5-6-5 masks and 64 entries: red and blue take 32 levels of 8 table
// entries each, green 64 levels of 4.
TEST_F(TrueColor16, ChannelTableLevels) {
  ASSERT_EQ(defaultVisual()->green_mask, 0x07E0u);
  ImagePtr image(makeTrue(256, 1, [](unsigned x, unsigned) {
    int v = static_cast<int>(x);
    return Rgb{v, v, v};
  }));
  image->gamma = 2.2f;
  XImageInfo* info = convert(image.get());
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->ximage->bits_per_pixel, 16);
  // Each cell of levels shares one pixel part; the parts never go down.
  Visual* v = defaultVisual();
  struct Primary {
    unsigned long mask;
    int cell;
  } primaries[] = {{v->red_mask, 8}, {v->green_mask, 4}, {v->blue_mask, 8}};
  for (const Primary& p : primaries) {
    for (int x = 1; x < 256; x++) {
      unsigned long part = XGetPixel(info->ximage, x, 0) & p.mask;
      unsigned long before = XGetPixel(info->ximage, x - 1, 0) & p.mask;
      if (x % p.cell)
        EXPECT_EQ(part, before) << std::hex << p.mask << std::dec << " " << x;
      else
        EXPECT_GE(part, before) << std::hex << p.mask << std::dec << " " << x;
    }
  }
  EXPECT_EQ(XGetPixel(info->ximage, 255, 0), 0xFFFFu);
  freeXImage(image.get(), info);
}

class DirectColor24 : public OnServer {
 protected:
  static void SetUpTestSuite() {
    XServerConfig config;
    config.visualClass = DirectColor;
    server = new XServer(config);
  }
  static void TearDownTestSuite() { delete server; }
  void SetUp() override { open(*server); }
  static XServer* server;
};
XServer* DirectColor24::server = nullptr;

TEST_F(DirectColor24, ColoursThroughTheColormap) {
  ImagePtr image(makeTrue(3, 1, [](unsigned x, unsigned) {
    return x == 0 ? Rgb{200, 100, 50} : x == 1 ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
  }));
  image->gamma = 2.2f;
  XImageInfo* info = convert(image.get());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->cmap, DefaultColormap(disp, scrn));
  std::vector<Color8> colors = shown(info, defaultVisual(), 3, 1);
  EXPECT_EQ(colors, (std::vector<Color8>{{200, 100, 50}, {0, 0, 0}, {255, 255, 255}}));
  freeXImage(image.get(), info);
}

// When the default colormap has no cell left, one retry happens in a
// colormap of the program's own.
TEST_F(DirectColor24, FullDefaultColormapRetriesInANewOne) {
  XClient hog(server->display());
  Display* d = hog.disp();
  unsigned long pixel;
  while (XAllocColorCells(d, DefaultColormap(d, 0), False, nullptr, 0, &pixel, 1)) {
  }
  XSync(d, False);
  ImagePtr image(makeTrue(2, 1, [](unsigned x, unsigned) {
    return x ? Rgb{10, 20, 30} : Rgb{250, 128, 0};
  }));
  image->gamma = 2.2f;
  XImageInfo* info = convert(image.get());
  ASSERT_NE(info, nullptr);
  EXPECT_NE(info->cmap, DefaultColormap(disp, scrn));
  std::vector<Color8> colors = shown(info, defaultVisual(), 2, 1);
  EXPECT_EQ(colors, (std::vector<Color8>{{250, 128, 0}, {10, 20, 30}}));
  Colormap own = info->cmap;
  freeXImage(image.get(), info);
  XFreeColormap(disp, own);
}

// Ten bits a primary: 1024 levels, one table entry each.
TEST(TrueColor30, TenBitPrimaries) {
  XServerConfig config;
  config.depth = 30;
  XServer server(config);
  initGlobals();
  globals.verbose = 0;
  globals.displayName = server.display().c_str();
  ASSERT_EQ(zebOpenDisplay(&globals.dinfo), 1);
  Display* disp = globals.dinfo.disp;
  Visual* visual = DefaultVisual(disp, 0);
  ASSERT_EQ(DefaultDepth(disp, 0), 30);
  ImagePtr image(makeTrue(3, 1, [](unsigned x, unsigned) {
    return x == 0 ? Rgb{128, 64, 1} : x == 1 ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
  }));
  image->gamma = 2.2f;
  ImageOptions options;
  Capture capture;
  XImageInfo* info = imageToXImage(disp, 0, visual, 30, image.get(), 0, 0, &options);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(capture.err(), "");
  std::vector<XColor> cells(3);
  for (int x = 0; x < 3; x++) cells[x].pixel = XGetPixel(info->ximage, x, 0);
  XQueryColors(disp, info->cmap, cells.data(), 3);
  EXPECT_EQ(cells[0].red >> 8, 128);
  EXPECT_EQ(cells[0].green >> 8, 64);
  EXPECT_EQ(cells[0].blue >> 8, 1);
  EXPECT_EQ(cells[1].pixel, 0u);
  EXPECT_EQ(cells[2].red >> 8, 255);
  freeXImage(image.get(), info);
  zebCloseDisplay(&globals.dinfo);
  zebDefaultDispinfo(&globals.dinfo);
}

}  // namespace
