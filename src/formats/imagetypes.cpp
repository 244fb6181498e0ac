#include "formats/imagetypes.h"

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <string>

#include "formats/gif.h"
#include "formats/jpeg.h"
#include "formats/xpixmap.h"
#include "image/image.h"
#include "input/path.h"
#include "input/zio.h"

// The entry points of each format, defined in the format's own file through
// the loader contract (formats/loader.h).
int sunRasterIdent(const char* fullName, const char* name);
Image* sunRasterLoad(const char* fullName, ImageOptions* options, int verbose);
int pbmIdent(const char* fullName, const char* name);
Image* pbmLoad(const char* fullName, ImageOptions* options, int verbose);
int rleIdent(const char* fullName, const char* name);
Image* rleLoad(const char* fullName, ImageOptions* options, int verbose);
int xwdIdent(const char* fullName, const char* name);
Image* xwdLoad(const char* fullName, ImageOptions* options, int verbose);
int g3Ident(const char* fullName, const char* name);
Image* g3Load(const char* fullName, ImageOptions* options, int verbose);
int xbitmapIdent(const char* fullName, const char* name);
Image* xbitmapLoad(const char* fullName, ImageOptions* options, int verbose);

// Probe order matters: the first format that accepts a file wins, so the
// formats with weak signatures come last.
const ImageType ImageTypes[] = {
    {sunRasterIdent, sunRasterLoad, "Sun Rasterfile"},
    {pbmIdent, pbmLoad, "Portable Bit Map (PBM, PGM, PPM)"},
    {gifIdent, gifLoad, "GIF Image"},
    {jpegIdent, jpegLoad, "JFIF style jpeg Image"},
    {rleIdent, rleLoad, "Utah RLE Image"},
    {xwdIdent, xwdLoad, "X Window Dump"},
    {g3Ident, g3Load, "G3 FAX Image"},
    {xpixmapIdent, xpixmapLoad, "X Pixmap"},
    {xbitmapIdent, xbitmapLoad, "X Bitmap"},
    {nullptr, nullptr, nullptr},
};

namespace {

// findImage with the registry's messages for a name it cannot use.
bool findOrReport(const char* name, std::string& fullName) {
  if (findImage(name, fullName) == 0) return true;
  if (errno == ENOENT)
    std::printf("%s: image not found\n", name);
  else if (errno == EISDIR)
    std::printf("%s: directory\n", name);
  else
    std::perror(fullName.empty() ? name : fullName.c_str());
  return false;
}

int formatCount() { return static_cast<int>(std::size(ImageTypes)) - 1; }

}  // namespace

Image* loadImage(ImageOptions* options, int verbose) {
  std::string fullName;
  if (!findOrReport(options->name, fullName)) return nullptr;
  Image* image = nullptr;
  if (options->format != -1) {
    if (options->format >= 0 && options->format < formatCount())
      image = ImageTypes[options->format].load(fullName.c_str(), options, verbose);
  } else {
    for (const ImageType* t = ImageTypes; t->load && !image; t++)
      image = t->load(fullName.c_str(), options, verbose);
  }
  if (!image) std::printf("%s: unknown or unsupported image type\n", fullName.c_str());
  zreset(nullptr);
  return image;
}

int identifyImage(const char* name) {
  std::string fullName;
  if (!findOrReport(name, fullName)) return 0;
  int found = 0;
  for (const ImageType* t = ImageTypes; t->identify && !found; t++)
    found = t->identify(fullName.c_str(), name);
  zreset(nullptr);
  if (!found) std::printf("%s: unknown or unsupported image type\n", fullName.c_str());
  return found;
}

void supportedImageTypes() {
  std::printf("Image types supported:\n");
  for (const ImageType* t = ImageTypes; t->name; t++) std::printf("  %s\n", t->name);
}
