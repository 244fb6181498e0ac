#include "display/navigation.h"

#include <gtest/gtest.h>

namespace {

TEST(Navigation, ZoomSteps) {
  struct Case {
    double from, in, out;
  } cases[] = {
      {1.0, 1.25, 0.75},     {1.25, 1.5, 1.0},   {1.5, 2.0, 1.25},
      {2.0, 2.5, 1.5},       {0.75, 1.0, 0.625}, {0.5, 0.625, 0.375},
      {0.192, 0.25, 0.1875}, {1.1, 1.25, 1.0},   {32.0, 40.0, 24.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(zoomStepIn(c.from), c.in) << c.from;
    EXPECT_DOUBLE_EQ(zoomStepOut(c.from), c.out) << c.from;
  }
  // Steps in from 100 % reach 200 % in three, and back.
  double z = 1.0;
  for (int k = 0; k < 3; k++) z = zoomStepIn(z);
  EXPECT_EQ(z, 2.0);
  for (int k = 0; k < 3; k++) z = zoomStepOut(z);
  EXPECT_EQ(z, 1.0);
}

TEST(Navigation, ZoomLimitsAndFit) {
  View now;
  EXPECT_TRUE(zoomAllowed(100, 50, now, View{32.0, 0}));
  EXPECT_FALSE(zoomAllowed(100, 50, now, View{40.0, 0}));    // past 3200 %
  EXPECT_FALSE(zoomAllowed(6000, 4000, now, View{6.0, 0}));  // a side past 32767
  EXPECT_TRUE(zoomAllowed(6000, 4000, now, View{5.0, 0}));
  EXPECT_FALSE(zoomAllowed(100, 50, now, View{0.05, 0}));  // 5 x 2: too small
  EXPECT_TRUE(zoomAllowed(100, 50, now, View{0.1, 0}));
  EXPECT_DOUBLE_EQ(fitZoom(6000, 4000, 0, 1152, 921), 1152.0 / 6000);
  EXPECT_DOUBLE_EQ(fitZoom(6000, 4000, 1, 1152, 921), 921.0 / 6000);  // turned
  EXPECT_DOUBLE_EQ(fitZoom(10, 10, 0, 1000, 1000), 32.0);
  EXPECT_EQ(viewLength(6000, fitZoom(6000, 4000, 0, 1152, 921)), 1152u);
}

TEST(Navigation, PointsKeptThroughZoomsAndTurns) {
  // The pixel under (30, 20) of a view at (-1, -1) of 120 x 90 is (31, 21).
  ViewPoint p = viewPointAt(30, 20, -1, -1, 120, 90);
  EXPECT_DOUBLE_EQ(p.u, 31.5 / 120);
  EXPECT_DOUBLE_EQ(p.v, 21.5 / 90);
  // Twice as large, that pixel's first half goes under the point.
  EXPECT_EQ(offsetFor(p.u, 240, 30), 30 - 63);
  ViewPoint corner{0.0, 0.0};
  ViewPoint cw = turned(corner, 1);
  EXPECT_DOUBLE_EQ(cw.u, 1.0);  // the top left corner goes to the top right
  EXPECT_DOUBLE_EQ(cw.v, 0.0);
  ViewPoint back = turned(cw, 3);
  EXPECT_DOUBLE_EQ(back.u, 0.0);
  EXPECT_DOUBLE_EQ(back.v, 0.0);
  EXPECT_EQ(panStep(100), 20u);
  EXPECT_EQ(panStep(3), 1u);
}

TEST(Navigation, ZoomText) {
  EXPECT_EQ(zoomText(2.0), "200");
  EXPECT_EQ(zoomText(1.5625), "156");
  EXPECT_EQ(zoomText(0.625), "62.5");
  EXPECT_EQ(zoomText(0.192), "19.2");
  EXPECT_EQ(zoomText(0.0625), "6.25");
}

}  // namespace
