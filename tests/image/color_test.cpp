// Colour names and gamma without a server, and the hooks through which the
// display offers its own.
#include "image/color.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The result and channels expected for a specification. A refused one expects zeros in all
// channels.
struct ParseCase {
  const char* spec;
  int ok;
  unsigned short red, green, blue;
};

TEST(Colors, StandaloneParser) {
  // Hex digits are split evenly over three channels, so four digits are refused. Three digits per
  // channel are scaled by 65535 / 4095: 0x800 gives 32775, rounded down. Named colours repeat an
  // 8-bit value in both bytes, which is a multiplication by 257.
  ParseCase cases[] = {
      {"#f00", 1, 65535, 0, 0},
      {"#FF0000", 1, 65535, 0, 0},
      {"#800000000", 1, 32775, 0, 0},
      {"#000000001234", 1, 0, 0, 0x1234},
      {"#1234", 0, 0, 0, 0},
      {"#ggg", 0, 0, 0, 0},
      {"#12g", 0, 0, 0, 0},
      {"#", 0, 0, 0, 0},
      {"", 0, 0, 0, 0},
      {"GhostWhite", 1, 63736, 63736, 65535},
      {"ghost white", 1, 63736, 63736, 65535},
      {"ghost  white", 0, 0, 0, 0},
      {" white", 0, 0, 0, 0},
      {"White", 1, 65535, 65535, 65535},
      {"grey100", 1, 65535, 65535, 65535},
      {"gray100", 1, 65535, 65535, 65535},
      {"gray", 1, 190 * 257, 190 * 257, 190 * 257},
      {"navy", 1, 0, 0, 128 * 257},
      {"gray50", 1, 127 * 257, 127 * 257, 127 * 257},
      {"light blue", 1, 173 * 257, 216 * 257, 230 * 257},
      {"light", 0, 0, 0, 0},
      {"debianred", 0, 0, 0, 0},
      {"nosuchcolour", 0, 0, 0, 0},
  };
  for (const ParseCase& c : cases) {
    // The parser writes to its argument, so it gets a copy and not the literal.
    std::string spec = c.spec;
    ZebColor color;
    // A value that no case expects shows that a refused specification sets the channels to zero
    // rather than leaving them alone.
    color.red = color.green = color.blue = 1234;
    EXPECT_EQ(saParseXColor(spec.data(), &color), c.ok) << c.spec;
    EXPECT_EQ(color.red, c.red) << c.spec;
    EXPECT_EQ(color.green, c.green) << c.spec;
    EXPECT_EQ(color.blue, c.blue) << c.spec;
    // Without a display's hook, lookupColor is the built-in parser.
    ZebColor looked;
    // The first call lower-cased the text, so it is restored to give lookupColor the original
    // capitals.
    spec = c.spec;
    EXPECT_EQ(lookupColor(spec.data(), &looked), c.ok) << c.spec;
    EXPECT_EQ(looked.red, c.red) << c.spec;
  }
}

TEST(Colors, SpecificationIsLowerCasedInPlace) {
  char spec[] = "DarkSlateGray";
  ZebColor color;
  EXPECT_EQ(saParseXColor(spec, &color), 1);
  EXPECT_STREQ(spec, "darkslategray");
}

TEST(Colors, BuiltInTable) {
  int rows = 0, blanks = 0;
  // The table ends with an entry whose name is empty, which is also the row at index 738 checked
  // below.
  for (const ColorName* row = zebXColorTable; row->name[0]; row++) {
    rows++;
    // Spellings with and without a blank are separate rows, such as the two for ghost white, so a
    // name is not matched by ignoring blanks.
    if (std::strchr(row->name, ' ')) blanks++;
    // The parser lower-cases what it is asked for, so a table name needs to be lower case to be
    // equal to it.
    for (const char* p = row->name; *p; p++) EXPECT_FALSE(*p >= 'A' && *p <= 'Z') << row->name;
  }
  EXPECT_EQ(rows, 738);
  EXPECT_EQ(blanks, 88);
  EXPECT_STREQ(zebXColorTable[0].name, "snow");
  EXPECT_STREQ(zebXColorTable[1].name, "ghost white");
  EXPECT_STREQ(zebXColorTable[2].name, "ghostwhite");
  EXPECT_STREQ(zebXColorTable[39].name, "white");
  EXPECT_STREQ(zebXColorTable[40].name, "black");
  EXPECT_STREQ(zebXColorTable[736].name, "gray100");
  EXPECT_STREQ(zebXColorTable[737].name, "grey100");
  EXPECT_STREQ(zebXColorTable[738].name, "");
}

