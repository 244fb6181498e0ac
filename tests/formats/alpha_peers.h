// The check of a fixture with transparency against a decoder that writes a
// PAM with alpha (dwebp -pam, winicontopam): its pixels mixed over white,
// rounded, as the loaders mix them over the default background.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "loading.h"
#include "support/support.h"

namespace formats_test {

// Runs the decoder; a PAM of maxval 255 and depth 3 or 4 (RGB, RGB_ALPHA)
// becomes three bytes a pixel over white.
inline Reference decodePamOverWhite(std::vector<std::string> argv) {
  Reference ref;
  argv[0] = "/usr/bin/" + argv[0];
  testing_support::RunResult r = testing_support::run(argv);
  ref.err = r.err;
  const std::string& d = r.out;
  size_t end = d.find("ENDHDR\n");
  if (r.status != 0 || d.rfind("P7\n", 0) != 0 || end == std::string::npos) return ref;
  std::istringstream head(d.substr(3, end - 3));
  std::string key;
  unsigned depth = 0, maxval = 0;
  while (head >> key) {
    if (key == "WIDTH")
      head >> ref.width;
    else if (key == "HEIGHT")
      head >> ref.height;
    else if (key == "DEPTH")
      head >> depth;
    else if (key == "MAXVAL")
      head >> maxval;
    else if (key == "TUPLTYPE")
      head >> key;
  }
  size_t at = end + 7, pixels = size_t{ref.width} * ref.height;
  if (maxval != 255 || (depth != 3 && depth != 4) || d.size() - at < pixels * depth) return ref;
  for (size_t i = 0; i < pixels; i++, at += depth) {
    unsigned a = depth == 4 ? static_cast<unsigned char>(d[at + 3]) : 255;
    for (int k = 0; k < 3; k++) {
      unsigned v = static_cast<unsigned char>(d[at + k]);
      ref.rgb += static_cast<char>((v * a + 255 * (255 - a) + 127) / 255);
    }
  }
  ref.ok = true;
  return ref;
}

// Expects the image to be the decoder's picture over white.
inline void expectOverWhite(const Image& image, const std::vector<std::string>& decoder) {
  Reference ref = decodePamOverWhite(decoder);
  ASSERT_TRUE(ref.ok) << ref.err;
  EXPECT_EQ(image.width, ref.width);
  EXPECT_EQ(image.height, ref.height);
  EXPECT_TRUE(colors(image) == ref.rgb);
}

}  // namespace formats_test
