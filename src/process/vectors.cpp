// The vector paths use instructions chosen per function (the rest of the
// program keeps the baseline instruction set), taken only when the
// processor reports them.
#include "process/vectors.h"

#include <array>
#include <cstring>

#include "process/adjust.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// clang's C++ cannot read the C library's header (it is written in C's
// _Bool); clang builds ask the runtime library instead.
#if !defined(__clang__)
#include <sys/platform/x86.h>
#define ZEB_CPU_FEATURE(glibcName, gccName) CPU_FEATURE_ACTIVE(glibcName)
#else
#define ZEB_CPU_FEATURE(glibcName, gccName) (__builtin_cpu_init(), __builtin_cpu_supports(gccName))
#endif
#define ZEB_X86_VECTORS 1
#endif

namespace {

void mapEveryBytePortable(unsigned char* p, size_t n, const unsigned char table[256]) {
  for (size_t i = 0; i < n; i++) p[i] = table[p[i]];
}

void firstOfEachPixelPortable(unsigned char* out, const unsigned char* src, size_t pixels) {
  for (size_t i = 0; i < pixels; i++) out[i] = src[3 * i];
}

// Three-byte pixels move as four bytes whose last byte the next pixel
// overwrites; the last pixel of the row, with nothing after it in either
// row, moves as three.
void doublePixels3Portable(const unsigned char* src, unsigned char* dst, size_t pixels) {
  if (pixels == 0) return;
  for (size_t x = 0; x + 1 < pixels; x++, src += 3, dst += 6) {
    uint32_t v;
    std::memcpy(&v, src, 4);
    std::memcpy(dst, &v, 4);
    std::memcpy(dst + 3, &v, 4);
  }
  std::memcpy(dst, src, 3);
  std::memcpy(dst + 3, src, 3);
}

unsigned char grayLevel(const unsigned char* p) {
  unsigned s = GrayWeight[0] * p[0] + GrayWeight[1] * p[1] + GrayWeight[2] * p[2];
  return static_cast<unsigned char>((s + (1u << 14)) >> 15);
}

void grayLevelsPortable(unsigned char* out, const unsigned char* src, size_t pixels) {
  for (size_t i = 0; i < pixels; i++, src += 3) out[i] = grayLevel(src);
}

void grayPixelsPortable(unsigned char* p, size_t pixels) {
  for (size_t i = 0; i < pixels; i++, p += 3) p[0] = p[1] = p[2] = grayLevel(p);
}

#ifdef ZEB_X86_VECTORS

// The C library's dynamic loader has read the processor's features before
// the program starts; asking it costs nothing, where the runtime library's
// own detection would run its cpuid instructions again at every start (each
// one a trip to the hypervisor on a virtual machine).
bool hasVbmi() {
  return ZEB_CPU_FEATURE(AVX512F, "avx512f") && ZEB_CPU_FEATURE(AVX512BW, "avx512bw") &&
         ZEB_CPU_FEATURE(AVX512_VBMI, "avx512vbmi");
}

bool hasAvx2() { return ZEB_CPU_FEATURE(AVX2, "avx2"); }

bool hasSsse3() { return ZEB_CPU_FEATURE(SSSE3, "ssse3"); }

// 16 pixels (48 bytes, three loads) at a time: each load gives the first
// bytes of the pixels that start in it, shuffled to their places.
__attribute__((target("ssse3"))) void firstOfEachPixelSsse3(unsigned char* out,
                                                            const unsigned char* src,
                                                            size_t pixels) {
  const __m128i fromA = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i fromB = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
  const __m128i fromC = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
  size_t i = 0;
  for (; i + 16 <= pixels; i += 16, src += 48, out += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
    __m128i first =
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, fromA), _mm_shuffle_epi8(b, fromB)),
                     _mm_shuffle_epi8(c, fromC));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
  }
  firstOfEachPixelPortable(out, src, pixels - i);
}

