// The X Pixmap loader: files from ppmtoxpm against xpmtoppm, hand-written
// files of the three versions, colour contexts, codes of any byte value and
// every message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/connection.h"
#include "formats/imagetypes.h"
#include "image/bytes.h"
#include "image/limits.h"
#include "image/options.h"
#include "input/zio.h"
#include "loading.h"
#include "support/support.h"
#include "support/xserver.h"

namespace {

using formats_test::colors;
using formats_test::decodeWith;
using formats_test::fixturePath;
using formats_test::identify;
using formats_test::ImageBytesLimit;
using formats_test::Loaded;
using formats_test::pixels;
using testing_support::Capture;
using testing_support::readFile;
using testing_support::TempDir;

// Colours as colors() gives them, from "RRGGBB" words.
std::string rgb(std::initializer_list<const char*> hex) {
  std::string out;
  for (const char* h : hex)
    for (int i = 0; i < 3; i++)
      out += static_cast<char>(std::stoi(std::string(h + 2 * i, 2), nullptr, 16));
  return out;
}

// The registry's X Pixmap row. The tests load with it alone, as they are
// about this loader: the X Bitmap loader, tried after it, takes some files
// that are no X Pixmap (a version 1 header defines a width and a height).
int xpmRow() {
  for (int i = 0; ImageTypes[i].name; i++)
    if (std::string(ImageTypes[i].name) == "X Pixmap") return i;
  return -1;
}

// Loads through the registry's X Pixmap loader with the given -xpm context.
Loaded loadXpm(const std::string& path, int context = 0, int verbose = 0) {
  std::string name = path;
  ImageOptions options;
  options.name = name.data();
  options.xpmContext = context;
  options.format = xpmRow();
  return formats_test::loadWith(&options, verbose);
}

class XpmTest : public formats_test::LoaderTest {
 protected:
  XpmTest() : LoaderTest("image.xpm", "xpixmapLoad") {}
};

// A version 3 file from its strings (quotes and backslashes escaped).
std::string xpm3(const std::vector<std::string>& strings, const std::string& name = "pic") {
  std::string text = "/* XPM */\nstatic char * " + name + "[] = {\n";
  for (size_t i = 0; i < strings.size(); i++) {
    text += '"';
    for (char c : strings[i]) {
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
    text += i + 1 < strings.size() ? "\",\n" : "\"\n";
  }
  return text + "};\n";
}

// --- files from ppmtoxpm ---------------------------------------------------------

TEST_F(XpmTest, MatchesXpmtoppm) {
  struct Case {
    const char* file;
    const char* description;
    unsigned depth;
  };
  const Case cases[] = {
      {"onechar.xpm", " is a 12x8 X Pixmap image (Version 3) with 8 colors titled 'one_char'\n", 3},
      {"twochars.xpm", " is a 4x3 X Pixmap image (Version 3) with 4 colors titled 'two_chars'\n",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string file = fixturePath(c.file);
    formats_test::Identified id = identify(file);
    EXPECT_NE(id.found, 0);
    EXPECT_EQ(id.out, file + c.description);
    Loaded loaded = loadXpm(file);
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(loaded.out, "");
    EXPECT_EQ(loaded.err, "");
    EXPECT_EQ(loaded.image->type, IRGB);
    EXPECT_EQ(loaded.image->depth, c.depth);
    formats_test::expectDecodesAs(*loaded.image, {"xpmtoppm", file});
    EXPECT_EQ(loadXpm(file, 0, 1).out, file + c.description);
  }
}

// A file whose entries give only colours switches from a monochrome
// context to the colour one at the first entry, once.
TEST_F(XpmTest, MonochromeFallsBackToColour) {
  std::string file = fixturePath("onechar.xpm");
  Loaded color = loadXpm(file);
  Loaded mono = loadXpm(file, 2);
  ASSERT_TRUE(color.image && mono.image);
  EXPECT_EQ(mono.err,
            "xpixmapLoad: " + file + " - couldn't find color key 'm', switching to 'c'\n");
  EXPECT_TRUE(colors(*mono.image) == colors(*color.image));
}

// --- hand-written files -----------------------------------------------------------

struct HandCase {
  const char* file;
  int context;
  std::string colors;
  std::string err;  // after "xpixmapLoad: <path> - "
};

TEST_F(XpmTest, VersionsAndContexts) {
  const std::string white = "FFFFFF", black = "000000";
  const HandCase cases[] = {
      {"v1.xpm", 0,
       rgb({"FFFFFF", "FF0000", "0000FF", "FFFFFF", "FF0000", "FF0000", "0000FF", "0000FF",
            "0000FF", "FF0000", "FFFFFF", "FF0000"}),
       ""},
      {"v1.xpm", 2,
       rgb({"FFFFFF", "000000", "000000", "FFFFFF", "000000", "000000", "000000", "000000",
            "000000", "000000", "FFFFFF", "000000"}),
       ""},
      {"v2.xpm", 0,
       rgb({"000000", "FF0000", "00FF00", "FF0000", "000000", "00FF00", "00FF00", "000000",
            "000000", "FF0000"}),
       ""},
      {"v2.xpm", 2,
       rgb({"000000", "FFFFFF", "FFFFFF", "FFFFFF", "000000", "FFFFFF", "FFFFFF", "000000",
            "000000", "FFFFFF"}),
       ""},
      {"contexts.xpm", 5,
       rgb({"FF0000", "FF0000", "00FF00", "0000FF", "FFFF00", "0000FF", "00FF00", "FF0000"}), ""},
      {"contexts.xpm", 4,
       rgb({"EEEEEE", "EEEEEE", "111111", "777777", "FFFF00", "777777", "111111", "EEEEEE"}),
       "couldn't find color key 'g', switching to 'c'"},
      {"contexts.xpm", 3,
       rgb({"AAAAAA", "AAAAAA", "555555", "0000FF", "FFFF00", "0000FF", "555555", "AAAAAA"}),
       "couldn't find color key 'g4', switching to 'c'"},
      {"contexts.xpm", 2,
       rgb({"FFFFFF", "FFFFFF", "000000", "000000", "FFFF00", "000000", "000000", "FFFFFF"}),
       "couldn't find color key 'm', switching to 'c'"},
  };
  for (const HandCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " in context " + std::to_string(c.context));
    std::string file = fixturePath(c.file);
    Loaded loaded = loadXpm(file, c.context);
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(loaded.err, c.err.empty() ? "" : "xpixmapLoad: " + file + " - " + c.err + "\n");
    EXPECT_TRUE(colors(*loaded.image) == c.colors);
  }
}

TEST_F(XpmTest, DescriptionsAndTitles) {
  struct Case {
    const char* file;
    const char* description;
    const char* title;
  };
  const Case cases[] = {
      {"v1.xpm", " is a 4x3 X Pixmap image (Version 1) with 3 colors titled 'v1'\n", "v1"},
      {"v2.xpm", " is a 5x2 X Pixmap image (Version 2) with 3 colors titled 'v2_pixmap'\n",
       "v2_pixmap"},
      {"contexts.xpm", " is a 4x2 X Pixmap image (Version 3) with 4 colors titled 'contexts'\n",
       "contexts"},
  };
  for (const Case& c : cases) {
    std::string file = fixturePath(c.file);
    EXPECT_EQ(identify(file).out, file + c.description);
    Loaded loaded = loadXpm(file);
    ASSERT_TRUE(loaded.image);
    EXPECT_STREQ(loaded.image->title, c.title);
    EXPECT_EQ(loaded.image->depth, 2u);
    EXPECT_EQ(loaded.image->rgb.used, c.file == std::string("contexts.xpm") ? 4u : 3u);
  }
  // Without a name in the file the image is titled by its own name.
  std::string file = writeFile(xpm3({"1 1 1 1", "a c red", "a"}, ""));
  EXPECT_EQ(identify(file).out,
            file + " is a 1x1 X Pixmap image (Version 3) with 1 colors titled '" + file + "'\n");
  Loaded loaded = loadXpm(file);
  ASSERT_TRUE(loaded.image);
  EXPECT_STREQ(loaded.image->title, file.c_str());
}

// Without -xpm the context suits the display's default visual: gray
// visuals take "g" above depth 2 (this server offers no gray depth of 1 or 2
// for "m" and "g4"); others take "c".
TEST_F(XpmTest, ContextFromTheDisplay) {
  struct Case {
    int depth, visualClass;
    const char* key;
  };
  const Case cases[] = {{8, 1, "g"}, {8, 0, "g"}, {24, -1, "c"}, {8, 3, "c"}};
  std::string file = fixturePath("contexts.xpm");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    testing_support::XServerConfig config;
    config.depth = c.depth;
    config.visualClass = c.visualClass;
    testing_support::XServer server(config);
    globals.displayName = server.display().c_str();
    ASSERT_EQ(zebOpenDisplay(&globals.dinfo), 1);
    Loaded loaded = loadXpm(file);
    zebCloseDisplay(&globals.dinfo);
    zebDefaultDispinfo(&globals.dinfo);
    globals.displayName = nullptr;
    ASSERT_TRUE(loaded.image);
    std::string key = c.key;
    EXPECT_EQ(loaded.err, key == "c" ? ""
                                     : "xpixmapLoad: " + file + " - couldn't find color key '" +
                                           key + "', switching to 'c'\n");
    // The colour of the first pixel tells the context.
    std::string first = colors(*loaded.image).substr(0, 3);
    EXPECT_EQ(first, rgb({key == "m" ? "FFFFFF" : key == "g" ? "EEEEEE" : "FF0000"}));
  }
}

// A version 1 file with its colour array before the monochrome one takes
// the colour array on a colour display, the monochrome one with -xpm m.
TEST_F(XpmTest, Version1TableOrder) {
  std::string text = readFile(fixturePath("v1.xpm"));
  size_t mono = text.find("static char * v1_mono");
  size_t colors = text.find("static char * v1_colors");
  size_t pixelsAt = text.find("static char * v1_pixels");
  std::string swapped = text.substr(0, mono) + text.substr(colors, pixelsAt - colors) +
                        text.substr(mono, colors - mono) + text.substr(pixelsAt);
  std::string file = writeFile(swapped);
  Loaded c = loadXpm(file), m = loadXpm(file, 2);
  ASSERT_TRUE(c.image && m.image);
  EXPECT_EQ(formats_test::colors(*c.image).substr(0, 6), rgb({"FFFFFF", "FF0000"}));
  EXPECT_EQ(formats_test::colors(*m.image).substr(0, 6), rgb({"FFFFFF", "000000"}));
}

// --- codes and colours ---------------------------------------------------------------

TEST_F(XpmTest, DepthFollowsTheColours) {
  std::vector<std::string> strings = {"3 1 300 2"};
  std::vector<std::string> codes;
  for (int i = 0; i < 300; i++) {
    std::string code{static_cast<char>('#' + i / 90), static_cast<char>('#' + i % 90)};
    codes.push_back(code);
    char color[16];
    std::snprintf(color, sizeof color, "#%02X%02X00", i % 256, i / 256);
    strings.push_back(code + " c " + color);
  }
  strings.push_back(codes[299] + codes[0] + codes[256]);
  Loaded loaded = loadXpm(writeFile(xpm3(strings)));
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.err, "");
  EXPECT_EQ(loaded.image->depth, 9u);
  EXPECT_EQ(loaded.image->pixlen, 2u);
  EXPECT_EQ(loaded.image->rgb.used, 300u);
  EXPECT_EQ(pixels(*loaded.image), std::string("\x01\x2B\x00\x00\x01\x00", 6));

