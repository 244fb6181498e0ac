/*
 * Runs the image loaders for the format tests and gives the tests something to compare with.
 * Loading and identifying go through the registry while the output is captured, and the results
 * come back as plain structs. The pixel helpers reduce an image to bytes, to a digest or to RGB
 * triples; `decodeWith` brings another program's PNM output to the same RGB form, so
 * `expectDecodesAs` can compare the two directly. `StdinFrom` swaps descriptor 0 for a temporary
 * file. The program's hooks are installed once, before the first test runs.
 */
#include "loading.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "driver/zeb.h"
#include "formats/imagetypes.h"
#include "support/support.h"

namespace {

// The loaders run as the program wires them: the words of trailing options
// applied by the option parser, colours and the default visual asked of the
// display.
class ProgramHooks : public ::testing::Environment {
 public:
  void SetUp() override { installLayerHooks(); }
};

// The initializer does the work: it registers the environment during static initialisation, before
// the tests start. gtest then owns the object and deletes it, so nothing here may.
[[maybe_unused]] ::testing::Environment* const Hooks =
    ::testing::AddGlobalTestEnvironment(new ProgramHooks);

}  // namespace

namespace formats_test {

using testing_support::Capture;

Loaded loadWith(ImageOptions* options, int verbose) {
  Loaded result;
  // Has to exist before `loadImage` runs and be read before it goes out of scope.
  Capture capture;
  result.image.reset(loadImage(options, verbose));
  result.out = capture.out();
  result.err = capture.err();
  return result;
}

Loaded load(const std::string& name, int verbose, int format) {
  // The record holds a pointer to writable characters, so it cannot point into the const argument.
  // The copy lives until this function returns.
  std::string nameCopy = name;
  ImageOptions options;
  options.name = nameCopy.data();
  options.format = format;
  return loadWith(&options, verbose);
}

std::string fixturePath(const std::string& file) {
  return testing_support::fixture("formats/fixtures/" + file);
}

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  // Appending one char at a time keeps zero bytes, which a string built from a C literal would
  // stop at.
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// "sun-mapped-rle.ras" becomes "sun_mapped_rle_ras". Names that differ only in punctuation become
// equal, and gtest needs distinct names within a suite.
std::string testNameOf(std::string_view file) {
  std::string name(file);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

Identified identify(const std::string& name) {
  Identified result;
  Capture capture;
  result.found = identifyImage(name.c_str());
  result.out = capture.out();
  result.err = capture.err();
  return result;
}

// Uses EXPECT throughout, since gtest's ASSERT macros cannot be used in a function that returns a
// value. A failed identification therefore does not prevent the load.
Loaded identifyThenLoadQuietly(const std::string& path, const std::string& description) {
  Identified id = identify(path);
  EXPECT_NE(id.found, 0) << path;
  EXPECT_EQ(id.out, path + description);
  EXPECT_EQ(id.err, "") << path;

  Loaded quiet = load(path);
  EXPECT_EQ(quiet.out, "") << path;
  EXPECT_EQ(quiet.err, "") << path;
  return quiet;
}

// Bitmaps are counted by whole row, indexed images by `pixlen` bytes a pixel, the rest by 3. A
// 32x40 image takes 1280 bytes with `pixlen` 1 and 3840 in true colour.
size_t pixelBytes(const Image& image) {
  size_t rows = image.height;
  switch (image.type) {
    case IBITMAP: return bitmapRowBytes(image.width) * rows;
    case IRGB: return static_cast<size_t>(image.width) * image.pixlen * rows;
    default: return static_cast<size_t>(image.width) * 3 * rows;
  }
}

// Width and height do not enter the digest, so images of different shape with the same bytes and
// map agree; a test has to check the size separately.
uint64_t digest(const Image& image) {
  uint64_t h = 14695981039346656037ull;
  auto add = [&h](unsigned byte) {
    h ^= byte & 0xFF;
    h *= 1099511628211ull;
  };
  for (size_t i = 0; i < pixelBytes(image); i++) add(image.data[i]);
  if (image.type != ITRUE) {
    for (unsigned i = 0; i < image.rgb.used; i++) {
      for (unsigned short v : {image.rgb.red[i], image.rgb.green[i], image.rgb.blue[i]}) {
        // The high byte goes first, whatever the byte order of the machine, so a digest written
        // into a test holds everywhere.
        add(v >> 8);
        add(v);
      }
    }
  }
  return h;
}

std::string pixels(const Image& image) {
  return std::string(reinterpret_cast<const char*>(image.data), pixelBytes(image));
}

std::string colors(const Image& image) {
  if (image.type == ITRUE) return pixels(image);
  std::string out;
  out.reserve(static_cast<size_t>(image.width) * image.height * 3);
  for (unsigned y = 0; y < image.height; y++) {
    for (unsigned x = 0; x < image.width; x++) {
      unsigned value;
      if (image.type == IBITMAP) {
        // The leftmost pixel is the highest bit. For x = 10 this reads byte 1 of the row and
        // shifts by 7 - 2 = 5.
        value = image.data[y * bitmapRowBytes(image.width) + x / 8] >> (7 - x % 8) & 1;
      } else {
        const unsigned char* p =
            image.data + (static_cast<size_t>(y) * image.width + x) * image.pixlen;
        value = 0;
        // Values wider than a byte are stored most significant byte first: 1 followed by 2 gives
        // 258.
        for (unsigned b = 0; b < image.pixlen; b++) value = value << 8 | p[b];
      }
      bool inMap = value < image.rgb.size;
      out += static_cast<char>(inMap ? image.rgb.red[value] >> 8 : 0);
      out += static_cast<char>(inMap ? image.rgb.green[value] >> 8 : 0);
      out += static_cast<char>(inMap ? image.rgb.blue[value] >> 8 : 0);
    }
  }
  return out;
}

namespace {

// The next header number of a PNM file at pos; -1 when there is none.
long pnmNumber(const std::string& data, size_t& pos) {
  while (pos < data.size() && std::isspace(static_cast<unsigned char>(data[pos]))) pos++;
  // Only white space is skipped before a number, so a header with a '#' comment yields -1 and
  // `decodeWith` rejects the picture.
  if (pos >= data.size() || !std::isdigit(static_cast<unsigned char>(data[pos]))) return -1;
  long v = 0;
  while (pos < data.size() && std::isdigit(static_cast<unsigned char>(data[pos])))
    v = v * 10 + (data[pos++] - '0');
  // `pos` now stands on the first character after the number, ready for the next call or, after
  // the last number, for the separator before the pixels.
  return v;
}

}  // namespace

Reference decodeWith(const std::vector<std::string>& argv) {
  Reference ref;
  std::vector<std::string> command = argv;
  // run() wants a path: look the program up along PATH.
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  // Takes the first directory that has an executable of this name: once `command[0]` contains a
  // slash the loop ends. A command given with a slash never enters it.
  for (size_t at = 0; command[0].find('/') == std::string::npos && at <= dirs.size();) {
    size_t colon = dirs.find(':', at);
    if (colon == std::string::npos) colon = dirs.size();
    std::string candidate = dirs.substr(at, colon - at) + "/" + argv[0];
    if (access(candidate.c_str(), X_OK) == 0) command[0] = candidate;
    at = colon + 1;
  }
  if (command[0].find('/') == std::string::npos) {
    ref.err = argv[0] + ": not found";
    return ref;
  }
  testing_support::RunResult r = testing_support::run(command);
  ref.err = r.err;
  const std::string& d = r.out;
  // Accepts only the binary forms P4, P5 and P6. On each early return `ok` stays false, while
  // `err` already holds what the decoder printed.
  if (r.status != 0 || d.size() < 2 || d[0] != 'P' || d[1] < '4' || d[1] > '6') return ref;
  size_t pos = 2;
  long w = pnmNumber(d, pos), h = pnmNumber(d, pos);
  // A PBM has no maxval in its header; 255 is filled in so that the check below passes.
  long maxval = d[1] == '4' ? 255 : pnmNumber(d, pos);
  if (w <= 0 || h <= 0 || maxval != 255) return ref;
  // Exactly one white space character separates the header from the pixels. Skipping more could
  // swallow a first pixel whose value happens to be a space or newline.
  pos++;
  if (d[1] == '4') {  // a set bit is black
    // Each PBM row is padded to a whole byte: 13 pixels take 2 bytes.
    size_t rowBytes = (static_cast<size_t>(w) + 7) / 8;
    if (d.size() - pos < rowBytes * static_cast<size_t>(h)) return ref;
    for (long y = 0; y < h; y++)
      for (long x = 0; x < w; x++) {
        bool black =
            d[pos + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x / 8)] >> (7 - x % 8) &
            1;
        ref.rgb.append(3, static_cast<char>(black ? 0 : 255));
      }
    ref.width = static_cast<unsigned>(w);
    ref.height = static_cast<unsigned>(h);
    ref.ok = true;
    return ref;
  }
  size_t samples = static_cast<size_t>(w * h) * (d[1] == '6' ? 3 : 1);
  if (d.size() - pos < samples) return ref;
  ref.width = static_cast<unsigned>(w);
  ref.height = static_cast<unsigned>(h);
  if (d[1] == '6') {
    ref.rgb = d.substr(pos, samples);
  } else {
    for (size_t i = 0; i < samples; i++) ref.rgb.append(3, d[pos + i]);
  }
  ref.ok = true;
  return ref;
}

void expectDecodesAs(const Image& image, const std::vector<std::string>& decoder) {
  Reference ref = decodeWith(decoder);
  // The assertion leaves only this function; the calling test goes on.
  ASSERT_TRUE(ref.ok) << ref.err;
  EXPECT_EQ(image.width, ref.width);
  EXPECT_EQ(image.height, ref.height);
  // Compared as a boolean so that a mismatch does not print both pictures as strings.
  EXPECT_TRUE(colors(image) == ref.rgb);
}

StdinFrom::StdinFrom(const std::string& bytes) {
  char name[] = "/tmp/zeb-stdin-XXXXXX";
  int fd = mkstemp(name);
  path_ = name;
  if (fd >= 0) {
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    // Writing left the offset at the end, and the duplicate on descriptor 0 shares that offset, so
    // without this the reader would see an empty input.
    lseek(fd, 0, SEEK_SET);
  }
  saved_ = dup(0);
  dup2(fd, 0);
  close(fd);
  // `stdin` is a buffered stream above the descriptor: an end-of-file mark or unread bytes from
  // earlier input would otherwise hide the new file.
  std::clearerr(stdin);
  __fpurge(stdin);
}

StdinFrom::~StdinFrom() {
  // Bytes the test left unread are dropped before descriptor 0 goes back to the original input, so
  // they cannot turn up in a later read.
  __fpurge(stdin);
  dup2(saved_, 0);
  close(saved_);
  std::clearerr(stdin);
  unlink(path_.c_str());
}

}  // namespace formats_test
