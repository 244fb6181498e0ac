// The corruption sweep: every fixture of every format, cut short at each
// length and with each byte changed, goes through the registry's load and
// identify paths and the frames of animations. Each must end in a message
// or an image (never a crash, a hang or a leak; the sanitized build checks
// those), with every stream released.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/frames.h"
#include "input/zio.h"
#include "loading.h"
#include "support/support.h"

namespace {

using formats_test::ImageBytesLimit;
using testing_support::fixture;
using testing_support::readFile;
using testing_support::TempDir;

struct Fixture {
  std::string name;
  std::string bytes;
};

std::vector<Fixture> allFixtures() {
  std::vector<Fixture> list;
  for (const auto& entry : std::filesystem::directory_iterator(fixture("formats/fixtures"))) {
    std::string name = entry.path().filename();
    if (!entry.is_regular_file() || name == "README.md") continue;
    list.push_back({name, readFile(entry.path())});
  }
  return list;
}

// The frames of an animation as the viewer takes them, two passes and one
// more: canvases of the source's size, and after the first missing frame
// (which comes after a message) no more.
void playFrames(const std::string& path) {
  std::string name = path;
  ImageOptions options;
  options.name = name.data();
  testing_support::Capture capture;
  std::unique_ptr<FrameSource> frames = openFrames(&options, 1);
  ASSERT_EQ(zopenCount(), 0);
  if (!frames) return;
  unsigned n = std::min(2 * frames->count() + 1, 64u);
  bool stopped = false;
  for (unsigned i = 0; i < n; i++) {
    Frame f = frames->next();
    if (stopped || !f.image) {
      EXPECT_FALSE(stopped && f.image);
      stopped = true;
      continue;
    }
    EXPECT_EQ(f.image->type, ITRUE);
    EXPECT_EQ(f.image->width, frames->width());
    EXPECT_EQ(f.image->height, frames->height());
    EXPECT_GT(f.delayMs, 10u);  // no frame is shown for less than browsers show it
  }
  std::string said = capture.err();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), stopped ? 1 : 0) << said;
}

// Loads and identifies one variant; a failure names the variant.
void tryVariant(const TempDir& dir, const Fixture& f, const std::string& bytes,
                const std::string& what) {
  SCOPED_TRACE(f.name + ", " + what);
  std::string path = dir.write(f.name, bytes);
  formats_test::Loaded loaded = formats_test::load(path, 1);
  if (loaded.image) {
    EXPECT_GT(loaded.image->width, 0u);
    EXPECT_GT(loaded.image->height, 0u);
    EXPECT_NE(loaded.image->data, nullptr);
  } else {
    EXPECT_FALSE(loaded.out.empty() && loaded.err.empty());
  }
  ASSERT_EQ(zopenCount(), 0);
  formats_test::Identified id = formats_test::identify(path);
  EXPECT_FALSE(id.out.empty() && id.err.empty());  // a description or a message
  ASSERT_EQ(zopenCount(), 0);
  playFrames(path);
}

// One test per fixture, so that the sweeps run side by side.
class CorruptionSweep : public ::testing::TestWithParam<std::string> {};

TEST_P(CorruptionSweep, CutAndChanged) {
  // Damaged headers may ask for huge images; a small limit keeps the sweep
  // quick without changing what is tested.
  ImageBytesLimit limit(1 << 20);
  Fixture f{GetParam(), readFile(fixture("formats/fixtures/" + GetParam()))};
  ASSERT_FALSE(f.bytes.empty());
  TempDir dir;
  for (size_t length = 0; length < f.bytes.size(); length++)
    tryVariant(dir, f, f.bytes.substr(0, length), "cut at " + std::to_string(length));
  for (size_t i = 0; i < f.bytes.size(); i++) {
    for (int flip : {0xFF, 0x01}) {
      std::string changed = f.bytes;
      changed[i] = static_cast<char>(changed[i] ^ flip);
      tryVariant(dir, f, changed, "byte " + std::to_string(i) + " ^ " + std::to_string(flip));
    }
  }
}

std::vector<std::string> fixtureNames() {
  std::vector<std::string> names;
  for (const Fixture& f : allFixtures()) names.push_back(f.name);
  std::sort(names.begin(), names.end());
  return names;
}

INSTANTIATE_TEST_SUITE_P(EveryFixture, CorruptionSweep, ::testing::ValuesIn(fixtureNames()),
                         formats_test::FixtureTestName());

}  // namespace
