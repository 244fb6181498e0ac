// HEIF files (HEIC: HEVC pictures in the ISO base media file format). A
// file is a sequence of boxes, each a 4-byte big-endian size, a 4-byte type
// and its data; the first is ftyp:
//
//   size, "ftyp"   4 bytes each
//   major brand    4 bytes: "heic", "heix", "heim", "heis" (HEVC pictures),
//                  "mif1" (any still pictures), "msf1" (a sequence), ...
//   minor version  4 bytes
//   compatible brands, 4 bytes each, to the end of the box
//
// Then meta (the items, among them the primary picture, often a grid of
// tiles, its alpha plane and its properties: size, rotation, mirroring,
// clean aperture) and the coded data. libheif, loaded when the first HEIF
// file is met (image/shared_library.h), reads the boxes, decodes the
// primary picture, applies its transformations (none under
// -keeporientation) and converts it to RGB at 8 bits; alpha is mixed over
// -background, else white. The colour profile (colr: an ICC profile or the
// nclx code points) goes with the image. Files whose brands say AVIF are
// left to the AVIF loader.
#include "formats/heif.h"

#include <libheif/heif.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "formats/library_loader.h"
#include "formats/loader.h"
#include "process/colorprofile.h"

SharedLibrary Libheif{"libheif.so.1", "libheif1", "HEIF"};

namespace {

struct HeifApi {
  decltype(&heif_init) init;
  decltype(&heif_context_alloc) contextAlloc;
  decltype(&heif_context_free) contextFree;
  decltype(&heif_context_set_maximum_image_size_limit) setMaximumImageSizeLimit;
  decltype(&heif_context_read_from_memory_without_copy) readFromMemory;
  decltype(&heif_context_get_number_of_top_level_images) topLevelImages;
  decltype(&heif_context_get_primary_image_handle) primaryImageHandle;
  decltype(&heif_image_handle_release) handleRelease;
  decltype(&heif_image_handle_get_width) handleWidth;
  decltype(&heif_image_handle_get_height) handleHeight;
  decltype(&heif_image_handle_has_alpha_channel) handleHasAlpha;
  decltype(&heif_image_handle_get_luma_bits_per_pixel) handleLumaBits;
  decltype(&heif_decoding_options_alloc) optionsAlloc;
  decltype(&heif_decoding_options_free) optionsFree;
  decltype(&heif_decode_image) decodeImage;
  decltype(&heif_image_get_width) imageWidth;
  decltype(&heif_image_get_height) imageHeight;
  decltype(&heif_image_get_plane_readonly) planeReadonly;
  decltype(&heif_image_release) imageRelease;
  decltype(&heif_image_handle_get_ispe_width) handleIspeWidth;
  decltype(&heif_image_handle_get_ispe_height) handleIspeHeight;
  decltype(&heif_image_handle_get_color_profile_type) profileType;
  decltype(&heif_image_handle_get_raw_color_profile_size) rawProfileSize;
  decltype(&heif_image_handle_get_raw_color_profile) rawProfile;
  decltype(&heif_image_handle_get_nclx_color_profile) nclxProfile;
  decltype(&heif_nclx_color_profile_free) nclxFree;
};
HeifApi api;

const SharedSymbol HeifSymbols[] = {
    {"heif_init", symbolSlot(api.init)},
    {"heif_context_alloc", symbolSlot(api.contextAlloc)},
    {"heif_context_free", symbolSlot(api.contextFree)},
    {"heif_context_set_maximum_image_size_limit", symbolSlot(api.setMaximumImageSizeLimit)},
    {"heif_context_read_from_memory_without_copy", symbolSlot(api.readFromMemory)},
    {"heif_context_get_number_of_top_level_images", symbolSlot(api.topLevelImages)},
    {"heif_context_get_primary_image_handle", symbolSlot(api.primaryImageHandle)},
    {"heif_image_handle_release", symbolSlot(api.handleRelease)},
    {"heif_image_handle_get_width", symbolSlot(api.handleWidth)},
    {"heif_image_handle_get_height", symbolSlot(api.handleHeight)},
    {"heif_image_handle_has_alpha_channel", symbolSlot(api.handleHasAlpha)},
    {"heif_image_handle_get_luma_bits_per_pixel", symbolSlot(api.handleLumaBits)},
    {"heif_decoding_options_alloc", symbolSlot(api.optionsAlloc)},
    {"heif_decoding_options_free", symbolSlot(api.optionsFree)},
    {"heif_decode_image", symbolSlot(api.decodeImage)},
    {"heif_image_get_width", symbolSlot(api.imageWidth)},
    {"heif_image_get_height", symbolSlot(api.imageHeight)},
    {"heif_image_get_plane_readonly", symbolSlot(api.planeReadonly)},
    {"heif_image_release", symbolSlot(api.imageRelease)},
    {"heif_image_handle_get_ispe_width", symbolSlot(api.handleIspeWidth)},
    {"heif_image_handle_get_ispe_height", symbolSlot(api.handleIspeHeight)},
    {"heif_image_handle_get_color_profile_type", symbolSlot(api.profileType)},
    {"heif_image_handle_get_raw_color_profile_size", symbolSlot(api.rawProfileSize)},
    {"heif_image_handle_get_raw_color_profile", symbolSlot(api.rawProfile)},
    {"heif_image_handle_get_nclx_color_profile", symbolSlot(api.nclxProfile)},
    {"heif_nclx_color_profile_free", symbolSlot(api.nclxFree)},
};

// Binds the library, and starts it (its decoders) once.
bool bindLibheif() {
  static bool started = false;
  if (!Libheif.bind(HeifSymbols)) return false;
  if (!started) {
    api.init(nullptr);
    started = true;
  }
  return true;
}

struct ContextDeleter {
  void operator()(heif_context* c) const { api.contextFree(c); }
};
struct HandleDeleter {
  void operator()(const heif_image_handle* h) const { api.handleRelease(h); }
};
struct PictureDeleter {
  void operator()(const heif_image* p) const { api.imageRelease(p); }
};
struct OptionsDeleter {
  void operator()(heif_decoding_options* o) const { api.optionsFree(o); }
};

std::string errorText(const heif_error& error) {
  return error.message && error.message[0] ? error.message : "Unknown error";
}

class HeifFormat : public SignatureProblem<HeifFormat> {
 public:
  static constexpr FormatNames Names{"heifIdent", "heifLoad"};
  static constexpr bool TrailingOptions = false;