TEST(Colors, GammaCorrection) {
  struct Case {
    // The fraction of full scale is raised to the gamma: 0x8080 is about 0.502, which to the power
    // 2.2 is 0.2195, or 14386 of 65535. The two ends do not move.
    unsigned short in, out;
  } cases[] = {{0, 0}, {65535, 65535}, {0x8080, 14386}, {0x4000, 3104}};
  for (const Case& c : cases) {
    ZebColor color;
    color.red = color.green = color.blue = c.in;
    zebGammaCorrectXColor(&color, 2.2);
    EXPECT_EQ(color.red, c.out) << c.in;
    EXPECT_EQ(color.blue, c.out) << c.in;
  }
}

TEST(Colors, GammaTable) {
  int table[256];
  // The table uses the inverse power, so it brightens where the colour correction darkens: entry
  // 128 is 255 * (128 / 255) ^ (1 / 2.2), about 186.
  make_gamma(2.2, table);
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[1], 21);
  EXPECT_EQ(table[64], 136);
  EXPECT_EQ(table[128], 186);
  EXPECT_EQ(table[255], 255);
  make_gamma(1.0, table);
  for (int i = 0; i < 256; i++) EXPECT_EQ(table[i], i);
}

// Gammas that are not positive (a display gamma given as 0 or below) still
// give tables and colours within their ranges.
TEST(Colors, GammaOutOfRange) {
  for (double ratio : {0.0, -1.0, -0.5, 1e-300}) {
    int table[256];
    make_gamma(ratio, table);
    for (int i = 0; i < 256; i++) {
      EXPECT_GE(table[i], 0) << ratio << " " << i;
      EXPECT_LE(table[i], 255) << ratio << " " << i;
    }
    // The top entry has the fraction 1, which stays 1 under any power.
    EXPECT_EQ(table[255], 255) << ratio;
  }
  for (double gamma : {0.0, -2.2}) {
    ZebColor color;
    color.red = 0;
    color.green = 0x8080;
    color.blue = 65535;
    zebGammaCorrectXColor(&color, gamma);
    EXPECT_EQ(color.blue, 65535) << gamma;
    EXPECT_EQ(color.red, 65535) << gamma;  // 0 to the power 0 is 1, to a negative one infinite
  }
}

// What a display plugs in is asked instead of the built-in answers, and a
// hook left null keeps them.
TEST(Colors, DisplayHooks) {
  EXPECT_EQ(displayVisualClass(), -1);
  EXPECT_EQ(displayDepth(), 0);

  // Static, so the lambda below can use it without a capture.
  static std::string asked;
  DisplayHooks hooks;
  hooks.parseColor = [](char* spec, ZebColor* color) {
    asked = spec;
    color->red = 1;
    color->green = 2;
    color->blue = 3;
    return 1;
  };
  hooks.defaultVisual = [] { return 3; };
  setDisplayHooks(hooks);
  char spec[] = "NoSuchName";
  ZebColor color;
  EXPECT_EQ(lookupColor(spec, &color), 1);
  // The hook sees the name with its capitals; lower-casing belongs to the built-in parser.
  EXPECT_EQ(asked, "NoSuchName");
  EXPECT_EQ(color.red, 1);
  EXPECT_EQ(color.blue, 3);
  EXPECT_EQ(displayVisualClass(), 3);
  EXPECT_EQ(displayDepth(), 0);  // no depth hook

  // The hooks outlast the test, so they are put back to empty for the tests that expect the
  // built-in answers.
  setDisplayHooks(DisplayHooks());
  char white[] = "White";
  EXPECT_EQ(lookupColor(white, &color), 1);
  EXPECT_EQ(color.red, 65535);
  EXPECT_EQ(displayVisualClass(), -1);
}

}  // namespace