  Loaded two = loadXpm(writeFile(xpm3({"2 1 2 1", "a c red", "b c blue", "ba"})));
  ASSERT_TRUE(two.image);
  EXPECT_EQ(two.image->depth, 1u);
  EXPECT_EQ(two.image->pixlen, 1u);
  EXPECT_EQ(pixels(*two.image), std::string("\x01\x00", 2));
}

// Codes run from two blanks (0) to two tildes (9118); a code between that no
// colour has is colour 0 without a word, one outside the range colour 0
// after a message.
TEST_F(XpmTest, CodesInAndOutOfRange) {
  Loaded loaded = loadXpm(writeFile(
      xpm3({"5 1 3 2", "   c #000001", "~~ c #000002", "ab c #000003", "~~ab##\x7F\x7F  "})));
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.err, problem("Pixel data doesn't match color data"));
  EXPECT_EQ(pixels(*loaded.image), std::string("\x01\x02\x00\x00\x00", 5));
}

// Codes of any byte value: values of different codes may coincide (the
// later colour then wins for both), whatever the code's length and
// however wide the range of values, and nothing overflows.
TEST_F(XpmTest, CodesOfAnyByteValue) {
  for (const std::string& lead :
       {std::string(""), std::string("    "), std::string("\x01\xFF\x7F")}) {
    SCOPED_TRACE(lead.size());
    int cpp = static_cast<int>(lead.size()) + 2;
    std::string a = lead + "!\x80", b = lead + "\" ", c = lead + "\xFF\x01", d = lead + "00";
    std::string header = "4 1 3 " + std::to_string(cpp);
    Loaded loaded = loadXpm(writeFile(
        xpm3({header, a + " c #0000AA", c + " c #0000CC", b + " c #0000BB", a + c + b + d})));
    ASSERT_TRUE(loaded.image);
    // a and b share a value; d lies within the range but has no colour.
    EXPECT_EQ(pixels(*loaded.image), std::string("\x02\x01\x02\x00", 4));
    EXPECT_EQ(loaded.err, "");
  }
  // Four-character codes over a huge range of values.
  Loaded wide =
      loadXpm(writeFile(xpm3({"3 1 2 4", "     c #000011", "~~~~ c #000022", "~~~~    ~~~}"})));
  ASSERT_TRUE(wide.image);
  EXPECT_EQ(pixels(*wide.image), std::string("\x01\x00\x00", 3));
  EXPECT_EQ(wide.err, "");
}

