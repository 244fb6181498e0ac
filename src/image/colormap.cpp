/*
 * Fills an RGBMap from packed triples, separate planes or a computed grey ramp. Entries are
 * written from 0 up, the count is held to map.size, and map.used becomes that count.
 */
#include "image/colormap.h"

#include <algorithm>
#include <cstddef>

void setMapFromPalette(RGBMap& map, std::span<const unsigned char> rgbTriples) {
  // An incomplete last triple is dropped: 8 bytes give 2 entries.
  size_t n = std::min<size_t>(rgbTriples.size() / 3, map.size);
  const unsigned char* p = rgbTriples.data();
  for (size_t i = 0; i < n; i++, p += 3)
    setMapEntry(map, static_cast<unsigned>(i), p[0], p[1], p[2]);
  map.used = static_cast<unsigned>(n);
}

void setMapFromPlanes(RGBMap& map, std::span<const unsigned char> red,
                      std::span<const unsigned char> green, std::span<const unsigned char> blue) {
  size_t n = std::min({red.size(), green.size(), blue.size(), size_t{map.size}});
  for (size_t i = 0; i < n; i++)
    setMapEntry(map, static_cast<unsigned>(i), red[i], green[i], blue[i]);
  map.used = static_cast<unsigned>(n);
}

void setGrayRamp(RGBMap& map, unsigned levels, unsigned count) {
  count = std::min({count, levels, map.size});
  // Keeps the divisor non-zero for 0 or 1 levels. Four levels give 0, 21845, 43690 and 65535.
  unsigned top = levels > 1 ? levels - 1 : 1;
  for (unsigned i = 0; i < count; i++)
    map.red[i] = map.green[i] = map.blue[i] =
        static_cast<unsigned short>(uint64_t{i} * 65535 / top);
  map.used = count;
}

void setShiftedGrayRamp(RGBMap& map, unsigned bits) {
  bits = std::clamp(bits, 1u, 16u);
  unsigned count = std::min(1u << bits, map.size);
  // The low bits stay zero, so the ramp ends below 65535: 2 bits give 0, 16384, 32768 and 49152.
  for (unsigned i = 0; i < count; i++)
    map.red[i] = map.green[i] = map.blue[i] = static_cast<unsigned short>(i << (16 - bits));
  map.used = count;
}
