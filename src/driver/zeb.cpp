#include "driver/zeb.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "display/connection.h"
#include "display/iccprofile.h"
#include "display/keys.h"
#include "display/root.h"
#include "display/window.h"
#include "driver/diagnostics.h"
#include "driver/globals.h"
#include "driver/options.h"
#include "formats/frames.h"
#include "formats/imagetypes.h"
#include "image/color.h"
#include "image/image.h"
#include "image/limits.h"
#include "image/report.h"
#include "input/path.h"
#include "input/trailing.h"
#include "process/adjust.h"
#include "process/clip.h"
#include "process/colorprofile.h"
#include "process/merge.h"
#include "process/pipeline.h"
#include "process/rotate.h"

namespace {

constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// One record per image name, and a spare for the options that follow the
// last name, made for as many names as the command line holds; the
// persistent record holds the options that propagate.
std::vector<ImageOptions> Records;
ImageOptions Persist;

// A fault inside the report must reach the handler again (it then prints
// its short message), so the signal is not blocked while it runs.
void catchFatalSignals() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = internalError;
  action.sa_flags = SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int sig : FatalSignals) sigaction(sig, &action, nullptr);
}

// The default root pattern: a 4 x 4 weave, one byte a row, leftmost pixel
// in the most significant bit, 1 black.
constexpr unsigned char root_weave_bits[4] = {0xE0, 0xB0, 0xD0, 0x70};

// Puts the weave on the root, quietly; a 4 x 4 tile is no desktop picture to
// share.
void setDefaultRoot() {
  ImagePtr bitmap(newBitImage(4, 4));
  bitmap->gamma = globals.displayGamma;  // so that nothing is adjusted
  std::memcpy(bitmap->data, root_weave_bits, sizeof root_weave_bits);
  ImageOptions defaults;
  int verbose = globals.verbose;
  globals.verbose = 0;
  imageOnRoot(&globals.dinfo, bitmap.get(), &defaults, RootPixmap::Withdraw);
  globals.verbose = verbose;
}

// The record's gamma after a gamma key (display/keys.h).
float gammaAfterKey(float gamma, const KeyRow& key) {
  if (key.action == KeyAction::SetGamma) return static_cast<float>(key.value);
  return static_cast<float>(gamma * key.value);
}

// An operation returns the image it was given, changed in place, or a new
// one; the handle then lets the old one go.
void adopt(ImagePtr& image, Image* result) {
  if (result != image.get()) image.reset(result);
}

// The border colour of an image, as clip and merge take it: null for white.
const ZebColor* borderOf(const ImageOptions& record) {
  return record.border ? &record.borderColor : nullptr;
}

// Where the loop goes after "next" on image i of count.
int nextIndex(int i, int count) {
  if (i != count - 1 || !globals.gotoName) return i + 1;
  for (int j = 0; j < count; j++)
    if (Records[j].name && std::strcmp(Records[j].name, globals.gotoName) == 0) return j;
  message(MsgKind::Problem, "Target for -goto %s was not found\n", globals.gotoName);
  return count;
}

// The gamma an image is taken to be encoded for: the record's -gamma, else
// what the loader said, else the default for its kind.
void settleGamma(Image* image, const ImageOptions& record, int verbose) {
  if (record.gamma != 0.0f)
    image->gamma = record.gamma;
  else if (image->gamma == 0.0f)
    defaultgamma(image, globals.displayGamma, verbose);
}

// Whether image i may be decoded small to be shown fitted: nothing asked of
// it counts or places its pixels (a clip, a zoom, the zoom that fills the
// screen, a smoothing, a dither, a halftone, a merge or a place on the
// root).
bool decodableSmall(int i, int count) {
  const ImageOptions& r = Records[i];
  if (globals.onRoot || (i == 0 && globals.fillScreen)) return false;
  if (r.clipX || r.clipY || r.clipW || r.clipH || r.xzoom || r.yzoom || r.smooth || r.ditherKind)
    return false;
  return !r.merge && !(i + 1 < count && Records[i + 1].merge) && !r.center && !r.atGiven;
}

