/*
 * Checks the start values of an image's options and of the shared program state, and which options
 * pass from one image record to another. The defaults test changes globals and diagnostics, then
 * leaves them as initGlobals sets them. The propagation test copies a persistent record into a
 * fresh one, resets the persistent one, and copies again to show what is left.
 */
#include "driver/globals.h"

#include <gtest/gtest.h>

#include "driver/options.h"

namespace {

TEST(Globals, FreshImageRecord) {
  ImageOptions o;
  // Zero is not the start value of every field: format and delay start at -1.
  EXPECT_EQ(o.format, -1);
  EXPECT_EQ(o.delay, -1);
  EXPECT_EQ(o.name, nullptr);
  EXPECT_EQ(o.border, nullptr);
  EXPECT_EQ(o.colors, 0u);
  EXPECT_EQ(o.gamma, 0.0f);
  EXPECT_EQ(o.xzoom, 0u);
  EXPECT_EQ(o.smooth, 0);
  EXPECT_EQ(o.trailDone, 0);
  EXPECT_TRUE(o.trailArgs.empty());
  EXPECT_EQ(o.xpmContext, 0);
}

TEST(Globals, Defaults) {
  // Values unlike the defaults, so that a field initGlobals leaves alone fails its check below.
  globals.verbose = 0;
  globals.visualClass = 3;
  announce("somewhere");
  diagnostics.debug = 1;
  initGlobals();
  EXPECT_EQ(globals.verbose, 1);
  EXPECT_EQ(globals.visualClass, -1);
  EXPECT_STREQ(diagnostics.lastFunction, "main");
  EXPECT_EQ(globals.dinfo.disp, nullptr);
  EXPECT_EQ(diagnostics.debug, 0);
  EXPECT_FLOAT_EQ(globals.displayGamma, 2.2f);
}

// The fields that carry over, named one by one: the option table's carry
// column must come to these.
TEST(Globals, PropagationAndNewOptions) {
  char red[] = "red";
  ImageOptions persist;
  persist.border = red;
  persist.brighten = 150;
  persist.colorDither = 1;
  persist.colors = 16;
  persist.delay = 5;
  persist.ditherKind = 2;
  persist.gamma = 1.8f;
  persist.grayFlag = 1;
  persist.normalizeFlag = 1;
  persist.smooth = 2;
  persist.xzoom = 200;
  persist.yzoom = 300;
  persist.xpmContext = 4;
  persist.center = 1;  // not a propagating field

  ImageOptions a;
  copyPropagating(persist, a);
  EXPECT_EQ(a.border, red);
  EXPECT_EQ(a.brighten, 150);
  EXPECT_EQ(a.colors, 16u);
  EXPECT_EQ(a.delay, 5);
  EXPECT_EQ(a.ditherKind, 2);
  EXPECT_FLOAT_EQ(a.gamma, 1.8f);
  EXPECT_EQ(a.smooth, 2);
  EXPECT_EQ(a.yzoom, 300u);
  EXPECT_EQ(a.xpmContext, 4);
  EXPECT_EQ(a.center, 0);

  resetPropagating(persist);
  // A new record, as a still holds the first copy's values; delay must come back as -1, not 0.
  ImageOptions b;
  copyPropagating(persist, b);
  EXPECT_EQ(b.border, red);  // survives -newoptions
  EXPECT_EQ(b.xpmContext, 4);
  EXPECT_EQ(b.brighten, 0);
  EXPECT_EQ(b.colorDither, 0);
  EXPECT_EQ(b.colors, 0u);
  EXPECT_EQ(b.delay, -1);
  EXPECT_EQ(b.ditherKind, 0);
  EXPECT_EQ(b.gamma, 0.0f);
  EXPECT_EQ(b.grayFlag, 0);
  EXPECT_EQ(b.normalizeFlag, 0);
  EXPECT_EQ(b.smooth, 0);
  EXPECT_EQ(b.xzoom, 0u);
  EXPECT_EQ(b.yzoom, 0u);
}

}  // namespace
