// Colours as the file's ICC profile says: right after loading, a picture is
// converted from the profile its file embeds to sRGB, or, where the screen
// has a colour profile of its own, to that one. A picture without a profile
// is taken as sRGB.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <vector>

#include "image/image.h"
#include "image/options.h"

// The profile pictures are converted to: the display's (empty: sRGB). The
// viewer sets it from the screen it shows on; the converter leaves sRGB.
// Pictures converted to the display's profile are encoded for that very
// display: their gamma becomes the display gamma (displayGamma), so that
// showing them corrects nothing more.
void setColorTarget(std::vector<unsigned char> displayProfile, float displayGamma = 2.2f);

// The image's colours converted in place from its embedded profile
// (image->iccProfile, used up) to the target: the pixels of a true-colour
// image, the map of the others. Without a profile the image is taken as
// sRGB and converted only for a display profile. A profile that is cut
// short, damaged or does not fit the picture is ignored, with a word under
// verbose; so are all under -ignoreprofile. After a conversion the image's
// gamma is sRGB's (2.2), or the display gamma for the display's profile.
void convertColors(Image* image, const ImageOptions* options, int verbose);

// CMYK rows (four bytes a pixel; `inverted` as Adobe's writers store them,
// 255 for no ink) made RGB rows in the target's colours through a CMYK
// profile.
class CmykRows {
 public:
  // Null when the profile cannot be used (said under verbose, naming the
  // image) or the colour library is missing. pixels: how many will be
  // converted, which decides whether the conversion is worth optimising.
  static std::unique_ptr<CmykRows> make(std::span<const unsigned char> profile, bool inverted,
                                        size_t pixels, const char* name, int verbose);
  // pixels of CMYK into as many of RGB; several rows at once go faster
  // (they are shared among the machine's cores).
  void convert(const unsigned char* cmyk, unsigned char* rgb, size_t pixels) const;
  // The gamma the rows are encoded for (as convertColors leaves it).
  float gamma() const { return gamma_; }

 private:
  // Kept by the transform cache: the inks to CIE XYZ, and that to a
  // display's profile (for sRGB, matrix_ and sRGB's curve do it).
  void* inks_ = nullptr;
  void* toTarget_ = nullptr;
  std::array<float, 9> matrix_{};
  float gamma_ = 2.2f;
};

// A profile for pictures whose file names its colours by the code points of
// ITU-T H.273 (the nclx colour boxes of AVIF and HEIF): empty for sRGB's
// (BT.709 primaries, unspecified ones, and a BT.709 or sRGB transfer) and
// for those not handled here (PQ, HLG, unknown codes).
std::vector<unsigned char> profileFromCodePoints(unsigned primaries, unsigned transfer);
