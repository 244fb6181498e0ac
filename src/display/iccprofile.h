// The screen's colour profile, as X colour management records it: the ICC
// profile of the monitor, put on the root window by the desktop's colour
// manager as the property _ICC_PROFILE (screen 0; _ICC_PROFILE_1 and so on
// for the others), type CARDINAL, format 8, the profile's bytes.
#pragma once

#include <vector>

#include "display/state.h"

// The profile of the screen that dinfo names; empty when its root carries
// none, or one of another type or format, or one larger than any profile.
std::vector<unsigned char> screenIccProfile(const DisplayInfo* dinfo);
