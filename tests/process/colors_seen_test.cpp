// zebconvert on pictures whose every pixel the test knows: processing keeps
// the values it does not mean to change (the dark tones too), PNG and PPM
// copies of a picture are processed alike, a reduction to as many colours
// as a picture has keeps them, and named colours are the colours of their
// names. netpbm writes the PNG copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pnm.h"
#include "support/support.h"

namespace {

using testing_support::Pixel;
using testing_support::run;
using testing_support::RunResult;
using testing_support::TempDir;

// The pixels of a raw PGM or PPM of 255 levels (a graymap's levels in all
// three components); empty when it is neither.
std::vector<Pixel> pixelsOf(const std::string& pnm) {
  std::vector<Pixel> pixels;
  if (pnm.size() < 2 || pnm[0] != 'P' || (pnm[1] != '5' && pnm[1] != '6')) return pixels;
  size_t at = 2;
  int fields[3];
  for (int& f : fields) {
    while (at < pnm.size() && std::isspace(static_cast<unsigned char>(pnm[at]))) at++;
    size_t end = at;
    while (end < pnm.size() && std::isdigit(static_cast<unsigned char>(pnm[end]))) end++;
    f = std::stoi(pnm.substr(at, end - at));
    at = end;
  }
  at++;
  size_t n = static_cast<size_t>(fields[0]) * fields[1], step = pnm[1] == '5' ? 1 : 3;
  if (fields[2] != 255 || pnm.size() < at + n * step) return pixels;
  auto byte = [&](size_t i) { return static_cast<int>(static_cast<unsigned char>(pnm[i])); };
  for (size_t i = 0; i < n; i++, at += step)
    pixels.push_back(step == 1 ? Pixel{byte(at), byte(at), byte(at)}
                               : Pixel{byte(at), byte(at + 1), byte(at + 2)});
  return pixels;
}

std::vector<Pixel> converted(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {testing_support::zebPath("zebconvert")};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult r = run(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return pixelsOf(r.out);
}

// A PNG copy of the file, as netpbm writes it.
std::string pngOf(TempDir& dir, const std::string& file, const std::string& name) {
  std::string png = dir.path() + "/" + name;
  RunResult r = run({"/bin/sh", "-c", "pnmtopng <\"$0\" >\"$1\"", file, png});
  EXPECT_EQ(r.status, 0) << r.err;
  return png;
}

// The 256 levels in a row, twice.
std::string ramp() {
  return testing_support::pgm(256, 2, [](unsigned x, unsigned) { return x; });
}

std::vector<Pixel> rampPixels() {
  std::vector<Pixel> want;
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 256; x++) want.push_back({x, x, x});
  return want;
}

// Colours over the whole cube, dark ones among them: n distinct colours.
std::string colours(unsigned w, unsigned h) {
  return testing_support::ppm(w, h, [w](unsigned x, unsigned y) {
    unsigned i = y * w + x;
    return Pixel{static_cast<int>(i * 7 % 256), static_cast<int>(i * 3 % 253),
                 static_cast<int>(i / 4 % 256)};
  });
}

// -brighten 100 and -gray leave a gray ramp as it was, dark levels too,
// whether it is read as a graymap, a pixmap or a PNG.
TEST(ColorsSeen, RampUnchangedByBrighten100AndGray) {
  TempDir dir;
  std::string pgm = dir.write("ramp.pgm", ramp());
  std::string ppm =
      dir.write("ramp.ppm", testing_support::ppm(256, 2, [](unsigned x, unsigned) {
                  return Pixel{static_cast<int>(x), static_cast<int>(x), static_cast<int>(x)};
                }));
  std::string png = pngOf(dir, pgm, "ramp.png");
  for (const std::string& file : {pgm, ppm, png})
    for (const char* option : {"-brighten", "-gray"}) {
      std::vector<std::string> args = {option};
      if (std::string(option) == "-brighten") args.push_back("100");
      args.push_back(file);
      EXPECT_EQ(converted(args), rampPixels()) << option << " " << file;
    }
}

// PNG and PPM copies of one picture give the same -gray, for a picture of
// few colours (a palette PNG) and of many (a true-colour PNG).
TEST(ColorsSeen, PngAndPpmCopiesGrayAlike) {
  TempDir dir;
  for (auto [w, h] : {std::pair{10u, 5u}, std::pair{64u, 20u}}) {
    std::string ppm = dir.write("c.ppm", colours(w, h));
    std::string png = pngOf(dir, ppm, "c.png");
    std::vector<Pixel> fromPpm = converted({"-gray", ppm});
    EXPECT_EQ(fromPpm.size(), size_t{w} * h);
    EXPECT_EQ(converted({"-gray", png}), fromPpm) << w << "x" << h;
  }
}

// A picture of at most N colours keeps every one of them.
TEST(ColorsSeen, ColorsNOfAPictureOfAtMostNColoursIsExact) {
  TempDir dir;
  std::string gray = dir.write("ramp.pgm", ramp());
  EXPECT_EQ(converted({"-colors", "256", gray}), rampPixels());
  std::string ppm = dir.write("c.ppm", colours(20, 10));  // 200 colours
  std::vector<Pixel> want = converted({ppm});
  for (const char* n : {"200", "255"}) {
    EXPECT_EQ(converted({"-colors", n, ppm}), want) << n;
    EXPECT_EQ(converted({"-colors", n, "-colordither", ppm}), want) << n;
  }
}

TEST(ColorsSeen, NamedColoursAreTheColoursOfTheirNames) {
  TempDir dir;
  std::string bits = dir.write("b.pbm", testing_support::pbm({"#.", ".."}));
  struct Case {
    const char* option;
    const char* name;
    Pixel at0, at1;  // the set pixel, and a clear one
  } cases[] = {
      {"-foreground", "#808080", {128, 128, 128}, {255, 255, 255}},
      {"-background", "orange", {0, 0, 0}, {255, 165, 0}},
      {"-foreground", "navy", {0, 0, 128}, {255, 255, 255}},
  };
  for (const Case& c : cases) {
    std::vector<Pixel> got = converted({c.option, c.name, bits});
    ASSERT_EQ(got.size(), 4u) << c.name;
    EXPECT_EQ(got[0], c.at0) << c.name;
    EXPECT_EQ(got[1], c.at1) << c.name;
  }
}

}  // namespace
