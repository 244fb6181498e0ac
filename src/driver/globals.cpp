/*
 * Resets the program state and sets the pixel budget's starting value.
 */
#include "driver/globals.h"

#include "image/limits.h"
#include "input/path.h"

void initGlobals() {
  globals = Globals();
  diagnostics = Diagnostics();
}

void applyRcBudget() { imageLimits.pixelBudget = RcPixelBudget.value_or(DefaultPixelBudget); }
