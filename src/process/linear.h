// Pixel values are kept as they were encoded, for the image's gamma; the
// operations that compute with light (averages, gray levels, brightness)
// decode them to linear intensities with more than eight bits, compute, and
// encode the result for the same gamma, so that no precision is lost in
// the dark tones and an operation that changes nothing gives back the very
// values it was given.
#pragma once

#include <cstddef>
#include <cstdint>

// Linear intensity in units of 2^-24: 0 black, LinearOne full intensity.
inline constexpr uint32_t LinearOne = uint32_t{1} << 24;

// The gamma an image's values are taken to be encoded for: its own, or 1.0
// (the values as they are) when it has none.
double encodedGamma(float imageGamma);

// 8-bit encoded values to linear intensities and back, for one gamma. An
// encoded value decodes to a linear one that encodes back to it (for every
// gamma from 0.05 to about 2.9, so for every usual one; beyond, the
// darkest values share a linear one).
class LinearCodec {
 public:
  explicit LinearCodec(double gamma);

  // round((v / 255)^gamma * LinearOne).
  uint32_t decode(unsigned v) const { return decode_[v]; }
  const uint32_t* decodeTable() const { return decode_; }

  // The encoded value nearest (on the encoded scale) to linear, which may
  // exceed LinearOne (then 255).
  unsigned char encode(uint32_t linear) const {
    uint32_t l = linear < LinearOne ? linear : LinearOne;
    unsigned e = start_[l >> StartShift];
    while (l >= threshold_[e]) e++;
    return static_cast<unsigned char>(e);
  }

 private:
  static constexpr unsigned StartShift = 10;
  uint32_t decode_[256];
  // threshold_[v]: the least linear value that encodes above v; the last
  // is beyond every value.
  uint32_t threshold_[256];
  // start_[i]: the encoded value of linear i << StartShift.
  unsigned char start_[(LinearOne >> StartShift) + 1];
};

// table[v] = the encoded value of f(the linear intensity of v) for every
// 8-bit value v, where f maps 0..1 to any value (held to 0..1): an
// operation on linear light, run on encoded values through one table.
template <class F>
void encodedTable(double gamma, F f, unsigned char table[256]);

// The same for a 16-bit colour map component.
template <class F>
unsigned short encodedComponent(double gamma, F f, unsigned short value);

double decodeUnit(double gamma, double encoded);
double encodeUnit(double gamma, double linear);

template <class F>
void encodedTable(double gamma, F f, unsigned char table[256]) {
  for (unsigned v = 0; v < 256; v++) {
    double e = encodeUnit(gamma, f(decodeUnit(gamma, v / 255.0)));
    table[v] = static_cast<unsigned char>(e * 255.0 + 0.5);
  }
}

template <class F>
unsigned short encodedComponent(double gamma, F f, unsigned short value) {
  double e = encodeUnit(gamma, f(decodeUnit(gamma, value / 65535.0)));
  return static_cast<unsigned short>(e * 65535.0 + 0.5);
}