// Shuffle control for bytes 16 * block to 16 * block + 15 of eight pixels
// written twice each (48 bytes), taken from the 16 source bytes that start
// at byte 4 * block.
constexpr std::array<unsigned char, 16> doubleControl(unsigned block) {
  std::array<unsigned char, 16> c{};
  for (unsigned j = 0; j < 16; j++) {
    unsigned out = 16 * block + j;
    c[j] = static_cast<unsigned char>(3 * (out / 6) + out % 3 - 4 * block);
  }
  return c;
}

// Eight pixels (24 bytes, read as three overlapping blocks of 16) into 48.
__attribute__((target("ssse3"))) void doublePixels3Ssse3(const unsigned char* src,
                                                         unsigned char* dst, size_t pixels) {
  static constexpr std::array<unsigned char, 16> Control[3] = {doubleControl(0), doubleControl(1),
                                                               doubleControl(2)};
  __m128i control[3];
  for (unsigned b = 0; b < 3; b++)
    control[b] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Control[b].data()));
  size_t x = 0;
  for (; x + 8 <= pixels; x += 8, src += 24, dst += 48) {
    for (unsigned b = 0; b < 3; b++) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * b));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * b), _mm_shuffle_epi8(v, control[b]));
    }
  }
  doublePixels3Portable(src, dst, pixels - x);
}

// 64 bytes at a time: the low seven bits of a byte pick its entry from the
// first and from the second half of the table, the top bit picks the half.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void mapEveryByteVbmi(
    unsigned char* p, size_t n, const unsigned char table[256]) {
  __m512i t0 = _mm512_loadu_si512(table);
  __m512i t1 = _mm512_loadu_si512(table + 64);
  __m512i t2 = _mm512_loadu_si512(table + 128);
  __m512i t3 = _mm512_loadu_si512(table + 192);
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    __m512i v = _mm512_loadu_si512(p + i);
    __m512i low = _mm512_permutex2var_epi8(t0, v, t1);
    __m512i high = _mm512_permutex2var_epi8(t2, v, t3);
    _mm512_storeu_si512(p + i, _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high));
  }
  mapEveryBytePortable(p + i, n - i, table);
}

// Shuffle controls that gather component `channel` of pixels half * 8 to
// half * 8 + 7 of 16 pixels (48 bytes in three 16-byte blocks) from block
// `block` into 16-bit lanes; lanes whose byte lies in another block get 0.
constexpr std::array<unsigned char, 16> gatherControl(unsigned channel, unsigned half,
                                                      unsigned block) {
  std::array<unsigned char, 16> c{};
  for (unsigned j = 0; j < 8; j++) {
    unsigned offset = 3 * (half * 8 + j) + channel;
    c[2 * j] = offset / 16 == block ? static_cast<unsigned char>(offset % 16) : 0x80;
    c[2 * j + 1] = 0x80;
  }
  return c;
}

// Shuffle control that spreads 16 gray bytes over block `block` of the 48
// bytes of 16 pixels.
constexpr std::array<unsigned char, 16> spreadControl(unsigned block) {
  std::array<unsigned char, 16> c{};
  for (unsigned j = 0; j < 16; j++) c[j] = static_cast<unsigned char>((16 * block + j) / 3);
  return c;
}

__attribute__((target("avx2"))) __m256i control(const std::array<unsigned char, 16>& c) {
  __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.data()));
  return _mm256_broadcastsi128_si256(half);
}

// Two blocks of 16 bytes into the two halves of a register.
__attribute__((target("avx2"))) __m256i loadPair(const unsigned char* low,
                                                 const unsigned char* high) {
  __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(low));
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(high));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
}

__attribute__((target("avx2"))) void storePair(unsigned char* low, unsigned char* high, __m256i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(low), _mm256_castsi256_si128(v));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(high), _mm256_extracti128_si256(v, 1));
}

