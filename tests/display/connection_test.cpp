// The display connection against real X servers: opening and closing,
// the default visual, the description of the server, colour names through
// the server, and the X error handler.
// clang-format off
// gtest before Xlib: Xlib's macros (None among them) break gtest's headers.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/cursorfont.h>
// clang-format on

#include "display/connection.h"

#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "driver/diagnostics.h"
#include "driver/globals.h"
#include "support/support.h"
#include "support/xserver.h"

namespace {

using testing_support::Capture;
using testing_support::XServer;
using testing_support::XServerConfig;

class Connection : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    XServerConfig config;
    config.width = 800;
    config.height = 600;
    server = new XServer(config);
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    initGlobals();
    globals.displayName = server->display().c_str();
  }
  void TearDown() override {
    if (globals.dinfo.disp) zebCloseDisplay(&globals.dinfo);
    zebDefaultDispinfo(&globals.dinfo);
  }
  static XServer* server;
};

XServer* Connection::server = nullptr;

TEST_F(Connection, OpenAndClose) {
  DisplayInfo& dinfo = globals.dinfo;
  zebDefaultDispinfo(&dinfo);
  ASSERT_EQ(zebOpenDisplay(&dinfo), 1);
  ASSERT_NE(dinfo.disp, nullptr);
  EXPECT_EQ(dinfo.width, 800);
  EXPECT_EQ(dinfo.height, 600);
  EXPECT_EQ(dinfo.scrn, 0);
  EXPECT_EQ(dinfo.colormap, DefaultColormap(dinfo.disp, 0));
  EXPECT_EQ(zebDefaultVisual(), TrueColor);
  EXPECT_EQ(zebDefaultDepth(), 24);
  zebCloseDisplay(&dinfo);
  zebDefaultDispinfo(&dinfo);
}

TEST_F(Connection, OpenFailureLeavesTheRecordAlone) {
  // A display number far above any that Xvfb picks here.
  globals.displayName = ":64999";
  DisplayInfo dinfo;
  dinfo.width = 7;
  EXPECT_EQ(zebOpenDisplay(&dinfo), 0);
  EXPECT_EQ(dinfo.disp, nullptr);
  EXPECT_EQ(dinfo.width, 7);
  EXPECT_EQ(dinfo.height, 0);
}

TEST_F(Connection, DisplayName) {
  EXPECT_STREQ(zebDisplayName(":7"), ":7");
  setenv("DISPLAY", ":12", 1);
  EXPECT_STREQ(zebDisplayName(nullptr), ":12");
  unsetenv("DISPLAY");
}

// The description of the server names every depth of the screen, in the
// server's order, with the classes of its visuals.
TEST_F(Connection, TellAboutDisplay) {
  ASSERT_EQ(zebOpenDisplay(&globals.dinfo), 1);
  Display* disp = globals.dinfo.disp;
  Capture capture;
  tellAboutDisplay(&globals.dinfo);
  std::string out = capture.out();
  std::string head = std::string("Server: ") + ServerVendor(disp) + " Version " +
                     std::to_string(VendorRelease(disp)) + "\nDepths and visuals supported:\n";
  ASSERT_EQ(out.rfind(head, 0), 0u) << out;
  std::string lines = out.substr(head.size());
  // Each line: the depth in two places, a colon, then " Class" per visual.
  const std::set<std::string> classes = {"StaticGray",  "GrayScale", "StaticColor",
                                         "PseudoColor", "TrueColor", "DirectColor"};
  std::istringstream text(lines);
  int depths = 0;
  for (std::string line; std::getline(text, line); depths++) {
    ASSERT_GE(line.size(), 3u) << line;
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line[1])) && line[2] == ':' &&
                (line[0] == ' ' || std::isdigit(static_cast<unsigned char>(line[0]))))
        << line;
    std::istringstream words(line.substr(3));
    for (std::string word; words >> word;) EXPECT_TRUE(classes.count(word)) << line;
  }
  EXPECT_EQ(depths, ScreenOfDisplay(disp, 0)->ndepths);
  // The depth of the default visual comes first and has both kinds of
  // visual Xvfb offers at 24 bits; depth 1 has none.
  EXPECT_EQ(lines.rfind("24: TrueColor", 0), 0u) << lines;
  EXPECT_NE(lines.find(" DirectColor"), std::string::npos) << lines;
  EXPECT_NE(lines.find("\n 1:\n"), std::string::npos) << lines;
}

