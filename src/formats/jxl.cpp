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
#include <jxl/thread_parallel_runner.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/animation.h"
#include "formats/library_loader.h"
#include "formats/loader.h"

SharedLibrary Libjxl{"libjxl.so.0.7", "libjxl0.7", "JPEG XL"};
// The library's thread pool, which decodes a picture's groups side by side
// on every core, as the library's own decoder does; without it, pictures are
// decoded in this thread alone.
SharedLibrary LibjxlThreads{"libjxl_threads.so.0.7", "libjxl0.7", "JPEG XL"};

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
  decltype(&JxlDecoderGetFrameHeader) getFrameHeader;
  decltype(&JxlDecoderSetKeepOrientation) setKeepOrientation;
  decltype(&JxlDecoderGetColorAsEncodedProfile) getColorAsEncodedProfile;
  decltype(&JxlDecoderGetICCProfileSize) getIccProfileSize;
  decltype(&JxlDecoderGetColorAsICCProfile) getColorAsIccProfile;
  decltype(&JxlDecoderSetParallelRunner) setParallelRunner;
};
JxlApi api;

struct JxlThreadsApi {
  decltype(&JxlThreadParallelRunner) runner;
  decltype(&JxlThreadParallelRunnerCreate) create;
  decltype(&JxlThreadParallelRunnerDefaultNumWorkerThreads) defaultThreads;
};
JxlThreadsApi threadsApi;

const SharedSymbol JxlThreadsSymbols[] = {
    {"JxlThreadParallelRunner", symbolSlot(threadsApi.runner)},
    {"JxlThreadParallelRunnerCreate", symbolSlot(threadsApi.create)},
    {"JxlThreadParallelRunnerDefaultNumWorkerThreads", symbolSlot(threadsApi.defaultThreads)},
};

// The thread pool, made when a picture is first decoded and kept for the
// life of the program (its threads wait for work in between); null when the
// library or its threads cannot be had.
void* threadPool() {
  static void* pool = [] {
    if (!LibjxlThreads.bind(JxlThreadsSymbols)) return static_cast<void*>(nullptr);
    return threadsApi.create(nullptr, threadsApi.defaultThreads());
  }();
  return pool;
}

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
    {"JxlDecoderGetFrameHeader", symbolSlot(api.getFrameHeader)},
    {"JxlDecoderSetKeepOrientation", symbolSlot(api.setKeepOrientation)},
    {"JxlDecoderGetColorAsEncodedProfile", symbolSlot(api.getColorAsEncodedProfile)},
    {"JxlDecoderGetICCProfileSize", symbolSlot(api.getIccProfileSize)},
    {"JxlDecoderGetColorAsICCProfile", symbolSlot(api.getColorAsIccProfile)},
    {"JxlDecoderSetParallelRunner", symbolSlot(api.setParallelRunner)},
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
  if (void* pool = (events & JXL_DEC_FULL_IMAGE) ? threadPool() : nullptr)
    api.setParallelRunner(decoder.get(), threadsApi.runner, pool);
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

