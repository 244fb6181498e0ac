// The check every fixture of a format with a netpbm decoder goes through:
// identified with its description, loaded without a word, loaded again
// with the description when verbose, and every pixel's colour equal to
// what the other decoder makes of the same file.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/imagetypes.h"
#include "image/image.h"
#include "input/zio.h"
#include "loading.h"
#include "support/support.h"

namespace formats_test {

// What a decoder writes, brought to a maxval of 255 through pamdepth when it
// writes another (tgatoppm writes 31 for 5-bit components).
inline Reference decodeAt255(const std::vector<std::string>& argv) {
  Reference ref = decodeWith(argv);
  if (ref.ok || ref.err.find("not found") != std::string::npos) return ref;
  std::vector<std::string> command = argv;
  command[0] = "/usr/bin/" + command[0];
  testing_support::RunResult r = testing_support::run(command);
  testing_support::TempDir dir;
  return decodeWith({"pamdepth", "255", dir.write("peer.pnm", r.out)});
}

struct PeerCase {
  const char* file;
  const char* description;  // after the name
  unsigned type;
  std::vector<std::string> peer;  // the decoder and its options; the file goes last
  const char* verboseAfter = "";  // what loading says after the description, when verbose
};

inline void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.file; }

inline void expectSameAsPeer(const PeerCase& c) {
  std::string path = fixturePath(c.file);
  Loaded quiet = identifyThenLoadQuietly(path, c.description);
  ASSERT_TRUE(quiet.image);
  const Image& image = *quiet.image;
  EXPECT_EQ(image.type, c.type);

  std::vector<std::string> argv = c.peer;
  argv.push_back(path);
  Reference ref = decodeAt255(argv);
  ASSERT_TRUE(ref.ok) << ref.err;
  EXPECT_EQ(image.width, ref.width);
  EXPECT_EQ(image.height, ref.height);
  EXPECT_TRUE(colors(image) == ref.rgb);

  Loaded loud = load(path, 1);
  ASSERT_TRUE(loud.image);
  EXPECT_EQ(loud.out, path + c.description + c.verboseAfter);
  EXPECT_EQ(zopenCount(), 0);
}

// Little-endian and big-endian fields for files built in the tests.
inline std::string le16(unsigned v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)};
}
inline std::string be16(unsigned v) {
  return std::string{static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)};
}
inline std::string be32(unsigned v) { return be16(v >> 16) + be16(v & 0xFFFF); }
inline std::string le32(unsigned v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// The registry's index of the format of that descriptive name.
inline int formatIndex(const std::string& name) {
  int i = 0;
  while (ImageTypes[i].name && name != ImageTypes[i].name) i++;
  EXPECT_NE(ImageTypes[i].name, nullptr) << name;
  return i;
}

// A test's own file, loaded and identified, with the streams checked.
class BuiltFileTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(zopenCount(), 0); }
  Loaded loadBytes(const std::string& data, int verbose = 0) {
    return load(dir.write(fileName, data), verbose);
  }
  // Loads the file with the one format: no other is asked when it refuses
  // (MacPaint, for one, takes any file that starts with a 0 byte).
  Loaded loadBytesAs(const std::string& data, const std::string& format) {
    return load(dir.write(fileName, data), 0, formatIndex(format));
  }
  Identified identifyBytes(const std::string& data) { return identify(dir.write(fileName, data)); }
  std::string path() const { return dir.file(fileName); }

  testing_support::TempDir dir;
  std::string fileName = "image";
};

}  // namespace formats_test