TEST_F(Connection, TellAboutDisplayWithoutConnection) {
  DisplayInfo none;
  Capture capture;
  tellAboutDisplay(&none);
  EXPECT_EQ(capture.out(), "[No information on server; error occurred before connection]\n");
}

// With a connection, colours are parsed by the server; they keep their
// pixel value and report which components were set.
TEST_F(Connection, ParseColorThroughTheServer) {
  ASSERT_EQ(zebOpenDisplay(&globals.dinfo), 1);
  struct Case {
    const char* spec;
    int ok;
    unsigned short red, green, blue;
  } cases[] = {
      {"red", 1, 65535, 0, 0},
      {"#f00", 1, 0xf000, 0, 0},  // the X library scales "#" forms by shifting
      {"#800000000", 1, 0x8000, 0, 0},
      {"GhostWhite", 1, 63736, 63736, 65535},
      {"ghost white", 1, 63736, 63736, 65535},
      {"rgb:ff/80/00", 1, 65535, 0x8080, 0},
      {"nosuchcolour", 0, 11, 12, 13},
      {"#12345", 0, 11, 12, 13},
  };
  for (const Case& c : cases) {
    std::string spec = c.spec;
    ZebColor color;
    color.pixel = 1234;
    color.red = 11;
    color.green = 12;
    color.blue = 13;
    EXPECT_EQ(zebParseXColor(&globals.dinfo, spec.data(), &color) != 0, c.ok != 0) << c.spec;
    EXPECT_EQ(color.red, c.red) << c.spec;
    EXPECT_EQ(color.green, c.green) << c.spec;
    EXPECT_EQ(color.blue, c.blue) << c.spec;
    EXPECT_EQ(color.pixel, 1234u) << c.spec;
    if (c.ok) {
      EXPECT_EQ(color.flags, DoRed | DoGreen | DoBlue) << c.spec;
    }
  }
}

// What the display hands the layers below goes through the program's
// connection: the server parses the colours ("#f00" scaled by shifting, as
// the X library does, not as the built-in parser) and names the visual.
TEST_F(Connection, HooksUseTheConnection) {
  ASSERT_EQ(zebOpenDisplay(&globals.dinfo), 1);
  DisplayHooks hooks = zebDisplayHooks();
  char spec[] = "#f00";
  ZebColor color;
  EXPECT_EQ(hooks.parseColor(spec, &color), 1);
  EXPECT_EQ(color.red, 0xf000);
  EXPECT_EQ(color.flags, DoRed | DoGreen | DoBlue);
  EXPECT_EQ(hooks.defaultVisual(), TrueColor);
  EXPECT_EQ(hooks.defaultDepth(), 24);
}

// The built-in table gives what the server's own colour database gives,
// name by name.
TEST_F(Connection, BuiltInTableAgreesWithTheServer) {
  ASSERT_EQ(zebOpenDisplay(&globals.dinfo), 1);
  DisplayInfo none;
  int rows = 0;
  for (const ColorName* row = zebXColorTable; row->name[0]; row++, rows++) {
    std::string spec = row->name;
    ZebColor server, builtIn;
    ASSERT_NE(zebParseXColor(&globals.dinfo, spec.data(), &server), 0) << row->name;
    spec = row->name;
    ASSERT_EQ(zebParseXColor(&none, spec.data(), &builtIn), 1) << row->name;
    EXPECT_EQ(server.red, builtIn.red) << row->name;
    EXPECT_EQ(server.green, builtIn.green) << row->name;
    EXPECT_EQ(server.blue, builtIn.blue) << row->name;
  }
  EXPECT_EQ(rows, 738);
}

// An X error is reported in one line and the program goes on.
TEST_F(Connection, ErrorHandlerReportsAndContinues) {
  ASSERT_EQ(zebOpenDisplay(&globals.dinfo), 1);
  Display* disp = globals.dinfo.disp;
  Capture capture;
  XMapWindow(disp, 0x1234567);
  XSync(disp, False);
  XFreePixmap(disp, 0x7654321);
  XSync(disp, False);
  // The connection still works.
  EXPECT_NE(XDefaultRootWindow(disp), 0u);
  XSync(disp, False);
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(capture.err(),
            "zeb: X Error: BadWindow (invalid Window parameter) on 0x1234567\n"
            "zeb: X Error: BadPixmap (invalid Pixmap parameter) on 0x7654321\n");
}