// Asks the loader of image i for no more than the window shows when the
// viewer will fit it: the window's box, turned as -rotate will turn the
// picture.
void askForFittedSize(int i, int count, bool fullSize, DisplayInfo* dinfo) {
  ImageOptions& r = Records[i];
  r.fitWidth = r.fitHeight = 0;
  r.decodedScale = 1;
  if (fullSize || !fitsNewImages() || !decodableSmall(i, count)) return;
  WindowBox box = fitBox(dinfo);
  bool turned = r.rotate > 0 && quarterTurns(r.rotate) % 2;
  r.fitWidth = turned ? box.height : box.width;
  r.fitHeight = turned ? box.width : box.height;
}

// A copy of a true-colour frame, its colours converted and turned as the
// loaded image's were, then processed as the image of the record was.
ImagePtr prepareFrame(const Image& frame, const FrameSource& frames, ImageOptions* record) {
  if (frame.type != ITRUE) return nullptr;
  ImagePtr copy(newTrueImage(frame.width, frame.height));
  std::memcpy(copy->data, frame.data, static_cast<size_t>(frame.width) * frame.height * 3);
  copy->gamma = frame.gamma;
  copy->iccProfile = frames.iccProfile();
  copy->orientation = frames.orientation();
  copy.reset(settleLoaded(copy.release(), record, 0));
  settleGamma(copy.get(), *record, 0);
  return processImage(std::move(copy), record, 0);
}

// Settles the gamma of image i, processes it, and makes it the base or
// merges it onto the base; returns the base.
ImagePtr joinBase(ImagePtr base, ImagePtr image, int i, DisplayInfo* dinfo) {
  ImageOptions& record = Records[i];
  settleGamma(image.get(), record, globals.verbose);
  if (record.border) {
    zebParseXColor(dinfo, record.border, &record.borderColor);
  }
  if (i == 0 && ((globals.onRoot && globals.fullScreen) || globals.fillScreen) &&
      record.xzoom == 0 && record.yzoom == 0 && !record.center) {
    unsigned zoom = screenZoom(image->width, image->height, static_cast<unsigned>(dinfo->width),
                               static_cast<unsigned>(dinfo->height), globals.fillScreen);
    record.xzoom = record.yzoom = zoom;
  }
  adopt(image, processImage(image.get(), &record, globals.verbose));

  if (base) {
    if (record.center) {
      record.atX = (static_cast<int>(base->width) - static_cast<int>(image->width)) / 2;
      record.atY = (static_cast<int>(base->height) - static_cast<int>(image->height)) / 2;
    }
    if (!base->title) {
      base->title = dupString(image->title);
      base->gamma = image->gamma;
    }
    adopt(base, merge(base.get(), image.get(), record.atX, record.atY, borderOf(record),
                      globals.verbose));
    return base;
  }
  if (i == 0 && globals.onRoot &&
      (record.center || record.atGiven || globals.fullScreen || globals.fillScreen)) {
    // The first image placed on a screen-sized canvas.
    int x, y;
    if (record.atGiven) {
      x = record.atX;
      y = record.atY;
    } else {
      x = (dinfo->width - static_cast<int>(image->width)) / 2;
      y = (dinfo->height - static_cast<int>(image->height)) / 2;
    }
    adopt(image, clip(image.get(), -x, -y, static_cast<unsigned>(dinfo->width),
                      static_cast<unsigned>(dinfo->height), borderOf(record), globals.verbose));
  }
  return image;
}

