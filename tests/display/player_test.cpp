// The animation player without a window: which frame it shows, when the
// next is due, the passes it plays, pausing and stepping.
#include "display/player.h"

#include <gtest/gtest.h>

#include <vector>

#include "process/frames.h"

namespace {

using Clock = Player::Clock;
using std::chrono::milliseconds;

// Frames of 1 x 1 whose red is their number; a null frame after `good`
// frames, when given.
class Numbered final : public FrameSource {
 public:
  Numbered(std::vector<unsigned> delays, unsigned loops, int good = -1)
      : canvas_(newTrueImage(1, 1)), delays_(std::move(delays)), loops_(loops), good_(good) {}
  unsigned width() const override { return 1; }
  unsigned height() const override { return 1; }
  unsigned count() const override { return static_cast<unsigned>(delays_.size()); }
  unsigned loops() const override { return loops_; }
  Frame next() override {
    if (good_ >= 0 && given_ >= static_cast<unsigned>(good_)) return {};
    unsigned k = given_++ % count();
    canvas_->data[0] = static_cast<unsigned char>(k);
    return {canvas_.get(), delays_[k]};
  }

 private:
  ImagePtr canvas_;
  std::vector<unsigned> delays_;
  unsigned loops_;
  int good_;
  unsigned given_ = 0;
};

int number(const Image* frame) { return frame ? frame->data[0] : -1; }

// Two passes of three frames: each due after the delay of the one before
// (5 ms counts as 100), then the last stays.
TEST(Player, PassesAndDelays) {
  Numbered source({5, 250, 400}, 2);
  Player player;
  Clock::time_point t{};
  player.start(&source, nullptr, 1, 1, t);
  ASSERT_TRUE(player.playing());
  EXPECT_EQ(player.due(), t + milliseconds(100));
  EXPECT_EQ(player.shown(), nullptr);  // the first frame is the image's
  const unsigned delays[] = {250, 400, 100, 250, 400};
  const int frames[] = {1, 2, 0, 1, 2};
  for (int k = 0; k < 5; k++) {
    t = player.due();
    EXPECT_EQ(number(player.playOn(t)), frames[k]) << k;
    EXPECT_EQ(player.due(), t + milliseconds(delays[k])) << k;
  }
  EXPECT_EQ(player.playOn(player.due()), nullptr);
  EXPECT_FALSE(player.playing());
  EXPECT_EQ(number(player.shown()), 2);
  // Played on, it goes round the passes again.
  player.toggle(t);
  EXPECT_TRUE(player.playing());
  EXPECT_EQ(number(player.playOn(player.due())), 0);
}

TEST(Player, PauseAndStep) {
  Numbered source({100, 100, 100, 100}, 0);
  Player player;
  player.start(&source, nullptr, 1, 1, Clock::time_point{});
  player.toggle(Clock::time_point{});
  EXPECT_FALSE(player.playing());
  EXPECT_EQ(number(player.step(true)), 1);
  EXPECT_EQ(number(player.step(true)), 2);
  EXPECT_EQ(number(player.step(false)), 1);  // round the pass
  EXPECT_EQ(number(player.step(false)), 0);
  EXPECT_FALSE(player.playing());
}

// A source of one frame plays nothing; a damaged one stops where it is; a
// frame made another size than the first stops it too.
TEST(Player, NothingToPlayAndDamage) {
  Numbered one({100}, 0);
  Player a;
  a.start(&one, nullptr, 1, 1, Clock::time_point{});
  EXPECT_FALSE(a.active());
  EXPECT_EQ(a.step(true), nullptr);

  Numbered damaged({100, 100, 100}, 0, 3);
  Player b;
  b.start(&damaged, nullptr, 1, 1, Clock::time_point{});
  EXPECT_EQ(number(b.playOn(b.due())), 1);
  EXPECT_EQ(number(b.playOn(b.due())), 2);
  EXPECT_EQ(b.playOn(b.due()), nullptr);
  EXPECT_FALSE(b.active());
  EXPECT_EQ(number(b.shown()), 2);

  Numbered other({100, 100}, 0);
  Player c;
  c.start(
      &other, [](const Image&) { return ImagePtr(newTrueImage(2, 1)); }, 1, 1, Clock::time_point{});
  EXPECT_EQ(c.playOn(c.due()), nullptr);
  EXPECT_FALSE(c.active());
}

}  // namespace
