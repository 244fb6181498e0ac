/*
 * Bounds and reads whole files for codec libraries, and turns the rows they decode into
 * three-byte-a-pixel images. hasBrand tests a file's first bytes; maxEncodedBytes and
 * decodablePixels derive their caps from imageLimits at the time of the call. backgroundOf yields
 * the colour RgbaRows is built with, and orient works on a finished image. The signature claim is
 * one flag for the whole process and stays set until cleared.
 */
#include "formats/library_loader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "image/bytes.h"
#include "image/color.h"
#include "image/limits.h"

namespace {
bool signatureClaim = false;
}

void claimBySignature() { signatureClaim = true; }
void clearSignatureClaim() { signatureClaim = false; }
bool claimedBySignature() { return signatureClaim; }

size_t maxEncodedBytes() {
  constexpr uint64_t Metadata = uint64_t{16} << 20;
  uint64_t limit = MaxImageBytes;
  // A budget of 0 sets no bound, and one of 2^56 or more is skipped so that the sum cannot
  // overflow 64 bits. A budget of 1,000,000 pixels gives 8,000,000 + 16,777,216 = 24,777,216
  // bytes, unless MaxImageBytes is lower.
  if (imageLimits.pixelBudget != 0 && imageLimits.pixelBudget < (uint64_t{1} << 56))
    limit = std::min<uint64_t>(limit, imageLimits.pixelBudget * 8 + Metadata);
  return static_cast<size_t>(std::min<uint64_t>(limit, std::numeric_limits<size_t>::max()));
}

bool readRest(ZFILE* zf, std::vector<unsigned char>& data, size_t limit) {
  constexpr size_t Chunk = size_t{1} << 16;
  for (;;) {
    // Bytes already in data count towards the limit. A chunk may overshoot it first: from an empty
    // vector with a limit of 100,000, the second full read reaches 131,072 and this test then
    // refuses.
    if (data.size() > limit) return false;
    size_t at = data.size();
    data.resize(at + Chunk);
    size_t got = zread(zf, data.data() + at, Chunk);
    data.resize(at + got);
    if (got < Chunk) return data.size() <= limit;
  }
}

bool hasBrand(std::span<const unsigned char> head, std::initializer_list<std::string_view> brands) {
  if (head.size() < 16 || std::memcmp(head.data() + 4, "ftyp", 4) != 0) return false;
  // Clamped so that a large box size cannot lead past the bytes at hand. A size of 24 puts
  // compatible brands at 16 and 20; one below 20 leaves only the major brand.
  size_t boxEnd = std::min<size_t>(get32be(head, 0), head.size());
  auto named = [&](size_t at) {
    std::string_view brand(reinterpret_cast<const char*>(head.data() + at), 4);
    return std::find(brands.begin(), brands.end(), brand) != brands.end();
  };
  if (named(8)) return true;
  // The compatible brands follow the minor version.
  for (size_t at = 16; at + 4 <= boxEnd; at += 4)
    if (named(at)) return true;
  return false;
}

uint32_t decodablePixels() {
  uint64_t pixels = std::numeric_limits<uint32_t>::max();
  if (imageLimits.pixelBudget != 0) pixels = std::min(pixels, imageLimits.pixelBudget);
  pixels = std::min<uint64_t>(pixels, MaxImageBytes / 3);
  return static_cast<uint32_t>(std::max<uint64_t>(pixels, 1));
}

Background backgroundOf(const ImageOptions* options) {
  Background bg;
  if (options && options->background) {
    std::string name = options->background;
    ZebColor color;
    lookupColor(name.data(), &color);
    bg.red = color.red;
    bg.green = color.green;
    bg.blue = color.blue;
  }
  return bg;
}

