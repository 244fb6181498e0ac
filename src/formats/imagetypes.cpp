#include "formats/imagetypes.h"

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <string>

#include "formats/loader.h"
#include "image/image.h"
#include "image/report.h"
#include "input/path.h"
#include "input/zio.h"

// The entry points of each format, defined in the format's own file through
// the loader contract (formats/loader.h).
int fbmIdent(const char* fullName, const char* name);
Image* fbmLoad(const char* fullName, ImageOptions* options, int verbose);
int sunRasterIdent(const char* fullName, const char* name);
Image* sunRasterLoad(const char* fullName, ImageOptions* options, int verbose);
int cmuwmIdent(const char* fullName, const char* name);
Image* cmuwmLoad(const char* fullName, ImageOptions* options, int verbose);
int pbmIdent(const char* fullName, const char* name);
Image* pbmLoad(const char* fullName, ImageOptions* options, int verbose);
int facesIdent(const char* fullName, const char* name);
Image* facesLoad(const char* fullName, ImageOptions* options, int verbose);
int gifIdent(const char* fullName, const char* name);
Image* gifLoad(const char* fullName, ImageOptions* options, int verbose);
int jpegIdent(const char* fullName, const char* name);
Image* jpegLoad(const char* fullName, ImageOptions* options, int verbose);
int rleIdent(const char* fullName, const char* name);
Image* rleLoad(const char* fullName, ImageOptions* options, int verbose);
int xwdIdent(const char* fullName, const char* name);
Image* xwdLoad(const char* fullName, ImageOptions* options, int verbose);
int tgaIdent(const char* fullName, const char* name);
Image* tgaLoad(const char* fullName, ImageOptions* options, int verbose);
int mcidasIdent(const char* fullName, const char* name);
Image* mcidasLoad(const char* fullName, ImageOptions* options, int verbose);
int g3Ident(const char* fullName, const char* name);
Image* g3Load(const char* fullName, ImageOptions* options, int verbose);
int pcxIdent(const char* fullName, const char* name);
Image* pcxLoad(const char* fullName, ImageOptions* options, int verbose);
int imgIdent(const char* fullName, const char* name);
Image* imgLoad(const char* fullName, ImageOptions* options, int verbose);
int macIdent(const char* fullName, const char* name);
Image* macLoad(const char* fullName, ImageOptions* options, int verbose);
int xpixmapIdent(const char* fullName, const char* name);
Image* xpixmapLoad(const char* fullName, ImageOptions* options, int verbose);
int xbitmapIdent(const char* fullName, const char* name);
Image* xbitmapLoad(const char* fullName, ImageOptions* options, int verbose);
int pngIdent(const char* fullName, const char* name);
Image* pngLoad(const char* fullName, ImageOptions* options, int verbose);

// Probe order matters: the first format that accepts a file wins, so the
// formats with weak signatures come last. PNG came after the others and
// comes after them here too, so that no file any of them reads changes hands.
const ImageType ImageTypes[] = {
    {fbmIdent, fbmLoad, "FBM Image", nullptr, "fbm"},
    {sunRasterIdent, sunRasterLoad, "Sun Rasterfile", "image/x-sun-raster;", "ras sun"},
    {cmuwmIdent, cmuwmLoad, "CMU WM Raster", "image/x-cmu-raster;", nullptr},
    {pbmIdent, pbmLoad, "Portable Bit Map (PBM, PGM, PPM)",
     "image/x-portable-bitmap;image/x-portable-graymap;image/x-portable-pixmap;"
     "image/x-portable-anymap;",
     "pbm pgm ppm pnm"},
    {facesIdent, facesLoad, "Faces Project", nullptr, nullptr},
    {gifIdent, gifLoad, "GIF Image", "image/gif;", "gif"},
    {jpegIdent, jpegLoad, "JFIF style jpeg Image", "image/jpeg;", "jpg jpeg jpe jfif"},
    {rleIdent, rleLoad, "Utah RLE Image", nullptr, "rle"},
    {xwdIdent, xwdLoad, "X Window Dump", "image/x-xwindowdump;", "xwd"},
    {tgaIdent, tgaLoad, "Targa Image", "image/x-tga;", "tga"},
    {mcidasIdent, mcidasLoad, "McIDAS areafile", nullptr, nullptr},
    {g3Ident, g3Load, "G3 FAX Image", "image/fax-g3;", "g3"},
    {pcxIdent, pcxLoad, "PC Paintbrush Image", "image/vnd.zbrush.pcx;", "pcx"},
    {imgIdent, imgLoad, "GEM Bit Image", nullptr, "img"},
    {macIdent, macLoad, "MacPaint Image", "image/x-macpaint;", "mac pntg"},
    {xpixmapIdent, xpixmapLoad, "X Pixmap", "image/x-xpixmap;", "xpm"},
    {xbitmapIdent, xbitmapLoad, "X Bitmap", "image/x-xbitmap;", "xbm"},
    {pngIdent, pngLoad, "PNG Image", "image/png;", "png"},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

namespace {

// findImage with the registry's messages for a name it cannot use.
bool findOrReport(const char* name, std::string& fullName) {
  if (findImage(name, fullName) == 0) return true;
  if (errno == ENOENT)
    message(MsgKind::Info, "%s: image not found\n", name);
  else if (errno == EISDIR)
    message(MsgKind::Info, "%s: directory\n", name);
  else
    messageErrno(fullName.empty() ? name : fullName.c_str());
  return false;
}

int formatCount() { return static_cast<int>(std::size(ImageTypes)) - 1; }

}  // namespace

Image* loadImage(ImageOptions* options, int verbose) {
  std::string fullName;
  if (!findOrReport(options->name, fullName)) return nullptr;
  Image* image = nullptr;
  forgetClaim();
  if (options->format != -1) {
    if (options->format >= 0 && options->format < formatCount())
      image = ImageTypes[options->format].load(fullName.c_str(), options, verbose);
  } else {
    for (const ImageType* t = ImageTypes; t->load && !image; t++)
      image = t->load(fullName.c_str(), options, verbose);
  }
  // A format that recognised the file and could not load it has said why.
  if (!image && !fileClaimed())
    message(MsgKind::Info, "%s: unknown or unsupported image type\n", fullName.c_str());
  zreset(nullptr);
  return image;
}

int identifyImage(const char* name) {
  std::string fullName;
  if (!findOrReport(name, fullName)) return 0;
  int found = 0;
  forgetClaim();
  for (const ImageType* t = ImageTypes; t->identify && !found; t++)
    found = t->identify(fullName.c_str(), name);
  zreset(nullptr);
  if (!found && !fileClaimed())
    message(MsgKind::Info, "%s: unknown or unsupported image type\n", fullName.c_str());
  return found;
}

void supportedImageTypes() {
  message(MsgKind::Info, "Image types supported:\n");
  for (const ImageType* t = ImageTypes; t->name; t++) message(MsgKind::Info, "  %s\n", t->name);
}
