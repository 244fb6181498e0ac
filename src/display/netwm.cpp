#include "display/netwm.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr char Replacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// The number of bytes at the start of `text` that form one well-formed
// UTF-8 character, or 0 when they do not.
size_t utf8Length(std::string_view text) {
  // Plain char may be signed, and then a byte such as 0xE2 would be negative and fail the range
  // tests below.
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  // The text must not be empty; the loop in validUtf8 guarantees that.
  unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  // Must come before the reads below, which would otherwise run past the end of a character cut
  // short.
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; i++)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

// Copies well-formed characters and steps over a bad sequence one byte at a time, so a valid
// character right after it survives: E2 82 41 gives two replacement characters and then "A".
std::string validUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    size_t n = utf8Length(text);
    if (n) {
      out.append(text.substr(0, n));
    } else {
      out += Replacement;
      n = 1;
    }
    text.remove_prefix(n);
  }
  return out;
}

// Used when iconv has no converter for the character set. Each byte from 0x80 up gives its own
// U+FFFD, so a two-byte character becomes two of them.
std::string asciiOnly(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x80)
      out += c;
    else
      out += Replacement;
  }
  return out;
}

bool sameCodeset(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

bool isUtf8(const char* codeset) {
  return sameCodeset(codeset, "UTF-8") || sameCodeset(codeset, "UTF8");
}

bool isAscii(const char* codeset) {
  return sameCodeset(codeset, "ANSI_X3.4-1968") || sameCodeset(codeset, "ASCII") ||
         sameCodeset(codeset, "US-ASCII");
}

// The atoms of this module, interned together the first time a display
// asks for them.
struct NetAtoms {
  Display* disp = nullptr;
  Atom utf8String = None;
  Atom wmName = None;
  Atom wmIconName = None;
  Atom wmPid = None;
  Atom wmState = None;
  Atom wmStateFullScreen = None;
  Atom supported = None;
};

// The cache holds one display's atoms. A call with another display overwrites the same static
// object, so a reference obtained earlier then shows the new display's atoms.
const NetAtoms& netAtoms(Display* disp) {
  static NetAtoms atoms;
  if (atoms.disp != disp) {
    char utf8String[] = "UTF8_STRING";
    char wmName[] = "_NET_WM_NAME";
    char wmIconName[] = "_NET_WM_ICON_NAME";
    char wmPid[] = "_NET_WM_PID";
    char wmState[] = "_NET_WM_STATE";
    char wmStateFullScreen[] = "_NET_WM_STATE_FULLSCREEN";
    char supported[] = "_NET_SUPPORTED";
    // The order here, the indices of found and the field order of NetAtoms must agree, since the
    // result is assigned by position. A new atom also needs the count and the array size raised.
    char* names[] = {utf8String, wmName, wmIconName, wmPid, wmState, wmStateFullScreen, supported};
    Atom found[7] = {};
    XInternAtoms(disp, names, 7, False, found);
    atoms = {disp, found[0], found[1], found[2], found[3], found[4], found[5], found[6]};
  }
  return atoms;
}

void setUtf8Property(Display* disp, Window window, Atom property, const std::string& text) {
  XChangeProperty(disp, window, property, netAtoms(disp).utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<int>(text.size()));
}

// The most atoms of _NET_SUPPORTED looked at; window managers list a few
// dozen.
constexpr long MaxSupported = 4096;

}  // namespace

