// What the loaders that decode through a codec library from memory share
// (AVIF, HEIF, JPEG XL): the whole file read into memory within a bound,
// the brands of an ISO base media file's ftyp box, and RGBA rows mixed over
// the background into a true-colour image, as the PNG loader mixes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/loader.h"
#include "image/image.h"
#include "image/options.h"
#include "input/zio.h"

// A file that starts with one of these formats' signatures is theirs even
// when it cannot be read (a missing library, damage, a size over the
// budget): the registry then offers it to no further format, since the
// formats without a signature (G3, MacPaint) would take it for theirs.
// The loaders claim the file when their probe sees the signature; the
// registry clears the claim before each load and reads it after a failed
// one.
void claimBySignature();
void clearSignatureClaim();
bool claimedBySignature();

// What a probe found wrong with a file that carries its format's signature
// (a missing library, damage, a size over the budget), for the loader
// contract's identify and check (formats/loader.h) to report: identify as
// the identify function, load by refusing the file. Empty for a sound
// file. Format is the class that derives from it, for its names.
template <class Format>
class SignatureProblem {
 public:
  int identify(const char* name, const Header& header) const {
    if (reportedProblem(name)) return 0;
    message(MsgKind::Info, "%s", header.description.c_str());
    return 1;
  }

  bool check(LoadContext& ctx, const Header&) const {
    if (problem_.empty()) return true;
    ctx.problem("%s", problem_.c_str());
    return false;
  }

 protected:
  // True, after its message, when there is a problem to report.
  bool reportedProblem(const char* name) const {
    if (problem_.empty()) return false;
    message(MsgKind::Problem, "%s: %s - %s\n", Format::Names.identify, name, problem_.c_str());
    return true;
  }

  std::string problem_;
};

// The most bytes of a file these loaders read into memory: the largest
// pixel store a file may make, at two bytes a sample and four samples a
// pixel, and room for metadata; bounded by the store ceiling.
size_t maxEncodedBytes();

// Appends the rest of the stream to data; false, after reading no further,
// when it holds more than limit bytes in all.
bool readRest(ZFILE* zf, std::vector<unsigned char>& data, size_t limit);

// The bytes of the ftyp box's head that the probes read: size, type, major
// brand, minor version and up to ten compatible brands.
inline constexpr size_t FtypHeadBytes = 56;

// True when the bytes start with an ftyp box that names one of the brands,
// as its major brand or a compatible one.
bool hasBrand(std::span<const unsigned char> head, std::initializer_list<std::string_view> brands);

// The number of pixels, and the longest side, a library may decode: the
// pixel budget, the store ceiling (three bytes a pixel) and the type's
// range, whichever is least.
uint32_t decodablePixels();

// The colour transparent pixels are mixed with: -background, else white.
struct Background {
  unsigned short red = 65535, green = 65535, blue = 65535;
};
Background backgroundOf(const ImageOptions* options);

// Rows of 3 or 4 samples a pixel (R, G, B and maybe A), 8 bits or 16 in the
// machine's byte order, into the rows of a true-colour image: alpha mixed
// over the background at the samples' precision, 16-bit results rounded to
// 8 bits as the PNG loader rounds them.
class RgbaRows {
 public:
  RgbaRows(const Background& background, unsigned channels, unsigned bits);
  // n pixels of the row at in into the image row at out.
  void convert(const void* in, unsigned char* out, size_t n) const;

 private:
  unsigned channels_, bits_, max_;
  unsigned bg_[3];
};

// Sends standard error to /dev/null while it lives: libjxl as Debian builds
// it writes a trace of every failure there, where the loader reports the
// failure in its own words instead.
class QuietStandardError {
 public:
  QuietStandardError();
  ~QuietStandardError();
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

// The orientation a file asks for: rotated anticlockwise by quarter turns,
// then mirrored.
enum class Mirror { None, TopBottom, LeftRight };
struct Orientation {
  unsigned quarterTurns = 0;  // anticlockwise, 0 to 3
  Mirror mirror = Mirror::None;
};

// The true-colour image turned and mirrored as the orientation says: the
// image itself when it says nothing, else a new one (the old one freed).
Image* orient(Image* image, Orientation orientation);