// The gray levels of 32 pixels at a time, 16 in each half of the
// registers: the components are gathered into 16-bit lanes, red and green
// paired with their weights and blue with its weight and the rounding, the
// pairs multiplied and summed into 32-bit lanes.
struct GrayKernel {
  __m256i gather[3][2][2];
  __m256i redGreen, blueRound, one;

  __attribute__((target("avx2"))) GrayKernel() {
    static constexpr std::array<unsigned char, 16> Gather[3][2][3] = {
        {{gatherControl(0, 0, 0), gatherControl(0, 0, 1), gatherControl(0, 0, 2)},
         {gatherControl(0, 1, 0), gatherControl(0, 1, 1), gatherControl(0, 1, 2)}},
        {{gatherControl(1, 0, 0), gatherControl(1, 0, 1), gatherControl(1, 0, 2)},
         {gatherControl(1, 1, 0), gatherControl(1, 1, 1), gatherControl(1, 1, 2)}},
        {{gatherControl(2, 0, 0), gatherControl(2, 0, 1), gatherControl(2, 0, 2)},
         {gatherControl(2, 1, 0), gatherControl(2, 1, 1), gatherControl(2, 1, 2)}},
    };
    // Each 8 pixels lie in two of the three blocks: the first eight in 0
    // and 1, the last eight in 1 and 2.
    for (unsigned c = 0; c < 3; c++) {
      for (unsigned h = 0; h < 2; h++) {
        gather[c][h][0] = control(Gather[c][h][h]);
        gather[c][h][1] = control(Gather[c][h][h + 1]);
      }
    }
    redGreen = _mm256_set1_epi32(static_cast<int>(GrayWeight[1] << 16 | GrayWeight[0]));
    blueRound = _mm256_set1_epi32(static_cast<int>(1u << 14 << 16 | GrayWeight[2]));
    one = _mm256_set1_epi16(1);
  }

  // The 32 levels of the 96 bytes at p, in the pixels' order.
  __attribute__((target("avx2"))) __m256i levels(const unsigned char* p) const {
    __m256i block[3] = {loadPair(p, p + 48), loadPair(p + 16, p + 64), loadPair(p + 32, p + 80)};
    __m256i gray[2];
    for (unsigned h = 0; h < 2; h++) {
      __m256i v[3];
      for (unsigned c = 0; c < 3; c++)
        v[c] = _mm256_or_si256(_mm256_shuffle_epi8(block[h], gather[c][h][0]),
                               _mm256_shuffle_epi8(block[h + 1], gather[c][h][1]));
      // Pixels 0-3 of each half from the low unpacks, 4-7 from the high.
      __m256i low =
          _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(v[0], v[1]), redGreen),
                           _mm256_madd_epi16(_mm256_unpacklo_epi16(v[2], one), blueRound));
      __m256i high =
          _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(v[0], v[1]), redGreen),
                           _mm256_madd_epi16(_mm256_unpackhi_epi16(v[2], one), blueRound));
      gray[h] = _mm256_packus_epi32(_mm256_srli_epi32(low, 15), _mm256_srli_epi32(high, 15));
    }
    // Each half packs its pixels 0-7 (gray[0]) and 8-15 (gray[1]): the
    // bytes come out in the pixels' order.
    return _mm256_packus_epi16(gray[0], gray[1]);
  }
};

// The gray level spread back over the three bytes of each pixel.
__attribute__((target("avx2"))) void grayPixelsAvx2(unsigned char* p, size_t pixels) {
  static constexpr std::array<unsigned char, 16> Spread[3] = {spreadControl(0), spreadControl(1),
                                                              spreadControl(2)};
  const GrayKernel kernel;
  __m256i spread[3] = {control(Spread[0]), control(Spread[1]), control(Spread[2])};
  size_t i = 0;
  for (; i + 32 <= pixels; i += 32, p += 96) {
    __m256i bytes = kernel.levels(p);
    storePair(p, p + 48, _mm256_shuffle_epi8(bytes, spread[0]));
    storePair(p + 16, p + 64, _mm256_shuffle_epi8(bytes, spread[1]));
    storePair(p + 32, p + 80, _mm256_shuffle_epi8(bytes, spread[2]));
  }
  grayPixelsPortable(p, pixels - i);
}

