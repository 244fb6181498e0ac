/*
 * Steps through an animation for a caller that supplies the time. playOn and step both fetch
 * frames through advance, the one place that replaces shown_. A null source_ means there is
 * nothing to play; a set source_ with playing_ false is paused or has finished its passes, and
 * toggle can resume it. The source is not owned and must outlive its use here.
 */
#include "display/player.h"

#include <cstring>
#include <utility>

#include "process/frames.h"

void Player::start(FrameSource* source, Prepare prepare, unsigned width, unsigned height,
                   Clock::time_point now) {
  source_ = nullptr;
  playing_ = false;
  if (!source) return;
  count_ = source->count();
  loops_ = source->loops();
  // The first frame is the one the image shows: only its delay is wanted.
  Frame first = source->next();
  if (!first.image || count_ == 1) return;
  source_ = source;
  prepare_ = std::move(prepare);
  width_ = width;
  height_ = height;
  index_ = pass_ = 0;
  delayMs_ = frameDelay(first.delayMs);
  playing_ = true;
  due_ = now + std::chrono::milliseconds(delayMs_);
}

bool Player::atLastFrame() const {
  // A zero loops_ or count_ means no last frame. With 2 loops of 3 frames, it is index_ 2 in pass_
  // 1.
  return loops_ && count_ && pass_ + 1 >= loops_ && index_ + 1 == count_;
}

bool Player::advance() {
  Frame frame = source_->next();
  ImagePtr ready;
  // Without prepare only ITRUE frames are copied; any other type leaves ready null and ends the
  // animation.
  if (frame.image && prepare_) {
    ready = prepare_(*frame.image);
  } else if (frame.image && frame.image->type == ITRUE) {
    const Image* f = frame.image;
    ready.reset(newTrueImage(f->width, f->height));
    std::memcpy(ready->data, f->data, static_cast<size_t>(f->width) * f->height * 3);
    ready->gamma = f->gamma;
  }
  if (!ready || ready->width != width_ || ready->height != height_) {
    // Damaged, or a frame unlike the first: what is shown stays.
    source_ = nullptr;
    playing_ = false;
    return false;
  }
  shown_ = std::move(ready);
  delayMs_ = frameDelay(frame.delayMs);
  if (++index_ == count_ && count_) {
    index_ = 0;
    pass_++;
  }
  return true;
}

const Image* Player::playOn(Clock::time_point now) {
  // advance comes last because it consumes a frame.
  if (!source_ || atLastFrame() || !advance()) {
    playing_ = false;
    return nullptr;
  }
  due_ = now + std::chrono::milliseconds(delayMs_);
  return shown_.get();
}

void Player::toggle(Clock::time_point now) {
  if (!source_) return;
  playing_ = !playing_;
  if (!playing_) return;
  // Otherwise the next playOn would stop at once.
  if (atLastFrame()) pass_ = 0;
  due_ = now + std::chrono::milliseconds(delayMs_);
}

const Image* Player::step(bool forwards) {
  if (!source_) return nullptr;
  playing_ = false;
  // Back a frame is round the pass to the one before.
  unsigned steps = forwards ? 1 : count_ > 1 ? count_ - 1 : 0;
  if (steps == 0) return nullptr;
  // Back from frame 2 of 5 takes four advances: 3, 4, 0, 1.
  for (unsigned k = 0; k < steps; k++)
    if (!advance()) return nullptr;
  return shown_.get();
}
