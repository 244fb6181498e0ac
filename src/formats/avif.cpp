// AVIF files: AV1 pictures in the ISO base media file format (HEIF). A
// file is a sequence of boxes, each a 4-byte big-endian size, a 4-byte type
// and its data; the first is ftyp:
//
//   size, "ftyp"   4 bytes each
//   major brand    4 bytes: "avif" for a still picture, "avis" for a sequence
//   minor version  4 bytes
//   compatible brands, 4 bytes each, to the end of the box ("avif",
//                  "mif1", "miaf", ...)
//
// Then meta (the items: the primary picture, its alpha plane, properties
// such as the size, ispe; the rotation, irot; the mirroring, imir; the
// colours, colr: an ICC profile or the nclx code points) and mdat
// (the AV1 data). libavif reads the boxes and decodes the AV1 data through
// its codec, loaded when the first AVIF file is met (image/
// shared_library.h). Samples of 8, 10 or 12 bits are converted to RGB by
// the library (at 16 bits above 8) and mixed over -background, else white,
// where there is alpha; the file's rotation and mirroring are applied, in
// that order (unless -keeporientation keeps the picture as stored). The
// colour profile goes with the image. A sequence shows its first picture.
#include "formats/avif.h"

#include <avif/avif.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/library_loader.h"
#include "formats/loader.h"
#include "process/colorprofile.h"

SharedLibrary Libavif{"libavif.so.15", "libavif15", "AVIF"};

namespace {

// The library's functions this loader calls.
struct AvifApi {
  decltype(&avifDecoderCreate) decoderCreate;
  decltype(&avifDecoderDestroy) decoderDestroy;
  decltype(&avifDecoderSetIOMemory) decoderSetIOMemory;
  decltype(&avifDecoderParse) decoderParse;
  decltype(&avifDecoderNextImage) decoderNextImage;
  decltype(&avifRGBImageSetDefaults) rgbImageSetDefaults;
  decltype(&avifRGBImageAllocatePixels) rgbImageAllocatePixels;
  decltype(&avifRGBImageFreePixels) rgbImageFreePixels;
  decltype(&avifImageYUVToRGB) imageYUVToRGB;
  decltype(&avifResultToString) resultToString;
};
AvifApi api;

const SharedSymbol AvifSymbols[] = {
    {"avifDecoderCreate", symbolSlot(api.decoderCreate)},
    {"avifDecoderDestroy", symbolSlot(api.decoderDestroy)},
    {"avifDecoderSetIOMemory", symbolSlot(api.decoderSetIOMemory)},
    {"avifDecoderParse", symbolSlot(api.decoderParse)},
    {"avifDecoderNextImage", symbolSlot(api.decoderNextImage)},
    {"avifRGBImageSetDefaults", symbolSlot(api.rgbImageSetDefaults)},
    {"avifRGBImageAllocatePixels", symbolSlot(api.rgbImageAllocatePixels)},
    {"avifRGBImageFreePixels", symbolSlot(api.rgbImageFreePixels)},
    {"avifImageYUVToRGB", symbolSlot(api.imageYUVToRGB)},
    {"avifResultToString", symbolSlot(api.resultToString)},
};

struct DecoderDeleter {
  void operator()(avifDecoder* decoder) const { api.decoderDestroy(decoder); }
};
using DecoderPtr = std::unique_ptr<avifDecoder, DecoderDeleter>;

// The converted pixels, freed by the library that allocated them.
struct RgbPixels {
  avifRGBImage rgb{};
  ~RgbPixels() {
    if (rgb.pixels) api.rgbImageFreePixels(&rgb);
  }
};

// The library's words for a failure, with its diagnostics when it has them.
std::string failureText(avifResult result, const avifDecoder* decoder) {
  std::string text = api.resultToString(result);
  if (decoder && decoder->diag.error[0]) text += std::string(": ") + decoder->diag.error;
  return text;
}

Orientation orientationOf(const avifImage* image) {
  Orientation o;
  if (image->transformFlags & AVIF_TRANSFORM_IROT) o.quarterTurns = image->irot.angle & 3;
  if (image->transformFlags & AVIF_TRANSFORM_IMIR)
    o.mirror = image->imir.mode == 0 ? Mirror::TopBottom : Mirror::LeftRight;
  return o;
}

// The colours the file's colour boxes give: its ICC profile, else the
// profile of its code points (nclx) where they are not sRGB's.
std::vector<unsigned char> colorProfileOf(const avifImage* picture) {
  if (picture->icc.size > 0) return {picture->icc.data, picture->icc.data + picture->icc.size};
  return profileFromCodePoints(picture->colorPrimaries, picture->transferCharacteristics);
}

class AvifFormat : public SignatureProblem<AvifFormat> {
 public:
  static constexpr FormatNames Names{"avifIdent", "avifLoad"};
  // The whole file goes to the library.
  static constexpr bool TrailingOptions = false;

