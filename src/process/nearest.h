// A true-colour picture shown in the colours of a colour map that was made
// for another: each pixel takes the map's nearest colour. The frames of an
// animation after the first reach a screen of allocated colours this way,
// in the colours allocated for the first.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

struct Image;

class NearestColors {
 public:
  // The colours of the image's map (those in use).
  explicit NearestColors(const Image* mapped);
  // A new colour-mapped image of the picture's size with the same map, each
  // pixel the value of the map's colour nearest to the picture's (the sum of
  // the squared differences of the 8-bit components, the lowest value on a
  // tie).
  Image* map(const Image* picture);

 private:
  uint32_t nearest(uint32_t rgb);
  const Image* mapped_;
  std::vector<uint32_t> colors_;  // 0xRRGGBB of each value
  std::unordered_map<uint32_t, uint32_t> known_;
};
