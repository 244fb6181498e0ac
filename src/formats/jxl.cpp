// JPEG XL files, a bare codestream or one in a container of boxes:
//
//   codestream   FF 0A, then the size header and the image metadata (bits
//                a sample, colour channels, extra channels such as alpha,
//                orientation, animation), then the frames
//   container    the box 00 00 00 0C "JXL " 0D 0A 87 0A, then ftyp and the
//                boxes that hold the codestream (jxlc, or jxlp parts) and
//                metadata (Exif, xml, jbrd)
//
// libjxl, loaded when the first JPEG XL file is met (image/
// shared_library.h), reads both. The basic information (size, depth,
// channels) comes first and is checked against the pixel budget before the
// pixels are asked for; the first frame is then decoded as RGB or RGBA at 8
// bits, or 16 above 8, with the file's orientation applied (the library
// does it; -keeporientation tells it not to), and alpha mixed over
// -background, else white; the colours of the decoded pixels, where they
// are not sRGB, go with the image as an ICC profile. A file cut short gives
// what the library had decoded of it.
#include "formats/jxl.h"

#include <jxl/decode.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/library_loader.h"
#include "formats/loader.h"

SharedLibrary Libjxl{"libjxl.so.0.7", "libjxl0.7", "JPEG XL"};

namespace {

struct JxlApi {
  decltype(&JxlDecoderCreate) create;
  decltype(&JxlDecoderDestroy) destroy;
  decltype(&JxlDecoderSubscribeEvents) subscribeEvents;
  decltype(&JxlDecoderSetInput) setInput;
  decltype(&JxlDecoderCloseInput) closeInput;
  decltype(&JxlDecoderProcessInput) processInput;
  decltype(&JxlDecoderGetBasicInfo) getBasicInfo;
  decltype(&JxlDecoderImageOutBufferSize) imageOutBufferSize;
  decltype(&JxlDecoderSetImageOutBuffer) setImageOutBuffer;
  decltype(&JxlDecoderFlushImage) flushImage;
  decltype(&JxlDecoderSetKeepOrientation) setKeepOrientation;
  decltype(&JxlDecoderGetColorAsEncodedProfile) getColorAsEncodedProfile;
  decltype(&JxlDecoderGetICCProfileSize) getIccProfileSize;
  decltype(&JxlDecoderGetColorAsICCProfile) getColorAsIccProfile;
};
JxlApi api;

const SharedSymbol JxlSymbols[] = {
    {"JxlDecoderCreate", symbolSlot(api.create)},
    {"JxlDecoderDestroy", symbolSlot(api.destroy)},
    {"JxlDecoderSubscribeEvents", symbolSlot(api.subscribeEvents)},
    {"JxlDecoderSetInput", symbolSlot(api.setInput)},
    {"JxlDecoderCloseInput", symbolSlot(api.closeInput)},
    {"JxlDecoderProcessInput", symbolSlot(api.processInput)},
    {"JxlDecoderGetBasicInfo", symbolSlot(api.getBasicInfo)},
    {"JxlDecoderImageOutBufferSize", symbolSlot(api.imageOutBufferSize)},
    {"JxlDecoderSetImageOutBuffer", symbolSlot(api.setImageOutBuffer)},
    {"JxlDecoderFlushImage", symbolSlot(api.flushImage)},
    {"JxlDecoderSetKeepOrientation", symbolSlot(api.setKeepOrientation)},
    {"JxlDecoderGetColorAsEncodedProfile", symbolSlot(api.getColorAsEncodedProfile)},
    {"JxlDecoderGetICCProfileSize", symbolSlot(api.getIccProfileSize)},
    {"JxlDecoderGetColorAsICCProfile", symbolSlot(api.getColorAsIccProfile)},
};

struct DecoderDeleter {
  void operator()(JxlDecoder* d) const { api.destroy(d); }
};
using DecoderPtr = std::unique_ptr<JxlDecoder, DecoderDeleter>;

constexpr unsigned char Codestream[2] = {0xFF, 0x0A};
constexpr unsigned char Container[12] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};

bool hasSignature(const std::vector<unsigned char>& head) {
  return (head.size() >= sizeof Codestream &&
          std::memcmp(head.data(), Codestream, sizeof Codestream) == 0) ||
         (head.size() >= sizeof Container &&
          std::memcmp(head.data(), Container, sizeof Container) == 0);
}

