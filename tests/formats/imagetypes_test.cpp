#include "formats/imagetypes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "input/path.h"
#include "input/zio.h"
#include "loading.h"
#include "support/budget.h"
#include "support/support.h"

namespace {

using formats_test::identify;
using formats_test::load;
using formats_test::pixels;
using formats_test::StdinFrom;
using testing_support::Capture;
using testing_support::fixture;
using testing_support::readFile;
using testing_support::TempDir;

std::string fixturePath(const std::string& file) { return fixture("formats/fixtures/" + file); }

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedPaths = Paths;
    savedExts = Exts;
  }
  void TearDown() override {
    Paths = savedPaths;
    Exts = savedExts;
    // Runs after the test body, when its local objects are already gone, so a count above zero is
    // a stream the registry or a loader left open.
    EXPECT_EQ(zopenCount(), 0);
  }
  TempDir dir;
  std::vector<std::string> savedPaths, savedExts;
};

// Every format the program will have, in the order a file is offered to
// them. The table holds the ones written so far, in this order.
const char* const ProbeOrder[] = {
    "FBM Image",
    "Sun Rasterfile",
    "CMU WM Raster",
    "Portable Bit Map (PBM, PGM, PPM)",
    "Faces Project",
    "GIF Image",
    "JFIF style jpeg Image",
    "Utah RLE Image",
    "X Window Dump",
    "Targa Image",
    "McIDAS areafile",
    "WebP Image",
    "TIFF Image",
    "BMP Image",
    "Windows Icon or Cursor",
    "AVIF Image",
    "HEIF Image",
    "JPEG XL Image",
    "G3 FAX Image",
    "PC Paintbrush Image",
    "GEM Bit Image",
    "MacPaint Image",
    "X Pixmap",
    "X Bitmap",
    "PNG Image",
};

// Walks the table up to the entry whose name is null. The number of names is therefore also the
// index of that closing entry, and one past the last valid format number.
std::vector<std::string> tableNames() {
  std::vector<std::string> names;
  for (const ImageType* t = ImageTypes; t->name; t++) names.push_back(t->name);
  return names;
}

// Checks that the table is a subsequence of `ProbeOrder`. `next` only moves forward: a table of
// FBM then CMU WM would pass, skipping Sun at index 1 and leaving `next` at 3. Sun after CMU WM
// would fail, because the search from 3 runs off the end.
TEST_F(RegistryTest, TableKeepsTheProbeOrder) {
  size_t next = 0;
  for (const ImageType* t = ImageTypes; t->name; t++) {
    EXPECT_NE(t->identify, nullptr) << t->name;
    EXPECT_NE(t->load, nullptr) << t->name;
    while (next < std::size(ProbeOrder) && ProbeOrder[next] != std::string(t->name)) next++;
    ASSERT_LT(next, std::size(ProbeOrder)) << t->name << " is unknown or out of order";
    next++;
  }
  // Loops over the table stop at the null name, so this entry has to exist and be null throughout.
  const ImageType& closing = ImageTypes[tableNames().size()];
  EXPECT_EQ(closing.identify, nullptr);
  EXPECT_EQ(closing.load, nullptr);
  EXPECT_EQ(closing.name, nullptr);
  EXPECT_FALSE(tableNames().empty());
}

TEST_F(RegistryTest, SupportedTypesListsTheTable) {
  Capture capture;
  supportedImageTypes();
  std::string expected = "Image types supported:\n";
  for (const std::string& name : tableNames()) expected += "  " + name + "\n";
  EXPECT_EQ(capture.out(), expected);
  EXPECT_NE(expected.find("  Portable Bit Map (PBM, PGM, PPM)\n"), std::string::npos);
  // PNG comes after the seventeen formats it joined; WebP, TIFF, BMP, ICO,
  // AVIF, HEIF and JPEG XL came later, before the guessers.
  EXPECT_EQ(tableNames().size(), 25u);
  EXPECT_EQ(tableNames().back(), "PNG Image");
}

