// The checks shared by the formats decoded through a codec library that is
// loaded on first use (AVIF, HEIF, JPEG XL): each fixture identified and
// loaded, and every pixel against what the format's own decoder makes of
// it, written as a PNG and read by the PNG loader with the same background
// (the PNG loader's mixing of alpha is itself checked against pngtopnm).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "formats/imagetypes.h"
#include "image/image.h"
#include "image/shared_library.h"
#include "loading.h"
#include "peers.h"
#include "support/support.h"

namespace formats_test {

struct LibraryCase {
  const char* file;
  const char* description;  // after the name
  // Largest difference allowed in a sample: 0 but where the reference
  // decoder reduces samples of more than 8 bits another way.
  int tolerance = 0;
  // The reference decoder ignores the file's orientation, which turns the
  // picture over its diagonal (a quarter turn anticlockwise, then
  // mirrored top to bottom).
  bool transposed = false;
};

inline void PrintTo(const LibraryCase& c, std::ostream* os) { *os << c.file; }

// The colours of a w x h picture (three bytes a pixel) turned over the
// diagonal: h x w.
inline std::string transpose(const std::string& rgb, unsigned w, unsigned h) {
  std::string out(rgb.size(), '\0');
  for (unsigned y = 0; y < h; y++)
    for (unsigned x = 0; x < w; x++)
      out.replace((size_t{x} * h + y) * 3, 3, rgb, (y * w + x) * 3, 3);
  return out;
}

inline Loaded loadOver(const std::string& path, const char* background) {
  std::string name = path, color = background ? background : "";
  ImageOptions options;
  options.name = name.data();
  options.background = background ? color.data() : nullptr;
  return loadWith(&options);
}

// decoder: the reference program, run as `decoder file output.png`.
inline void expectLikeReference(const LibraryCase& c, const std::string& decoder) {
  std::string path = fixturePath(c.file);
  Loaded quiet = identifyThenLoadQuietly(path, c.description);
  ASSERT_TRUE(quiet.image);
  EXPECT_EQ(quiet.image->type, ITRUE);
  Loaded loud = load(path, 1);
  EXPECT_EQ(loud.out, path + c.description);

  testing_support::TempDir dir;
  std::string png = dir.file("reference.png");
  testing_support::RunResult r = testing_support::run({"/usr/bin/" + decoder, path, png});
  ASSERT_EQ(r.status, 0) << decoder << ": " << r.err;
  for (const char* background : {static_cast<const char*>(nullptr), "#4080c0"}) {
    SCOPED_TRACE(background ? background : "white");
    Loaded ours = loadOver(path, background);
    Loaded theirs = loadOver(png, background);
    ASSERT_TRUE(ours.image && theirs.image) << ours.err << theirs.err;
    const Image& ref = *theirs.image;
    std::string expected = colors(ref);
    unsigned w = ref.width, h = ref.height;
    if (c.transposed) {
      expected = transpose(expected, w, h);
      std::swap(w, h);
    }
    ASSERT_EQ(ours.image->width, w);
    ASSERT_EQ(ours.image->height, h);
    std::string got = colors(*ours.image);
    ASSERT_EQ(got.size(), expected.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); i++)
      worst = std::max(worst, std::abs(static_cast<unsigned char>(got[i]) -
                                       static_cast<unsigned char>(expected[i])));
    EXPECT_LE(worst, c.tolerance);
  }
  EXPECT_EQ(zopenCount(), 0);
}

// Puts another file in a shared library's place while it lives.
class SubstituteLibrary {
 public:
  SubstituteLibrary(SharedLibrary& library, const char* file) : library_(library) {
    library_.substitute(file);
  }
  ~SubstituteLibrary() { library_.substitute(nullptr); }
  SubstituteLibrary(const SubstituteLibrary&) = delete;
  SubstituteLibrary& operator=(const SubstituteLibrary&) = delete;

 private:
  SharedLibrary& library_;
};

// What a load and an identify of the fixture say when the library cannot
// be bound: the package message, under the loader's and the identifier's
// names, and no other format takes the file.
inline void expectPackageMessage(SharedLibrary& library, const std::string& file,
                                 const std::string& load, const std::string& ident,
                                 const std::string& text) {
  std::string path = fixturePath(file);
  {
    SubstituteLibrary missing(library, "libzeb-no-such-library.so.0");
    Loaded loaded = formats_test::load(path);
    EXPECT_FALSE(loaded.image);
    EXPECT_EQ(loaded.err, load + ": " + path + " - " + text + "\n");
    EXPECT_EQ(loaded.out, "");  // one message: the loader's own
    Identified id = identify(path);
    EXPECT_EQ(id.found, 0);
    EXPECT_EQ(id.out, path + ": unknown or unsupported image type\n");
    EXPECT_EQ(id.err, ident + ": " + path + " - " + text + "\n");
  }
  {
    // A library without the functions: the system's words follow.
    SubstituteLibrary other(library, "libz.so.1");
    Loaded loaded = formats_test::load(path);
    EXPECT_FALSE(loaded.image);
    EXPECT_NE(loaded.err.find(text + ": "), std::string::npos) << loaded.err;
    EXPECT_NE(loaded.err.find("undefined symbol"), std::string::npos) << loaded.err;
  }
  // The library itself again.
  EXPECT_TRUE(formats_test::load(path).image);
  EXPECT_EQ(zopenCount(), 0);
}

// Every cut of the file (at a few lengths) and a few damaged copies: a
// message under the loader's name, an image only for a partial decode,
// never a crash.
inline void expectDamageReported(const std::string& file, const std::string& load) {
  std::string whole = testing_support::readFile(fixturePath(file));
  testing_support::TempDir dir;
  std::vector<std::string> variants;
  for (size_t cut : {size_t{20}, whole.size() / 3, whole.size() / 2, whole.size() - 8})
    variants.push_back(whole.substr(0, cut));
  for (size_t at : {whole.size() / 4, whole.size() / 2, whole.size() * 3 / 4}) {
    std::string flipped = whole;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x5A);
    variants.push_back(flipped);
  }
  for (size_t i = 0; i < variants.size(); i++) {
    SCOPED_TRACE(i);
    std::string path = dir.write("damaged", variants[i]);
    Loaded loaded = formats_test::load(path);
    if (!loaded.image || !loaded.err.empty()) {
      EXPECT_EQ(loaded.err.rfind(load + ": " + path + " - ", 0), 0u) << loaded.err << loaded.out;
    }
    EXPECT_EQ(zopenCount(), 0);
  }
}

}  // namespace formats_test
