/*
 * Checks how pixel counts are read and written as text, and how the budget they set is applied to
 * image sizes. The first test takes counts from text to number and from number to text. The second
 * starts from the default budget and then puts others in force through PixelBudget objects;
 * withinPixelBudget and overBudgetText take no budget argument, so they must pick it up from
 * shared state.
 */
#include "image/limits.h"

#include <gtest/gtest.h>

#include "support/budget.h"

namespace {

using testing_support::PixelBudget;

TEST(PixelBudget, Counts) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t value;
  } cases[] = {
      {"0", true, 0},
      {"1000", true, 1000},
      {"256M", true, uint64_t{1} << 28},
      {"256m", true, uint64_t{1} << 28},
      {"3k", true, 3072},
      {"4G", true, uint64_t{4} << 30},
      {"007", true, 7},
      {"17179869183G", true, uint64_t{17179869183} << 30},
      {"17179869184G", false, 0},  // beyond 64 bits
      {"18446744073709551615", true, UINT64_MAX},
      {"18446744073709551616", false, 0},
      {"", false, 0},
      {"M", false, 0},
      {"-5", false, 0},
      {" 5", false, 0},
      {"5 ", false, 0},
      {"1.5M", false, 0},
      {"5MB", false, 0},
      {"5T", false, 0},
      {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    // A marker value: a rejected text must leave the caller's variable at 12345.
    uint64_t value = 12345;
    EXPECT_EQ(parsePixelCount(c.text, &value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : 12345u) << c.text;
  }
  EXPECT_EQ(pixelCountText(uint64_t{1} << 28), "256M");
  EXPECT_EQ(pixelCountText(uint64_t{3} << 30), "3G");
  // 1536 is one and a half times 1024, so no suffix expresses it exactly and the plain number is
  // printed.
  EXPECT_EQ(pixelCountText(1536), "1536");
  EXPECT_EQ(pixelCountText(2048), "2K");
  EXPECT_EQ(pixelCountText(1000), "1000");
  EXPECT_EQ(pixelCountText(0), "0");
}

TEST(PixelBudget, Limits) {
  EXPECT_EQ(imageLimits.pixelBudget, uint64_t{1} << 28);
  EXPECT_TRUE(withinPixelBudget(16384, 16384));
  EXPECT_FALSE(withinPixelBudget(16384, 16385));
  EXPECT_FALSE(withinPixelBudget(46341, 46341));
  // 16384 x 16384 is exactly 2^28, which still fits; the third factor doubles it.
  EXPECT_FALSE(withinPixelBudget(16384, 16384, 2));
  EXPECT_TRUE(withinPixelBudget(16384, 8192, 2));
  // Products beyond 64 bits are over any budget.
  EXPECT_FALSE(withinPixelBudget(uint64_t{1} << 32, uint64_t{1} << 32));
  EXPECT_FALSE(withinPixelBudget(0xFFFFFFFFu, 0xFFFFFFFFu, 2));
  EXPECT_TRUE(withinPixelBudget(0, 0xFFFFFFFFu));
  {
    PixelBudget off(0);
    EXPECT_TRUE(withinPixelBudget(0xFFFFFFFFu, 0xFFFFFFFFu, 2));
  }
  PixelBudget small(1000);
  EXPECT_TRUE(withinPixelBudget(10, 100));
  EXPECT_FALSE(withinPixelBudget(10, 101));
  EXPECT_EQ(overBudgetText(10, 101),
            "10x101 image is over the pixel budget of 1000 pixels (raise it with -budget or with "
            "budget= in .zebrc)");
}

}  // namespace