std::string toUtf8(std::string_view text, const char* codeset) {
  if (isUtf8(codeset)) return validUtf8(text);
  iconv_t cd = iconv_open("UTF-8", codeset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return asciiOnly(text);
  std::string out;
  // iconv takes a pointer to non-const input, hence the copy.
  std::vector<char> input(text.begin(), text.end());
  char* in = input.data();
  size_t inLeft = input.size();
  char chunk[1024];
  while (inLeft > 0) {
    char* to = chunk;
    size_t toLeft = sizeof chunk;
    size_t done = iconv(cd, &in, &inLeft, &to, &toLeft);
    // Appended before the result is examined, because a call that stops with an error may already
    // have converted characters ahead of the stopping point.
    out.append(chunk, static_cast<size_t>(to - chunk));
    if (done != static_cast<size_t>(-1)) continue;
    // The chunk was full: in and inLeft have already advanced, so the next round carries on with
    // an empty chunk.
    if (errno == E2BIG) continue;
    // An invalid or incomplete sequence: one byte is replaced, the
    // converter starts afresh after it.
    out += Replacement;
    in++;
    inLeft--;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // What a stateful character set still holds back.
  char* to = chunk;
  size_t toLeft = sizeof chunk;
  iconv(cd, nullptr, nullptr, &to, &toLeft);
  out.append(chunk, static_cast<size_t>(to - chunk));
  iconv_close(cd);
  return out;
}

std::string localeCodeset() {
  locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  // A locale that is named but not installed leaves the C locale.
  std::string codeset = user ? nl_langinfo_l(CODESET, user) : "ANSI_X3.4-1968";
  // Freed only after the name has been copied into the string, as the result of nl_langinfo_l
  // belongs to the locale object.
  if (user) freelocale(user);
  if (codeset.empty() || isAscii(codeset.c_str())) codeset = "UTF-8";
  return codeset;
}

IccTitle iccTitle(const std::string& utf8) {
  // Decodes the UTF-8 (toUtf8 has made it valid) into Latin-1 while every
  // character fits.
  std::string latin1;
  for (size_t i = 0; i < utf8.size();) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      latin1 += static_cast<char>(c);
      i++;
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      latin1 +=
          static_cast<char>((c & 0x03) << 6 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
      i += 2;
    } else {
      // Compound text with the whole title as one UTF-8 segment.
      return {"\x1B%G" + utf8 + "\x1B%@", true};
    }
  }
  return {latin1, false};
}

void setNetWmNames(Display* disp, Window window, std::string_view name, std::string_view iconName) {
  static const std::string codeset = localeCodeset();
  const NetAtoms& atoms = netAtoms(disp);
  std::string utf8Name = toUtf8(name, codeset.c_str());
  std::string utf8Icon = toUtf8(iconName, codeset.c_str());
  setUtf8Property(disp, window, atoms.wmName, utf8Name);
  setUtf8Property(disp, window, atoms.wmIconName, utf8Icon);
  // The ICCCM names, which older window managers read: STRING is Latin-1.
  static Atom compoundText = XInternAtom(disp, "COMPOUND_TEXT", False);
  auto setIcccm = [&](Atom property, const std::string& utf8) {
    IccTitle title = iccTitle(utf8);
    XChangeProperty(disp, window, property, title.compound ? compoundText : XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.text.data()),
                    static_cast<int>(title.text.size()));
  };
  setIcccm(XA_WM_NAME, utf8Name);
  setIcccm(XA_WM_ICON_NAME, utf8Icon);
}

void setNetWmIdentity(Display* disp, Window window) {
  long max = sysconf(_SC_HOST_NAME_MAX);
  // sysconf gives -1 when there is no fixed limit, and 255 is used then. The extra zero byte is
  // never offered to gethostname, so even a truncated name stays terminated.
  std::vector<char> host(static_cast<size_t>(max > 0 ? max : 255) + 1, '\0');
  // A process id means nothing to the window manager without the machine
  // it runs on, so both or neither are set.
  if (gethostname(host.data(), host.size() - 1) != 0 || host[0] == '\0') return;
  char* list[1] = {host.data()};
  XTextProperty machine;
  if (!XStringListToTextProperty(list, 1, &machine)) return;
  XSetWMClientMachine(disp, window, &machine);
  XFree(machine.value);
  // Xlib reads format 32 data as an array of long, even where long has 64 bits, so a pid_t or int
  // must not be passed directly.
  long pid = static_cast<long>(getpid());
  XChangeProperty(disp, window, netAtoms(disp).wmPid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
}

bool netWmSupports(Display* disp, int scrn, const char* atomName) {
  // With True the atom is looked up but not created; a name the server has never seen cannot be in
  // anyone's list.
  Atom wanted = XInternAtom(disp, atomName, True);
  if (wanted == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  // A missing property also returns Success, but with type None, so the type and format are
  // checked before the data is read as atoms.
  if (XGetWindowProperty(disp, RootWindow(disp, scrn), netAtoms(disp).supported, 0, MaxSupported,
                         False, XA_ATOM, &type, &format, &items, &after, &data) == Success &&
      type == XA_ATOM && format == 32 && data) {
    // Format 32 items come as longs.
    const unsigned long* list = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; i < items && !found; i++) found = list[i] == wanted;
  }
  if (data) XFree(data);
  return found;
}

void setFullScreenState(Display* disp, Window window) {
  const NetAtoms& atoms = netAtoms(disp);
  long state = static_cast<long>(atoms.wmStateFullScreen);
  // PropModeReplace discards any other states already in the property.
  XChangeProperty(disp, window, atoms.wmState, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&state), 1);
}

namespace {

// The window manager's states: removed, added, toggled.
enum StateChange : long { Remove = 0, Add = 1, Toggle = 2 };

void changeFullScreen(Display* disp, int scrn, Window window, StateChange change) {
  const NetAtoms& atoms = netAtoms(disp);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = atoms.wmState;
  event.xclient.format = 32;
  event.xclient.data.l[0] = change;
  event.xclient.data.l[1] = static_cast<long>(atoms.wmStateFullScreen);
  event.xclient.data.l[2] = 0;
  event.xclient.data.l[3] = 1;  // asked for by an application
  XSendEvent(disp, RootWindow(disp, scrn), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &event);
}

}  // namespace

void requestFullScreen(Display* disp, int scrn, Window window) {
  changeFullScreen(disp, scrn, window, Add);
}

void toggleFullScreen(Display* disp, int scrn, Window window) {
  changeFullScreen(disp, scrn, window, Toggle);
}
