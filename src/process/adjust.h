// Colour adjustments that keep the geometry: brightening, gray conversion,
// normalisation, and the gamma bookkeeping every operation relies on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "process/linear.h"
#include "process/rows.h"

struct Image;

namespace detail {
// Entry i is i * weight * 256 rounded to the nearest integer.
constexpr std::array<uint16_t, 256> makeIntensity(double weight) {
  std::array<uint16_t, 256> t{};
  for (int i = 0; i < 256; i++) t[i] = static_cast<uint16_t>(i * weight * 256 + 0.5);
  return t;
}
}  // namespace detail

// Share of each component in a 16-bit linear gray level of values that are
// linear (gamma 1.0); the three entries for 255 add up to 65280, so the sum
// of one entry of each always fits 16 bits.
inline constexpr std::array<uint16_t, 256> RedIntensity = detail::makeIntensity(0.30);
inline constexpr std::array<uint16_t, 256> GreenIntensity = detail::makeIntensity(0.59);
inline constexpr std::array<uint16_t, 256> BlueIntensity = detail::makeIntensity(0.11);

// Weights of red, green and blue in a gray level, in units of 2^-15; they
// add up to one, so that a gray colour keeps its level.
inline constexpr unsigned GrayWeight[3] = {9830, 19333, 3605};

// Tables of a 16-bit linear gray level (0 black, 65280 white) for values
// encoded for `gamma`: the level of (r, g, b) is table[0][r] + table[1][g] +
// table[2][b], at most 65280. For gamma 1.0 they are the Intensity tables.
void linearIntensity(double gamma, uint16_t table[3][256]);

// Scales all colour values, as light, by percent / 100, capped at full
// intensity; the values stay encoded for the image's gamma.
void brighten(Image* image, unsigned percent, int verbose);

// Re-encodes the values of the image for newgamma and records it.
void gammacorrect(Image* image, double newgamma, int verbose);

// Gives a freshly loaded image the gamma its kind implies: a bitmap the
// display's gamma (it has no values to correct), colour-mapped and true
// colour 2.2, as pictures are stored (only a file that says otherwise,
// through its loader, is given another).
void defaultgamma(Image* image, float displayGamma, int verbose);

// Gray levels of pixels of three bytes encoded for one gamma: the encoded
// value of the weighted sum of the components' linear intensities, so that
// a gray pixel keeps its value, whatever the gamma. Values taken as linear
// (gamma 1.0) go through the vector kernels.
class GrayLevels {
 public:
  explicit GrayLevels(float imageGamma);

  unsigned char level(unsigned r, unsigned g, unsigned b) const {
    if (linear_)
      return static_cast<unsigned char>(
          (GrayWeight[0] * r + GrayWeight[1] * g + GrayWeight[2] * b + (1u << 14)) >> 15);
    return codec_.encode(share_[0][r] + share_[1][g] + share_[2][b]);
  }

  // The level of each of the pixels at src, one byte each, to out; out may
  // be src itself (or anywhere before it).
  void levels(unsigned char* out, const unsigned char* src, size_t pixels) const;

  // Each of the pixels at p replaced by its level in all three bytes.
  void pixels(unsigned char* p, size_t pixels) const;

 private:
  bool linear_;
  uint32_t share_[3][256];
  LinearCodec codec_;
};

// Stretches the intensities in use to 0..255: a new true-colour image for a
// colour-mapped one, the image itself otherwise.
Image* normalize(Image* image, int verbose);

// Turns colours into gray levels in place.
void gray(Image* image, int verbose);

// The gray levels gray() gives a true-colour picture, made as they are
// asked for, without the
// grayed image: the levels take the place of the pixels they come from, at
// the start of the store (each is written after its pixel is read, a third
// of the way from it), so that no fresh memory is needed for them. The
// image is left spoilt; it stays with the caller and must outlive the rows.
// Null for any other image.
std::unique_ptr<RowSource> grayedRows(Image* image);
