#include "process/linear.h"

#include <cmath>

double encodedGamma(float imageGamma) {
  return imageGamma > 0.0f ? static_cast<double>(imageGamma) : 1.0;
}

double decodeUnit(double gamma, double encoded) {
  return encoded <= 0.0 ? 0.0 : encoded >= 1.0 ? 1.0 : std::pow(encoded, gamma);
}

double encodeUnit(double gamma, double linear) {
  return linear <= 0.0 ? 0.0 : linear >= 1.0 ? 1.0 : std::pow(linear, 1.0 / gamma);
}

LinearCodec::LinearCodec(double gamma) {
  constexpr double One = LinearOne;
  for (unsigned v = 0; v < 256; v++)
    decode_[v] = static_cast<uint32_t>(decodeUnit(gamma, v / 255.0) * One + 0.5);
  for (unsigned v = 0; v < 255; v++) {
    // Halfway between v and v + 1 on the encoded scale, kept above v's own
    // linear value and at or below v + 1's so that both encode back.
    double half = decodeUnit(gamma, (v + 0.5) / 255.0) * One;
    auto t = static_cast<uint32_t>(std::ceil(half));
    if (t <= decode_[v]) t = decode_[v] + 1;
    if (t > decode_[v + 1] && decode_[v + 1] > decode_[v]) t = decode_[v + 1];
    threshold_[v] = t;
  }
  threshold_[255] = UINT32_MAX;
  // Thresholds never decrease, so a walk finds each start.
  unsigned e = 0;
  for (uint32_t i = 0; i <= (LinearOne >> StartShift); i++) {
    uint32_t l = i << StartShift;
    while (l >= threshold_[e]) e++;
    start_[i] = static_cast<unsigned char>(e);
  }
}
