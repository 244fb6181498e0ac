// Small PBM, PGM and PPM files built in code, for the tests that run the
// program on images whose every pixel they know.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct Pixel {
  int r, g, b;
  bool operator==(const Pixel&) const = default;
};

// Raw PPM (P6) of 8-bit samples; colour(x, y) gives each pixel.
template <class Color>
std::string ppm(unsigned w, unsigned h, Color color) {
  std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (unsigned y = 0; y < h; y++)
    for (unsigned x = 0; x < w; x++) {
      Pixel p = color(x, y);
      s += static_cast<char>(p.r);
      s += static_cast<char>(p.g);
      s += static_cast<char>(p.b);
    }
  return s;
}

// Raw PGM (P5) of 8-bit levels.
template <class Level>
std::string pgm(unsigned w, unsigned h, Level level) {
  std::string s = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (unsigned y = 0; y < h; y++)
    for (unsigned x = 0; x < w; x++) s += static_cast<char>(level(x, y));
  return s;
}

// Plain PBM (P1) from rows of '#' (black) and '.' (white).
inline std::string pbm(const std::vector<std::string>& rows) {
  std::string s = "P1\n" + std::to_string(rows.empty() ? 0 : rows[0].size()) + " " +
                  std::to_string(rows.size()) + "\n";
  for (const std::string& row : rows) {
    for (char c : row) s += c == '#' ? "1 " : "0 ";
    s += "\n";
  }
  return s;
}

inline std::string flat(unsigned w, unsigned h, Pixel p) {
  return ppm(w, h, [p](unsigned, unsigned) { return p; });
}

}  // namespace testing_support