namespace {

// A 16-bit sample rounded to 8 bits.
inline unsigned to8(unsigned v) { return (v * 255 + 32767) / 65535; }

// fg over bg with an opacity of alpha out of max, rounded.
inline unsigned mix(unsigned fg, unsigned bg, unsigned alpha, unsigned max) {
  // Needs 64 bits, as the doubled 16-bit sum can pass 32. Doubling keeps the rounding half exact
  // for an odd max: 200 over 100 at 128 of 255 sums to 38,300, and (76,600 + 255) / 510 gives 150.
  uint64_t sum = uint64_t{fg} * alpha + uint64_t{bg} * (max - alpha);
  return static_cast<unsigned>((2 * sum + max) / (2 * uint64_t{max}));
}

template <class Sample>
void convertRow(const Sample* in, unsigned char* out, size_t n, unsigned channels, unsigned max,
                const unsigned (&bg)[3]) {
  for (size_t i = 0; i < n; i++, in += channels, out += 3) {
    unsigned rgb[3] = {in[0], in[1], in[2]};
    if (channels == 4 && in[3] != max)
      for (int k = 0; k < 3; k++) rgb[k] = mix(rgb[k], bg[k], in[3], max);
    for (int k = 0; k < 3; k++)
      out[k] = static_cast<unsigned char>(sizeof(Sample) == 2 ? to8(rgb[k]) : rgb[k]);
  }
}

}  // namespace

RgbaRows::RgbaRows(const Background& background, unsigned channels, unsigned bits)
    : channels_(channels), bits_(bits), max_(bits == 16 ? 65535 : 255) {
  unsigned bg16[3] = {background.red, background.green, background.blue};
  // Kept on the samples' own scale, since mix needs both colours in one range: 32768 stays as it
  // is for 16 bits and becomes 128 for 8.
  for (int k = 0; k < 3; k++) bg_[k] = bits == 16 ? bg16[k] : to8(bg16[k]);
}

void RgbaRows::convert(const void* in, unsigned char* out, size_t n) const {
  if (bits_ == 16)
    convertRow(static_cast<const uint16_t*>(in), out, n, channels_, max_, bg_);
  else
    convertRow(static_cast<const unsigned char*>(in), out, n, channels_, max_, bg_);
}

QuietStandardError::QuietStandardError() {
  std::fflush(stderr);
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (saved_ >= 0) dup2(null, STDERR_FILENO);
  close(null);
}

QuietStandardError::~QuietStandardError() {
  if (saved_ < 0) return;
  // Flushed before the restore, so that text still buffered goes to /dev/null and not to the real
  // stream.
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
}

Image* orient(Image* image, Orientation orientation) {
  if (orientation.quarterTurns % 4 == 0 && orientation.mirror == Mirror::None) return image;
  const size_t w = image->width, h = image->height;
  const bool across = orientation.quarterTurns % 2 == 1;
  const size_t W = across ? h : w, H = across ? w : h;
  Image* turned = newTrueImage(static_cast<unsigned>(W), static_cast<unsigned>(H));
  for (size_t y = 0; y < h; y++) {
    const unsigned char* in = image->data + y * w * 3;
    for (size_t x = 0; x < w; x++, in += 3) {
      size_t tx = x, ty = y;
      switch (orientation.quarterTurns % 4) {
        // In an image 3 wide and 2 high, the top right pixel (2, 0) goes to (0, 0), the top left.
        case 1: tx = y, ty = w - 1 - x; break;
        case 2: tx = w - 1 - x, ty = h - 1 - y; break;
        case 3: tx = h - 1 - y, ty = x; break;
        default: break;
      }
      if (orientation.mirror == Mirror::TopBottom) ty = H - 1 - ty;
      if (orientation.mirror == Mirror::LeftRight) tx = W - 1 - tx;
      std::memcpy(turned->data + (ty * W + tx) * 3, in, 3);
    }
  }
  turned->gamma = image->gamma;
  if (image->title) {
    turned->title = image->title;
    // The string now belongs to the new image; clearing the pointer keeps freeImage from reaching
    // it through the old one.
    image->title = nullptr;
  }
  freeImage(image);
  return turned;
}
