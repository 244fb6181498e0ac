// What every format loader does, written once. A format is a class that
// knows how to recognise its data, describe it and decode it; identifyAs and
// loadAs drive it through the same steps for every format:
//
//   identify: zopen, probe, print the description, zclose (never znocache:
//             the next format must still read the file from its first byte).
//   load:     zopen, probe (a file of another format is closed and refused
//             without a word), print the description when verbose, check the
//             header (the format's own checks, then the image size against the
//             store ceiling and the pixel budget), znocache,
//             decode, title the image with the image name, read the trailing
//             options after a complete decode (and only then, unless the
//             format asks for them after a partial one too), zclose.
//
// The stream is closed on every path. A file counts as claimed
// (fileClaimed) once a format has reported a problem with it (ctx.problem,
// or a probe that set header.damaged) or has begun to decode it: the
// registry then says nothing more than the format did. A check that refuses
// a file without a word leaves it to the next format.
//
// A format class provides:
//
//   static constexpr FormatNames Names{"fooIdent", "fooLoad"};
//       the names announced while it runs and put before its messages.
//   bool probe(ZFILE* zf, const char* name, Header& header);
//       reads as much as it needs to recognise the format; when it is the
//       format, fills header (the description line, naming the file by name,
//       and the size of the store decode will make) and returns true. Prints
//       nothing of its own (a library that reads the header for it may report
//       what is damaged there, as the JPEG library does; a probe that has
//       reported a damaged header sets header.damaged before it returns
//       false, so that the file is not called unknown as well).
//   Image* decode(LoadContext& ctx, const Header& header, Decoded& status);
//       makes and fills the image; sets status to Partial after reporting
//       damaged data with ctx.problem, or leaves it Complete. Returns null
//       only when nothing of the image could be read (after a message).
//
// and may provide:
//
//   bool check(LoadContext& ctx, const Header& header);
//       header checks of the format's own, run before the size check: false
//       after a message (ctx.problem) refuses the file.
//   Image* finish(LoadContext& ctx, Image* image);
//       work after the trailing options are read and the stream is closed;
//       returns the image to give back (freeing the one it was given when it
//       makes another).
//   int identify(const char* name, const Header& header);
//       what identify prints and answers after a successful probe, for a
//       format whose identify line is not its load description (it prints
//       its own line or lines and returns non-zero when it claims the file);
//       without it, identify prints the description and claims the file.
//   static constexpr bool TrailingOptions = false;
//       for a format whose files never carry trailing options.
//   static constexpr bool TrailingOptionsAfterDamage = true;
//       for a format that looks for trailing options behind a partial image
//       too, where its decoder stopped reading.
//   static constexpr OpenFailureReport OpenFailures{.identify = true, .load = true};
//       for a format that reports a stream it cannot open (the system's text
//       after "fooIdent: " or "fooLoad: "); others return quietly.
//
// The class is the decoder's context: its members hold the state between
// the steps, so one decoder can be run, tested and fuzzed on its own. A new
// object serves each identify or load.
#pragma once

#include <string>
#include <type_traits>

#include "image/color.h"
#include "image/image.h"
#include "image/options.h"
#include "image/report.h"
#include "input/zio.h"

struct FormatNames {
  const char* identify;  // "fooIdent"
  const char* load;      // "fooLoad"
};

// What a probe learned from the start of a file.
struct Header {
  // The line identify prints (and load, when verbose), newline included.
  std::string description;
  // The pixel store decode will make, checked against the image limit and
  // the pixel budget before anything is allocated. A bitsPerPixel of 0 means the size is not
  // known before decoding (the decoder then calls ctx.sizeOk itself).
  unsigned width = 0;
  unsigned height = 0;
  unsigned bitsPerPixel = 0;  // 1 for a bitmap, 8 * pixlen for a mapped image, 24 for true colour
  // Set by a probe that recognised its format but found the header damaged
  // and said so, before it returns false.
  bool damaged = false;
};

// Whether a format has claimed the file since the last forgetClaim (see
// above). The registry clears it before it offers a file.
void forgetClaim();
bool fileClaimed();

enum class Decoded { Complete, Partial };

// Which of a format's two entry points report a stream that cannot be
// opened.
struct OpenFailureReport {
  bool identify = false;
  bool load = false;
};

