#include "display/iccprofile.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

namespace {

// Far above any monitor's profile (a few kilobytes): a larger property is
// not taken for one.
constexpr long MaxProfileBytes = long{16} << 20;

}  // namespace

std::vector<unsigned char> screenIccProfile(const DisplayInfo* dinfo) {
  Display* disp = dinfo->disp;
  if (!disp) return {};
  std::string name = "_ICC_PROFILE";
  if (dinfo->scrn > 0) name += "_" + std::to_string(dinfo->scrn);
  Atom property = XInternAtom(disp, name.c_str(), True);
  if (property == None) return {};  // no client ever named it
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned char> profile;
  // The length is counted in 32-bit units.
  if (XGetWindowProperty(disp, RootWindow(disp, dinfo->scrn), property, 0, MaxProfileBytes / 4,
                         False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
      type == XA_CARDINAL && format == 8 && after == 0 && data)
    profile.assign(data, data + items);
  if (data) XFree(data);
  return profile;
}