// The frames of the file (those shown: the library coalesces the others
// into them), counted by a decoder of their headers alone.
size_t countFrames(const std::vector<unsigned char>& data) {
  DecoderPtr counter = decoderOver(data, JXL_DEC_FRAME);
  size_t count = 0;
  while (counter && process(counter.get()) == JXL_DEC_FRAME) count++;
  return count;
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

class JxlFormat : public SignatureProblem<JxlFormat> {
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
    if (reportedProblem(name)) return 0;
    std::string line = header.description;
    constexpr std::string_view Animated = ", animated\n";
    if (info_.have_animation && line.ends_with(Animated)) {
      // An animation of one frame is a still picture.
      line.resize(line.size() - Animated.size());
      size_t count = frames();
      line += count > 1 ? describe(", %zu frames\n", count) : std::string("\n");
    }
    message(MsgKind::Info, "%s", line.c_str());
    return 1;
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
  size_t frames() const { return countFrames(data_); }

  std::vector<unsigned char> data_;  // the whole file: the decoder reads it in place
  DecoderPtr decoder_;
  JxlBasicInfo info_{};
};

// The frames of an animation, coalesced by the library into whole pictures
// the size of the image (orientation applied), each shown for its
// duration: ticks of the rate the animation header gives (numerator over
// denominator ticks a second). The file is held in memory and decoded
// again from its start for every pass; the library's picture and the
// canvas, mixed over the background, are the pictures kept.
class JxlFrames : public FrameSource {
 public:
  JxlFrames(std::vector<unsigned char> data, const JxlBasicInfo& info, unsigned width,
            unsigned height, unsigned count, const ImageOptions* options)
      : data_(std::move(data)),
        name_(options->name),
        channels_(info.alpha_bits ? 4 : 3),
        bits_(info.bits_per_sample > 8 ? 16 : 8),
        rows_(backgroundOf(options), channels_, bits_),
        count_(count),
        loops_(info.animation.num_loops),
        tpsNumerator_(info.animation.tps_numerator),
        tpsDenominator_(info.animation.tps_denominator) {
    canvas_.reset(newTrueImage(width, height));
    canvas_->title = dupString(options->name);
    canvas_->gamma = 2.2f;  // as the loader has it
  }

  unsigned width() const override { return canvas_->width; }
  unsigned height() const override { return canvas_->height; }
  unsigned count() const override { return count_; }
  unsigned loops() const override { return loops_; }
  std::vector<unsigned char> iccProfile() const override { return iccProfile_; }

  // The frames as stored, not turned as the file's orientation says.
  void keepOrientation(bool keep) { keep_ = keep; }
  void setIccProfile(std::vector<unsigned char> profile) { iccProfile_ = std::move(profile); }

  Frame next() override {
    if (failed_) return {};
    if (!decoder_ || given_ == count_) {
      decoder_ = decoderOver(data_, JXL_DEC_FRAME | JXL_DEC_FULL_IMAGE, keep_);
      if (!decoder_) return fail("Insufficient memory");
      given_ = 0;
    }
    JxlDecoder* d = decoder_.get();
    JxlPixelFormat format{channels_, bits_ == 16 ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8,
                          JXL_NATIVE_ENDIAN, 0};
    const size_t rowBytes = size_t{canvas_->width} * channels_ * (bits_ / 8);
    uint64_t ticks = 0;
    for (;;) {
      JxlDecoderStatus status = process(d);
      if (status == JXL_DEC_FRAME) {
        JxlFrameHeader header;
        if (api.getFrameHeader(d, &header) == JXL_DEC_SUCCESS) ticks = header.duration;
        continue;
      }
      if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
        size_t size = 0;
        if (api.imageOutBufferSize(d, &format, &size) != JXL_DEC_SUCCESS ||
            size != rowBytes * canvas_->height)
          return fail(describe("Frame %u does not match the header", given_ + 1));
        pixels_.resize(size);
        if (api.setImageOutBuffer(d, &format, pixels_.data(), size) != JXL_DEC_SUCCESS)
          return fail(describe("Damaged frame %u", given_ + 1));
        continue;
      }
      if (status == JXL_DEC_FULL_IMAGE) break;
      if (status == JXL_DEC_NEED_MORE_INPUT)
        return fail(describe("Short read within frame %u", given_ + 1));
      return fail(describe("Damaged frame %u", given_ + 1));
    }
    for (unsigned y = 0; y < canvas_->height; y++)
      rows_.convert(pixels_.data() + y * rowBytes, canvas_->data + size_t{y} * canvas_->width * 3,
                    canvas_->width);
    given_++;
    return {canvas_.get(), shownDelay(milliseconds(ticks))};
  }

 private:
  uint64_t milliseconds(uint64_t ticks) const {
    if (tpsNumerator_ == 0) return 0;
    double ms = static_cast<double>(ticks) * 1000.0 * tpsDenominator_ / tpsNumerator_;
    return ms >= 1e18 ? uint64_t{1} << 60 : static_cast<uint64_t>(ms + 0.5);
  }

  Frame fail(const std::string& text) {
    message(MsgKind::Problem, "%s: %s - %s\n", JxlFormat::Names.load, name_.c_str(), text.c_str());
    failed_ = true;
    decoder_.reset();
    return {};
  }

  std::vector<unsigned char> data_;  // the whole file: the decoder reads it in place
  std::string name_;
  unsigned channels_, bits_;
  RgbaRows rows_;
  unsigned count_, loops_;
  uint32_t tpsNumerator_, tpsDenominator_;
  DecoderPtr decoder_;
  std::vector<unsigned char> pixels_;  // the library's picture of the frame
  ImagePtr canvas_;
  bool keep_ = false;
  std::vector<unsigned char> iccProfile_;  // empty for sRGB
  unsigned given_ = 0;                     // frames given in this pass
  bool failed_ = false;
};

}  // namespace

int jxlIdent(const char* fullName, const char* name) {
  return identifyAs<JxlFormat>(fullName, name);
}

Image* jxlLoad(const char* fullName, ImageOptions* options, int verbose) {
  return loadAs<JxlFormat>(fullName, options, verbose);
}

std::unique_ptr<FrameSource> jxlFrames(ZFILE* zf, ImageOptions* options, int verbose) {
  announce("jxlFrames");
  std::vector<unsigned char> data(sizeof Container);
  data.resize(zread(zf, data.data(), data.size()));
  // The loader says what keeps a file of its signature from being read.
  if (!hasSignature(data) || !Libjxl.bind(JxlSymbols) || !readRest(zf, data, maxEncodedBytes()))
    return nullptr;
  DecoderPtr decoder = decoderOver(data, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING);
  JxlBasicInfo info;
  if (!decoder || process(decoder.get()) != JXL_DEC_BASIC_INFO ||
      api.getBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS || !info.have_animation)
    return nullptr;
  std::vector<unsigned char> profile;
  if (process(decoder.get()) == JXL_DEC_COLOR_ENCODING && !options->ignoreProfile)
    profile = colorProfileOf(decoder.get());
  decoder.reset();
  size_t count = countFrames(data);
  if (count < 2) return nullptr;
  bool keep = options->keepOrientation != 0;
  bool across = !keep && info.orientation >= JXL_ORIENT_TRANSPOSE;
  unsigned width = across ? info.ysize : info.xsize;
  unsigned height = across ? info.xsize : info.ysize;
  LoadContext ctx{nullptr, options->name, JxlFormat::Names.load, options, verbose};
  if (!ctx.sizeOk(width, height, 24)) return nullptr;
  // The library's picture: up to four samples of two bytes a pixel.
  unsigned sampleBits = (info.alpha_bits ? 4 : 3) * (info.bits_per_sample > 8 ? 16 : 8);
  if (!imageSizeOk(width, height, sampleBits)) {
    ctx.problem("Image too large (%ux%u)", width, height);
    return nullptr;
  }
  auto frames = std::make_unique<JxlFrames>(
      std::move(data), info, width, height,
      static_cast<unsigned>(std::min<size_t>(count, UINT_MAX)), options);
  frames->keepOrientation(keep);
  frames->setIccProfile(std::move(profile));
  return frames;
}
