// The pixel budget: how many pixels any one image the program makes may
// hold. A header that claims more is refused before anything is allocated,
// a processing step that would make more leaves the image as it was, and the
// display takes its smaller path (see display/send.h). The budget bounds
// what a few bytes of a hostile file can make the program allocate; the
// store limit of image.h (MaxImageBytes) stays above it as the hard ceiling.
//
// The driver sets the budget from the rc file and the command line; the
// layers below only read it.
#pragma once

#include <cstdint>
#include <string>

// 2^28 pixels: 16384 x 16384, larger than any camera's picture.
inline constexpr uint64_t DefaultPixelBudget = uint64_t{1} << 28;

struct ImageLimits {
  uint64_t pixelBudget = DefaultPixelBudget;  // 0: no budget, only the ceiling
};

extern ImageLimits imageLimits;

// True when `copies` images of width x height pixels fit the budget
// together.
bool withinPixelBudget(uint64_t width, uint64_t height, uint64_t copies = 1);

// "WxH image is over the pixel budget of N pixels (raise it with ...)", for
// the messages of those who refuse such an image.
std::string overBudgetText(uint64_t width, uint64_t height);

// A count of pixels as the user writes it: decimal digits, optionally
// followed by K, M or G (either case) for 2^10, 2^20 or 2^30. False, and
// the value untouched, for anything else or a count beyond 64 bits.
bool parsePixelCount(const char* text, uint64_t* value);

// The count written back the same way, with the largest suffix that keeps
// it exact ("256M" for 2^28, "1000" for 1000).
std::string pixelCountText(uint64_t count);
