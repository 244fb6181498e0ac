// Helpers shared by the format tests: loading through the registry with the
// output captured, a digest of an image's pixels and map, and a standard
// input fed from a string.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "image/image.h"
#include "image/options.h"
#include "input/zio.h"
#include "support/support.h"

namespace formats_test {

struct ImageDeleter {
  void operator()(Image* image) const {
    if (image) freeImage(image);
  }
};
using ImagePtr = std::unique_ptr<Image, ImageDeleter>;

struct Loaded {
  ImagePtr image;
  std::string out;
  std::string err;
};

// loadImage on the options record, with the output captured.
Loaded loadWith(ImageOptions* options, int verbose = 0);

// loadImage on the name, with a fresh options record.
Loaded load(const std::string& name, int verbose = 0, int format = -1);

struct Identified {
  int found = 0;
  std::string out;
  std::string err;
};

Identified identify(const std::string& name);

// Expects identifyImage to find the file and print exactly the path followed
// by the description, then loads it and expects the load to print nothing.
// The caller checks the image (null when the load failed).
Loaded identifyThenLoadQuietly(const std::string& path, const std::string& description);

// A test name made from a fixture's file name: gtest allows only letters,
// digits and underscores, so every other character becomes '_'.
std::string testNameOf(std::string_view file);

// Names the instances of a table of fixtures (rows with a `file` member, or
// the file names themselves).
struct FixtureTestName {
  template <class Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    if constexpr (requires { info.param.file; })
      return testNameOf(info.param.file);
    else
      return testNameOf(info.param);
  }
};

// Bytes of the pixel store.
size_t pixelBytes(const Image& image);

// FNV-1a over the pixel store and, unless true colour, the used map entries.
uint64_t digest(const Image& image);

std::string pixels(const Image& image);

// The colour of every pixel as three bytes, red, green, blue: the high bytes
// of the map entries of an indexed image (a value beyond the map reads as
// black), the pixels themselves of a true-colour one.
std::string colors(const Image& image);

// The path of a committed fixture of the format tests.
std::string fixturePath(const std::string& file);

// A string of the given byte values.
std::string bytes(std::initializer_list<int> values);

// The base of a loader's tests: an image file of the test's own, written from
// bytes and loaded through the registry, the loader's messages about it, and
// the check that every stream the test opened was closed again.
class LoaderTest : public ::testing::Test {
 protected:
  LoaderTest(std::string file, std::string loader)
      : file_(std::move(file)), loader_(std::move(loader)) {}
  void TearDown() override { EXPECT_EQ(zopenCount(), 0); }

  // Writes the bytes to the test's image file and returns its path.
  std::string writeFile(const std::string& bytes) const { return dir.write(file_, bytes); }
  Loaded loadBytes(const std::string& bytes, int verbose = 0) {
    return load(writeFile(bytes), verbose);
  }
  std::string path() const { return dir.file(file_); }
  // "loaderName: path - text" and a newline, as the loader reports a problem.
  std::string problem(const std::string& text) const {
    return loader_ + ": " + path() + " - " + text + "\n";
  }

  testing_support::TempDir dir;

 private:
  std::string file_;
  std::string loader_;
};

// The base of a table of fixtures' tests: every stream a test opened is
// closed again when it ends.
template <class Row>
class FixtureTest : public ::testing::TestWithParam<Row> {
 protected:
  void TearDown() override { EXPECT_EQ(zopenCount(), 0); }
};

// A picture decoded by another program.
struct Reference {
  bool ok = false;  // the program succeeded and wrote a PBM, or a PGM or PPM of maxval 255
  unsigned width = 0, height = 0;
  std::string rgb;  // three bytes a pixel; gray samples repeated
  std::string err;
};

// Runs a decoder (giftopnm, djpeg -pnm, xpmtoppm) that writes a binary PBM,
// PGM or PPM on its standard output.
Reference decodeWith(const std::vector<std::string>& argv);

// Expects the image to be the picture the decoder writes (its size and the
// colour of every pixel).
void expectDecodesAs(const Image& image, const std::vector<std::string>& decoder);

// Makes the process's standard input read the given bytes while it lives.
class StdinFrom {
 public:
  explicit StdinFrom(const std::string& bytes);
  ~StdinFrom();
  StdinFrom(const StdinFrom&) = delete;
  StdinFrom& operator=(const StdinFrom&) = delete;

 private:
  std::string path_;
  int saved_ = -1;
};

// Lowers MaxImageBytes while it lives.
class ImageBytesLimit {
 public:
  explicit ImageBytesLimit(size_t limit) : saved_(MaxImageBytes) { MaxImageBytes = limit; }
  ~ImageBytesLimit() { MaxImageBytes = saved_; }
  ImageBytesLimit(const ImageBytesLimit&) = delete;
  ImageBytesLimit& operator=(const ImageBytesLimit&) = delete;

 private:
  size_t saved_;
};

}  // namespace formats_test
