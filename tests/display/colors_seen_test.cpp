// Pictures and named colours are shown as they are seen elsewhere: a
// true-colour picture's values reach a TrueColor screen unchanged at the
// default gamma, and a colour named for a bitmap is the colour of its name.
// clang-format off
// gtest before Xlib: Xlib's macros (None among them) break gtest's headers.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
// clang-format on

#include <string>
#include <vector>

#include "support/pnm.h"
#include "support/support.h"
#include "support/xclient.h"
#include "support/xserver.h"

namespace {

using testing_support::flat;
using testing_support::pbm;
using testing_support::pgm;
using testing_support::Pixel;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::XClient;
using testing_support::XServer;
using testing_support::XServerConfig;
using testing_support::zebPath;

RunResult runZebwall(const XServer& server, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {zebPath("zebwall")};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions options;
  options.env = server.env();
  options.timeoutSeconds = 30;
  return testing_support::run(argv, options);
}

class ColorsSeen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    XServerConfig config;  // TrueColor, 24 bits
    config.width = 64;
    config.height = 48;
    server = new XServer(config);
  }
  static void TearDownTestSuite() { delete server; }
  void SetUp() override { client = std::make_unique<XClient>(server->display()); }

  // The colour of the root's top-left pixel after zebwall showed the file.
  Pixel shown(const std::vector<std::string>& args) {
    RunResult r = runZebwall(*server, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return client->colors(client->root(), 0, 0, 1, 1).at(0);
  }

  static XServer* server;
  std::unique_ptr<XClient> client;
  TempDir dir;
};
XServer* ColorsSeen::server = nullptr;

// A dark gray-blue photo colour, a dark level and a light one: shown with
// their own values, as GIF or PNG copies of them are, with no -gamma.
TEST_F(ColorsSeen, TrueColourPicturesShowTheirOwnValues) {
  for (Pixel p : {Pixel{98, 98, 110}, Pixel{3, 8, 14}, Pixel{200, 128, 40}}) {
    std::string file = dir.write("photo.ppm", flat(6, 4, p));
    EXPECT_EQ(shown({file}), p) << p.r << "," << p.g << "," << p.b;
  }
  std::string gray = dir.write("gray.pgm", pgm(6, 4, [](unsigned, unsigned) { return 98; }));
  EXPECT_EQ(shown({gray}), (Pixel{98, 98, 98}));
  // -gamma still says what the values were made for: linear ones are
  // brightened for the screen.
  std::string file = dir.write("linear.ppm", flat(6, 4, {128, 128, 128}));
  EXPECT_EQ(shown({"-gamma", "1.0", file}), (Pixel{186, 186, 186}));
}

TEST_F(ColorsSeen, NamedColoursOfABitmap) {
  std::string file = dir.write("bits.pbm", pbm({"#..", "..."}));
  struct Case {
    std::vector<std::string> options;
    Pixel want;  // of the top-left pixel, which is set
  } cases[] = {
      {{"-foreground", "#808080"}, {128, 128, 128}},
      {{"-foreground", "orange"}, {255, 165, 0}},
      {{"-foreground", "gray50"}, {127, 127, 127}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back(file);
    EXPECT_EQ(shown(args), c.want) << c.options[1];
  }
}

}  // namespace