// The image loop: load, settle gamma, process, merge or show, and act on
// what the viewer returns. Ends the program.
[[noreturn]] void displayMode(int count, int argc, char** argv) {
  DisplayInfo* dinfo = &globals.dinfo;
  if (!zebOpenDisplay(dinfo)) {
    message(MsgKind::Problem, "%s: Cannot open display '%s'\n", globals.progName,
            zebDisplayName(globals.displayName));
    std::exit(1);
  }
  if (globals.forkFlag) {
    // Whatever is buffered must not be written twice.
    std::fflush(messageStream(MsgKind::Info));
    std::fflush(messageStream(MsgKind::Problem));
    pid_t pid = fork();
    if (pid < 0)
      messageErrno("fork");
    else if (pid > 0)
      std::exit(0);
  }
  // Colours go to the screen's own profile where it has one.
  setColorTarget(screenIccProfile(dinfo), globals.displayGamma);
  if (globals.setDefault) {
    setDefaultRoot();
    if (count == 0) {
      zebCloseDisplay(dinfo);
      std::exit(0);
    }
  }

  ImagePtr base;
  int i = 0;
  // The image that last became or joined the base: the base is shown with
  // its options, and "same" and "previous" count from it.
  int last = 0;
  bool anyLoaded = false;
  // Images that became or joined the base.
  int joined = 0;
  // The next image is the last one shown again, at full size, with the view
  // the user had.
  bool fullSize = false;
  while (i < count) {
    askForFittedSize(i, count, fullSize, dinfo);
    ImagePtr image(loadImage(&Records[i], globals.verbose));
    if (image && Records[i].decodedScale > 1 && !decodableSmall(i, count)) {
      // Options stored in the file asked for what the small picture cannot give.
      Records[i].fitWidth = Records[i].fitHeight = 0;
      Records[i].decodedScale = 1;
      image.reset(loadImage(&Records[i], globals.verbose));
    }
    if (image) anyLoaded = true;
    if (!image) {
      // A base waiting for this image to join it is shown as it would have
      // been without it, unless a later image is still to join it.
      bool waiting = base && !globals.onRoot;
      bool moreToJoin = i + 1 < count && Records[i + 1].merge;
      if (!waiting || moreToJoin) {
        i++;
        continue;
      }
    } else {
      last = i;
      base = joinBase(std::move(base), std::move(image), i, dinfo);
      joined++;
      if (globals.onRoot) {
        i++;
        continue;
      }
      if (i + 1 < count && Records[i + 1].merge) {
        i++;
        continue;
      }
    }

    ImageOptions& record = Records[last];
    ShowRequest request;
    request.restoreView = fullSize;
    fullSize = false;
    std::unique_ptr<FrameSource> frames;
    if (joined == 1) {
      // An image shown on its own: decoded small, or an animation.
      request.decodedScale = record.decodedScale;
      frames = openFrames(&record, 0);
      request.animation.frames = frames.get();
      request.animation.prepare = [&record, &frames](const Image& frame) {
        return prepareFrame(frame, *frames, &record);
      };
    }
    joined = 0;
    char key = imageInWindow(dinfo, base.get(), &record, argc, argv, &request);
    if (key == 0) {  // the window was destroyed under us
      zebCloseDisplay(dinfo);
      std::exit(1);
    }
    if (request.wantFullSize) {
      // Zoomed in past the picture decoded small: the same image at full
      // size.
      fullSize = true;
      i = last;
      base.reset();
      continue;
    }
    const KeyRow* pressed = keyRow(key);
    if (!pressed || !endsShowing(pressed->action)) {  // the window returns no other
      i++;
    } else {
      switch (pressed->action) {
        case KeyAction::Quit:
          cleanUpWindow(dinfo);
          zebCloseDisplay(dinfo);
          std::exit(0);
        case KeyAction::Next: i = nextIndex(i, count); break;
        case KeyAction::Previous: i = last > 0 ? last - 1 : 0; break;
        case KeyAction::Reload: i = last; break;
        case KeyAction::SetGamma:
        case KeyAction::ScaleGamma:
          if (record.gamma == 0.0f) record.gamma = base->gamma;
          record.gamma = gammaAfterKey(record.gamma, *pressed);
          if (globals.verbose)
            message(MsgKind::Info, "Image Gamma now %f\n", static_cast<double>(record.gamma));
          i = last;
          break;
        default: i++; break;  // handled by the window
      }
    }
    base.reset();
  }

  if (base && globals.onRoot) imageOnRoot(dinfo, base.get(), &Records[count - 1]);
  base.reset();
  zebCloseDisplay(dinfo);
  // Nothing named could be shown: a failure.
  std::exit(anyLoaded ? 0 : 1);
}

}  // namespace