__attribute__((target("avx2"))) void grayLevelsAvx2(unsigned char* out, const unsigned char* src,
                                                    size_t pixels) {
  const GrayKernel kernel;
  size_t i = 0;
  for (; i + 32 <= pixels; i += 32, src += 96, out += 32)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), kernel.levels(src));
  grayLevelsPortable(out, src, pixels - i);
}

// The rows widened to one pixel per 32-bit lane, the 8 x 8 lanes
// transposed, the columns narrowed back to three bytes a pixel.
__attribute__((target("avx2"))) void turnBlockAvx2(const unsigned char* s, ptrdiff_t sStep,
                                                   unsigned char* d, ptrdiff_t dStep) {
  const __m256i widen =
      _mm256_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128, 0, 1, 2, -128,
                       3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
  const __m256i narrow =
      _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128, 0, 1, 2, 4,
                       5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128);
  const __m256i joined = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  __m256i r[8];
  for (int k = 0; k < 8; k++) {
    const unsigned char* p = s + k * sStep;
    r[k] = _mm256_shuffle_epi8(loadPair(p, p + 12), widen);
  }
  __m256i t[8], u[8];
  for (int k = 0; k < 8; k += 2) {
    t[k] = _mm256_unpacklo_epi32(r[k], r[k + 1]);
    t[k + 1] = _mm256_unpackhi_epi32(r[k], r[k + 1]);
  }
  for (int k = 0; k < 8; k += 4) {
    u[k] = _mm256_unpacklo_epi64(t[k], t[k + 2]);
    u[k + 1] = _mm256_unpackhi_epi64(t[k], t[k + 2]);
    u[k + 2] = _mm256_unpacklo_epi64(t[k + 1], t[k + 3]);
    u[k + 3] = _mm256_unpackhi_epi64(t[k + 1], t[k + 3]);
  }
  for (int j = 0; j < 8; j++) {
    __m256i column = j < 4 ? _mm256_permute2x128_si256(u[j], u[j + 4], 0x20)
                           : _mm256_permute2x128_si256(u[j - 4], u[j], 0x31);
    __m256i v = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(column, narrow), joined);
    unsigned char* q = d + j * dStep;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm256_castsi256_si128(v));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(q + 16), _mm256_extracti128_si256(v, 1));
  }
}

#endif

}  // namespace

bool hasTurnBlock3() {
#ifdef ZEB_X86_VECTORS
  return hasAvx2();
#else
  return false;
#endif
}

void turnBlock3(const unsigned char* s, ptrdiff_t sStep, unsigned char* d, ptrdiff_t dStep) {
#ifdef ZEB_X86_VECTORS
  if (hasAvx2()) return turnBlockAvx2(s, sStep, d, dStep);
#endif
  for (int j = 0; j < 8; j++)
    for (int k = 0; k < 8; k++) std::memcpy(d + j * dStep + 3 * k, s + k * sStep + 3 * j, 3);
}

void mapEveryByte(unsigned char* p, size_t n, const unsigned char table[256]) {
#ifdef ZEB_X86_VECTORS
  if (hasVbmi()) return mapEveryByteVbmi(p, n, table);
#endif
  mapEveryBytePortable(p, n, table);
}

void firstOfEachPixel(unsigned char* out, const unsigned char* src, size_t pixels) {
#ifdef ZEB_X86_VECTORS
  if (hasSsse3()) return firstOfEachPixelSsse3(out, src, pixels);
#endif
  firstOfEachPixelPortable(out, src, pixels);
}

