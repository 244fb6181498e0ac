#include "formats/wholefile.h"

#include <algorithm>
#include <cstdint>

#include "image/image.h"
#include "image/limits.h"

size_t wholeFileLimit() {
  constexpr uint64_t Floor = uint64_t{64} << 20;
  uint64_t limit = MaxImageBytes;
  if (imageLimits.pixelBudget != 0 && imageLimits.pixelBudget < UINT64_MAX / 8)
    limit = std::min<uint64_t>(limit, imageLimits.pixelBudget * 8);
  return static_cast<size_t>(std::max(limit, Floor));
}

bool readRest(ZFILE* zf, std::vector<unsigned char>& bytes, size_t limit) {
  size_t chunk = 64 << 10;
  for (;;) {
    size_t at = bytes.size();
    if (at > limit) return false;
    size_t want = std::min(chunk, limit + 1 - at);
    bytes.resize(at + want);
    size_t got = zread(zf, bytes.data() + at, want);
    bytes.resize(at + got);
    if (got < want) return bytes.size() <= limit;
    chunk = std::min<size_t>(chunk * 2, size_t{16} << 20);
  }
}
