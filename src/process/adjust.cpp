// Brightness, gamma, normalisation and gray conversion. Colour-mapped images
// are changed through their map (the cost does not depend on the image size);
// true-colour images byte by byte through a 256-entry table. Each works on
// light (linear intensities) but keeps the values encoded for the image's
// gamma: decoding, the operation and encoding make up one table, or for
// gray levels one computation, at full precision.
#include "process/adjust.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "image/color.h"
#include "image/report.h"
#include "process/parallel.h"
#include "process/pixels.h"
#include "process/vectors.h"

namespace {

// Replaces every byte of a true-colour image by its table entry.
void mapBytes(Image* image, const unsigned char table[256]) {
  mapEveryByte(image->data, pixelBytes(image), table);
}

// Fills the whole table: the light of the examined range of encoded values
// stretched to the full range, values below it 0 and above it 255 (such
// values can only come from pixels that name no map entry in use). When
// there is no range to stretch (one intensity, or none examined) every value
// stays.
void setupNormalizationArray(unsigned lowest, unsigned highest, double gamma,
                             unsigned char array[256], int verbose) {
  if (verbose) {
    message(MsgKind::Info, "scaling %d:%d to 0:255...", static_cast<int>(lowest),
            static_cast<int>(highest));
  }
  if (lowest >= highest) {
    for (unsigned i = 0; i < 256; i++) array[i] = static_cast<unsigned char>(i);
    return;
  }
  double low = decodeUnit(gamma, lowest / 255.0), high = decodeUnit(gamma, highest / 255.0);
  encodedTable(
      gamma, [&](double x) { return (x - low) / (high - low); }, array);
  for (unsigned i = 0; i < 256; i++) {
    if (i < lowest) array[i] = 0;
    if (i > highest) array[i] = 255;
  }
}

// The colours move four bytes at a time, the fourth overwritten by the next
// pixel (rgbOfValue has a spare byte at its end); the last moves as three.
template <unsigned Len>
void normalizeRows(const Image* image, Image* result, const unsigned char* rgbOfValue) {
  const unsigned char* src = image->data;
  unsigned char* dst = result->data;
  size_t n = static_cast<size_t>(image->width) * image->height;
  auto value = [](const unsigned char* p) {
    return Len == 1 ? p[0] : static_cast<uint32_t>(p[0]) << 8 | p[1];
  };
  for (size_t i = 1; i < n; i++, src += Len, dst += 3) {
    uint32_t rgb;
    std::memcpy(&rgb, rgbOfValue + 3 * static_cast<size_t>(value(src)), 4);
    std::memcpy(dst, &rgb, 4);
  }
  if (n) std::memcpy(dst, rgbOfValue + 3 * static_cast<size_t>(value(src)), 3);
}

class GrayedRows final : public RowSource {
 public:
  explicit GrayedRows(Image* image)
      : RowSource(image->width, image->height, RowLayout::Gray),
        image_(image),
        grayer_(image->gamma),
        pixels_(static_cast<size_t>(image->width) * image->height) {}

  std::span<const RowPiece> next() override {
    if (done_ >= pixels_) return {};
    if (done_ == 0) levelsOverStore();
    size_t count = std::min<size_t>(pixels_ - done_, size_t{1} << 20);
    piece_ = {image_->data + done_, count};
    done_ += count;
    return {&piece_, 1};
  }

 private:
  // Every pixel's level over the start of the store: in bands side by side,
  // each band's levels over the start of its own pixels (behind what it
  // reads), then the bands moved together in order, each over pixels the
  // bands before it have read.
  void levelsOverStore() {
    unsigned char* data = image_->data;
    std::vector<std::pair<size_t, size_t>> bands;
    std::mutex lock;
    inParallel(pixels_, [&](size_t begin, size_t end) {
      grayer_.levels(data + 3 * begin, data + 3 * begin, end - begin);
      std::lock_guard<std::mutex> hold(lock);
      bands.emplace_back(begin, end);
    });
    std::sort(bands.begin(), bands.end());
    for (auto [begin, end] : bands)
      if (begin) std::memmove(data + begin, data + 3 * begin, end - begin);
  }