  // An ftyp box with an AVIF brand claims the file; the library then reads
  // the boxes for the description. What stops it (a missing library, a
  // damaged or oversized file) is kept for identify and check to report.
  bool probe(ZFILE* zf, const char* name, Header& header) {
    data_.resize(FtypHeadBytes);
    data_.resize(zread(zf, data_.data(), data_.size()));
    if (!hasBrand(data_, {"avif", "avis"})) return false;
    header.description = describe("%s is an AVIF image\n", name);
    claimBySignature();
    if (!Libavif.bind(AvifSymbols)) {
      problem_ = Libavif.missingText();
      return true;
    }
    if (!readRest(zf, data_, maxEncodedBytes())) {
      problem_ = "File too large";
      return true;
    }
    decoder_.reset(api.decoderCreate());
    if (!decoder_) {
      problem_ = "Insufficient memory";
      return true;
    }
    avifDecoder* d = decoder_.get();
    d->imageSizeLimit = decodablePixels();
    d->imageDimensionLimit = decodablePixels();
    d->ignoreExif = AVIF_TRUE;
    d->ignoreXMP = AVIF_TRUE;
    avifResult result = api.decoderSetIOMemory(d, data_.data(), data_.size());
    if (result == AVIF_RESULT_OK) result = api.decoderParse(d);
    if (result != AVIF_RESULT_OK) {
      problem_ = failureText(result, d);
      return true;
    }
    const avifImage* image = d->image;
    orientation_ = orientationOf(image);
    bool across = orientation_.quarterTurns % 2 == 1;
    header.width = across ? image->height : image->width;
    header.height = across ? image->width : image->height;
    header.bitsPerPixel = 24;
    std::string frames = d->imageCount > 1 ? describe(", %d frames", d->imageCount) : "";
    header.description =
        describe("%s is a %ux%u %u-bit %s%s AVIF image%s\n", name, header.width, header.height,
                 image->depth, image->yuvFormat == AVIF_PIXEL_FORMAT_YUV400 ? "gray" : "color",
                 d->alphaPresent ? "+alpha" : "", frames.c_str());
    return true;
  }

  Image* decode(LoadContext& ctx, const Header&, Decoded&) {
    avifDecoder* d = decoder_.get();
    avifResult result = api.decoderNextImage(d);
    if (result != AVIF_RESULT_OK) {
      ctx.problem("%s", failureText(result, d).c_str());
      return nullptr;
    }
    const avifImage* picture = d->image;
    RgbPixels pixels;
    avifRGBImage& rgb = pixels.rgb;
    api.rgbImageSetDefaults(&rgb, picture);
    bool alpha = picture->alphaPlane != nullptr;
    rgb.format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
    rgb.depth = picture->depth > 8 ? 16 : 8;
    api.rgbImageAllocatePixels(&rgb);
    result = api.imageYUVToRGB(picture, &rgb);
    if (result != AVIF_RESULT_OK) {
      ctx.problem("%s", failureText(result, d).c_str());
      return nullptr;
    }
    Image* image = newTrueImage(rgb.width, rgb.height);
    announce(Names.load);
    image->gamma = 2.2f;
    RgbaRows rows(backgroundOf(ctx.options), alpha ? 4 : 3, rgb.depth);
    for (uint32_t y = 0; y < rgb.height; y++)
      rows.convert(rgb.pixels + size_t{y} * rgb.rowBytes, image->data + size_t{y} * rgb.width * 3,
                   rgb.width);
    // -keeporientation: the picture as stored.
    if (!ctx.options->keepOrientation) image = orient(image, orientation_);
    image->iccProfile = colorProfileOf(picture);
    return image;
  }

 private:
  std::vector<unsigned char> data_;  // the whole file: the decoder reads it in place
  DecoderPtr decoder_;
  Orientation orientation_;
};

}  // namespace

int avifIdent(const char* fullName, const char* name) {
  return identifyAs<AvifFormat>(fullName, name);
}

Image* avifLoad(const char* fullName, ImageOptions* options, int verbose) {
  return loadAs<AvifFormat>(fullName, options, verbose);
}