  // An ftyp box with a HEIF brand (and none of AVIF's) claims the file; the
  // library then reads the boxes for the description. What stops it is
  // kept for identify and check to report.
  bool probe(ZFILE* zf, const char* name, Header& header) {
    data_.resize(FtypHeadBytes);
    data_.resize(zread(zf, data_.data(), data_.size()));
    if (!hasBrand(data_, {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs", "mif1",
                          "msf1"}) ||
        hasBrand(data_, {"avif", "avis"}))
      return false;
    header.description = describe("%s is a HEIF image\n", name);
    claimBySignature();
    if (!bindLibheif()) {
      problem_ = Libheif.missingText();
      return true;
    }
    if (!readRest(zf, data_, maxEncodedBytes())) {
      problem_ = "File too large";
      return true;
    }
    context_.reset(api.contextAlloc());
    if (!context_) {
      problem_ = "Insufficient memory";
      return true;
    }
    // The longest side the library accepts.
    api.setMaximumImageSizeLimit(context_.get(),
                                 static_cast<int>(std::min<uint32_t>(decodablePixels(), INT_MAX)));
    heif_error error = api.readFromMemory(context_.get(), data_.data(), data_.size(), nullptr);
    heif_image_handle* handle = nullptr;
    if (error.code == heif_error_Ok) error = api.primaryImageHandle(context_.get(), &handle);
    if (error.code != heif_error_Ok) {
      problem_ = errorText(error);
      return true;
    }
    handle_.reset(handle);
    int width = api.handleWidth(handle), height = api.handleHeight(handle);
    if (width <= 0 || height <= 0) {
      problem_ = "Invalid image size";
      return true;
    }
    header.width = static_cast<unsigned>(width);
    header.height = static_cast<unsigned>(height);
    header.bitsPerPixel = 24;
    alpha_ = api.handleHasAlpha(handle) != 0;
    int images = api.topLevelImages(context_.get());
    std::string more = images > 1 ? describe(", %d images", images) : "";
    header.description =
        describe("%s is a %dx%d %d-bit color%s HEIF image%s\n", name, width, height,
                 api.handleLumaBits(handle), alpha_ ? "+alpha" : "", more.c_str());
    return true;
  }