  Image* image_;
  GrayLevels grayer_;
  size_t pixels_;
  size_t done_ = 0;
  RowPiece piece_{};
};

}  // namespace

std::unique_ptr<RowSource> grayedRows(Image* image) {
  if (image->type != ITRUE) return nullptr;
  return std::make_unique<GrayedRows>(image);
}

void brighten(Image* image, unsigned percent, int verbose) {
  if (image->type == IBITMAP) return;
  if (verbose) {
    message(MsgKind::Info, "  Brightening colormap by %d%%...", static_cast<int>(percent));
  }
  double factor = percent / 100.0;
  double gamma = encodedGamma(image->gamma);
  auto scaled = [factor](double x) { return x * factor; };
  if (image->type == IRGB) {
    unsigned used = mapUsed(image);
    for (unsigned short* comp : {image->rgb.red, image->rgb.green, image->rgb.blue})
      for (unsigned i = 0; i < used; i++) comp[i] = encodedComponent(gamma, scaled, comp[i]);
  } else if (image->type == ITRUE) {
    unsigned char table[256];
    encodedTable(gamma, scaled, table);
    mapBytes(image, table);
  }
  if (verbose) message(MsgKind::Info, "done\n");
}

void gammacorrect(Image* image, double newgamma, int verbose) {
  float g = static_cast<float>(newgamma);
  // A bitmap has no values to re-encode; an image whose gamma is not known
  // (0) has nothing to convert from, so its values are taken as they are.
  if (image->type == IBITMAP || !(image->gamma > 0.0f)) {
    image->gamma = g;
    return;
  }
  if (verbose) {
    message(MsgKind::Info, "  Adjusting image gamma from %4.2f to %4.2f for image processing...",
            static_cast<double>(image->gamma), static_cast<double>(g));
  }
  int table[256];
  make_gamma(static_cast<double>(g / image->gamma), table);
  if (image->type == IRGB) {
    unsigned used = mapUsed(image);
    for (unsigned short* comp : {image->rgb.red, image->rgb.green, image->rgb.blue})
      for (unsigned i = 0; i < used; i++)
        comp[i] = static_cast<unsigned short>(table[comp[i] >> 8] << 8);
  } else if (image->type == ITRUE) {
    unsigned char bytes[256];
    for (int i = 0; i < 256; i++) bytes[i] = static_cast<unsigned char>(table[i]);
    mapBytes(image, bytes);
  }
  image->gamma = g;
  if (verbose) message(MsgKind::Info, "done\n");
}

void defaultgamma(Image* image, float displayGamma, int verbose) {
  switch (image->type) {
    case IBITMAP:
      image->gamma = displayGamma;
      if (verbose) message(MsgKind::Info, "  Default gamma is arbitrary for bitmap\n");
      break;
    case IRGB:
      image->gamma = 2.2f;
      if (verbose) message(MsgKind::Info, "  Default gamma for IRGB image is  %4.2f\n", 2.2);
      break;
    case ITRUE:
      image->gamma = 2.2f;
      if (verbose) message(MsgKind::Info, "  Default gamma for ITRUE image is  %4.2f\n", 2.2);
      break;
    default: return;
  }
  if (verbose) std::fflush(messageStream(MsgKind::Info));
}

