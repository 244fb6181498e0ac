// zebconvert run as a child process: images written as netpbm writes them,
// options applied, and its failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/support.h"

namespace {

using testing_support::convert;
using testing_support::fixture;
using testing_support::readFile;
using testing_support::run;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;

std::string convertPath() { return testing_support::zebPath("zebconvert"); }

// What netpbm writes for the file: raw, and with 255 levels unless a bitmap.
std::string netpbm(const std::string& file) {
  bool bitmap = file.ends_with(".pbm");
  RunResult r =
      run({"/bin/sh", "-c", bitmap ? "pamtopnm <\"$0\"" : "pamdepth 255 \"$0\" | pamtopnm", file});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// A raw PPM of width x height from its pixel bytes.
std::string ppm(unsigned width, unsigned height, const std::string& pixels) {
  return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" + pixels;
}

TEST(Convert, WritesWhatNetpbmReads) {
  const char* files[] = {
      "formats/fixtures/bitmap.pbm",        "formats/fixtures/bitmap-plain.pbm",
      "formats/fixtures/gray.pgm",          "formats/fixtures/gray-plain.pgm",
      "formats/fixtures/gray-comments.pgm", "formats/fixtures/gray255.pgm",
      "formats/fixtures/color.ppm",         "formats/fixtures/color-plain.ppm",
      "formats/fixtures/color15.ppm",
  };
  for (const char* f : files) {
    SCOPED_TRACE(f);
    RunResult r = convert({fixture(f)});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, netpbm(fixture(f)));
  }
}

// Both sides as raw pixmaps, so that a graymap and a pixmap of the same
// colours compare equal.
std::string asPixmap(const std::string& pnm) {
  RunOptions options;
  options.input = pnm;
  RunResult r = run({"/bin/sh", "-c", "pnmtopnm -plain | ppmtoppm"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

TEST(Convert, EveryFormatMatchesItsReferenceDecoder) {
  struct Case {
    const char* file;
    const char* decoder;  // shell command on $0
  } cases[] = {
      {"formats/fixtures/gif87.gif", "giftopnm \"$0\""},
      {"formats/fixtures/interlaced.gif", "giftopnm \"$0\""},
      {"formats/fixtures/colors256.gif", "giftopnm \"$0\""},
      {"formats/fixtures/bitmap.gif", "giftopnm \"$0\""},
      {"formats/fixtures/color.jpg", "djpeg -pnm \"$0\""},
      {"formats/fixtures/gray.jpg", "djpeg -pnm \"$0\""},
      {"formats/fixtures/progressive.jpg", "djpeg -pnm \"$0\""},
      {"formats/fixtures/onechar.xpm", "xpmtoppm \"$0\""},
      {"formats/fixtures/twochars.xpm", "xpmtoppm \"$0\""},
      {"formats/fixtures/top-rle.tga", "tgatoppm \"$0\""},
      {"formats/fixtures/mapped-rle.tga", "tgatoppm \"$0\""},
      {"formats/fixtures/bitmap.pcx", "pcxtoppm \"$0\""},
      {"formats/fixtures/planes16.pcx", "pcxtoppm \"$0\""},
      {"formats/fixtures/colors256.pcx", "pcxtoppm \"$0\""},
      {"formats/fixtures/color24.pcx", "pcxtoppm \"$0\""},
      {"formats/fixtures/macbinary.mac", "macptopbm -extraskip 128 \"$0\""},
      {"formats/fixtures/bitmap.cmuwm", "cmuwmtopbm \"$0\""},
      {"formats/fixtures/gray.fs", "fstopgm \"$0\""},
      {"formats/fixtures/png-rgb8.png", "pngtopnm \"$0\""},
      {"formats/fixtures/png-rgb8-interlaced.png", "pngtopnm \"$0\""},
      {"formats/fixtures/png-palette4-trns.png", "pngtopnm -mix \"$0\""},
      {"formats/fixtures/png-gray2-interlaced.png", "pngtopnm \"$0\" | pamdepth 255"},
      {"formats/fixtures/png-rgba16.png", "pngtopnm -mix \"$0\" | pamdepth 255"},
      {"formats/fixtures/png-magick-gray-alpha.png", "pngtopnm -mix \"$0\""},
      {"formats/fixtures/sun24.ras", "rasttopnm \"$0\""},
      {"formats/fixtures/sun-mapped-rle.ras", "rasttopnm \"$0\""},
      {"formats/fixtures/sun-bitmap.ras", "rasttopnm \"$0\""},
      {"formats/fixtures/rle-color.rle", "rletopnm \"$0\" 2>/dev/null"},
      {"formats/fixtures/xbm-x11.xbm", "xbmtopbm \"$0\""},
      {"formats/fixtures/xwd-pseudo8.xwd", "xwdtopnm \"$0\" 2>/dev/null | pamdepth 255"},
      {"formats/fixtures/xwd-true24.xwd", "xwdtopnm \"$0\" 2>/dev/null | pamdepth 255"},
      // The loaders' own rules: GEM rows are whole bytes wide; a G3 page has an
      // empty first line and four empty lines from the codes that end it.
      {"formats/fixtures/ellipse.img", "gemtopnm \"$0\" | pnmpad -white -right=4"},
      {"formats/fixtures/fax.g3", "g3topbm \"$0\" | pnmpad -white -top=1 -bottom=4"},
      {"formats/fixtures/fax-sheared.g3", "g3topbm \"$0\" | pnmpad -white -top=1 -bottom=4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    RunResult ours = convert({fixture(c.file)});
    ASSERT_EQ(ours.status, 0) << ours.err;
    EXPECT_EQ(ours.err, "");
    RunResult peer = run({"/bin/sh", "-c", c.decoder, fixture(c.file)});
    ASSERT_EQ(peer.status, 0) << peer.err;
    EXPECT_EQ(asPixmap(ours.out), asPixmap(peer.out));
  }
}

TEST(Convert, EveryKindOfInput) {
  std::string want = netpbm(fixture("formats/fixtures/color.ppm"));
  RunResult compressed = convert({fixture("formats/fixtures/color.ppm.Z")});
  EXPECT_EQ(compressed.out, want);
  RunOptions fromStdin;
  fromStdin.input = readFile(fixture("formats/fixtures/color.ppm"));
  RunResult piped = convert({"stdin"}, fromStdin);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, want);
  RunResult uu = convert({fixture("formats/fixtures/gray.pgm.uu")});
  EXPECT_EQ(uu.out, netpbm(fixture("formats/fixtures/gray.pgm")));
  // PNG through the same layer: compressed, uuencoded, piped.
  std::string png = fixture("formats/fixtures/png-rgba8.png");
  std::string pngWant = convert({png}).out;
  EXPECT_EQ(pngWant.substr(0, 13), "P6\n24 16\n255\n");
  fromStdin.input = readFile(png);
  EXPECT_EQ(convert({"stdin"}, fromStdin).out, pngWant);
  EXPECT_EQ(convert({fixture("formats/fixtures/png-gray4.png.Z")}).out,
            convert({fixture("formats/fixtures/png-gray4.png")}).out);
  EXPECT_EQ(convert({fixture("formats/fixtures/png-palette4.png.uu")}).out,
            convert({fixture("formats/fixtures/png-palette4.png")}).out);
  // The compact bitmap is the raw one in other clothes.
  EXPECT_EQ(convert({fixture("formats/fixtures/bitmap-compact.pbm")}).out,
            readFile(fixture("formats/fixtures/bitmap.pbm")));
}

TEST(Convert, GeometryOptionsMatchNetpbm) {
  std::string color = fixture("formats/fixtures/color.ppm");
  std::string bitmap = fixture("formats/fixtures/bitmap.pbm");
  struct Case {
    std::vector<std::string> args;
    std::string peer;  // shell command on $0
  } cases[] = {
      {{"-rotate", "90", color}, "pamflip -cw \"$0\""},
      {{"-rotate", "-90", color}, "pamflip -ccw \"$0\""},
      {{"-rotate", "180", bitmap}, "pamflip -r180 \"$0\""},
      {{"-zoom", "200", color}, "pamenlarge 2 \"$0\""},
      {{"-zoom", "300", bitmap}, "pamenlarge 3 \"$0\""},
      {{"-clip", "1,1,4,2", color}, "pamcut 1 1 4 2 \"$0\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.peer);
    RunResult ours = convert(c.args);
    EXPECT_EQ(ours.status, 0) << ours.err;
    RunResult peer = run({"/bin/sh", "-c", c.peer + " | pamtopnm", c.args.back()});
    EXPECT_EQ(ours.out, peer.out);
  }
}

// A zoom alone is written as its rows are made; -verbose takes the path
// that makes the zoomed image first. Both give the same file at every kind
// of zoom: rows past the writer's batches of pieces (a tall picture), rows
// longer than its block (a wide one), a gray picture, zooms the budget stops.
// The same for a quarter turn and for -gray alone.
TEST(Convert, ZoomedTurnedOrGrayedAsWrittenIsTheImageMade) {
  TempDir dir;
  auto picture = [&](const char* name, unsigned width, unsigned height, bool gray) {
    std::string pixels;
    for (unsigned y = 0; y < height; y++)
      for (unsigned x = 0; x < width; x++) {
        auto v = static_cast<char>(x * 5 + y * 3);
        pixels +=
            gray ? std::string(3, v) : std::string{v, static_cast<char>(y), static_cast<char>(x)};
      }
    return dir.write(name, ppm(width, height, pixels));
  };
  std::string tall = picture("tall.ppm", 7, 700, false);
  std::string wide = picture("wide.ppm", 180000, 2, false);
  std::string gray = picture("gray.ppm", 9, 5, true);
  std::string odd = picture("odd.ppm", 13, 11, false);
  const std::vector<std::vector<std::string>> cases = {
      {"-zoom", "200", tall},
      {"-zoom", "150", tall},
      {"-zoom", "200", wide},
      {"-zoom", "200", gray},
      {"-zoom", "50", odd},
      {"-xzoom", "300", odd},
      {"-yzoom", "250", odd},
      {"-zoom", "333", odd},
      {"-xzoom", "200", "-yzoom", "100", odd},
      {"-zoom", "100", odd},
      {"-gamma", "2.2", "-zoom", "175", odd},
      {"-budget", "300", "-zoom", "200", odd},
      // A quarter turn clockwise alone is written as its rows are made too:
      // widths and heights around the turn's blocks of eight.
      {"-rotate", "90", tall},
      {"-rotate", "90", odd},
      {"-rotate", "90", wide},
      {"-rotate", "90", gray},
      {"-rotate", "450", odd},
      {"-rotate", "270", odd},
      {"-rotate", "90", picture("narrow.ppm", 9, 17, false)},
      {"-rotate", "90", picture("blocks.ppm", 26, 16, false)},
      {"-rotate", "90", picture("one.ppm", 1, 1, false)},
      // -gray alone writes the levels as it makes them, in batches the wide
      // picture passes; not with a gamma that asks for linear values first.
      {"-gray", tall},
      {"-gray", wide},
      {"-gray", odd},
      {"-gray", gray},
      {"-gray", picture("one.ppm", 1, 1, false)},
      {"-gamma", "2.2", "-gray", odd},
  };
  for (const auto& args : cases) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    SCOPED_TRACE(line);
    RunResult streamed = convert(args);
    std::vector<std::string> verbose = {"-verbose"};
    verbose.insert(verbose.end(), args.begin(), args.end());
    RunResult made = convert(verbose);
    EXPECT_EQ(streamed.status, made.status);
    EXPECT_TRUE(streamed.out == made.out);
    EXPECT_GT(streamed.out.size(), 11u);
  }
  // Through a pipe that takes the output a little at a time.
  RunResult piped = run(
      {"/bin/sh", "-c", "\"$0\" -zoom 200 \"$1\" | dd bs=1000 2>/dev/null", convertPath(), wide});
  EXPECT_TRUE(piped.out == convert({"-verbose", "-zoom", "200", wide}).out);
}

// Every image option, given with one of the options whose result can be
// written as it is made (a zoom, a quarter turn, -gray), writes the same
// file as the image made in full (-verbose makes every image that way): an
// option the writer did not know of would otherwise be skipped.
TEST(Convert, EveryImageOptionWithAStreamedOneIsTheImageMade) {
  TempDir dir;
  std::string colour, gray;
  for (unsigned y = 0; y < 23; y++)
    for (unsigned x = 0; x < 37; x++) {
      colour += std::string{static_cast<char>(x * 7), static_cast<char>(y * 11),
                            static_cast<char>(x * y)};
      gray += std::string(3, static_cast<char>(x * 5 + y * 3));
    }
  const std::string files[] = {dir.write("colour.ppm", ppm(37, 23, colour)),
                               dir.write("gray.ppm", ppm(37, 23, gray))};
  const std::vector<std::string> streamed[] = {{"-zoom", "200"}, {"-rotate", "90"}, {"-gray"}};
  const std::vector<std::string> options[] = {
      {"-at", "3,4"},
      {"-background", "blue"},
      {"-border", "red", "-clip", "-2,-3,40,30"},
      {"-brighten", "150"},
      {"-center"},
      {"-clip", "2,3,20,10"},
      {"-clip", "5,5,0,0"},
      {"-colordither", "-colors", "8"},
      {"-colors", "8"},
      {"-dither"},
      {"-foreground", "red"},
      {"-gamma", "2.2"},
      {"-gray"},
      {"-halftone"},
      {"-idelay", "2"},
      {"-invert"},
      {"-merge"},
      {"-newoptions"},
      {"-normalize"},
      {"-rotate", "90"},
      {"-rotate", "180"},
      {"-smooth"},
      {"-xpm", "c"},
      {"-xzoom", "150"},
      {"-yzoom", "50"},
      {"-zoom", "200"},
  };
  for (const std::string& file : files) {
    for (const auto& stream : streamed) {
      for (const auto& option : options) {
        std::vector<std::string> args = option;
        args.insert(args.end(), stream.begin(), stream.end());
        args.push_back(file);
        std::string line;
        for (const auto& a : args) line += a + " ";
        SCOPED_TRACE(line);
        RunResult written = convert(args);
        args.insert(args.begin(), "-verbose");
        RunResult made = convert(args);
        EXPECT_EQ(written.status, 0) << written.err;
        EXPECT_EQ(written.status, made.status);
        EXPECT_TRUE(written.out == made.out);
        EXPECT_GT(written.out.size(), 11u);
      }
    }
  }
}

TEST(Convert, ValueOptions) {
  TempDir dir;
  // Two pixels: mid gray and an orange.
  std::string file = dir.write("in.ppm", ppm(2, 1, std::string("\x80\x80\x80\xC8\x64\x00", 6)));
  // Brightening doubles the light of values encoded for gamma 2.2: 128
  // becomes 175, 100 becomes 137.
  RunResult brighter = convert({"-brighten", "200", file});
  EXPECT_EQ(brighter.out, ppm(2, 1, std::string("\xAF\xAF\xAF\xFF\x89\x00", 6)));
  // A gray result is written as a graymap; 128 gray stays 128.
  RunResult gray = convert({"-gray", file});
  EXPECT_EQ(gray.out.substr(0, 11), "P5\n2 1\n255\n");
  EXPECT_EQ(gray.out.size(), 13u);
  EXPECT_EQ(static_cast<unsigned char>(gray.out[11]), 128);
  // The steps after gray keep it gray: brightened by 150 %, 128 gives 154.
  RunResult grayBrighter = convert({"-gray", "-brighten", "150", file});
  EXPECT_EQ(grayBrighter.out.substr(0, 11), "P5\n2 1\n255\n");
  ASSERT_EQ(grayBrighter.out.size(), 13u);
  EXPECT_EQ(static_cast<unsigned char>(grayBrighter.out[11]), 154);
  // Dithered to one bit: a PBM of the same size.
  RunResult dithered = convert({"-dither", file});
  EXPECT_EQ(dithered.out.substr(0, 7), "P4\n2 1\n");
  EXPECT_EQ(dithered.out.size(), 8u);
  // Reduced to two colours: still a pixmap, each pixel one of the two.
  RunResult reduced = convert({"-colors", "2", fixture("formats/fixtures/color.ppm")});
  EXPECT_EQ(reduced.status, 0);
  EXPECT_EQ(reduced.out.substr(0, 11), "P6\n7 3\n255\n");
}

TEST(Convert, ProcessedValuesAreEncodedForTheLoadedGamma) {
  TempDir dir;
  std::string file = dir.write("in.ppm", ppm(1, 1, std::string("\x80\x80\x40", 3)));
  // Told it is a gamma 2.2 image, brightening by 100 % works on linear values
  // and must give back values near the ones read, not the far darker linear ones.
  RunResult r = convert({"-gamma", "2.2", "-brighten", "100", file});
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.out.size(), 14u);
  for (int i = 0; i < 3; i++) {
    int want = i < 2 ? 0x80 : 0x40;
    EXPECT_NEAR(static_cast<unsigned char>(r.out[11 + i]), want, 2) << i;
  }
}

// A true-colour picture is written as a graymap exactly when every pixel is
// gray: one coloured pixel anywhere (around the writer's blocks of 4096
// pixels, the last one included) keeps it a pixmap. Either way the values go
// through the gamma table of the file when one is in force.
TEST(Convert, GrayPicturesBecomeGraymaps) {
  TempDir dir;
  const unsigned width = 97, height = 100;  // 9700 pixels: two whole blocks and a rest
  std::string grays;
  for (unsigned i = 0; i < width * height; i++) grays += std::string(3, static_cast<char>(i * 7));
  std::string levels;
  for (unsigned i = 0; i < width * height; i++) levels += static_cast<char>(i * 7);
  std::string file = dir.write("gray.ppm", ppm(width, height, grays));
  const std::string pgmHeader = "P5\n97 100\n255\n";
  EXPECT_EQ(convert({file}).out, pgmHeader + levels);
  // Through the gamma table of a file of gamma 1.7.
  RunResult mapped = convert({"-gamma", "1.7", "-brighten", "100", file});
  ASSERT_EQ(mapped.out.substr(0, pgmHeader.size()), pgmHeader);
  for (unsigned at : {0u, 4095u, 4096u, 4097u, 8191u, 8192u, width * height - 1}) {
    SCOPED_TRACE(at);
    std::string pixels = grays;
    pixels[3 * at + 1 + (at % 2)] ^= 0x40;  // green or blue another level
    std::string coloured = dir.write("c.ppm", ppm(width, height, pixels));
    RunResult r = convert({coloured});
    EXPECT_EQ(r.out, ppm(width, height, pixels));
    RunResult g = convert({"-gamma", "1.7", "-brighten", "100", coloured});
    ASSERT_EQ(g.out.substr(0, 2), "P6");
    // Each gray pixel comes out as the all-gray picture's level for it.
    for (unsigned i : {0u, 1u, 4095u, 4096u, 9000u}) {
      if (i == at) continue;
      size_t ours = 3 * i + pgmHeader.size();
      size_t theirs = i + pgmHeader.size();
      EXPECT_EQ(g.out.substr(ours, 3), std::string(3, mapped.out[theirs])) << i;
    }
  }
}

TEST(Convert, InvertedBitmapIsStillABitmap) {
  std::string bitmap = fixture("formats/fixtures/bitmap.pbm");
  RunResult inverted = convert({"-invert", bitmap});
  std::string plain = readFile(bitmap);
  ASSERT_EQ(inverted.out.size(), plain.size());
  size_t header = plain.size() - (13 + 7) / 8 * 5;
  EXPECT_EQ(inverted.out.substr(0, header), plain.substr(0, header));
  for (size_t i = header; i < plain.size(); i++)
    EXPECT_EQ(static_cast<unsigned char>(inverted.out[i]),
              static_cast<unsigned char>(~plain[i]) & 0xFF)
        << i;
  // A bitmap coloured red is written as a pixmap.
  RunResult red = convert({"-foreground", "red", bitmap});
  EXPECT_EQ(red.out.substr(0, 3), "P6\n");
}

// An X pixmap of width x height whose pixel i has colour index[i] of
// colours ("#RRGGBB" or a name); two characters a pixel when there are more
// colours than one character can name.
std::string xpm(unsigned width, unsigned height, const std::vector<std::string>& colours,
                const std::vector<unsigned>& index) {
  static const std::string alphabet =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,";
  unsigned cpp = colours.size() > alphabet.size() ? 2 : 1;
  auto code = [&](unsigned i) {
    return cpp == 1
               ? alphabet.substr(i, 1)
               : alphabet.substr(i / alphabet.size(), 1) + alphabet.substr(i % alphabet.size(), 1);
  };
  std::string text = "/* XPM */\nstatic char *picture[] = {\n\"" + std::to_string(width) + " " +
                     std::to_string(height) + " " + std::to_string(colours.size()) + " " +
                     std::to_string(cpp) + "\",\n";
  for (unsigned i = 0; i < colours.size(); i++)
    text += "\"" + code(i) + " c " + colours[i] + "\",\n";
  for (unsigned y = 0; y < height; y++) {
    text += "\"";
    for (unsigned x = 0; x < width; x++) text += code(index[y * width + x]);
    text += y + 1 < height ? "\",\n" : "\"};\n";
  }
  return text;
}

std::string hexColour(unsigned r, unsigned g, unsigned b) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", r, g, b);
  return text;
}

// A Sun raster of 8 bits a pixel whose map has map.size() / 3 entries (all
// reds, then greens, then blues); the rows are padded to even lengths.
std::string sunRaster(unsigned width, unsigned height, const std::string& map,
                      const std::string& pixels) {
  std::string out;
  auto word = [&](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
  };
  unsigned rowBytes = (width + 1) / 2 * 2;
  for (uint32_t v : {0x59a66a95u, width, height, 8u, rowBytes * height, 1u, 1u,
                     static_cast<uint32_t>(map.size())})
    word(v);
  out += map;
  for (unsigned y = 0; y < height; y++) {
    out += pixels.substr(y * width, width);
    out.append(rowBytes - width, '\0');
  }
  return out;
}

// An image no option changes is written without the colour-map compaction
// that processing would give it (and without looking every pixel up); with
// -verbose it takes the whole way through processing, compaction included.
// Both must write the same bytes, in the same kind of file.
TEST(Convert, UnchangedMappedImagesAreWrittenAsCompacted) {
  TempDir dir;
  std::vector<unsigned> odd(7 * 5), wide(23 * 13);
  for (unsigned i = 0; i < odd.size(); i++) odd[i] = (i * 7 + i / 3) % 5;
  // Gray in use, unused entries in colour and duplicates: compacted, only
  // grays remain, so a graymap.
  std::vector<std::string> grayInUse = {"#101010", "#FF0000", "#808080", "#101010",
                                        "#00FF00", "#808080", "#FFFFFF"};
  std::vector<unsigned> grayIndex(odd.size());
  for (unsigned i = 0; i < odd.size(); i++)
    grayIndex[i] = std::vector<unsigned>{0, 2, 3, 5, 6}[odd[i]];
  // Colours with duplicates and unused entries.
  std::vector<std::string> colours = {"#102030", "#102030", "#FFFF00", "#0000FF",
                                      "#102030", "#123456", "#0000FF"};
  // More colours than a byte holds: two bytes a pixel; grays with
  // duplicates, and colours.
  std::vector<std::string> manyGrays, manyColours;
  for (unsigned i = 0; i < 300; i++) {
    manyGrays.push_back(hexColour(i % 256, i % 256, i % 256));
    manyColours.push_back(hexColour(i % 256, (i * 7) % 256, i / 2));
  }
  for (unsigned i = 0; i < wide.size(); i++) wide[i] = (i * 37) % 300;
  // A gray ramp of other than 256 levels, and the 256-level ramp, which is
  // written straight from the pixels.
  std::string ramp8 = "P5\n7 5\n7\n", ramp256 = "P5\n7 5\n255\n", pixels;
  for (unsigned i = 0; i < 35; i++) {
    ramp8 += static_cast<char>(i % 8);
    ramp256 += static_cast<char>(i * 53 % 256);
  }
  // Two colours in one bit: neither white nor black, then white and black
  // (a graymap: only a bitmap file is written as a bitmap).
  std::vector<unsigned> bits(13 * 3);
  for (unsigned i = 0; i < bits.size(); i++) bits[i] = (i * 5 / 3) % 2;
  struct Case {
    const char* name;
    std::string bytes;
    const char* magic;  // what must be written
  } cases[] = {
      {"gray-in-use.xpm", xpm(7, 5, grayInUse, grayIndex), "P5"},
      {"colours.xpm",
       xpm(7, 5, colours,
           [&] {
             std::vector<unsigned> v(odd.size());
             for (unsigned i = 0; i < v.size(); i++)
               v[i] = std::vector<unsigned>{0, 1, 3, 4, 5}[odd[i]];
             return v;
           }()),
       "P6"},
      {"many-grays.xpm", xpm(23, 13, manyGrays, wide), "P5"},
      {"many-colours.xpm", xpm(23, 13, manyColours, wide), "P6"},
      {"ramp8.pgm", ramp8, "P5"},
      {"ramp256.pgm", ramp256, "P5"},
      {"two-colours.xpm", xpm(13, 3, {"#FF8000", "#0080FF"}, bits), "P6"},
      {"black-white.xpm", xpm(13, 3, {"white", "black"}, bits), "P5"},
      {"bitmap.pbm", readFile(fixture("formats/fixtures/bitmap.pbm")), "P4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = dir.write(c.name, c.bytes);
    RunResult plain = convert({file});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(plain.out.substr(0, 2), c.magic);
    RunResult processed = convert({"-verbose", file});
    ASSERT_EQ(processed.status, 0);
    EXPECT_EQ(plain.out, processed.out);
    // A zoom of 100 % processes the image too, quietly.
    EXPECT_EQ(plain.out, convert({"-zoom", "100", file}).out);
  }
  EXPECT_EQ(convert({dir.file("ramp256.pgm")}).out, ramp256);
  EXPECT_EQ(asPixmap(convert({dir.file("ramp8.pgm")}).out),
            asPixmap(netpbm(dir.file("ramp8.pgm"))));
}

// Pixel values beyond the map's entries in use: compaction reports them and
// gives them the first colour kept, written or not.
TEST(Convert, OutOfRangePixelsAreReportedAndRenumbered) {
  TempDir dir;
  // Four entries; entry 0 is unused, so the first kept is entry 1 (gray 0x40).
  std::string map = std::string("\x00\x40\x80\xC0", 4) + std::string("\x00\x40\x80\xC0", 4) +
                    std::string("\x00\x40\x80\xC0", 4);
  std::string pixels = std::string("\x01\x02\x03\x09\x01\x02\x07\x03\x01", 9);
  std::string file = dir.write("stray.ras", sunRaster(3, 3, map, pixels));
  RunResult r = convert({file});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Warning: 2 out-of-range pixels were seen\n");
  EXPECT_EQ(r.out, std::string("P5\n3 3\n255\n\x40\x80\xC0\x40\x40\x80\x40\xC0\x40", 20));
  EXPECT_EQ(convert({"-verbose", file}).out, r.out);
}

TEST(Convert, Failures) {
  TempDir dir;
  std::string text = dir.write("notes.txt", "not an image\n");
  std::string image = fixture("formats/fixtures/color.ppm");
  struct Case {
    std::vector<std::string> args;
    std::string errStart;
  } cases[] = {
      {{}, convertPath() + ": no image named\nUsage: "},
      {{image, image}, convertPath() + ": only one image can be converted at a time\n"},
      {{"-onroot", image}, convertPath() + ": -onroot is not an image option\n"},
      {{"-nosuch", image}, "-nosuch: Bad option\nUsage: "},
      {{"-v", image}, "-v: Not enough characters to identify option\n"},
      {{dir.file("missing")}, dir.file("missing") + ": image not found\n"},
      {{text}, text + ": unknown or unsupported image type\n"},
      {{"-at", "x", image}, "Bad argument to -at\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errStart);
    RunResult r = convert(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");  // nothing but an image ever goes to the standard output
    EXPECT_EQ(r.err.substr(0, c.errStart.size()), c.errStart);
  }
}

// A write that fails ends the run with its reason and status 1, whichever
// way the picture is written: as loaded, as made by processing, or as its
// rows are made.
TEST(Convert, AFailedWriteIsReported) {
  std::string image = fixture("formats/fixtures/color.ppm");
  for (const char* options : {"", "-smooth", "-zoom 200", "-rotate 90", "-gray"}) {
    SCOPED_TRACE(options);
    RunResult r =
        run({"/bin/sh", "-c", "exec \"$0\" $1 \"$2\" >/dev/full", convertPath(), options, image});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, convertPath() + ": writing the image: No space left on device\n");
  }
}

// The pixel budget from the command line: a header over it is refused with
// its message, a zoom over it is skipped.
TEST(Convert, PixelBudget) {
  std::string image = fixture("formats/fixtures/color.ppm");  // 7x3
  const std::string raise = " pixels (raise it with -budget or with budget= in .zebrc)";
  RunResult r = convert({"-budget", "20", image});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "pbmLoad: " + image + " - 7x3 image is over the pixel budget of 20" + raise +
                       "\n");  // the one message

  r = convert({"-budget", "21", image});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, 7), "P6\n7 3\n");

  r = convert({"-budget", "1K", "-zoom", "1000", image});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "zoom: 70x30 image is over the pixel budget of 1K" + raise + "; not zoomed\n");
  EXPECT_EQ(r.out.substr(0, 7), "P6\n7 3\n");

