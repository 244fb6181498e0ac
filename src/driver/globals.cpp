/*
 * Gives the program state its starting values and decides which image options carry over between
 * images: copyPropagating hands them on, resetPropagating clears them.
 */
#include "driver/globals.h"

#include "image/limits.h"
#include "input/path.h"

void initGlobals() {
  globals = Globals();
  diagnostics = Diagnostics();
}

void copyPropagating(const ImageOptions& persist, ImageOptions& opts) {
  opts.border = persist.border;
  opts.brighten = persist.brighten;
  opts.colorDither = persist.colorDither;
  opts.colors = persist.colors;
  opts.delay = persist.delay;
  opts.ditherKind = persist.ditherKind;
  opts.gamma = persist.gamma;
  opts.grayFlag = persist.grayFlag;
  opts.normalizeFlag = persist.normalizeFlag;
  opts.smooth = persist.smooth;
  opts.xzoom = persist.xzoom;
  opts.yzoom = persist.yzoom;
  opts.xpmContext = persist.xpmContext;
}

// The border colour and the XPM context survive -newoptions.
void resetPropagating(ImageOptions& persist) {
  persist.brighten = 0;
  persist.colorDither = 0;
  persist.colors = 0;
  persist.ditherKind = 0;
  persist.grayFlag = 0;
  persist.gamma = 0.0f;
  persist.normalizeFlag = 0;
  persist.smooth = 0;
  persist.xzoom = 0;
  persist.yzoom = 0;
  // -idelay accepts 0, so "no delay given" needs a negative mark.
  persist.delay = -1;
}

// An rc budget of 0 counts as given and is kept; only an empty RcPixelBudget takes the default.
void applyRcBudget() { imageLimits.pixelBudget = RcPixelBudget.value_or(DefaultPixelBudget); }
