/*
 * Checks that memoryExhausted dies naming the last announced function when debug is set.
 */
#include "image/report.h"

#include <gtest/gtest.h>

namespace {

TEST(ReportDeathTest, MemoryExhaustedUnderDebugAborts) {
  EXPECT_DEATH(
      {
        diagnostics.debug = 1;
        announce("zoom");
        memoryExhausted();
      },
      "Last function was zoom");
}

}  // namespace
