// The window playing an animation: a source of frames of our own (flat
// colours, as a decoder composes them on one canvas) handed to the viewer in
// a child process on a test's own X server, the frames read back from the
// window as they come, and the keys that pause and step them sent through
// XTest.
// clang-format off
// gtest before Xlib: Xlib's macros (None among them) break gtest's headers.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
// clang-format on

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "display/connection.h"
#include "display/window.h"
#include "formats/frames.h"
#include "image/image.h"
#include "process/frames.h"
#include "support/child.h"
#include "support/pnm.h"
#include "support/support.h"
#include "support/xclient.h"
#include "support/xserver.h"

namespace {

using testing_support::Pixel;
using testing_support::XClient;
using testing_support::XServer;
using testing_support::XServerConfig;
using Clock = std::chrono::steady_clock;

struct FlatFrame {
  Pixel color;
  unsigned delayMs;
};

// Frames of one colour each on a canvas of its own, one pass after another.
class FlatFrames final : public FrameSource {
 public:
  FlatFrames(unsigned w, unsigned h, std::vector<FlatFrame> frames, unsigned loops)
      : canvas_(newTrueImage(w, h)), frames_(std::move(frames)), loops_(loops) {
    canvas_->gamma = 2.2f;
  }
  unsigned width() const override { return canvas_->width; }
  unsigned height() const override { return canvas_->height; }
  unsigned count() const override { return static_cast<unsigned>(frames_.size()); }
  unsigned loops() const override { return loops_; }
  Frame next() override {
    const FlatFrame& f = frames_[next_];
    next_ = (next_ + 1) % frames_.size();
    paint(canvas_.get(), f.color);
    return {canvas_.get(), f.delayMs};
  }
  static void paint(Image* image, Pixel c) {
    for (size_t i = 0; i < size_t{image->width} * image->height; i++) {
      image->data[3 * i] = static_cast<unsigned char>(c.r);
      image->data[3 * i + 1] = static_cast<unsigned char>(c.g);
      image->data[3 * i + 2] = static_cast<unsigned char>(c.b);
    }
  }

 private:
  ImagePtr canvas_;
  std::vector<FlatFrame> frames_;
  unsigned loops_;
  size_t next_ = 0;
};

constexpr Pixel Red{200, 0, 0}, Green{0, 200, 0}, Blue{0, 0, 200};

class Animation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new XServer(XServerConfig{}); }
  static void TearDownTestSuite() { delete server; }
  void SetUp() override { client = std::make_unique<XClient>(server->display()); }
  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
  }

  // Shows the first frame in a window of a child process and plays the
  // others; the child's exit status is the command the window returned.
  void play(std::vector<FlatFrame> frames, unsigned loops) {
    child_ = fork();
    if (child_ != 0) return;
    setenv("DISPLAY", server->display().c_str(), 1);
    if (!zebOpenDisplay(&globals.dinfo)) _exit(100);
    FlatFrames source(16, 12, frames, loops);
    ImagePtr first(newTrueImage(16, 12));
    first->title = dupString("anim");
    first->gamma = 2.2f;
    FlatFrames::paint(first.get(), frames[0].color);
    ImageOptions options;
    ShowRequest request;
    request.animation.frames = &source;
    char name[] = "zeb";
    char* argv[] = {name, nullptr};
    char command = imageInWindow(&globals.dinfo, first.get(), &options, 1, argv, &request);
    _exit(static_cast<unsigned char>(command));
  }
  int finish() {
    int status = 0;
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (waitpid(child_, &status, WNOHANG) == 0 && Clock::now() < deadline) usleep(10000);
    child_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  Pixel color(Window viewport) {
    std::vector<Pixel> p = client->colors(client->imageWindow(viewport), 8, 6, 1, 1);
    return p.empty() ? Pixel{-1, -1, -1} : p[0];
  }
  // The colours the window shows, each with how long it stayed, until it
  // has shown none new for `quiet`.
  struct Shown {
    Pixel color;
    double ms;
  };
  std::vector<Shown> watch(Window viewport, std::chrono::milliseconds quiet) {
    std::vector<Shown> seen;
    auto since = Clock::now();
    for (;;) {
      Pixel now = color(viewport);
      auto t = Clock::now();
      if (seen.empty() || !(seen.back().color == now)) {
        if (!seen.empty())
          seen.back().ms = std::chrono::duration<double, std::milli>(t - since).count();
        seen.push_back({now, 0});
        since = t;
      } else if (t - since > quiet) {
        return seen;
      }
      usleep(3000);
    }
  }

  static XServer* server;
  std::unique_ptr<XClient> client;
  pid_t child_ = -1;
};
XServer* Animation::server = nullptr;

// Three frames of different delays (the first's of 5 ms shown for 100),
// played twice as the source asks; then the last one stays.
TEST_F(Animation, FramesInOrderForTheirDelaysThenTheLastStays) {
  play({{Red, 5}, {Green, 250}, {Blue, 400}}, 2);
  Window viewport = client->waitForTitle("anim");
  ASSERT_NE(viewport, 0u);
  std::vector<Shown> seen = watch(viewport, std::chrono::milliseconds(900));
  std::vector<Pixel> order;
  for (const Shown& s : seen) order.push_back(s.color);
  EXPECT_EQ(order, (std::vector<Pixel>{Red, Green, Blue, Red, Green, Blue}));
  if (order.size() == 6) {
    // The first red was on before the watch began.
    const double want[] = {100, 250, 400, 100, 250};
    for (int k = 1; k < 5; k++) {
      EXPECT_GT(seen[k].ms, want[k] * 0.8) << k;
      EXPECT_LT(seen[k].ms, want[k] + 300) << k;
    }
  }
  client->movePointer(viewport, 8, 6);
  client->key("q");
  EXPECT_EQ(finish(), 'q');
}