  Image* decode(LoadContext& ctx, const Header& header, Decoded&) {
    std::unique_ptr<heif_decoding_options, OptionsDeleter> options(api.optionsAlloc());
    if (!options) {
      ctx.problem("%s", "Insufficient memory");
      return nullptr;
    }
    // Samples of more than 8 bits are brought to 8 by the library.
    options->convert_hdr_to_8bit = 1;
    // -keeporientation: the coded picture, neither turned, mirrored nor cut.
    unsigned width = header.width, height = header.height;
    if (ctx.options->keepOrientation) {
      options->ignore_transformations = 1;
      width = static_cast<unsigned>(std::max(api.handleIspeWidth(handle_.get()), 0));
      height = static_cast<unsigned>(std::max(api.handleIspeHeight(handle_.get()), 0));
      if (!ctx.sizeOk(width, height, 24)) return nullptr;
    }
    heif_image* decoded = nullptr;
    heif_error error = api.decodeImage(
        handle_.get(), &decoded, heif_colorspace_RGB,
        alpha_ ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    std::unique_ptr<const heif_image, PictureDeleter> picture(decoded);
    if (error.code != heif_error_Ok) {
      ctx.problem("%s", errorText(error).c_str());
      return nullptr;
    }
    int stride = 0;
    const uint8_t* plane = api.planeReadonly(picture.get(), heif_channel_interleaved, &stride);
    int decodedWidth = api.imageWidth(picture.get(), heif_channel_interleaved);
    int decodedHeight = api.imageHeight(picture.get(), heif_channel_interleaved);
    unsigned channels = alpha_ ? 4 : 3;
    // The decoded picture is the size the header gave; anything else is
    // refused rather than trusted.
    if (!plane || decodedWidth != static_cast<int>(width) ||
        decodedHeight != static_cast<int>(height) ||
        stride < decodedWidth * static_cast<int>(channels)) {
      ctx.problem("%s", "Decoded picture does not match its header");
      return nullptr;
    }
    Image* image = newTrueImage(width, height);
    announce(Names.load);
    image->gamma = 2.2f;
    RgbaRows rows(backgroundOf(ctx.options), channels, 8);
    for (unsigned y = 0; y < height; y++)
      rows.convert(plane + size_t{y} * static_cast<size_t>(stride),
                   image->data + size_t{y} * width * 3, width);
    image->iccProfile = colorProfile();
    return image;
  }

 private:
  // The colours the primary picture's colr box gives: an ICC profile, or
  // the profile of its nclx code points where they are not sRGB's.
  std::vector<unsigned char> colorProfile() const {
    const heif_image_handle* handle = handle_.get();
    heif_color_profile_type type = api.profileType(handle);
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
      std::vector<unsigned char> bytes(api.rawProfileSize(handle));
      if (bytes.empty() || api.rawProfile(handle, bytes.data()).code != heif_error_Ok) return {};
      return bytes;
    }
    heif_color_profile_nclx* nclx = nullptr;
    if (type != heif_color_profile_type_nclx ||
        api.nclxProfile(handle, &nclx).code != heif_error_Ok)
      return {};
    std::vector<unsigned char> bytes =
        profileFromCodePoints(nclx->color_primaries, nclx->transfer_characteristics);
    api.nclxFree(nclx);
    return bytes;
  }

  // Declared in this order so that they go in the reverse: the handle
  // before the context, the context before the bytes it reads.
  std::vector<unsigned char> data_;
  std::unique_ptr<heif_context, ContextDeleter> context_;
  std::unique_ptr<const heif_image_handle, HandleDeleter> handle_;
  bool alpha_ = false;
};

}  // namespace

int heifIdent(const char* fullName, const char* name) {
  return identifyAs<HeifFormat>(fullName, name);
}

Image* heifLoad(const char* fullName, ImageOptions* options, int verbose) {
  return loadAs<HeifFormat>(fullName, options, verbose);
}
