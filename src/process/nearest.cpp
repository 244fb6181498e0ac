/*
 * Redraws a true-colour picture with the colour map of an existing image, giving each pixel the
 * entry at the least squared RGB distance. The constructor takes an 8-bit copy of the map, map()
 * walks the pixels, and nearest() remembers its answers in known_, which carries over from one
 * picture to the next. The mapped image must outlive this object, because map() reads it again.
 */
#include "process/nearest.h"

#include <algorithm>
#include <cstring>

#include "image/image.h"
#include "process/pixels.h"

namespace {

// Past this many colours remembered, the memory is started afresh: a photo
// has millions of colours, a frame of a palette animation a few hundred.
constexpr size_t KnownLimit = size_t{1} << 20;

}  // namespace

NearestColors::NearestColors(const Image* mapped) : mapped_(mapped) {
  unsigned used = mapUsed(mapped);
  // At least one entry, so an empty map searches a single black one and yields index 0.
  colors_.resize(std::max(used, 1u), 0);
  for (unsigned v = 0; v < used; v++)
    colors_[v] = static_cast<uint32_t>(mapped->rgb.red[v] >> 8) << 16 |
                 static_cast<uint32_t>(mapped->rgb.green[v] >> 8) << 8 | (mapped->rgb.blue[v] >> 8);
}

uint32_t NearestColors::nearest(uint32_t rgb) {
  if (auto found = known_.find(rgb); found != known_.end()) return found->second;
  if (known_.size() >= KnownLimit) known_.clear();
  int r = static_cast<int>(rgb >> 16), g = static_cast<int>(rgb >> 8 & 0xFF),
      b = static_cast<int>(rgb & 0xFF);
  uint32_t best = 0;
  // Above the greatest possible distance, 3 * 255 * 255 = 195075, so entry 0 is always accepted
  // first.
  int bestDistance = 1 << 30;
  for (size_t v = 0; v < colors_.size(); v++) {
    int dr = r - static_cast<int>(colors_[v] >> 16);
    int dg = g - static_cast<int>(colors_[v] >> 8 & 0xFF);
    int db = b - static_cast<int>(colors_[v] & 0xFF);
    int d = dr * dr + dg * dg + db * db;
    // Strictly less, so among equally near entries the lowest index wins.
    if (d < bestDistance) {
      bestDistance = d;
      best = static_cast<uint32_t>(v);
      if (d == 0) break;
    }
  }
  known_.emplace(rgb, best);
  return best;
}

Image* NearestColors::map(const Image* picture) {
  Image* result = newRGBImage(picture->width, picture->height, mapped_->depth);
  // Keeps the copies within the new image's map.
  unsigned used = std::min(mapUsed(mapped_), result->rgb.size);
  std::memcpy(result->rgb.red, mapped_->rgb.red, used * sizeof(unsigned short));
  std::memcpy(result->rgb.green, mapped_->rgb.green, used * sizeof(unsigned short));
  std::memcpy(result->rgb.blue, mapped_->rgb.blue, used * sizeof(unsigned short));
  result->rgb.used = used;
  result->gamma = mapped_->gamma;
  const size_t pixels = static_cast<size_t>(picture->width) * picture->height;
  const unsigned pixlen = result->pixlen;
  const unsigned char* p = picture->data;
  unsigned char* out = result->data;
  for (size_t i = 0; i < pixels; i++, p += 3, out += pixlen)
    valToMem(nearest(static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]), out, pixlen);
  return result;
}
