// The background protocol: the setter keeps its resources past its exit
// (close-down mode RetainPermanent) and leaves on the window, in the
// property _XSETROOT_ID (type PIXMAP, format 32, one element), the id of a
// 1 x 1 pixmap it made. Whoever replaces the background kills the client
// owning that id, which frees everything the previous setter kept.
//
// Compositing managers, panels and terminals draw the desktop from the
// pixmap named in the real root window's _XROOTPMAP_ID (type PIXMAP, format
// 32). Its setter names the same pixmap in ESETROOT_PMAP_ID and keeps it past
// its exit; the next setter, finding both naming one pixmap, kills the
// client that owns it. -default leaves no pixmap to share and removes both.
//
// Window managers that put a virtual root over the real one mark it with
// the property __SWM_VROOT (type WINDOW) on a child of the root; one
// server vendor puts the desktop two full-screen levels below the root.
#include "display/root.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "display/send.h"
#include "display/xerror.h"
#include "image/report.h"

namespace {

struct RootAtoms {
  Atom xsetrootId = None;
  Atom swmVroot = None;
  Atom rootPixmap = None;
  Atom esetrootPixmap = None;
};

RootAtoms internRootAtoms(Display* disp) {
  char xsetrootId[] = "_XSETROOT_ID";
  char swmVroot[] = "__SWM_VROOT";
  char rootPixmap[] = "_XROOTPMAP_ID";
  char esetrootPixmap[] = "ESETROOT_PMAP_ID";
  char* names[4] = {xsetrootId, swmVroot, rootPixmap, esetrootPixmap};
  Atom atoms[4] = {None, None, None, None};
  XInternAtoms(disp, names, 4, False, atoms);
  return {atoms[0], atoms[1], atoms[2], atoms[3]};
}

// The markers and background pixmaps this process has left on the server.
// A later background of the same run finds them in the properties and must
// not kill its own client for them.
std::vector<unsigned long> OwnResources;

bool ownResource(unsigned long id) {
  return std::find(OwnResources.begin(), OwnResources.end(), id) != OwnResources.end();
}

// A property may name a resource that is long gone: asking after it, or
// killing its owner, fails quietly.
bool resourceExists(Display* disp, unsigned long id) {
  XErrorTrap trap(disp);
  Window root;
  int x, y;
  unsigned w, h, border, depth;
  XGetGeometry(disp, id, &root, &x, &y, &w, &h, &border, &depth);
  return !trap.failed();
}

// Kills the client that owns the resource, which frees everything that
// client kept; one of this process's own is freed instead.
void killOwner(Display* disp, unsigned long id) {
  if (ownResource(id)) {
    XFreePixmap(disp, id);
    std::erase(OwnResources, id);
    return;
  }
  XErrorTrap trap(disp);
  XKillClient(disp, id);
}

// The single pixmap id a property holds, or 0.
unsigned long pixmapProperty(Display* disp, Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  unsigned long id = 0;
  if (XGetWindowProperty(disp, window, property, 0, 1, False, AnyPropertyType, &type, &format,
                         &items, &after, &data) == Success &&
      type == XA_PIXMAP && format == 32 && items == 1 && after == 0 && data)
    id = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return id;
}

// Frees the root pixmap of the previous setter that followed the
// convention: both properties name one pixmap, which still exists (the
// previous setter may also have been the owner of the marker killed just
// before).
void takeOverRootPixmap(Display* disp, Window root, const RootAtoms& atoms) {
  unsigned long shown = pixmapProperty(disp, root, atoms.rootPixmap);
  unsigned long kept = pixmapProperty(disp, root, atoms.esetrootPixmap);
  if (shown == 0 || shown != kept) return;
  if (ownResource(shown) || resourceExists(disp, shown)) killOwner(disp, shown);
}

void updateProperty(Display* disp, Window window, Atom property, Atom type, int format, long value,
                    int nelements) {
  XChangeProperty(disp, window, property, type, format, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&value), nelements);
}

void preserveResource(Display* disp, Window window, const RootAtoms& atoms) {
  Pixmap marker = XCreatePixmap(disp, window, 1, 1, 1);
  OwnResources.push_back(marker);
  updateProperty(disp, window, atoms.xsetrootId, XA_PIXMAP, 32, static_cast<long>(marker), 1);
  XSetCloseDownMode(disp, RetainPermanent);
}

void freePrevious(Display* disp, Window window, const RootAtoms& atoms) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(disp, window, atoms.xsetrootId, 0, 1, True, AnyPropertyType, &type,
                         &format, &items, &after, &data) == Success &&
      type != None) {
    unsigned long id = 0;
    if (data && format == 32 && items == 1) id = *reinterpret_cast<unsigned long*>(data);
    // An id of 0 names no client: killing it would instead free what every
    // departed client left behind.
    if (type == XA_PIXMAP && format == 32 && items == 1 && after == 0 && id != 0) {
      killOwner(disp, id);
    } else {
      message(MsgKind::Problem, "%s: warning: invalid format encountered for property %s\n", "zeb",
              "_XSETROOT_ID");
      // The read deletes a property only when it took all of it.
      if (after) XDeleteProperty(disp, window, atoms.xsetrootId);
    }
  }
  if (data) XFree(data);
}

