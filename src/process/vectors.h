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

// Replaces each of the pixels of three bytes at p by its gray level, the
// weighted sum (GrayWeight, in units of 2^-15) of its linear components
// rounded, in all three bytes.
void grayPixels(unsigned char* p, size_t pixels);

// Writes the gray level grayPixels gives each of the pixels of three bytes
// at src to out, one byte each. out may be src itself (or anywhere before
// it): each level is written after its pixel has been read.
void grayLevels(unsigned char* out, const unsigned char* src, size_t pixels);

// Whether each of the pixels of three bytes at p is gray (its three bytes
// alike).
bool allGray(const unsigned char* p, size_t pixels);

// Writes each of the pixels of three bytes at src twice, one after the
// other, to dst (a row zoomed to twice its width).
void doublePixels3(const unsigned char* src, unsigned char* dst, size_t pixels);

// Whether turnBlock3 is worth using here (it has a vector path).
bool hasTurnBlock3();

// Move an 8 x 8 block of pixels of three bytes (turnBlock3) or one byte
// (turnBlock1) turned by a quarter: pixel j of source row k (row k at
// s + k * sStep) becomes pixel k of destination row j (row j at
// d + j * dStep). turnBlock3 reads four bytes past the end of each source
// row's 24, which must exist.
void turnBlock3(const unsigned char* s, ptrdiff_t sStep, unsigned char* d, ptrdiff_t dStep);
void turnBlock1(const unsigned char* s, ptrdiff_t sStep, unsigned char* d, ptrdiff_t dStep);

// Which path the kernels take here, for the benchmarks' labels: "avx512vbmi"
// or "portable" for mapEveryByte, "avx2" or "portable" for grayPixels and grayLevels.
const char* mapEveryBytePath();
const char* grayPixelsPath();
