// The X error trap on a real server: the errors of the requests made inside
// it reach the caller; those of requests made before it or after it, and on
// other connections, go to the program's handler as always.
// clang-format off
// gtest before Xlib: Xlib's macros (None among them) break gtest's headers.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
// clang-format on

#include "display/xerror.h"

#include <string>

#include "display/connection.h"
#include "driver/globals.h"
#include "support/support.h"
#include "support/xserver.h"

namespace {

using testing_support::Capture;
using testing_support::XServer;
using testing_support::XServerConfig;

const std::string BadPixmapAt = "zeb: X Error: BadPixmap (invalid Pixmap parameter) on ";

class ErrorTrap : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new XServer(XServerConfig()); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    initGlobals();
    globals.displayName = server->display().c_str();
    // The program's connection, with the program's handler in force.
    ASSERT_EQ(zebOpenDisplay(&globals.dinfo), 1);
    disp = globals.dinfo.disp;
  }
  void TearDown() override {
    if (globals.dinfo.disp) zebCloseDisplay(&globals.dinfo);
    zebDefaultDispinfo(&globals.dinfo);
  }
  static XServer* server;
  Display* disp = nullptr;
};

XServer* ErrorTrap::server = nullptr;

// Failing requests inside the trap, with and without a reply, are the
// caller's: counted, kept with their codes, and nothing is printed.
TEST_F(ErrorTrap, RequestsInsideAreCaught) {
  Capture capture;
  {
    XErrorTrap trap(disp);
    Window root;
    int x, y;
    unsigned w, h, border, depth;
    EXPECT_EQ(XGetGeometry(disp, 0x1234567, &root, &x, &y, &w, &h, &border, &depth), 0);
    XFreePixmap(disp, 0x7654321);  // no reply: known only once synced
    EXPECT_TRUE(trap.failed());
    ASSERT_EQ(trap.count(), 2u);
    ASSERT_EQ(trap.errors().size(), 2u);
    EXPECT_EQ(trap.errors()[0].error_code, BadDrawable);
    EXPECT_EQ(trap.errors()[0].request_code, X_GetGeometry);
    EXPECT_EQ(trap.errors()[1].error_code, BadPixmap);
    EXPECT_EQ(trap.errors()[1].request_code, X_FreePixmap);
    EXPECT_EQ(trap.errors()[1].resourceid, 0x7654321u);
  }
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(capture.err(), "");
}

// Requests that succeed leave the trap clean; leaving the scope waits for
// the server, so an error known only then is still the trap's.
TEST_F(ErrorTrap, CleanRequestsAndTheLastOne) {
  Capture capture;
  {
    XErrorTrap trap(disp);
    Pixmap pixmap = XCreatePixmap(disp, DefaultRootWindow(disp), 4, 4, 1);
    XFreePixmap(disp, pixmap);
    EXPECT_FALSE(trap.failed());
    EXPECT_EQ(trap.count(), 0u);
    XFreePixmap(disp, pixmap);  // freed already; the trap's to swallow on leaving
  }
  EXPECT_EQ(capture.err(), "");
}

// An error of a request made before the trap still goes to the program's
// handler, even when it arrives while the trap waits; so does one made after
// the trap is gone.
TEST_F(ErrorTrap, RequestsOutsideGoToTheProgramsHandler) {
  Capture capture;
  XFreePixmap(disp, 0x1111111);  // not yet answered when the trap is made
  {
    XErrorTrap trap(disp);
    XFreePixmap(disp, 0x2222222);
    EXPECT_TRUE(trap.failed());
    EXPECT_EQ(trap.count(), 1u);
    EXPECT_EQ(trap.errors()[0].resourceid, 0x2222222u);
  }
  XFreePixmap(disp, 0x3333333);
  XSync(disp, False);
  EXPECT_EQ(capture.err(), BadPixmapAt + "0x1111111\n" + BadPixmapAt + "0x3333333\n");
}

// Traps nest: the inner one catches what is made while it lives, the outer
// one what is made around it; another connection's errors are neither's.
TEST_F(ErrorTrap, NestedTrapsAndOtherConnections) {
  // Opened plainly: a test client would put in a handler of its own.
  Display* other = XOpenDisplay(server->display().c_str());
  ASSERT_NE(other, nullptr);
  Capture capture;
  {
    XErrorTrap outer(disp);
    XFreePixmap(disp, 0x4444444);
    {
      XErrorTrap inner(disp);
      XFreePixmap(disp, 0x5555555);
      XFreePixmap(other, 0x6666666);
      XSync(other, False);
      EXPECT_TRUE(inner.failed());
      EXPECT_EQ(inner.count(), 1u);
      EXPECT_EQ(inner.errors()[0].resourceid, 0x5555555u);
    }
    EXPECT_TRUE(outer.failed());
    EXPECT_EQ(outer.count(), 1u);
    EXPECT_EQ(outer.errors()[0].resourceid, 0x4444444u);
  }
  EXPECT_EQ(capture.err(), BadPixmapAt + "0x6666666\n");
  XCloseDisplay(other);
}

}  // namespace