// The three ways the registry can fail to find a usable file, for loading
// and for identifying alike; the stream table is empty afterwards.
TEST_F(RegistryTest, FailureMessages) {
  // Bare names are searched for in the fixtures directory, so "text.txt" is found there and
  // "no-such-image" is not. The names under `dir` are full paths.
  Paths = {fixture("formats/fixtures")};
  std::string missing = dir.file("no-such-image");
  struct Case {
    std::string name;
    std::string out;
  };
  const Case cases[] = {
      {missing, missing + ": image not found\n"},
      {"no-such-image", "no-such-image: image not found\n"},
      {dir.path(), dir.path() + ": directory\n"},
      // Found along the path: the message names the file it found.
      {"text.txt", fixturePath("text.txt") + ": unknown or unsupported image type\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    formats_test::Loaded loaded = load(c.name);
    EXPECT_FALSE(loaded.image);
    EXPECT_EQ(loaded.out, c.out);
    EXPECT_EQ(loaded.err, "");
    // Checked inside the loop as well as in `TearDown`, so that a leak is reported against the
    // name that caused it.
    EXPECT_EQ(zopenCount(), 0);

    formats_test::Identified id = identify(c.name);
    EXPECT_EQ(id.found, 0);
    EXPECT_EQ(id.out, c.out);
    EXPECT_EQ(id.err, "");
    EXPECT_EQ(zopenCount(), 0);
  }
}

// The inputs cover success and several ways to fail. The short file promises 4 * 4 * 3 = 48 bytes
// of pixels and holds 2; the bad header gives a width and height of 0. Only the stream count is
// checked here, not whether a load succeeds.
TEST_F(RegistryTest, StreamsAreReleasedAfterEveryLoad) {
  std::string shortImage = dir.write("short.ppm", "P6 4 4 255\nab");
  std::string badHeader = dir.write("bad.pgm", "P2 0 0 1\n");
  for (const std::string& name :
       {fixturePath("color.ppm"), fixturePath("color.ppm.Z"), fixturePath("gray.pgm.uu"),
        fixturePath("text.txt"), shortImage, badHeader}) {
    SCOPED_TRACE(name);
    formats_test::Loaded loaded = load(name);
    EXPECT_EQ(zopenCount(), 0);
    identify(name);
    EXPECT_EQ(zopenCount(), 0);
  }
}

TEST_F(RegistryTest, GivenFormatIsTheOnlyOneTried) {
  std::vector<std::string> names = tableNames();
  // If the name were not in the table, `find` would return the end and `pbm` would be one past the
  // last format, so the load below would fail the assertion.
  int pbm = static_cast<int>(
      std::find(names.begin(), names.end(), "Portable Bit Map (PBM, PGM, PPM)") - names.begin());
  formats_test::Loaded loaded = load(fixturePath("color.ppm"), 0, pbm);
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.image->width, 7u);
  // Another format is not asked to read it, even where the registry would
  // come to PBM later.
  formats_test::Loaded other = load(fixturePath("color.ppm"), 0, 0);
  EXPECT_FALSE(other.image);

  // Numbers outside the table are refused with the ordinary message instead of being used as an
  // index. -2 is used because -1 is what `load` passes when no format is chosen.
  int past = static_cast<int>(tableNames().size());
  for (int format : {past, -2}) {
    formats_test::Loaded none = load(fixturePath("color.ppm"), 0, format);
    EXPECT_FALSE(none.image);
    EXPECT_EQ(none.out, fixturePath("color.ppm") + ": unknown or unsupported image type\n");
  }
}

// Identify and load read plain, compressed, uuencoded and standard input
// alike; a compressed file is also found by its name without ".Z".
TEST_F(RegistryTest, EveryKindOfInput) {
  std::string plain = fixturePath("color.ppm");
  formats_test::Loaded reference = load(plain);
  ASSERT_TRUE(reference.image);
  formats_test::Loaded grayReference = load(fixturePath("gray.pgm"));
  ASSERT_TRUE(grayReference.image);

  std::string copied = dir.write("copy.ppm.Z", readFile(fixturePath("color.ppm.Z")));
  // No file of this name exists, only the one with ".Z" added. The description still begins with
  // the name that was asked for.
  std::string byStem = dir.file("copy.ppm");
  struct Case {
    std::string name;
    std::string description;
    // A reference, because `Loaded` owns its image through a unique pointer and cannot be copied.
    // The two reference loads have to outlive the table.
    const formats_test::Loaded& same;
  };
  const Case cases[] = {
      {plain, plain + " is a 7x3 Raw PPM image with 256 levels\n", reference},
      {fixturePath("color.ppm.Z"),
       fixturePath("color.ppm.Z") + " is a 7x3 Raw PPM image with 256 levels\n", reference},
      {byStem, byStem + " is a 7x3 Raw PPM image with 256 levels\n", reference},
      {fixturePath("gray.pgm.uu"),
       fixturePath("gray.pgm.uu") + " is a 10x4 Raw PGM image with 16 levels\n", grayReference},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    formats_test::Identified id = identify(c.name);
    EXPECT_NE(id.found, 0);
    EXPECT_EQ(id.out, c.description);
    EXPECT_EQ(id.err, "");
    formats_test::Loaded loaded = load(c.name);
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(loaded.err, "");
    // Compares the stored bytes themselves, so a compressed or uuencoded copy has to give the same
    // pixels as the plain file.
    EXPECT_EQ(pixels(*loaded.image), pixels(*c.same.image));
  }
}