void grayPixels(unsigned char* p, size_t pixels) {
#ifdef ZEB_X86_VECTORS
  if (hasAvx2()) return grayPixelsAvx2(p, pixels);
#endif
  grayPixelsPortable(p, pixels);
}

void doublePixels3(const unsigned char* src, unsigned char* dst, size_t pixels) {
#ifdef ZEB_X86_VECTORS
  if (hasSsse3()) return doublePixels3Ssse3(src, dst, pixels);
#endif
  doublePixels3Portable(src, dst, pixels);
}

void grayLevels(unsigned char* out, const unsigned char* src, size_t pixels) {
#ifdef ZEB_X86_VECTORS
  if (hasAvx2()) return grayLevelsAvx2(out, src, pixels);
#endif
  grayLevelsPortable(out, src, pixels);
}

// Byte k of a run of pixels equals byte k + 1 in a gray picture wherever k
// is not the last byte of a pixel: 48 bytes (16 pixels) compared at once
// against their neighbours, without a branch, so that the loop is
// vectorised; the first block with a colour in it ends the search.
constexpr std::array<unsigned char, 48> SameAsNext = [] {
  std::array<unsigned char, 48> mask{};
  for (size_t k = 0; k < mask.size(); k++) mask[k] = k % 3 == 2 ? 0 : 0xFF;
  return mask;
}();

bool allGray(const unsigned char* p, size_t pixels) {
  constexpr size_t Block = 4096;  // pixels; a multiple of 16
  size_t done = 0;
  // Whole blocks that are not the last pixels: the compare reads one byte
  // past each block, which is the next pixel's.
  for (; done + Block < pixels; done += Block, p += 3 * Block) {
    unsigned char diff = 0;
    for (size_t b = 0; b < 3 * Block; b += 48)
      for (size_t k = 0; k < 48; k++) diff |= (p[b + k] ^ p[b + k + 1]) & SameAsNext[k];
    if (diff) return false;
  }
  unsigned diff = 0;
  for (size_t i = 0; i < pixels - done; i++)
    diff |= (p[3 * i] ^ p[3 * i + 1]) | (p[3 * i + 1] ^ p[3 * i + 2]);
  return diff == 0;
}

const char* mapEveryBytePath() {
#ifdef ZEB_X86_VECTORS
  if (hasVbmi()) return "avx512vbmi";
#endif
  return "portable";
}

const char* grayPixelsPath() {
#ifdef ZEB_X86_VECTORS
  if (hasAvx2()) return "avx2";
#endif
  return "portable";
}

// Bytes of rows pair up, then pairs into fours, then fours into the eight
// of a column, with the interleaving instructions every x86-64 has.
void turnBlock1(const unsigned char* s, ptrdiff_t sStep, unsigned char* d, ptrdiff_t dStep) {
#ifdef ZEB_X86_VECTORS
  __m128i r[8];
  for (int k = 0; k < 8; k++)
    r[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + k * sStep));
  __m128i a0 = _mm_unpacklo_epi8(r[0], r[1]), a1 = _mm_unpacklo_epi8(r[2], r[3]);
  __m128i a2 = _mm_unpacklo_epi8(r[4], r[5]), a3 = _mm_unpacklo_epi8(r[6], r[7]);
  __m128i b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpackhi_epi16(a0, a1);
  __m128i b2 = _mm_unpacklo_epi16(a2, a3), b3 = _mm_unpackhi_epi16(a2, a3);
  __m128i c[4] = {_mm_unpacklo_epi32(b0, b2), _mm_unpackhi_epi32(b0, b2),
                  _mm_unpacklo_epi32(b1, b3), _mm_unpackhi_epi32(b1, b3)};
  for (int j = 0; j < 4; j++) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 2 * j * dStep), c[j]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + (2 * j + 1) * dStep), _mm_srli_si128(c[j], 8));
  }
#else
  for (int j = 0; j < 8; j++)
    for (int k = 0; k < 8; k++) d[j * dStep + k] = s[k * sStep + j];
#endif
}