  r = convert({"-budget", "many", image});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.substr(0, 27), "Bad argument to -budget\nzeb");
}

TEST(Convert, VerboseTextGoesToStandardError) {
  std::string image = fixture("formats/fixtures/color.ppm");
  RunResult r = convert({"-verbose", "-zoom", "200", image});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, 3), "P6\n");
  EXPECT_EQ(r.err, image + " is a 7x3 Raw PPM image with 256 levels\n" +
                       "  Default gamma for ITRUE image is  2.20\n"
                       "  Zooming image by 200%...done\n");
}

}  // namespace

namespace {

// A zoom keeps at least one pixel on each axis: -zoom 1, or -zoom 50 of a
// picture one pixel wide, never makes a picture of no pixels.
TEST(Convert, ZoomKeepsAPixel) {
  TempDir dir;
  std::string wide = dir.write("wide.ppm", std::string("P6\n1 3\n255\n") + std::string(9, '\x50'));
  struct Case {
    std::vector<std::string> args;
    std::string header;
  } cases[] = {
      {{"-zoom", "1", wide}, "P5\n1 1\n255\n"},
      {{"-zoom", "50", wide}, "P5\n1 1\n255\n"},
      {{"-xzoom", "50", wide}, "P5\n1 3\n255\n"},
  };
  for (const Case& c : cases) {
    RunResult r = convert(c.args);
    EXPECT_EQ(r.status, 0) << c.args[1];
    EXPECT_EQ(r.out.substr(0, c.header.size()), c.header) << c.args[1];
  }
}

}  // namespace