// What a decoder is given: the stream, the names and the options record.
struct LoadContext {
  ZFILE* zf;
  const char* name;       // the image name as the user gave it
  const char* loader;     // "fooLoad", put before the messages
  ImageOptions* options;  // the image's options record
  int verbose;

  // "fooLoad: name - " and the text, on standard error, as every loader's
  // messages about damaged data read. The file counts as claimed.
  void problem(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  // True when an image of this size fits the pixel budget (otherwise its
  // message, which names the size, the budget and how to raise it) and the
  // store's hard ceiling (otherwise "Image too large (WxH)" is printed as a
  // problem). The budget is weighed first: its message says how to go on.
  // bitsPerPixel as in Header.
  bool sizeOk(unsigned width, unsigned height, unsigned bitsPerPixel) const;

  // The colour a transparent pixel shows: the image option -background,
  // white without one, black for a name that is no colour.
  ZebColor background() const;
};

// printf into a string: for the description lines.
std::string describe(const char* format, ...) __attribute__((format(printf, 1, 2)));

namespace loader_detail {

// Opens a stream that is closed when the owner goes.
class Stream {
 public:
  explicit Stream(const char* fullName) : zf_(zopen(fullName)) {}
  ~Stream() {
    if (zf_) zclose(zf_);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ZFILE* get() const { return zf_; }

 private:
  ZFILE* zf_;
};

// Reads the options stored behind the image data and applies them to the
// image's options record (read_trail_opt).
void readTrailingOptions(LoadContext& ctx, Image* image);

// Records that a format claimed the file (fileClaimed).
void claimFile();

template <class Format>
constexpr OpenFailureReport openFailures() {
  if constexpr (requires { Format::OpenFailures; })
    return Format::OpenFailures;
  else
    return {};
}

template <class Format>
constexpr bool readsTrailingOptions(Decoded status) {
  bool wanted = true;
  if constexpr (requires { Format::TrailingOptions; }) wanted = Format::TrailingOptions;
  bool afterDamage = false;
  if constexpr (requires { Format::TrailingOptionsAfterDamage; })
    afterDamage = Format::TrailingOptionsAfterDamage;
  return wanted && (status == Decoded::Complete || afterDamage);
}

}  // namespace loader_detail

template <class Format>
int identifyAs(const char* fullName, const char* name) {
  announce(Format::Names.identify);
  loader_detail::Stream stream(fullName);
  if (!stream.get()) {
    if (loader_detail::openFailures<Format>().identify) messageErrno(Format::Names.identify);
    return 0;
  }
  Format format;
  Header header;
  if (!format.probe(stream.get(), name, header)) {
    if (header.damaged) loader_detail::claimFile();
    return 0;
  }
  if constexpr (requires { format.identify(name, header); }) {
    return format.identify(name, header);
  } else {
    message(MsgKind::Info, "%s", header.description.c_str());
    return 1;
  }
}

template <class Format>
Image* loadAs(const char* fullName, ImageOptions* options, int verbose) {
  announce(Format::Names.load);
  Image* image = nullptr;
  Format format;
  LoadContext ctx{nullptr, options->name, Format::Names.load, options, verbose};
  {
    loader_detail::Stream stream(fullName);
    if (!stream.get()) {
      if (loader_detail::openFailures<Format>().load) messageErrno(Format::Names.load);
      return nullptr;
    }
    ctx.zf = stream.get();
    Header header;
    if (!format.probe(ctx.zf, ctx.name, header)) {
      if (header.damaged) loader_detail::claimFile();
      return nullptr;
    }
    if (verbose) message(MsgKind::Info, "%s", header.description.c_str());
    if constexpr (requires { format.check(ctx, header); }) {
      if (!format.check(ctx, header)) return nullptr;
    }
    if (header.bitsPerPixel != 0 && !ctx.sizeOk(header.width, header.height, header.bitsPerPixel))
      return nullptr;
    znocache(ctx.zf);
    loader_detail::claimFile();
    Decoded status = Decoded::Complete;
    image = format.decode(ctx, header, status);
    announce(Format::Names.load);
    if (!image) return nullptr;
    if (!image->title) image->title = dupString(ctx.name);
    if (loader_detail::readsTrailingOptions<Format>(status))
      loader_detail::readTrailingOptions(ctx, image);
  }
  ctx.zf = nullptr;
  if constexpr (requires { format.finish(ctx, image); }) image = format.finish(ctx, image);
  return image;
}
