// Whole-buffer byte kernels of the colour adjustments, with a vector path
// picked at run time when the processor has one and a portable path that
// gives the same bytes everywhere else.
#pragma once

#include <cstddef>
#include <cstdint>

// Replaces each of the n bytes at p by its entry in table.
void mapEveryByte(unsigned char* p, size_t n, const unsigned char table[256]);

// Writes the first byte of each of the pixels of three bytes at src to out
// (the level of a gray pixel).
void firstOfEachPixel(unsigned char* out, const unsigned char* src, size_t pixels);

// Replaces each of the pixels of three bytes at p by its gray level,
// (RedIntensity[r] + GreenIntensity[g] + BlueIntensity[b]) >> 8, in all
// three bytes.
void grayPixels(unsigned char* p, size_t pixels);

// Whether turnBlock3 is worth using here (it has a vector path).
bool hasTurnBlock3();

// Move an 8 x 8 block of pixels of three bytes (turnBlock3) or one byte
// (turnBlock1) turned by a quarter: pixel j of source row k (row k at
// s + k * sStep) becomes pixel k of destination row j (row j at
// d + j * dStep). turnBlock3 reads four bytes past the end of each source
// row's 24, which must exist.
void turnBlock3(const unsigned char* s, ptrdiff_t sStep, unsigned char* d, ptrdiff_t dStep);
void turnBlock1(const unsigned char* s, ptrdiff_t sStep, unsigned char* d, ptrdiff_t dStep);

namespace detail {
// The gray-level share of one component as the vector path computes it: the
// whole part of weight * 256 times the value, plus the rounded rest, where
// the rest's numerator is multiplier * value + 25 over 50 and the division
// is a multiply by 5243 and a shift by 18 (exact below 10240). `whole` and
// `multiplier` are 76 and 40 for red, 151 and 2 for green, 28 and 8 for
// blue.
constexpr uint16_t intensityShare(unsigned whole, unsigned multiplier, unsigned value) {
  return static_cast<uint16_t>(whole * value + ((multiplier * value + 25) * 5243 >> 18));
}
}  // namespace detail

// Which path the kernels take here, for the benchmarks' labels: "avx512vbmi"
// or "portable" for mapEveryByte, "avx2" or "portable" for grayPixels.
const char* mapEveryBytePath();
const char* grayPixelsPath();
