#include "formats/imagetypes.h"

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <string>

#include "formats/library_loader.h"
#include "formats/loader.h"
#include "image/image.h"
#include "image/report.h"
#include "input/path.h"
#include "input/zio.h"
#include "process/colorprofile.h"
#include "process/orient.h"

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
int webpIdent(const char* fullName, const char* name);
Image* webpLoad(const char* fullName, ImageOptions* options, int verbose);
int tiffIdent(const char* fullName, const char* name);
Image* tiffLoad(const char* fullName, ImageOptions* options, int verbose);
int bmpIdent(const char* fullName, const char* name);
Image* bmpLoad(const char* fullName, ImageOptions* options, int verbose);
int icoIdent(const char* fullName, const char* name);
Image* icoLoad(const char* fullName, ImageOptions* options, int verbose);
// AVIF, HEIF and JPEG XL: files with a signature, offered to
// their loaders before the formats that have none (G3, MacPaint) can take
// them.
int avifIdent(const char* fullName, const char* name);
Image* avifLoad(const char* fullName, ImageOptions* options, int verbose);
int heifIdent(const char* fullName, const char* name);
Image* heifLoad(const char* fullName, ImageOptions* options, int verbose);
int jxlIdent(const char* fullName, const char* name);
Image* jxlLoad(const char* fullName, ImageOptions* options, int verbose);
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
// G3 and MacPaint have no signature to speak of (G3 takes any file it can
// decode, MacPaint any file that starts with a zero byte): the formats
// with a real signature that joined later come right before G3, after the
// eleven older formats whose signatures none of their files share.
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
    // "RIFF", a size, "WEBP".
    {webpIdent, webpLoad, "WebP Image", "image/webp;", "webp"},
    // "II*\0" or "MM\0*" (BigTIFF "II+\0", "MM\0+"): G3 would take some as fax pages.
    {tiffIdent, tiffLoad, "TIFF Image", "image/tiff;", "tif tiff"},
    // "BM" and an info header of a known size.
    {bmpIdent, bmpLoad, "BMP Image", "image/bmp;", "bmp dib"},
    // 0 0, type 1 or 2, a count of entries that all lie behind the
    // directory: MacPaint would take it as a blank page.
    {icoIdent, icoLoad, "Windows Icon or Cursor", "image/vnd.microsoft.icon;", "ico cur"},
    // AVIF: an ftyp box with the brand avif or avis; before G3 and MacPaint,
    // which take a file that starts with a zero byte.
    {avifIdent, avifLoad, "AVIF Image", "image/avif;", "avif"},
    // HEIF: an ftyp box with a HEIF brand and none of AVIF's; likewise.
    {heifIdent, heifLoad, "HEIF Image", "image/heic;image/heif;", "heic heif"},
    // JPEG XL: FF 0A, or the container's box 00 00 00 0C "JXL " ...; likewise.
    {jxlIdent, jxlLoad, "JPEG XL Image", "image/jxl;", "jxl"},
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
  // Zero means found. On any other result errno tells the reason, so nothing that could change it
  // may come between this call and the tests below.
  if (findImage(name, fullName) == 0) return true;
  if (errno == ENOENT)
    message(MsgKind::Info, "%s: image not found\n", name);
  else if (errno == EISDIR)
    message(MsgKind::Info, "%s: directory\n", name);
  else
    messageErrno(fullName.empty() ? name : fullName.c_str());
  // The failure has been printed by now, so callers return without a message of their own.
  return false;
}

// Leaves out the closing row of nulls: 19 rows give 18 formats, with valid indexes 0 to 17.
int formatCount() { return static_cast<int>(std::size(ImageTypes)) - 1; }

}  // namespace

namespace {

// The picture upright as its file records, right after loading and before
// any image option, unless the options keep it as stored; a recorded value
// outside 1 to 8 is left alone, with a word under -verbose.
Image* upright(Image* image, const ImageOptions* options, int verbose) {
  unsigned orientation = image->orientation;
  if (orientation <= OrientNormal || options->keepOrientation) return image;
  if (orientation > OrientThreeQuarter) {
    if (verbose)
      message(MsgKind::Problem, "%s: orientation %u is not one of 1 to 8 (ignored)\n",
              options->name, orientation);
    return image;
  }
  Image* turned = orient(image, orientation, verbose);
  if (turned != image) freeImage(image);
  turned->orientation = OrientNormal;  // done: never twice
  return turned;
}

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
    clearSignatureClaim();
    for (const ImageType* t = ImageTypes; t->load && !image; t++) {
      image = t->load(fullName.c_str(), options, verbose);
      // A file with a signature that its format could not read.
      if (!image && claimedBySignature()) break;
    }
  }
  // A format that recognised the file and could not load it has said why.
  if (!image && !fileClaimed())
    message(MsgKind::Info, "%s: unknown or unsupported image type\n", fullName.c_str());
  zreset(nullptr);
  return image ? settleLoaded(image, options, verbose) : nullptr;
}

Image* settleLoaded(Image* image, ImageOptions* options, int verbose) {
  convertColors(image, options, verbose);
  return upright(image, options, verbose);
}

int identifyImage(const char* name) {
  std::string fullName;
  if (!findOrReport(name, fullName)) return 0;
  int found = 0;
  clearSignatureClaim();
  forgetClaim();
  for (const ImageType* t = ImageTypes; t->identify && !found; t++) {
    found = t->identify(fullName.c_str(), name);
    if (!found && claimedBySignature()) break;
  }
  zreset(nullptr);
  if (!found && !fileClaimed())
    message(MsgKind::Info, "%s: unknown or unsupported image type\n", fullName.c_str());
  return found;
}

void supportedImageTypes() {
  message(MsgKind::Info, "Image types supported:\n");
  // Prints in table order, so the first line belongs to format index 0. The walk ends at the null
  // name, which means every real row needs one.
  for (const ImageType* t = ImageTypes; t->name; t++) message(MsgKind::Info, "  %s\n", t->name);
}
