// The viewer's window as today's window managers read it: titles in UTF-8
// whatever the bytes of the file name, the process and its machine, and the
// request for the whole screen, made only to a window manager that says it
// understands it (played here by the test, which announces it on the root
// and listens for the message).
// clang-format off
// gtest before Xlib: Xlib's macros (None among them) break gtest's headers.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on

#include "display/netwm.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/pnm.h"
#include "support/support.h"
#include "support/xclient.h"
#include "support/xserver.h"

namespace {

using testing_support::Child;
using testing_support::flat;
using testing_support::RunOptions;
using testing_support::TempDir;
using testing_support::XClient;
using testing_support::XServer;
using testing_support::XServerConfig;
using testing_support::zebPath;

const std::string Fffd = "\xEF\xBF\xBD";

TEST(NetWmText, ToUtf8) {
  struct Case {
    std::string text;
    const char* codeset;
    std::string expected;
  } cases[] = {
      {"plain", "UTF-8", "plain"},
      {"caf\xC3\xA9", "UTF-8", "caf\xC3\xA9"},
      {"caf\xC3\xA9", "utf8", "caf\xC3\xA9"},
      {"\xF0\x9F\x96\xBC", "UTF-8", "\xF0\x9F\x96\xBC"},
      // Each byte that is no part of a well-formed character is replaced.
      {"caf\xE9.gif", "UTF-8", "caf" + Fffd + ".gif"},
      {"\xC0\xAF", "UTF-8", Fffd + Fffd},                        // overlong
      {"\xED\xA0\x80", "UTF-8", Fffd + Fffd + Fffd},             // surrogate
      {"\xF4\x90\x80\x80", "UTF-8", Fffd + Fffd + Fffd + Fffd},  // beyond U+10FFFF
      {"ab\xE2\x82", "UTF-8", "ab" + Fffd + Fffd},               // cut short
      {"caf\xE9", "ISO-8859-1", "caf\xC3\xA9"},
      {"\xA4", "ISO-8859-15", "\xE2\x82\xAC"},
      {"\x82\xA0.gif", "SHIFT_JIS", "\xE3\x81\x82.gif"},
      {"\x82\xA0\x82", "SHIFT_JIS", "\xE3\x81\x82" + Fffd},
      {"\x80x", "SHIFT_JIS", Fffd + "x"},
      {"caf\xE9", "ANSI_X3.4-1968", "caf" + Fffd},
      // A character set the system does not know is read as ASCII.
      {"caf\xE9", "NO-SUCH-CHARSET", "caf" + Fffd},
      {"", "ISO-8859-1", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(toUtf8(c.text, c.codeset), c.expected) << c.codeset;

  // Longer than the converter's buffer: nothing is cut.
  std::string latin(5000, '\xE9');
  std::string expected;
  for (int i = 0; i < 5000; i++) expected += "\xC3\xA9";
  EXPECT_EQ(toUtf8(latin, "ISO-8859-1"), expected);
  EXPECT_EQ(toUtf8(latin, "UTF-8").size(), 5000 * Fffd.size());
}

TEST(NetWmText, LocaleCodeset) {
  const char* saved = std::getenv("LC_ALL");
  std::string keep = saved ? saved : "";
  struct Case {
    const char* lcAll;
    const char* codeset;
  } cases[] = {
      {"C.UTF-8", "UTF-8"},
      // ASCII says nothing about file names: they are taken as UTF-8.
      {"C", "UTF-8"},
      {"POSIX", "UTF-8"},
      {"xx_YY.NOT-INSTALLED", "UTF-8"},
  };
  for (const Case& c : cases) {
    setenv("LC_ALL", c.lcAll, 1);
    EXPECT_EQ(localeCodeset(), c.codeset) << c.lcAll;
  }
  if (saved)
    setenv("LC_ALL", keep.c_str(), 1);
  else
    unsetenv("LC_ALL");
}

class NetWm : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    XServerConfig config;
    config.width = 320;
    config.height = 240;
    server = new XServer(config);
  }
  static void TearDownTestSuite() { delete server; }
  void SetUp() override {
    client = std::make_unique<XClient>(server->display());
    d = client->disp();
  }
  void TearDown() override {
    XDeleteProperty(d, client->root(), atom("_NET_SUPPORTED"));
    XSync(d, False);
  }

  Atom atom(const char* name) { return XInternAtom(d, name, False); }

  std::unique_ptr<Child> start(const std::vector<std::string>& args,
                               const std::string& lcAll = "C.UTF-8") {
    std::vector<std::string> argv = {zebPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.env = server->env();
    options.env["LC_ALL"] = lcAll;
    options.cwd = dir.path();
    return std::make_unique<Child>(argv, options);
  }

  // The raw bytes of a format-8 property and its type.
  std::string text(Window window, const char* property, Atom* type) {
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    std::string result;
    *type = None;
    if (XGetWindowProperty(d, window, atom(property), 0, 65536, False, AnyPropertyType, type,
                           &format, &items, &after, &data) == Success &&
        format == 8 && data)
      result.assign(reinterpret_cast<char*>(data), items);
    if (data) XFree(data);
    return result;
  }

  // The values of a format-32 property of the given type.
  std::vector<unsigned long> values(Window window, const char* property, Atom type) {
    Atom actual;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    std::vector<unsigned long> result;
    if (XGetWindowProperty(d, window, atom(property), 0, 1024, False, type, &actual, &format,
                           &items, &after, &data) == Success &&
        actual == type && format == 32 && data) {
      auto* list = reinterpret_cast<unsigned long*>(data);
      result.assign(list, list + items);
    }
    if (data) XFree(data);
    return result;
  }

  void announce(const std::vector<const char*>& names) {
    std::vector<long> atoms;
    for (const char* name : names) atoms.push_back(static_cast<long>(atom(name)));
    XChangeProperty(d, client->root(), atom("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    XSync(d, False);
  }

  static XServer* server;
  std::unique_ptr<XClient> client;
  Display* d = nullptr;
  TempDir dir;
};
XServer* NetWm::server = nullptr;

// Titles in UTF-8 beside the ICCCM ones, converted from the locale, with a
// replacement character for each byte that does not convert; the process id
// with the machine it runs on.
TEST_F(NetWm, NamesAndIdentity) {
  struct Case {
    std::string file;
    std::string lcAll;
    std::string name, icon;
  } cases[] = {
      {"caf\xC3\xA9 x.ppm", "C.UTF-8", "caf\xC3\xA9 x.ppm", "caf\xC3\xA9 x"},
      {"caf\xE9.ppm", "C.UTF-8", "caf" + Fffd + ".ppm", "caf" + Fffd},
      {"caf\xC3\xA9.ppm", "C", "caf\xC3\xA9.ppm", "caf\xC3\xA9"},
  };
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  for (const Case& c : cases) {
    dir.write(c.file, flat(4, 3, {10, 200, 30}));
    auto child = start({c.file}, c.lcAll);
    Window viewport = client->waitForViewer();
    ASSERT_NE(viewport, 0u) << child->err();
    Atom type;
    // The ICCCM title: Latin-1 where it can be, else compound text.
    IccTitle icccm = iccTitle(c.name);
    EXPECT_EQ(text(viewport, "WM_NAME", &type), icccm.text) << c.file;
    EXPECT_EQ(type, icccm.compound ? atom("COMPOUND_TEXT") : XA_STRING);
    EXPECT_EQ(text(viewport, "WM_ICON_NAME", &type), iccTitle(c.icon).text) << c.file;
    EXPECT_EQ(text(viewport, "_NET_WM_NAME", &type), c.name) << c.file;
    EXPECT_EQ(type, atom("UTF8_STRING"));
    EXPECT_EQ(text(viewport, "_NET_WM_ICON_NAME", &type), c.icon) << c.file;
    EXPECT_EQ(type, atom("UTF8_STRING"));
    EXPECT_EQ(values(viewport, "_NET_WM_PID", XA_CARDINAL),
              std::vector<unsigned long>{static_cast<unsigned long>(child->pid())});
    EXPECT_EQ(text(viewport, "WM_CLIENT_MACHINE", &type), host);
    EXPECT_EQ(type, XA_STRING);
    client->movePointer(viewport, 1, 1);
    client->key("q");
    EXPECT_EQ(child->finish(20).status, 0);
  }
}

// The next image in the same window gets its own names.
// Latin-1 where every character has a code there, else compound text with
// one UTF-8 segment; and the window's class names the program.
TEST(IccTitle, Latin1OrCompoundText) {
  EXPECT_EQ(iccTitle("plain.ppm").text, "plain.ppm");
  EXPECT_FALSE(iccTitle("plain.ppm").compound);
  EXPECT_EQ(iccTitle("\xC3\xBC \xC2\xA0\xC3\xBF").text, "\xFC \xA0\xFF");
  IccTitle euro = iccTitle("5 \xE2\x82\xAC");
  EXPECT_TRUE(euro.compound);
  EXPECT_EQ(euro.text, "\x1B%G5 \xE2\x82\xAC\x1B%@");
}

TEST_F(NetWm, NamesFollowTheImage) {
  dir.write("one.ppm", flat(4, 3, {10, 200, 30}));
  dir.write("two.ppm", flat(4, 3, {200, 10, 30}));
  auto child = start({"one.ppm", "two.ppm"});
  Window viewport = client->waitForTitle("one.ppm");
  ASSERT_NE(viewport, 0u) << child->err();
  client->movePointer(viewport, 1, 1);
  client->key("n");
  ASSERT_EQ(client->waitForTitle("two.ppm"), viewport);
  Atom type;
  EXPECT_EQ(text(viewport, "_NET_WM_NAME", &type), "two.ppm");
  EXPECT_EQ(text(viewport, "_NET_WM_ICON_NAME", &type), "two");
  client->key("q");
  EXPECT_EQ(child->finish(20).status, 0);
}

// -fullscreen asks the window manager for the whole screen, through the
// window's state before it is mapped and through a message to the root once
// it is; only a window manager that lists the state in _NET_SUPPORTED is
// asked.
TEST_F(NetWm, FullScreenRequest) {
  dir.write("p.ppm", flat(4, 3, {10, 200, 30}));
  struct Case {
    const char* name;
    std::vector<const char*> supported;
    std::vector<std::string> args;
    bool asked;
  } cases[] = {
      {"announced", {"_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN"}, {"-fullscreen", "p.ppm"}, true},
      {"not announced", {"_NET_WM_STATE", "_NET_WM_NAME"}, {"-fullscreen", "p.ppm"}, false},
      {"no window manager", {}, {"-fullscreen", "p.ppm"}, false},
      {"not asked for", {"_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN"}, {"p.ppm"}, false},
  };
  for (const Case& c : cases) {
    // The window manager's side: it hears what is sent to the root.
    XClient wm(server->display());
    Display* w = wm.disp();
    XSelectInput(w, wm.root(), SubstructureNotifyMask);
    XSync(w, False);
    if (c.supported.empty())
      XDeleteProperty(d, client->root(), atom("_NET_SUPPORTED"));
    else
      announce(c.supported);

    auto child = start(c.args);
    Window viewport = client->waitForViewer();
    ASSERT_NE(viewport, 0u) << c.name << child->err();
    std::vector<unsigned long> state = values(viewport, "_NET_WM_STATE", XA_ATOM);
    if (c.asked)
      EXPECT_EQ(state, std::vector<unsigned long>{atom("_NET_WM_STATE_FULLSCREEN")}) << c.name;
    else
      EXPECT_TRUE(state.empty()) << c.name;
    // The screen-sized window of -fullscreen is there either way.
    bool full = c.args[0] == "-fullscreen";
    EXPECT_EQ(client->geometry(viewport).width, full ? 320u : 4u) << c.name;
    client->movePointer(viewport, 1, 1);
    client->key("q");
    EXPECT_EQ(child->finish(20).status, 0) << c.name;

    // Every request of the program has been handled once it has gone.
    int messages = 0;
    XSync(w, False);
    while (XPending(w)) {
      XEvent event;
      XNextEvent(w, &event);
      if (event.type != ClientMessage ||
          event.xclient.message_type != XInternAtom(w, "_NET_WM_STATE", False))
        continue;
      messages++;
      EXPECT_EQ(event.xclient.window, viewport);
      EXPECT_EQ(event.xclient.format, 32);
      EXPECT_EQ(event.xclient.data.l[0], 1);  // add
      EXPECT_EQ(static_cast<Atom>(event.xclient.data.l[1]),
                XInternAtom(w, "_NET_WM_STATE_FULLSCREEN", False));
      EXPECT_EQ(event.xclient.data.l[2], 0);
      EXPECT_EQ(event.xclient.data.l[3], 1);  // from an application
    }
    EXPECT_EQ(messages, c.asked ? 1 : 0) << c.name;
  }
}

// "v" asks the window manager to toggle the whole screen, when it says it
// can; otherwise it does nothing.
TEST_F(NetWm, FullScreenKeyToggles) {
  dir.write("p.ppm", flat(4, 3, {10, 200, 30}));
  for (bool announced : {true, false}) {
    XClient wm(server->display());
    Display* w = wm.disp();
    XSelectInput(w, wm.root(), SubstructureNotifyMask);
    XSync(w, False);
    if (announced)
      announce({"_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN"});
    else
      XDeleteProperty(d, client->root(), atom("_NET_SUPPORTED"));
    auto child = start({"p.ppm"});
    Window viewport = client->waitForViewer();
    ASSERT_NE(viewport, 0u) << child->err();
    client->movePointer(viewport, 1, 1);
    client->key("v");
    client->key("v");
    client->key("q");
    EXPECT_EQ(child->finish(20).status, 0);
    int toggles = 0;
    XSync(w, False);
    while (XPending(w)) {
      XEvent event;
      XNextEvent(w, &event);
      if (event.type != ClientMessage ||
          event.xclient.message_type != XInternAtom(w, "_NET_WM_STATE", False))
        continue;
      EXPECT_EQ(event.xclient.window, viewport);
      EXPECT_EQ(event.xclient.data.l[0], 2);  // toggle
      EXPECT_EQ(static_cast<Atom>(event.xclient.data.l[1]),
                XInternAtom(w, "_NET_WM_STATE_FULLSCREEN", False));
      toggles++;
    }
    EXPECT_EQ(toggles, announced ? 2 : 0) << announced;
  }
}

}  // namespace
