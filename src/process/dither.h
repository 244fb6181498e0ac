// Turning a colour or gray image into a bitmap: error diffusion at the
// image's own size, or a 4 x 4 halftone cell per pixel.
#pragma once

#include <cstdint>

struct Image;

// Floyd-Steinberg weights in serpentine row order; a new bitmap of the same
// size, or null for a bitmap.
Image* dither(Image* image, int verbose);

// Quantise one row of 16-bit gray levels (white 65280) and diffuse the
// errors into the rest of the row and the next one.
void LeftToRight(int32_t* current, int32_t* next, unsigned width);
void RightToLeft(int32_t* current, int32_t* next, unsigned width);

// One of 17 4 x 4 patterns per pixel; a new bitmap four times as wide and
// high, or null for a bitmap, and after a message for an image whose
// halftone would be over the pixel budget.
Image* halftone(Image* image, int verbose);

// Cell rows of each halftone level, the pattern in the low four bits (bit 3
// the leftmost pixel, 1 black); level k has 16 - k black pixels.
inline constexpr unsigned char DitherBits[17][4] = {
    {0x0f, 0x0f, 0x0f, 0x0f}, {0x0e, 0x0f, 0x0f, 0x0f}, {0x0e, 0x0f, 0x0b, 0x0f},
    {0x0a, 0x0f, 0x0b, 0x0f}, {0x0a, 0x0f, 0x0a, 0x0f}, {0x0a, 0x0d, 0x0a, 0x0f},
    {0x0a, 0x0d, 0x0a, 0x07}, {0x0a, 0x05, 0x0a, 0x07}, {0x0a, 0x05, 0x0a, 0x05},
    {0x08, 0x05, 0x0a, 0x05}, {0x08, 0x05, 0x02, 0x05}, {0x00, 0x05, 0x02, 0x05},
    {0x00, 0x05, 0x00, 0x05}, {0x00, 0x04, 0x00, 0x05}, {0x00, 0x04, 0x00, 0x01},
    {0x00, 0x00, 0x00, 0x01}, {0x00, 0x00, 0x00, 0x00},
};