TEST_F(XpmTest, ColourNames) {
  Loaded loaded = loadXpm(
      writeFile(xpm3({"4 1 4 1", "a c None", "b c light blue", "c c #12345", "d c Gold", "abcd"})));
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.err, problem("Bad color name 'light'") + problem("Bad color name '#12345'"));
  EXPECT_TRUE(colors(*loaded.image) == rgb({"FFFFFF", "000000", "000000", "FFD700"}));
}

// ImageMagick writes "static const char *" and a transparent colour None.
TEST_F(XpmTest, FileWrittenByImageMagick) {
  std::string path = fixturePath("magick.xpm");
  EXPECT_EQ(identify(path).out,
            path + " is a 3x2 X Pixmap image (Version 3) with 3 colors titled 'magick'\n");
  Loaded loaded = loadXpm(path);
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.err, "");
  EXPECT_TRUE(colors(*loaded.image) ==
              rgb({"FF0000", "0000FF", "FF0000", "FF0000", "FF0000", "FFFFFF"}));
}

// The transparent colour None, in any case, shows -background (white
// without one, black for a name that is no colour).
TEST_F(XpmTest, NoneShowsTheBackground) {
  std::string file = writeFile(xpm3({"3 1 3 1", "a c None", "b c none", "c c red", "abc"}));
  struct Case {
    const char* background;  // null: none given
    const char* shown;
  } cases[] = {
      {nullptr, "FFFFFF"}, {"blue", "0000FF"}, {"#102030", "102030"}, {"nosuch", "000000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.background ? c.background : "none");
    std::string name = file;
    std::string background = c.background ? c.background : "";
    ImageOptions options;
    options.name = name.data();
    options.format = xpmRow();
    if (c.background) options.background = background.data();
    Loaded loaded = formats_test::loadWith(&options);
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(loaded.err, "");
    EXPECT_TRUE(colors(*loaded.image) == rgb({c.shown, c.shown, "FF0000"}));
  }
}

// text up to and including the last occurrence of part.
std::string cutAfter(const std::string& text, const std::string& part) {
  return text.substr(0, text.rfind(part) + part.size());
}

// --- damaged files ------------------------------------------------------------------

TEST_F(XpmTest, MessagesAndResults) {
  const std::string v1 = readFile(fixturePath("v1.xpm"));
  std::string header = v1.substr(0, v1.find("static char * v1_mono"));
  struct Case {
    const char* what;
    std::string text;
    const char* err;  // null: none
    bool image;
    std::string pixels;
  };
  const Case cases[] = {
      // Having read a table, the loader looks for the next array.
      {"version 1 without a pixel array", v1.substr(0, v1.find("static char * v1_colors")),
       "unable to find a colormap", false, ""},
      {"version 1 entry without a closing quote",
       header + "static char * v1_mono[] = {\n\" x, \"white\"", "file ended in the colormap", false,
       ""},
      {"ends in the colour table", xpm3({"2 1 2 1", "a c red"}).substr(0, 60),
       "file ended in the colormap", false, ""},
      {"ends in a code", "/* XPM */\nstatic char * p[] = {\n\"1 1 1 3\",\n\"ab",
       "file ended in the colormap", false, ""},
      {"ends after a backslash", "/* XPM */\nstatic char * p[] = {\n\"1 1 1 1\",\n\"a c red\\",
       "file ended in the colormap", false, ""},
      {"no key with a colour", xpm3({"1 1 1 1", "a c", "a"}), "file is corrupted", false, ""},
      {"only a symbolic name", xpm3({"1 1 1 1", "a s red", "a"}), "file is corrupted", false, ""},
      {"ends in the pixels", cutAfter(xpm3({"3 2 2 1", "a c red", "b c blue", "bab", "ba"}), "\"b"),
       "Short read of X Pixmap", true, std::string("\x01\x00\x01\x01\x00\x00", 6)},
      {"row longer than the width", xpm3({"2 2 2 1", "a c red", "b c blue", "bab", "ab"}),
       "Short read of X Pixmap", true, std::string("\x01\x00\x00\x00", 4)},
      {"no rows at all", "/* XPM */\nstatic char * p[] = {\n\"1 1 1 1\",\n\"a c red\"\n};\n",
       "Short read of X Pixmap", true, std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded loaded = loadXpm(writeFile(c.text));
    EXPECT_EQ(static_cast<bool>(loaded.image), c.image);
    EXPECT_EQ(loaded.err, problem(c.err)) << loaded.err;
    if (c.image) {
      EXPECT_EQ(pixels(*loaded.image), c.pixels);
    }
  }
}

// Headers that are not complete are not X Pixmaps; complete ones that
// cannot describe an image are refused with a message.
TEST_F(XpmTest, Headers) {
  const std::string notXpm[] = {
      xpm3({"0 1 1 1", "a c red", "a"}),
      xpm3({"1 1 1", "a c red", "a"}),
      "/* XPM */\n\n\n\n\n\n\nstatic char * p[] = {\n\"1 1 1 1\",\n\"a c red\",\n\"a\"};\n",
      "\n\n\n\n\n\n\n/* XPM */\nstatic char * p[] = {\n\"1 1 1 1\",\n\"a c red\",\n\"a\"};\n",
      "#define a_width\n",
      "#define x_format 1\n#define x_width 1\n#define x_height 1\n#define x_ncolors 1\n"
      "static char * x_colors[] = {\n",
      "/* XPM3 */\nstatic char * p[] = {\n\"1 1 1 1\",\n\"a c red\",\n\"a\"};\n",
  };
  for (const std::string& text : notXpm) {
    SCOPED_TRACE(text);
    writeFile(text);
    EXPECT_EQ(identify(path()).out.find(" X Pixmap image"), std::string::npos);
    Loaded loaded = loadXpm(path());
    EXPECT_FALSE(loaded.image);
    EXPECT_EQ(loaded.err, "");
  }
  // The header's last line may be the seventh.
  Loaded seventh = loadXpm(writeFile(
      "\n\n\n\n\n/* XPM */\nstatic char * p[] = {\n\"1 1 1 1\",\n\"a c red\",\n\"a\"};\n"));
  EXPECT_TRUE(seventh.image);
  // Version 1 names: only _chars_per_pixel gives the characters per pixel.
  Loaded v1 =
      loadXpm(writeFile("#define x_format 1\n#define x_width 2\n#define x_height 1\n"
                        "#define x_ncolors 1\n#define x_chars_per_pixel 1\n"
                        "static char * x_colors[] = {\n\"a\", \"red\"};\n"
                        "static char * x_pixels[] = {\n\"aa\"};\n"));
  ASSERT_TRUE(v1.image);
  EXPECT_EQ(v1.image->width, 2u);
  EXPECT_EQ(v1.err, "");

  ImageBytesLimit limit(1 << 20);
  struct Refused {
    std::string header;
    std::string err;
  };
  const Refused refused[] = {
      {"-4 2 1 1", "Bad image size -4x2"},
      {"4 2 -1 1", "Bad colormap size (-1 colors, 1 chars per pixel)"},
      {"4 2 1 -1", "Bad colormap size (1 colors, -1 chars per pixel)"},
      {"4 2 99999999 1", "Too many colors (99999999)"},
      {"4 2 1 2000000", "Too many colors (1)"},
      {"5000 5000 1 1", "Image too large (5000x5000)"},
      {"99999999999 1 1 1", overBudgetText(2147483647, 1)},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.header);
    Loaded loaded = loadXpm(writeFile(xpm3({r.header, "a c red", "a"})));
    EXPECT_FALSE(loaded.image);
    EXPECT_EQ(loaded.err, problem(r.err));
  }
}

// Lines and strings longer than the buffers are read in pieces and cut, and
// never overflow.
TEST_F(XpmTest, LongLinesAndStrings) {
  std::string longComment = "/* " + std::string(12000, 'x') + " */\n";
  std::string text = "/* XPM */\n" + longComment.substr(0, 5000) + "\nstatic char * p[] = {\n" +
                     "\"2 1 2 1\",\n\"a c red\",\n\"b c " + std::string(6000, 'q') +
                     "\",\n\"ab\"};\n";
  Loaded loaded = loadXpm(writeFile(text));
  // The long colour name is cut; its rest then reads as the next strings.
  if (loaded.image) {
    EXPECT_EQ(loaded.image->width, 2u);
  }
  EXPECT_EQ(loaded.err.rfind("xpixmapLoad: " + path() + " - Bad color name 'qqq", 0), 0u)
      << loaded.err.substr(0, 200);

  std::string longLine = xpm3({"1 1 1 1", "a c red", "a"});
  longLine.insert(0, std::string(40000, '/') + "\n");
  EXPECT_FALSE(loadXpm(writeFile(longLine)).image);  // the header is not in the first seven lines
  std::string longCode =
      xpm3({"1 1 1 9000", std::string(9000, 'z') + " c red", std::string(9000, 'z')});
  Loaded code = loadXpm(writeFile(longCode));
  ASSERT_TRUE(code.image);
  EXPECT_EQ(code.err, "");
  EXPECT_EQ(colors(*code.image), rgb({"FF0000"}));
}

TEST_F(XpmTest, TrailingOptionsAfterThePixels) {
  std::string file = writeFile(readFile(fixturePath("contexts.xpm")) +
                               testing_support::trailingOptions("-smooth"));
  ImageOptions options;
  options.name = file.data();
  Capture capture;
  Image* image = loadImage(&options, 0);
  capture.out();
  ASSERT_NE(image, nullptr);
  freeImage(image);
  EXPECT_EQ(options.smooth, 1);
}

// --- helpers ----------------------------------------------------------------------------

TEST(XpmOption, Contexts) {
  struct Case {
    const char* arg;
    int context;
  };
  for (Case c : {Case{"m", 2}, Case{"g4", 3}, Case{"g", 4}, Case{"c", 5}, Case{"s", 0},
                 Case{"M", 0}, Case{"", 0}, Case{"cc", 0}, Case{"g4 ", 0}}) {
    SCOPED_TRACE(c.arg);
    Capture capture;
    EXPECT_EQ(xpmoption(c.arg), c.context);
    EXPECT_EQ(
        capture.out(),
        c.context ? "" : "Argument to -xpm must be a xpm color context m, g4, g or c. (ignored)\n");
  }
}

TEST(XpmWords, Nword) {
  std::string word;
  const char* text = " \tc  #FF0000\tm black ";
  std::vector<std::string> words;
  for (const char* p = nword(text, word); p; p = nword(p, word)) words.push_back(word);
  EXPECT_EQ(words, (std::vector<std::string>{"c", "#FF0000", "m", "black"}));
  EXPECT_EQ(nword(" \t ", word), nullptr);
  EXPECT_EQ(nword("", word), nullptr);
}

}  // namespace
