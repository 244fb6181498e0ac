// Colour allocation for an X image: the image's colours in a colormap of
// the chosen visual, reduced or dithered first, or retried in a colormap of
// its own, when they do not fit; then the pixel value of every colour.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>

#include "display/pack.h"
#include "image/image.h"

struct XImageInfo;

// The image being converted: the caller's, or one derived from it for the
// visual, which is ours and goes as soon as another replaces it.
class WorkingImage {
 public:
  explicit WorkingImage(Image* original) : original_(original) {}
  Image* get() const { return derived_ ? derived_.get() : original_; }
  bool derived() const { return derived_ != nullptr; }
  // Takes the result of a step on get(); a null result (the step failed
  // after a message) or the same image changes nothing.
  void replace(Image* next);
  // Hands over the derived image, if any; get() is the original again.
  ImagePtr release() { return std::move(derived_); }

 private:
  Image* original_;
  ImagePtr derived_;
};

// The display gamma applied to an image's colours: in force when the image
// is not a bitmap and its gamma differs from the display's.
struct GammaTable {
  int table[256];
  bool inForce = false;

  void settle(const Image* image, float displayGamma);
  unsigned short adjust(unsigned short c) const {
    return inForce ? static_cast<unsigned short>(table[c >> 8] << 8) : c;
  }
};

// Channel tables of a TrueColor or DirectColor visual: for each primary,
// the pixel part that shows each 8-bit level.
struct ChannelTables {
  uint32_t red[256]{};
  uint32_t green[256]{};
  uint32_t blue[256]{};
};

// What the conversion asks of the allocation.
struct ColorRequest {
  int privateCmap = 0;  // a colormap of our own (not on a static visual)
  int fit = 0;          // fit a full default colormap by reducing, else dithering
  int colorDither = 0;  // dither while reducing
  int verbose = 0;
  float displayGamma = 2.2f;
};

// What the allocation leaves for the packing, beside the record's
// colormap, index and npixels.
struct ColorResult {
  bool trueVisual = false;
  ChannelTables channels;  // on a TrueColor or DirectColor visual
  unsigned mirrored = 0;   // leading cells of a private colormap that copy the default one
  GammaTable gamma;
};

// Allocates the image's colours on the visual, replacing the image by a
// reduced or dithered one where they do not fit. Fills the record's cmap,
// index and npixels; false after a message, the record holding what it
// must free.
bool allocateColors(XImageInfo& info, Visual* visual, WorkingImage& image,
                    const ColorRequest& request, ColorResult& result);

// The server's pixel value of each pixel value of the image, as allocated.
PixelLookup pixelLookup(const XImageInfo& info, const ColorResult& colors, const Image* image);

// The pixel showing colour c of the image's map, as allocated.
unsigned long colorPixel(const XImageInfo& info, const ColorResult& colors, const Image* image,
                         unsigned c);
