#include "process/linear.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Every encoded value decodes to a linear one that encodes back to it, at
// the usual gammas (24 bits keep the darkest values apart up to about 2.9).
TEST(LinearCodec, EveryValueComesBack) {
  for (double gamma : {0.05, 0.45, 1.0, 1.8, 2.2, 2.5, 2.8}) {
    LinearCodec codec(gamma);
    EXPECT_EQ(codec.decode(0), 0u);
    EXPECT_EQ(codec.decode(255), LinearOne);
    for (unsigned v = 0; v < 256; v++) ASSERT_EQ(codec.encode(codec.decode(v)), v) << gamma;
    EXPECT_EQ(codec.encode(LinearOne + 12345), 255);
  }
}

// Between two values the nearer on the encoded scale wins: the linear
// value halfway on the encoded scale between 0 and 1 at gamma 2.2 is
// (0.5 / 255)^2.2, about 18.6 units.
TEST(LinearCodec, RoundsOnTheEncodedScale) {
  LinearCodec codec(2.2);
  EXPECT_EQ(codec.encode(18), 0);
  EXPECT_EQ(codec.encode(19), 1);
  for (unsigned v = 1; v < 255; v++) {
    auto half = [](double e) { return std::pow(e / 255.0, 2.2) * LinearOne; };
    ASSERT_EQ(codec.encode(static_cast<uint32_t>(half(v - 0.5) + 1)), v) << v;
    ASSERT_EQ(codec.encode(static_cast<uint32_t>(half(v + 0.5) - 1)), v) << v;
  }
}

TEST(EncodedTable, AnOperationOnLightThroughOneTable) {
  unsigned char same[256], doubled[256];
  encodedTable(
      2.2, [](double x) { return x; }, same);
  encodedTable(
      2.2, [](double x) { return 2 * x; }, doubled);
  for (unsigned v = 0; v < 256; v++) EXPECT_EQ(same[v], v);
  EXPECT_EQ(doubled[100], 137);
  EXPECT_EQ(doubled[200], 255);
  EXPECT_EQ(encodedComponent(
                2.2, [](double x) { return x; }, 257),
            257);
}

}  // namespace