// Each block has its own `StdinFrom`, whose destructor restores the real standard input before the
// next block replaces it.
TEST_F(RegistryTest, StandardInput) {
  std::string bytes = readFile(fixturePath("color.ppm"));
  {
    StdinFrom input(bytes);
    formats_test::Identified id = identify("stdin");
    EXPECT_NE(id.found, 0);
    EXPECT_EQ(id.out, "stdin is a 7x3 Raw PPM image with 256 levels\n");
  }
  {
    StdinFrom input(bytes);
    formats_test::Loaded loaded = load("stdin", 1);
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(loaded.out, "stdin is a 7x3 Raw PPM image with 256 levels\n");
    EXPECT_EQ(loaded.err, "");
    // The first 11 bytes of the file are its header; the remaining 7 * 3 * 3 = 63 bytes have to
    // arrive unchanged as the pixel store.
    EXPECT_EQ(pixels(*loaded.image), bytes.substr(11));
  }
  {
    StdinFrom input(readFile(fixturePath("gray.pgm.uu")));
    formats_test::Identified id = identify("stdin");
    EXPECT_EQ(id.out, "stdin is a 10x4 Raw PGM image with 16 levels\n");
  }
  {
    StdinFrom input("not an image at all\n");
    formats_test::Identified id = identify("stdin");
    EXPECT_EQ(id.found, 0);
    EXPECT_EQ(id.out, "stdin: unknown or unsupported image type\n");
  }
}

// The format that reads each fixture, by its file name's extension (that
// of the name without ".Z" or ".uu" for the encoded ones).
const std::map<std::string, std::string> FormatOfExtension = {
    {".fbm", "FBM Image"},
    {".ras", "Sun Rasterfile"},
    {".cmuwm", "CMU WM Raster"},
    {".pbm", "Portable Bit Map (PBM, PGM, PPM)"},
    {".pgm", "Portable Bit Map (PBM, PGM, PPM)"},
    {".ppm", "Portable Bit Map (PBM, PGM, PPM)"},
    {".fs", "Faces Project"},
    {".gif", "GIF Image"},
    {".jpg", "JFIF style jpeg Image"},
    {".rle", "Utah RLE Image"},
    {".xwd", "X Window Dump"},
    {".tga", "Targa Image"},
    {".area", "McIDAS areafile"},
    {".webp", "WebP Image"},
    {".tif", "TIFF Image"},
    {".bmp", "BMP Image"},
    {".ico", "Windows Icon or Cursor"},
    {".cur", "Windows Icon or Cursor"},
    {".g3", "G3 FAX Image"},
    {".pcx", "PC Paintbrush Image"},
    {".img", "GEM Bit Image"},
    {".mac", "MacPaint Image"},
    {".xpm", "X Pixmap"},
    {".xbm", "X Bitmap"},
    {".png", "PNG Image"},
};

// Every fixture is claimed first, in the registry's order, by its own
// format: no format before it takes a file of another's signature (TIFF
// files are no G3 pages, icons no blank MacPaint pages), and the formats
// that joined later take none of the older formats' files.
TEST_F(RegistryTest, EveryFixtureReachesItsOwnFormat) {
  size_t checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(fixture("formats/fixtures"))) {
    std::filesystem::path file = entry.path().filename();
    std::filesystem::path stem = file;
    if (file.extension() == ".Z" || file.extension() == ".uu") stem = file.stem();
    auto expected = FormatOfExtension.find(stem.extension().string());
    if (expected == FormatOfExtension.end()) continue;
    SCOPED_TRACE(file.string());
    std::string path = entry.path().string();
    std::string claimed;
    for (const ImageType* t = ImageTypes; t->identify && claimed.empty(); t++) {
      Capture capture;
      if (t->identify(path.c_str(), path.c_str())) claimed = t->name;
    }
    zreset(nullptr);
    EXPECT_EQ(claimed, expected->second);
    EXPECT_EQ(zopenCount(), 0);
    checked++;
  }
  EXPECT_GT(checked, 150u);
}

