/*
 * Checks image sizes against the shared pixel budget and converts pixel counts to and from text.
 * Both conversions use one suffix table, so what pixelCountText writes parsePixelCount reads back
 * as the same count.
 */
#include "image/limits.h"

#include <cctype>

ImageLimits imageLimits;

namespace {

struct Suffix {
  char letter;
  unsigned shift;
};

// Largest first: pixelCountText takes the first unit that divides the count.
constexpr Suffix Suffixes[] = {{'G', 30}, {'M', 20}, {'K', 10}};

}  // namespace

bool withinPixelBudget(uint64_t width, uint64_t height, uint64_t copies) {
  uint64_t budget = imageLimits.pixelBudget;
  if (budget == 0) return true;
  uint64_t pixels, total;
  // A product beyond 64 bits exceeds any budget, so overflow means refusal.
  if (__builtin_mul_overflow(width, height, &pixels)) return false;
  if (__builtin_mul_overflow(pixels, copies, &total)) return false;
  return total <= budget;
}

std::string overBudgetText(uint64_t width, uint64_t height) {
  return std::to_string(width) + "x" + std::to_string(height) +
         " image is over the pixel budget of " + pixelCountText(imageLimits.pixelBudget) +
         " pixels (raise it with -budget or with budget= in .zebrc)";
}

bool parsePixelCount(const char* text, uint64_t* value) {
  const char* p = text;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  uint64_t v = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); p++)
    if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, *p - '0', &v)) return false;
  if (*p) {
    // A shift of 0 marks an unknown letter; anything after the suffix is refused too, so "16MB"
    // fails while "16m" gives 16777216.
    unsigned shift = 0;
    for (const Suffix& s : Suffixes)
      if (std::toupper(static_cast<unsigned char>(*p)) == s.letter) shift = s.shift;
    if (shift == 0 || p[1] != '\0') return false;
    // Tests before shifting, so no high bits are lost: with M, v may reach 2^44 - 1.
    if (v > (UINT64_MAX >> shift)) return false;
    v <<= shift;
  }
  *value = v;
  return true;
}

std::string pixelCountText(uint64_t count) {
  // 2048 becomes "2K", but 1536 stays "1536". Zero divides by every unit and is excluded to print
  // as "0".
  for (const Suffix& s : Suffixes) {
    uint64_t unit = uint64_t{1} << s.shift;
    if (count != 0 && count % unit == 0) return std::to_string(count / unit) + s.letter;
  }
  return std::to_string(count);
}