// A decoder over the whole file that has been given it all; keep: the
// picture as stored, not turned as the file's orientation says.
DecoderPtr decoderOver(const std::vector<unsigned char>& data, int events, bool keep = false) {
  DecoderPtr decoder(api.create(nullptr));
  if (!decoder) return decoder;
  if ((keep && api.setKeepOrientation(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS) ||
      api.subscribeEvents(decoder.get(), events) != JXL_DEC_SUCCESS ||
      api.setInput(decoder.get(), data.data(), data.size()) != JXL_DEC_SUCCESS)
    decoder.reset();
  return decoder;
}

// The decoder's next step, without its trace of failures.
JxlDecoderStatus process(JxlDecoder* decoder) {
  QuietStandardError quiet;
  return api.processInput(decoder);
}

constexpr int ImageEvents = JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE;

// The colours of the decoded pixels: empty for sRGB (and gray with sRGB's
// tone curve), else their ICC profile.
std::vector<unsigned char> colorProfileOf(const JxlDecoder* d) {
  JxlColorEncoding encoding;
  if (api.getColorAsEncodedProfile(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoding) ==
          JXL_DEC_SUCCESS &&
      encoding.transfer_function == JXL_TRANSFER_FUNCTION_SRGB &&
      encoding.white_point == JXL_WHITE_POINT_D65 &&
      (encoding.color_space == JXL_COLOR_SPACE_GRAY || encoding.primaries == JXL_PRIMARIES_SRGB))
    return {};
  size_t size = 0;
  if (api.getIccProfileSize(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS ||
      size == 0 || size > maxEncodedBytes())
    return {};
  std::vector<unsigned char> profile(size);
  if (api.getColorAsIccProfile(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, profile.data(), size) !=
      JXL_DEC_SUCCESS)
    return {};
  return profile;
}

class JxlFormat {
 public:
  static constexpr FormatNames Names{"jxlIdent", "jxlLoad"};
  static constexpr bool TrailingOptions = false;

  // Either signature claims the file; the library then reads the basic
  // information for the description. What stops it is kept for identify
  // and check to report.
  bool probe(ZFILE* zf, const char* name, Header& header) {
    data_.resize(sizeof Container);
    data_.resize(zread(zf, data_.data(), data_.size()));
    if (!hasSignature(data_)) return false;
    header.description = describe("%s is a JPEG XL image\n", name);
    claimBySignature();
    if (!Libjxl.bind(JxlSymbols)) {
      problem_ = Libjxl.missingText();
      return true;
    }
    if (!readRest(zf, data_, maxEncodedBytes())) {
      problem_ = "File too large";
      return true;
    }
    decoder_ = decoderOver(data_, ImageEvents);
    if (!decoder_) {
      problem_ = "Insufficient memory";
      return true;
    }
    JxlDecoderStatus status = process(decoder_.get());
    if (status == JXL_DEC_NEED_MORE_INPUT) {
      problem_ = "File truncated in its header";
      return true;
    }
    if (status != JXL_DEC_BASIC_INFO ||
        api.getBasicInfo(decoder_.get(), &info_) != JXL_DEC_SUCCESS) {
      problem_ = "Damaged header";
      return true;
    }
    // The sizes are those before orientation; the last four orientations
    // turn the picture by a quarter.
    bool across = info_.orientation >= JXL_ORIENT_TRANSPOSE;
    header.width = across ? info_.ysize : info_.xsize;
    header.height = across ? info_.xsize : info_.ysize;
    header.bitsPerPixel = 24;
    header.description =
        describe("%s is a %ux%u %u-bit %s%s JPEG XL image%s\n", name, header.width, header.height,
                 info_.bits_per_sample, info_.num_color_channels == 1 ? "gray" : "color",
                 info_.alpha_bits ? "+alpha" : "", info_.have_animation ? ", animated" : "");
    return true;
  }

  // For an animation, the description counts its frames.
  int identify(const char* name, const Header& header) {
    if (!problem_.empty()) {
      message(MsgKind::Problem, "%s: %s - %s\n", Names.identify, name, problem_.c_str());
      return 0;
    }
    std::string line = header.description;
    constexpr std::string_view Animated = ", animated\n";
    if (info_.have_animation && line.ends_with(Animated)) {
      line.resize(line.size() - Animated.size());
      line += describe(", %zu frames\n", frames());
    }
    message(MsgKind::Info, "%s", line.c_str());
    return 1;
  }

  bool check(LoadContext& ctx, const Header&) {
    if (problem_.empty()) return true;
    ctx.problem("%s", problem_.c_str());
    return false;
  }

  Image* decode(LoadContext& ctx, const Header& header, Decoded& decoded) {
    // -keeporientation: the stored picture, from a decoder told so before
    // it reads anything (the first one gave the size as turned).
    unsigned width = header.width, height = header.height;
    if (ctx.options->keepOrientation) {
      decoder_ = decoderOver(data_, ImageEvents, true);
      JxlBasicInfo stored;
      if (!decoder_ || process(decoder_.get()) != JXL_DEC_BASIC_INFO ||
          api.getBasicInfo(decoder_.get(), &stored) != JXL_DEC_SUCCESS ||
          uint64_t{stored.xsize} * stored.ysize != uint64_t{width} * height) {
        ctx.problem("%s", "Damaged header");
        return nullptr;
      }
      width = stored.xsize, height = stored.ysize;
    }
    JxlDecoder* d = decoder_.get();
    unsigned channels = info_.alpha_bits ? 4 : 3;
    unsigned bits = info_.bits_per_sample > 8 ? 16 : 8;
    JxlPixelFormat format{channels, bits == 16 ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8,
                          JXL_NATIVE_ENDIAN, 0};
    size_t rowBytes = size_t{width} * channels * (bits / 8);
    std::vector<unsigned char> profile;
    std::vector<unsigned char> pixels;
    bool haveBuffer = false;
    for (;;) {
      JxlDecoderStatus status = process(d);
      if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
        size_t size = 0;
        if (api.imageOutBufferSize(d, &format, &size) != JXL_DEC_SUCCESS ||
            size != rowBytes * height) {
          ctx.problem("%s", "Decoded picture does not match its header");
          return nullptr;
        }
        pixels.resize(size);
        if (api.setImageOutBuffer(d, &format, pixels.data(), size) != JXL_DEC_SUCCESS) {
          ctx.problem("%s", "Damaged file");
          return nullptr;
        }
        haveBuffer = true;
        continue;
      }
      if (status == JXL_DEC_COLOR_ENCODING) {
        profile = colorProfileOf(d);
        continue;
      }
      if (status == JXL_DEC_FULL_IMAGE) break;
      // The file ends before the first frame does: what the library has
      // decoded so far, when it has any.
      if (status == JXL_DEC_NEED_MORE_INPUT) {
        ctx.problem("%s", "File truncated");
        QuietStandardError quiet;
        if (!haveBuffer || api.flushImage(d) != JXL_DEC_SUCCESS) return nullptr;
        decoded = Decoded::Partial;
        break;
      }
      ctx.problem("%s", status == JXL_DEC_SUCCESS ? "No image in the file" : "Damaged file");
      return nullptr;
    }
    Image* image = newTrueImage(width, height);
    announce(Names.load);
    image->gamma = 2.2f;
    RgbaRows rows(backgroundOf(ctx.options), channels, bits);
    for (unsigned y = 0; y < height; y++)
      rows.convert(pixels.data() + y * rowBytes, image->data + size_t{y} * width * 3, width);
    image->iccProfile = std::move(profile);
    return image;
  }

 private:
  // The frames of the file, counted by a decoder of their headers alone.
  size_t frames() const {
    DecoderPtr counter = decoderOver(data_, JXL_DEC_FRAME);
    size_t count = 0;
    while (counter && process(counter.get()) == JXL_DEC_FRAME) count++;
    return count;
  }

  std::vector<unsigned char> data_;  // the whole file: the decoder reads it in place
  DecoderPtr decoder_;
  JxlBasicInfo info_{};
  std::string problem_;
};

}  // namespace

int jxlIdent(const char* fullName, const char* name) {
  return identifyAs<JxlFormat>(fullName, name);
}

Image* jxlLoad(const char* fullName, ImageOptions* options, int verbose) {
  return loadAs<JxlFormat>(fullName, options, verbose);
}