// "a" pauses and plays on; Ctrl-N and Ctrl-P step a frame on and back.
TEST_F(Animation, PauseAndStep) {
  play({{Red, 150}, {Green, 150}, {Blue, 150}}, 0);
  Window viewport = client->waitForTitle("anim");
  ASSERT_NE(viewport, 0u);
  client->movePointer(viewport, 8, 6);
  client->key("a");
  std::vector<Shown> paused = watch(viewport, std::chrono::milliseconds(500));
  ASSERT_EQ(paused.size(), 1u);
  Pixel at = paused[0].color;
  const Pixel cycle[] = {Red, Green, Blue};
  int k = 0;
  while (k < 3 && !(cycle[k] == at)) k++;
  ASSERT_LT(k, 3);
  client->key("n", false, true);
  EXPECT_TRUE(XClient::waitUntil([&] { return color(viewport) == cycle[(k + 1) % 3]; }));
  client->key("p", false, true);
  client->key("p", false, true);
  EXPECT_TRUE(XClient::waitUntil([&] { return color(viewport) == cycle[(k + 2) % 3]; }));
  // Still paused.
  EXPECT_EQ(watch(viewport, std::chrono::milliseconds(400)).size(), 1u);
  client->key("a");
  EXPECT_TRUE(XClient::waitUntil([&] { return color(viewport) == cycle[k]; }));
  client->key("n");  // the next image: the showing ends
  EXPECT_EQ(finish(), 'n');
}

// A GIF of four frames, one for each disposal method, of delays 100, 250,
// 500 and 0 ms (shown for 100), played three times: the program shows its
// frames in order, each for its delay, as its decoder composes them, then
// keeps the last.
TEST_F(Animation, GifThroughTheImageLoop) {
  std::string path = testing_support::fixture("formats/fixtures/anim-disposal.gif");
  // The frames as the decoder composes them.
  ImageOptions options;
  options.name = const_cast<char*>(path.c_str());
  std::unique_ptr<FrameSource> source = openFrames(&options, 0);
  ASSERT_TRUE(source);
  ASSERT_EQ(source->count(), 4u);
  EXPECT_EQ(source->loops(), 3u);
  std::vector<std::vector<Pixel>> frames;
  for (int k = 0; k < 4; k++) {
    Frame f = source->next();
    ASSERT_TRUE(f.image);
    std::vector<Pixel> pixels;
    for (size_t i = 0; i < 24 * 16; i++)
      pixels.push_back({f.image->data[3 * i], f.image->data[3 * i + 1], f.image->data[3 * i + 2]});
    frames.push_back(pixels);
  }
  testing_support::RunOptions run;
  run.env = server->env();
  testing_support::Child zeb({testing_support::zebPath(), "-gamma", "2.2", path}, run);
  Window viewport = client->waitForTitle(path);
  ASSERT_NE(viewport, 0u) << zeb.err();
  Window image = client->imageWindow(viewport);
  // Which frame the window shows, -1 for none of them; each with how long it stayed.
  std::vector<std::pair<int, double>> seen;
  auto since = Clock::now(), quietFrom = since;
  while (Clock::now() - quietFrom < std::chrono::milliseconds(900) &&
         Clock::now() - since < std::chrono::seconds(15)) {
    std::vector<Pixel> now = client->colors(image, 0, 0, 24, 16);
    int k = 0;
    while (k < 4 && frames[k] != now) k++;
    if (k == 4) k = -1;
    auto t = Clock::now();
    if (seen.empty() || seen.back().first != k) {
      if (!seen.empty())
        seen.back().second = std::chrono::duration<double, std::milli>(t - quietFrom).count();
      seen.push_back({k, 0});
      quietFrom = t;
    }
    usleep(2000);
  }
  std::vector<int> order;
  for (const auto& s : seen) order.push_back(s.first);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3})) << zeb.err();
  if (order.size() == 12) {
    const double want[] = {100, 250, 500, 100};
    for (size_t i = 1; i + 1 < order.size(); i++) {
      EXPECT_GT(seen[i].second, want[i % 4] * 0.8) << i;
      EXPECT_LT(seen[i].second, want[i % 4] + 300) << i;
    }
  }
  client->movePointer(viewport, 8, 6);
  client->key("q");
  testing_support::RunResult r = zeb.finish(20);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// -delay still moves on after its time while an animation plays.
TEST_F(Animation, DelayMovesOnWhilePlaying) {
  std::string gif = testing_support::fixture("formats/fixtures/anim-disposal.gif");
  testing_support::TempDir dir;
  std::string next = dir.write("next.ppm", testing_support::flat(4, 4, {1, 2, 3}));
  testing_support::RunOptions run;
  run.env = server->env();
  auto started = Clock::now();
  testing_support::Child zeb({testing_support::zebPath(), "-delay", "1", gif, next}, run);
  testing_support::RunResult r = zeb.finish(20);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("next.ppm is a 4x4"), std::string::npos) << r.out;
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
}

}  // namespace
