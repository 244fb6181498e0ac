// Colours and the default visual without a server.
#include <gtest/gtest.h>

#include <string>

#include "display/connection.h"

namespace {

// Without a connection the display parses colours as the built-in parser
// does.
TEST(Colors, WithoutConnectionTheBuiltInTable) {
  DisplayInfo dinfo;
  for (const char* c :
       {"#f00",   "#FF0000",    "#800000000", "#000000001234", "#1234",       "#ggg",
        "#12g",   "#",          "",           "GhostWhite",    "ghost white", "ghost  white",
        " white", "White",      "grey100",    "gray100",       "gray",        "navy",
        "gray50", "light blue", "light",      "debianred",     "nosuchcolour"}) {
    std::string spec = c;
    ZebColor builtIn;
    int ok = saParseXColor(spec.data(), &builtIn);
    spec = c;
    ZebColor viaDisplay;
    EXPECT_EQ(zebParseXColor(&dinfo, spec.data(), &viaDisplay), ok) << c;
    if (ok) {
      EXPECT_EQ(viaDisplay.red, builtIn.red) << c;
      EXPECT_EQ(viaDisplay.green, builtIn.green) << c;
      EXPECT_EQ(viaDisplay.blue, builtIn.blue) << c;
    }
  }
}

TEST(Colors, NoConnection) {
  EXPECT_EQ(zebDefaultVisual(), -1);
  EXPECT_EQ(zebDefaultDepth(), 0);
}

// The hooks the display offers the layers below answer as the display does.
TEST(Colors, HooksWithoutConnection) {
  DisplayHooks hooks = zebDisplayHooks();
  ASSERT_NE(hooks.parseColor, nullptr);
  char spec[] = "Navy";
  ZebColor color;
  EXPECT_EQ(hooks.parseColor(spec, &color), 1);
  EXPECT_EQ(color.blue, 128 * 257);
  EXPECT_EQ(hooks.defaultVisual(), -1);
  EXPECT_EQ(hooks.defaultDepth(), 0);
}

}  // namespace