unsigned screenZoom(unsigned width, unsigned height, unsigned screenWidth, unsigned screenHeight,
                    bool fill) {
  if (width == 0 || height == 0) return 0;
  // Fitting takes the smaller of the two percentages, rounded down (the
  // whole image shows, with bands); filling the larger, rounded up (the
  // screen is covered, the rest cut off).
  auto percent = [fill](uint64_t screen, uint64_t size) {
    return (100 * screen + (fill ? size - 1 : 0)) / size;
  };
  uint64_t byWidth = percent(screenWidth, width), byHeight = percent(screenHeight, height);
  uint64_t zoom = fill ? std::max(byWidth, byHeight) : std::min(byWidth, byHeight);
  return static_cast<unsigned>(std::min<uint64_t>(zoom, UINT32_MAX));
}

float displayGammaFromEnvironment(const char* value) {
  float gamma = value ? static_cast<float>(std::atof(value)) : 0.0f;
  // Written so that a value that is not a number also gives 2.2.
  if (!(gamma >= 0.05f && gamma <= 20.0f)) gamma = 2.2f;
  return gamma;
}

void installLayerHooks() {
  setTrailingOptionsApplier(applyTrailingOptions);
  setVisualClassReader(visualClassFromName);
  setDisplayHooks(zebDisplayHooks());
}

namespace {

[[noreturn]] void zebRun(int argc, char** argv) {
  initGlobals();
  announce("main");
  installLayerHooks();
  Persist = ImageOptions();
  catchFatalSignals();
  // An empty argument vector still gets a name to print.
  const char* command = argc > 0 && argv[0] ? argv[0] : "zeb";
  if (argc < 2) usage(command);
  loadPathsAndExts();
  applyRcBudget();

  zebDefaultDispinfo(&globals.dinfo);
  globals.progName = command;
  diagnostics.debug = 0;
  globals.dumpCore = 0;
  globals.onRoot = 0;
  globals.verbose = 1;
  const char* personality = tail(command);
  if (std::strcmp(personality, "zebshow") == 0) {
    globals.onRoot = 0;
    globals.verbose = 1;
  } else if (std::strcmp(personality, "zebwall") == 0) {
    globals.onRoot = 1;
    globals.verbose = 0;
  }
  globals.displayGamma = displayGammaFromEnvironment(std::getenv("DISPLAY_GAMMA"));
  Records.resize(static_cast<size_t>(std::min(argc, MaxImages + 1)));

  int count = parseCommandLine(argc, argv, Records.data(), &Persist);

  if (globals.dumpCore)
    for (int sig : FatalSignals) std::signal(sig, SIG_DFL);
  if (globals.fit && globals.visualClass != -1) {
    message(MsgKind::Info, "-fit and -visual options are mutually exclusive (ignoring -visual)\n");
    globals.visualClass = -1;
  }
  if (count == 0 && !globals.setDefault) std::exit(0);

  if (globals.identify) {
    int identified = 0;
    for (int i = 0; i < count; i++)
      if (identifyImage(Records[i].name)) identified++;
    std::exit(count == 0 || identified > 0 ? 0 : 1);
  }

  displayMode(count, argc, argv);
}

}  // namespace

void zebMain(int argc, char** argv) {
  try {
    zebRun(argc, argv);
  } catch (const RunFailure& failure) {
    std::exit(failure.status);
  }
}