Window findTarget(Display* disp, int scrn, const RootAtoms& atoms) {
  Window target = RootWindow(disp, scrn);
  const char* vendor = ServerVendor(disp);
  for (const char* p = vendor; p && *p; p++)
    if (std::strncmp(p, "DECWINDOWS", 10) == 0) target = getDECRootWindow(disp, target);

  Window rootReturn = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(disp, target, &rootReturn, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; i++) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      bool found = XGetWindowProperty(disp, children[i], atoms.swmVroot, 0, 1, False, XA_WINDOW,
                                      &type, &format, &items, &after, &data) == Success &&
                   type == XA_WINDOW && format == 32 && items >= 1 && data;
      if (found) target = *reinterpret_cast<Window*>(data);
      if (data) XFree(data);
      if (found) break;
    }
    if (children) XFree(children);
  }
  return target;
}

}  // namespace

unsigned long getWmRootWindow(Display* disp, unsigned long window) {
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(disp, window, &attrs)) {
    message(MsgKind::Problem, "XGetWindowAttributes on root failed.\n");
    throw RunFailure{1};
  }
  Window rootReturn = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(disp, window, &rootReturn, &parent, &children, &count)) {
    message(MsgKind::Problem, "XQueryTree failed (window doesn't exist).\n");
    throw RunFailure{1};
  }
  Window result = window;
  for (unsigned i = 0; i < count; i++) {
    XWindowAttributes child;
    if (!XGetWindowAttributes(disp, children[i], &child)) {
      message(MsgKind::Problem, "XGetWindowAttributes on child failed.\n");
      XFree(children);
      throw RunFailure{1};
    }
    if (child.width == attrs.width && child.height == attrs.height) result = children[i];
  }
  if (children) XFree(children);
  return result;
}

unsigned long getDECRootWindow(Display* disp, unsigned long window) {
  return getWmRootWindow(disp, getWmRootWindow(disp, window));
}

void imageOnRoot(DisplayInfo* dinfo, Image* image, ImageOptions* options, RootPixmap rootPixmap) {
  announce("imageOnRoot");
  Display* disp = dinfo->disp;
  int scrn = dinfo->scrn;
  RootAtoms atoms = internRootAtoms(disp);
  Window target =
      globals.windowId ? static_cast<Window>(globals.windowId) : findTarget(disp, scrn, atoms);
  freePrevious(disp, target, atoms);
  // The root pixmap's properties belong on the real root, whatever window
  // takes the background.
  const Window root = RootWindow(disp, scrn);
  const bool onRoot = globals.windowId == 0;
  if (onRoot) takeOverRootPixmap(disp, root, atoms);

  XImageInfoPtr info(imageToXImage(disp, scrn, DefaultVisual(disp, scrn),
                                   static_cast<unsigned>(DefaultDepth(disp, scrn)), image, 0, 1,
                                   options, true));
  if (!info) {
    message(MsgKind::Problem, "Cannot convert Image to XImage\n");
    throw RunFailure{1};
  }
  Pixmap pixmap = ximageToPixmap(disp, target, info.get());
  if (!pixmap) {
    message(MsgKind::Info, "Cannot create background (not enough resources, sorry)\n");
    throw RunFailure{1};
  }
  if (info->cmap != DefaultColormap(disp, scrn)) {
    message(MsgKind::Info, "Loading image onto root would change default colormap (sorry)\n");
    XFreePixmap(disp, pixmap);
    throw RunFailure{1};
  }
  XSetWindowBackgroundPixmap(disp, target, pixmap);
  XClearWindow(disp, target);
  if (onRoot && rootPixmap == RootPixmap::Share) {
    // Kept, for the programs that draw the desktop themselves.
    updateProperty(disp, root, atoms.rootPixmap, XA_PIXMAP, 32, static_cast<long>(pixmap), 1);
    updateProperty(disp, root, atoms.esetrootPixmap, XA_PIXMAP, 32, static_cast<long>(pixmap), 1);
    OwnResources.push_back(pixmap);
  } else {
    XFreePixmap(disp, pixmap);  // the window keeps its background
    if (onRoot) {
      XDeleteProperty(disp, root, atoms.rootPixmap);
      XDeleteProperty(disp, root, atoms.esetrootPixmap);
    }
  }
  info->rootimage = 1;  // the background keeps the colours
  info.reset();
  preserveResource(disp, target, atoms);
}
