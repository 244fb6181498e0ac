// An animation as the viewer plays it: the frame on the screen (a copy of
// our own, made ready as the first frame was), where it stands in the
// passes the file asks for, and when the next one is due. No X: the window
// draws the frames it is handed.
#pragma once

#include <chrono>
#include <functional>

#include "image/image.h"

class FrameSource;

class Player {
 public:
  using Clock = std::chrono::steady_clock;
  using Prepare = std::function<ImagePtr(const Image& frame)>;

  // How long a frame is shown: a delay of 10 ms or less stands for 100 ms,
  // as browsers take it.
  static unsigned frameDelay(unsigned delayMs) { return delayMs <= 10 ? 100 : delayMs; }

  // Plays the source's frames after its first, which is on the screen
  // already; each frame made ready by prepare (a copy when it is null) and
  // of width x height. Nothing plays for a source of one frame, or none.
  void start(FrameSource* source, Prepare prepare, unsigned width, unsigned height,
             Clock::time_point now);

  bool active() const { return source_ != nullptr; }
  bool playing() const { return playing_; }
  Clock::time_point due() const { return due_; }
  // The frame on the screen when it is not the first one shown, else null.
  const Image* shown() const { return shown_.get(); }

  // The frame due is made the one shown and returned; null when the
  // animation stops here instead: at the end of the passes the file asks
  // for (the last frame stays), or when the file gives no more frames (the
  // frames before stand).
  const Image* playOn(Clock::time_point now);

  // Pauses, or plays on (after its passes, the animation goes round them
  // again).
  void toggle(Clock::time_point now);

  // Pauses and moves a frame on (forwards) or back: the frame shown then,
  // or null when there is none to show (no animation, or none back to when
  // the number of frames is not known).
  const Image* step(bool forwards);

 private:
  // The next frame of the source made the one shown; false when there is
  // none (the animation is then over).
  bool advance();
  bool atLastFrame() const;

  FrameSource* source_ = nullptr;
  Prepare prepare_;
  unsigned width_ = 0, height_ = 0;
  ImagePtr shown_;
  unsigned count_ = 0, loops_ = 0;
  unsigned index_ = 0, pass_ = 0;  // of the frame on the screen
  unsigned delayMs_ = 0;           // of the frame on the screen
  bool playing_ = false;
  Clock::time_point due_;
};
