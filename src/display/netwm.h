// The viewer's window as today's window managers and desktops read it, beside
// the ICCCM properties the viewer sets itself:
//
//   _NET_WM_NAME, _NET_WM_ICON_NAME  type UTF8_STRING, format 8: the window's
//                                    title and icon name in UTF-8
//   _NET_WM_PID                      type CARDINAL, format 32: the process id,
//                                    meaningful only with WM_CLIENT_MACHINE
//   WM_CLIENT_MACHINE                the host the program runs on
//   _NET_WM_STATE                    type ATOM, format 32: holds
//                                    _NET_WM_STATE_FULLSCREEN for -fullscreen,
//                                    asked for only when the window manager
//                                    lists it in _NET_SUPPORTED on the root
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <string_view>

// The text, taken as bytes in the given character set (an iconv name), in
// UTF-8. Every byte that does not convert becomes U+FFFD; an unknown
// character set is read as ASCII.
std::string toUtf8(std::string_view text, const char* codeset);

// The character set of the user's locale (LC_ALL, LC_CTYPE, LANG), without
// changing the program's own locale; the ASCII of the C and POSIX locales,
// which says nothing about how file names are written, counts as UTF-8.
std::string localeCodeset();

// Sets _NET_WM_NAME and _NET_WM_ICON_NAME from texts in the locale's
// character set.
// A title for the ICCCM's WM_NAME and WM_ICON_NAME: Latin-1 (STRING) when
// every character of the UTF-8 text has a Latin-1 code, else compound text
// holding the UTF-8 as one segment.
struct IccTitle {
  std::string text;
  bool compound = false;
};
IccTitle iccTitle(const std::string& utf8);

// Sets the window's names: _NET_WM_NAME and _NET_WM_ICON_NAME in UTF-8,
// WM_NAME and WM_ICON_NAME as iccTitle makes them.
void setNetWmNames(Display* disp, Window window, std::string_view name, std::string_view iconName);

// Sets _NET_WM_PID and WM_CLIENT_MACHINE.
void setNetWmIdentity(Display* disp, Window window);

// Whether the window manager of the screen lists the named atom in the
// root window's _NET_SUPPORTED.
bool netWmSupports(Display* disp, int scrn, const char* atomName);

// Asks for a window without decorations over the whole screen: before the
// window is first mapped, through its _NET_WM_STATE property; once mapped,
// through a message to the root window, as the window manager expects for
// a window it already manages.
void setFullScreenState(Display* disp, Window window);
void requestFullScreen(Display* disp, int scrn, Window window);

// Asks for the whole screen, or back from it, for a mapped window.
void toggleFullScreen(Display* disp, int scrn, Window window);