// Under -debug the connection is synchronous, and an X error stops the
// program with a core dump in the call that caused it.
TEST_F(Connection, ErrorHandlerAbortsUnderDebug) {
  EXPECT_EXIT(
      {
        diagnostics.debug = 1;
        if (zebOpenDisplay(&globals.dinfo) != 1) std::exit(3);
        XMapWindow(globals.dinfo.disp, 0x1234567);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGABRT), "zeb: X Error: BadWindow .* on 0x1234567\n");
}

// The fatal-signal report describes the connected server.
TEST_F(Connection, InternalErrorReportDescribesTheServer) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        if (zebOpenDisplay(&globals.dinfo) != 1) std::exit(3);
        announce("someFunction");
        internalError(SIGBUS);
      },
      ::testing::ExitedWithCode(1),
      "An internal error \\(BUS\\) has occurred. Last function was someFunction\\..*\n"
      "zeb Version [^\n]*\nServer: [^\n]* Version [0-9]+\nDepths and visuals supported:\n"
      "24: TrueColor.*\n\\*{80}\n\nIf you run zeb again with the -dumpcore flag");
}

// The class and depth of the default visual, on screens that Xvfb makes
// with each class as its default.
TEST(DefaultVisual, OnEachKindOfScreen) {
  struct Case {
    int depth;
    int visualClass;  // asked of Xvfb
    int expected;
    const char* line;  // the description's line for that depth begins so
  } cases[] = {
      {24, -1, TrueColor, "24: TrueColor"},   {16, -1, TrueColor, "16: TrueColor"},
      {24, DirectColor, DirectColor, "24: "}, {8, PseudoColor, PseudoColor, " 8: "},
      {8, GrayScale, GrayScale, " 8: "},      {8, StaticGray, StaticGray, " 8: "},
      {8, StaticColor, StaticColor, " 8: "},
  };
  for (const Case& c : cases) {
    XServerConfig config;
    config.depth = c.depth;
    config.visualClass = c.visualClass;
    XServer server(config);
    initGlobals();
    globals.displayName = server.display().c_str();
    ASSERT_EQ(zebOpenDisplay(&globals.dinfo), 1) << server.display();
    EXPECT_EQ(zebDefaultVisual(), c.expected) << c.depth << " " << c.visualClass;
    EXPECT_EQ(zebDefaultDepth(), c.depth) << c.depth << " " << c.visualClass;
    Capture capture;
    tellAboutDisplay(&globals.dinfo);
    std::string out = capture.out();
    EXPECT_NE(out.find("supported:\n" + std::string(c.line)), std::string::npos) << out;
    EXPECT_NE(out.find(nameOfVisualClass(c.expected)), std::string::npos) << out;
    zebCloseDisplay(&globals.dinfo);
    zebDefaultDispinfo(&globals.dinfo);
  }
}

// Where Xlib is linked in from its archive, making cursors and bitmaps must
// not load the cursor-theme library (and with it a second Xlib) into the
// process.
TEST_F(Connection, CursorsAndBitmapsLoadNoSharedXlib) {
  auto mapped = [](const char* name) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
      if (line.find(name) != std::string::npos) return true;
    return false;
  };
  if (mapped("libX11.so")) GTEST_SKIP() << "this build takes the shared Xlib";
  Display* disp = XOpenDisplay(server->display().c_str());
  ASSERT_NE(disp, nullptr);
  Window root = DefaultRootWindow(disp);
  Cursor cursor = XCreateFontCursor(disp, XC_watch);
  Pixmap bitmap = XCreatePixmap(disp, root, 8, 8, 1);
  XDefineCursor(disp, root, cursor);
  XSync(disp, False);
  EXPECT_NE(cursor, 0u);
  EXPECT_FALSE(mapped("libXcursor"));
  EXPECT_FALSE(mapped("libX11.so"));
  XFreePixmap(disp, bitmap);
  XFreeCursor(disp, cursor);
  XCloseDisplay(disp);
}

TEST(VisualClasses, Names) {
  const char* names[] = {"StaticGray",  "GrayScale", "StaticColor",
                         "PseudoColor", "TrueColor", "DirectColor"};
  for (int c = 0; c < 6; c++) EXPECT_STREQ(nameOfVisualClass(c), names[c]);
  EXPECT_STREQ(nameOfVisualClass(6), "[Unknown Visual Class]");
  EXPECT_STREQ(nameOfVisualClass(-1), "[Unknown Visual Class]");
}

}  // namespace