Image* normalize(Image* image, int verbose) {
  if (image->type == IBITMAP) return image;
  if (verbose) {
    message(MsgKind::Info, "  Normalizing...");
  }
  double gamma = encodedGamma(image->gamma);
  unsigned char array[256];
  Image* result = image;
  if (image->type == IRGB) {
    unsigned lowest = 256, highest = 0;
    unsigned used = mapUsed(image);
    for (const unsigned short* comp : {image->rgb.red, image->rgb.green, image->rgb.blue}) {
      for (unsigned i = 0; i < used; i++) {
        unsigned v = comp[i] >> 8;
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
      }
    }
    setupNormalizationArray(lowest, highest, gamma, array, verbose);
    result = newTrueImage(image->width, image->height);
    result->title = dupString(image->title);
    result->gamma = image->gamma;
    auto rgbOf = [&](uint32_t v, unsigned char* out) {
      uint32_t i = mapIndex(image, v);
      out[0] = array[image->rgb.red[i] >> 8];
      out[1] = array[image->rgb.green[i] >> 8];
      out[2] = array[image->rgb.blue[i] >> 8];
    };
    if (size_t values = pixelValueCount(image->pixlen)) {
      Scratch<unsigned char> rgbOfValue(3 * values + 1);
      for (uint32_t v = 0; v < values; v++) rgbOf(v, &rgbOfValue[3 * static_cast<size_t>(v)]);
      if (image->pixlen == 1)
        normalizeRows<1>(image, result, rgbOfValue.get());
      else
        normalizeRows<2>(image, result, rgbOfValue.get());
    } else {
      const unsigned char* src = image->data;
      unsigned char* dst = result->data;
      size_t n = static_cast<size_t>(image->width) * image->height;
      for (size_t i = 0; i < n; i++, src += image->pixlen, dst += 3)
        rgbOf(memToVal(src, image->pixlen), dst);
    }
  } else if (image->type == ITRUE) {
    unsigned char lowest = 255, highest = 0;
    const unsigned char* p = image->data;
    size_t n = pixelBytes(image);
    for (size_t i = 0; i < n; i++) {
      lowest = std::min(lowest, p[i]);
      highest = std::max(highest, p[i]);
    }
    setupNormalizationArray(lowest, highest, gamma, array, verbose);
    mapBytes(image, array);
  }
  if (verbose) message(MsgKind::Info, "done\n");
  return result;
}

void linearIntensity(double gamma, uint16_t table[3][256]) {
  static constexpr double Weight[3] = {0.30, 0.59, 0.11};
  for (unsigned c = 0; c < 3; c++)
    for (unsigned v = 0; v < 256; v++)
      table[c][v] = static_cast<uint16_t>(Weight[c] * 65280.0 * decodeUnit(gamma, v / 255.0) + 0.5);
}

GrayLevels::GrayLevels(float imageGamma)
    : linear_(encodedGamma(imageGamma) == 1.0), codec_(encodedGamma(imageGamma)) {
  for (unsigned c = 0; c < 3; c++)
    for (unsigned v = 0; v < 256; v++)
      share_[c][v] = static_cast<uint32_t>(
          (static_cast<uint64_t>(GrayWeight[c]) * codec_.decode(v) + (1u << 14)) >> 15);
}

void GrayLevels::levels(unsigned char* out, const unsigned char* src, size_t pixels) const {
  if (linear_) return grayLevels(out, src, pixels);
  for (size_t i = 0; i < pixels; i++, src += 3) out[i] = level(src[0], src[1], src[2]);
}

void GrayLevels::pixels(unsigned char* p, size_t pixels) const {
  if (linear_) return grayPixels(p, pixels);
  for (size_t i = 0; i < pixels; i++, p += 3) p[0] = p[1] = p[2] = level(p[0], p[1], p[2]);
}

void gray(Image* image, int verbose) {
  if (image->type == IBITMAP) return;
  if (verbose) {
    message(MsgKind::Info, "  Converting image to grayscale...");
  }
  GrayLevels levels(image->gamma);
  if (image->type == IRGB) {
    // The entries' high bytes, as true-colour pixels of the same colours
    // would be, so that both kinds give the same levels.
    unsigned used = mapUsed(image);
    RGBMap& map = image->rgb;
    for (unsigned i = 0; i < used; i++) {
      unsigned s = levels.level(map.red[i] >> 8, map.green[i] >> 8, map.blue[i] >> 8);
      map.red[i] = map.green[i] = map.blue[i] = static_cast<unsigned short>(s * 257);
    }
  } else if (image->type == ITRUE) {
    inParallel(static_cast<size_t>(image->width) * image->height, [&](size_t begin, size_t end) {
      levels.pixels(image->data + 3 * begin, end - begin);
    });
  }
  if (verbose) message(MsgKind::Info, "done\n");
}
