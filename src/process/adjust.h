// Colour adjustments that keep the geometry: brightening, gray conversion,
// normalisation, and the gamma bookkeeping every operation relies on.
#pragma once

#include <array>
#include <cstdint>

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
