// Colour adjustments that keep the geometry: brightening, gray conversion,
// normalisation, and the gamma bookkeeping every operation relies on.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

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

// Share of each component in a 16-bit gray level; the three entries for 255
// add up to 65280, so the sum of one entry of each always fits 16 bits.
inline constexpr std::array<uint16_t, 256> RedIntensity = detail::makeIntensity(0.30);
inline constexpr std::array<uint16_t, 256> GreenIntensity = detail::makeIntensity(0.59);
inline constexpr std::array<uint16_t, 256> BlueIntensity = detail::makeIntensity(0.11);

// Scales all colour values by percent / 100, capped at full intensity.
void brighten(Image* image, unsigned percent, int verbose);

// Re-encodes the values of the image for newgamma and records it.
void gammacorrect(Image* image, double newgamma, int verbose);

// Gives a freshly loaded image the gamma its kind implies: a bitmap the
// display's gamma (it has no values to correct), an indexed image 2.2, true
// colour 1.0.
void defaultgamma(Image* image, float displayGamma, int verbose);

// Stretches the intensities in use to 0..255: a new true-colour image for a
// colour-mapped one, the image itself otherwise.
Image* normalize(Image* image, int verbose);

// Turns colours into gray levels in place.
void gray(Image* image, int verbose);

// The gray levels gray() gives a true-colour picture whose values are linear
// (which gray() leaves as they are), made as they are asked for, without the
// grayed image: the levels take the place of the pixels they come from, at
// the start of the store (each is written after its pixel is read, a third
// of the way from it), so that no fresh memory is needed for them. The
// image is left spoilt; it stays with the caller and must outlive the rows.
// Null for any other image.
std::unique_ptr<RowSource> grayedRows(Image* image);
