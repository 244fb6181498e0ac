/*
 * Gathers a stream into one growing block, under a byte limit that follows the pixel budget.
 */
#include "formats/wholefile.h"

#include <algorithm>
#include <cstdint>

#include "image/image.h"
#include "image/limits.h"

size_t wholeFileLimit() {
  constexpr uint64_t Floor = uint64_t{64} << 20;
  uint64_t limit = MaxImageBytes;
  // Budgets whose product by 8 would overflow leave the limit at MaxImageBytes.
  if (imageLimits.pixelBudget != 0 && imageLimits.pixelBudget < UINT64_MAX / 8)
    limit = std::min<uint64_t>(limit, imageLimits.pixelBudget * 8);
  // A budget of 1000 pixels gives 8000 bytes, raised here to 64 MiB.
  return static_cast<size_t>(std::max(limit, Floor));
}

WholeFile::~WholeFile() {
  if (data_) lfree(data_);
}

void WholeFile::reserve(size_t capacity) {
  if (capacity <= capacity_) return;
  data_ = static_cast<unsigned char*>(data_ ? lrealloc(data_, capacity) : lmalloc(capacity));
  capacity_ = capacity;
}

size_t WholeFile::read(ZFILE* zf, size_t n) {
  reserve(size_ + n);
  size_t got = zread(zf, data_ + size_, n);
  size_ += got;
  return got;
}

bool WholeFile::readRest(ZFILE* zf, size_t limit) {
  for (size_t chunk = size_t{64} << 10;; chunk = std::min(chunk * 2, size_t{16} << 20)) {
    if (size_ > limit) return false;
    // One byte past the limit is asked for, so a file of exactly limit bytes reads short and
    // passes.
    size_t want = std::min(chunk, limit + 1 - size_);
    if (read(zf, want) < want) return size_ <= limit;
  }
}