// Little-endian fields for the headers built below.
std::string le(uint32_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; i++) out += static_cast<char>(v >> (8 * i) & 0xFF);
  return out;
}

// The formats that joined later hold to the budget as the others do: at
// the fixture's size and not one pixel below it; and a few bytes claiming
// a huge picture are refused at the default budget, before decoding.
TEST_F(RegistryTest, NewFormatsRefuseHeadersOverTheBudget) {
  auto overBudget = [](const std::string& loader, const std::string& path, unsigned w, unsigned h,
                       const std::string& budget) {
    return loader + ": " + path + " - " + std::to_string(w) + "x" + std::to_string(h) +
           " image is over the pixel budget of " + budget +
           " pixels (raise it with -budget or with budget= in .zebrc)\n";
  };
  for (const char* file : {"webp-lossy.webp", "tiff-rgb.tif", "bmp-rgb24.bmp", "ico-alpha32.ico"}) {
    SCOPED_TRACE(file);
    std::string path = fixturePath(file);
    std::string loader = std::string(file).substr(0, std::string(file).find('-')) + "Load";
    {
      testing_support::PixelBudget budget(13 * 9);
      formats_test::Loaded loaded = load(path);
      ASSERT_TRUE(loaded.image) << loaded.err;
    }
    testing_support::PixelBudget budget(13 * 9 - 1);
    formats_test::Loaded loaded = load(path, 0, -1);
    EXPECT_FALSE(loaded.image);
    EXPECT_EQ(loaded.err.substr(0, overBudget(loader, path, 13, 9, "116").size()),
              overBudget(loader, path, 13, 9, "116"));
  }

  // The canvas of an animated WebP (VP8X); a TIFF directory; a BMP header;
  // an icon's entry. The sizes are within the store's ceiling (past it,
  // "Image too large" comes first) and over the budget.
  std::string vp8x = "VP8X" + le(10, 4) + le(2, 4) + le(20000 - 1, 3) + le(20000 - 1, 3);
  std::string webp = "RIFF" + le(static_cast<uint32_t>(4 + vp8x.size()), 4) + "WEBP" + vp8x;
  auto entry = [](unsigned tag, unsigned type, uint32_t value) {
    return le(tag, 2) + le(type, 2) + le(1, 4) + le(value, 4);
  };
  std::string tiff = "II*" + std::string(1, '\0') + le(8, 4) + le(8, 2) + entry(256, 4, 20000) +
                     entry(257, 4, 20000) + entry(258, 3, 8) + entry(259, 3, 1) + entry(262, 3, 1) +
                     entry(273, 4, 8) + entry(278, 4, 1) + entry(279, 4, 20000) + le(0, 4);
  std::string dib =
      le(40, 4) + le(20000, 4) + le(40000, 4) + le(1, 2) + le(24, 2) + std::string(24, '\0');
  std::string bmp = "BM" + le(54, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(20000, 4) +
                    le(20000, 4) + le(1, 2) + le(24, 2) + std::string(24, '\0');
  std::string ico = std::string(2, '\0') + le(1, 2) + le(1, 2) + std::string(4, '\0') + le(1, 2) +
                    le(24, 2) + le(static_cast<uint32_t>(dib.size()), 4) + le(22, 4) + dib;
  struct Case {
    const char* loader;
    std::string bytes;
    unsigned width, height;
  } cases[] = {
      {"webpLoad", webp, 20000, 20000},
      {"tiffLoad", tiff, 20000, 20000},
      {"bmpLoad", bmp, 20000, 20000},
      {"icoLoad", ico, 20000, 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loader);
    std::string path = dir.write("huge", c.bytes);
    formats_test::Loaded loaded = load(path);
    EXPECT_FALSE(loaded.image);
    EXPECT_EQ(loaded.err.substr(0, overBudget(c.loader, path, c.width, c.height, "256M").size()),
              overBudget(c.loader, path, c.width, c.height, "256M"));
  }
}

}  // namespace
