// Sets the pixel budget for the life of the object, as -budget would.
#pragma once

#include <cstdint>

#include "image/limits.h"

namespace testing_support {

class PixelBudget {
 public:
  explicit PixelBudget(uint64_t pixels) : saved_(imageLimits.pixelBudget) {
    imageLimits.pixelBudget = pixels;
  }
  ~PixelBudget() { imageLimits.pixelBudget = saved_; }
  PixelBudget(const PixelBudget&) = delete;
  PixelBudget& operator=(const PixelBudget&) = delete;

 private:
  uint64_t saved_;
};

}  // namespace testing_support
