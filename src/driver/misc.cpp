#include "driver/misc.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/ddzeb.h"
#include "image/new.h"
#include "process/bright.h"
#include "process/clip.h"
#include "process/compress.h"
#include "process/dither.h"
#include "process/reduce.h"
#include "process/rotate.h"
#include "process/smooth.h"
#include "process/zoom.h"

// --- processing -------------------------------------------------------------

namespace {

// Colours a one-bit image: the foreground replaces the entry of the set
// bits (the one that is not black when entry 0 is black), the background
// the other. The names are parsed as colours of a gamma 2.2 display.
void colorBitImage(DisplayInfo* dinfo, Image* image, ImageOptions* options) {
  RGBMap& map = image->rgb;
  if (map.size < 2) return;
  unsigned b = map.red[0] == 0 && map.green[0] == 0 && map.blue[0] == 0 ? 1 : 0;
  auto store = [&](char* name, unsigned entry) {
    ZebColor color;
    zebParseXColor(dinfo, name, &color);  // a name that fails leaves black
    zebGammaCorrectXColor(&color, 2.2);
    map.red[entry] = color.red;
    map.green[entry] = color.green;
    map.blue[entry] = color.blue;
  };
  if (options->foreground) store(options->foreground, 1 - b);
  if (options->background) store(options->background, b);
}

// A clip size of 0 reaches from the clip's start to the image's edge; a
// start beyond the edge keeps the image's own size.
unsigned toEdge(unsigned size, int start) {
  int64_t rest = static_cast<int64_t>(size) - start;
  return rest > 0 && rest <= UINT32_MAX ? static_cast<unsigned>(rest) : size;
}

bool wantsColoring(const Image* image, const ImageOptions* options) {
  return image->depth == 1 && (options->foreground || options->background);
}

}  // namespace

Image* processImage(DisplayInfo* dinfo, Image* image, ImageOptions* options) {
  announce("processImage");
  if (!dinfo) dinfo = &globals.dinfo;
  int verbose = globals.verbose;
  Image* current = image;
  // Every intermediate image is freed once a later step replaces it; the
  // given image stays with the caller.
  auto replace = [&](Image* next) {
    if (next != current && current != image) freeImage(current);
    current = next;
  };

  if (options->clipX || options->clipY || options->clipW || options->clipH) {
    unsigned w = options->clipW ? static_cast<unsigned>(options->clipW)
                                : toEdge(current->width, options->clipX);
    unsigned h = options->clipH ? static_cast<unsigned>(options->clipH)
                                : toEdge(current->height, options->clipY);
    replace(clip(current, options->clipX, options->clipY, w, h, options));
  }
  if (options->rotate) replace(rotate(current, options->rotate, verbose));
  if (options->xzoom || options->yzoom) {
    unsigned xz = options->xzoom, yz = options->yzoom;
    bool enlarges = (xz == 0 && yz > 100) || (yz == 0 && xz > 100) || uint64_t{xz} + yz > 200;
    if (options->colors == 0 && current->type == IRGB && enlarges) compress(current, verbose);
    replace(zoom(current, xz, yz, verbose, 1));
  }
  if (wantsColoring(current, options)) colorBitImage(dinfo, current, options);
  if (options->smooth) replace(smooth(current, options->smooth, verbose));
  if (options->grayFlag) gray(current, verbose);
  if (options->normalizeFlag) replace(normalize(current, verbose));
  if (options->brighten) brighten(current, static_cast<unsigned>(options->brighten), verbose);
  if (options->colors &&
      (current->type == ITRUE || (current->type == IRGB && current->rgb.used > options->colors)))
    replace(reduce(current, options->colors, options->colorDither, verbose));
  if (options->ditherKind && current->depth > 1) {
    // Both yield nothing only for a bitmap, which is never deeper than 1.
    if (Image* bits =
            options->ditherKind == 1 ? dither(current, verbose) : halftone(current, verbose))
      replace(bits);
    if (wantsColoring(current, options)) colorBitImage(dinfo, current, options);
  } else if (current->type == IRGB && !current->rgb.compressed) {
    compress(current, verbose);
  }
  return current;
}

// --- diagnostics ------------------------------------------------------------

const char* tail(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SEGV";
    case SIGBUS: return "BUS";
    case SIGFPE: return "FPE";
    case SIGILL: return "ILL";
    default: {
      static char text[32];
      std::snprintf(text, sizeof text, "Signal %d", sig);
      return text;
    }
  }
}

namespace {

void printStars() {
  char line[81];
  std::memset(line, '*', 80);
  line[80] = '\0';
  std::fputs(line, stdout);
}

}  // namespace

// The report goes out with stdio, flushed as soon as each part is written:
// the description of the server may fault again, and abort() (under -debug)
// would drop whatever is still buffered.
void internalError(int sig) {
  static volatile sig_atomic_t entries = 0;
  entries = entries + 1;
  if (entries == 1) {
    std::printf(
        "An internal error (%s) has occurred. Last function was %s.\n"
        "If you would like to file a bug report, please send email to %s\n"
        "with a description of how you triggered the bug, the output of zeb\n"
        "before the failure, and the following information:\n\n",
        signalName(sig), globals.lastFunction, ZEB_BUG_ADDRESS);
    printStars();
    std::printf("\nzeb Version %s.%s\n", ZEB_VERSION, ZEB_PATCHLEVEL);
    std::fflush(stdout);
    tellAboutDisplay(&globals.dinfo);
    printStars();
    std::printf("\n\n");
    std::fflush(stdout);
  } else if (entries == 2) {
    std::fprintf(stderr,
                 "An internal error has occurred within the internal error handler.  No more\n"
                 "information about the error is available, sorry.\n");
  }
  if (globals.debug) {
    std::fflush(stdout);
    std::abort();
  }
  std::printf("If you run zeb again with the -dumpcore flag, then it will core dump\n");
  std::printf("so you can investigate the problem yourself.\n");
  std::exit(1);
}

void version() {
  std::printf("zeb version %s patchlevel %s\n", ZEB_VERSION, ZEB_PATCHLEVEL);
  std::printf("Based on quillframe version %s patchlevel %s\n", ZEB_BASE_VERSION,
              ZEB_BASE_PATCHLEVEL);
  std::printf("Please send email to %s for\npraise or bug reports.\n", ZEB_BUG_ADDRESS);
}

void usage(const char* progName) {
  const char* name = tail(progName ? progName : "zeb");
  version();
  std::printf("\nUsage: %s [global options] {[image options] image_name ...}\n\n", name);
  std::printf(
      "Type `%s -help [option ...]' for information on a particular option, or\n"
      "`%s -help' to enter the interactive help facility.\n",
      name, name);
  std::exit(1);
}
