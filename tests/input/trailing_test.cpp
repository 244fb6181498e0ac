// The input layer's part of the options stored behind the image data: the
// block found and split into words on the stream, handed to whatever applier
// is installed, and listed. What the words do is the driver's (its tests
// apply them with the option parser).
#include "input/trailing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/options.h"
#include "input/zio.h"
#include "support/support.h"

namespace {

using testing_support::Capture;
using testing_support::TempDir;
using testing_support::trailingOptions;

const std::string ImageData = "IMAGE DATA";

// What the recording applier saw, call by call.
struct Call {
  ImageOptions* options;
  std::string fileName;
  std::vector<std::string> words;
};
std::vector<Call> Calls;

void recordingApplier(ImageOptions* options, const char* fileName) {
  Call call{options, fileName, {}};
  for (size_t i = 1; options->trailArgs[i]; i++) call.words.push_back(options->trailArgs[i]);
  Calls.push_back(call);
}

class TrailingSplit : public ::testing::Test {
 protected:
  void SetUp() override { Calls.clear(); }
  void TearDown() override {
    setTrailingOptionsApplier(nullptr);
    EXPECT_EQ(zopenCount(), 0);
  }

  // Reads the image data, then the trailing options as a loader would,
  // `times` times; returns what was printed on standard output.
  std::string read(ImageOptions& options, const std::string& after, int verbose, int times = 1) {
    path = dir.write("image", ImageData + after);
    ZFILE* zf = zopen(path.c_str());
    EXPECT_NE(zf, nullptr);
    if (!zf) return "";
    unsigned char data[64];
    EXPECT_EQ(zread(zf, data, ImageData.size()), ImageData.size());
    Capture capture;
    for (int i = 0; i < times; i++) read_trail_opt(&options, zf, nullptr, verbose);
    std::string out = capture.out();
    EXPECT_EQ(capture.err(), "");
    zclose(zf);
    zreset(nullptr);
    return out;
  }

  TempDir dir;
  std::string path;
};

// The applier is called once, with the words and the stream's name, and
// the words stay in the record for the listing.
TEST_F(TrailingSplit, WordsGoToTheInstalledApplier) {
  setTrailingOptionsApplier(recordingApplier);
  ImageOptions options;
  std::string out = read(options, trailingOptions(" -zoom\t200 \n-c "), 1, 2);
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0].options, &options);
  EXPECT_EQ(Calls[0].fileName, path);
  EXPECT_EQ(Calls[0].words, (std::vector<std::string>{"-zoom", "200", "-c"}));
  EXPECT_EQ(options.trailDone, 1);
  ASSERT_EQ(options.trailArgs.size(), 5u);
  EXPECT_EQ(options.trailArgs[4], nullptr);
  EXPECT_EQ(out,
            "  Found trailing options '-zoom 200 -c'\n"
            "  Found trailing options '-zoom 200 -c'\n");
}

// No applier is called when there is no well-formed block, or none is
// looked for because the record has had its turn.
TEST_F(TrailingSplit, NothingFoundNothingApplied) {
  setTrailingOptionsApplier(recordingApplier);
  std::string good = trailingOptions("-gray");
  for (const std::string& after :
       {std::string(), std::string(TrailKey), good.substr(0, good.size() - 1),
        std::string(1000, ' ') + good}) {
    ImageOptions options;
    EXPECT_EQ(read(options, after, 1), "");
    EXPECT_TRUE(options.trailArgs.empty());
    EXPECT_EQ(options.trailDone, 1);
  }
  ImageOptions done;
  done.trailDone = 1;
  EXPECT_EQ(read(done, good, 1), "");
  EXPECT_TRUE(Calls.empty());
}

// Without an applier (a program without the driver, as the fuzz target)
// the words are still found, kept and listed, and nothing else happens.
TEST_F(TrailingSplit, WithoutAnApplierTheWordsAreKept) {
  ImageOptions options;
  std::string out = read(options, trailingOptions("-rotate 90 -onroot"), 1);
  EXPECT_EQ(out, "  Found trailing options '-rotate 90 -onroot'\n");
  ASSERT_EQ(options.trailArgs.size(), 5u);
  EXPECT_STREQ(options.trailArgs[1], "-rotate");
  EXPECT_EQ(options.rotate, 0);
}

TEST(TrailingOptions, ParseArgs) {
  struct Case {
    std::string text;
    int length;
    std::vector<std::string> words;
  } cases[] = {
      {"", 0, {}},
      {"   \t\n ", 6, {}},
      {"-zoom 200 -c", 12, {"-zoom", "200", "-c"}},
      {"  -zoom\t\t200\n-c  ", 17, {"-zoom", "200", "-c"}},
      {"one two", 5, {"one", "t"}},  // only length characters count
      {"x", 1, {"x"}},
  };
  for (const Case& c : cases) {
    std::string text = c.text + '#';  // the spare byte, then something to overwrite
    std::string before = text;
    EXPECT_EQ(parse_args(text.data(), c.length, nullptr), static_cast<int>(c.words.size()))
        << c.text;
    EXPECT_EQ(text, before) << "counting changes nothing";
    std::vector<char*> vector(c.words.size() + 1, nullptr);
    EXPECT_EQ(parse_args(text.data(), c.length, vector.data()), static_cast<int>(c.words.size()));
    for (size_t i = 0; i < c.words.size(); i++) EXPECT_STREQ(vector[i], c.words[i].c_str());
    EXPECT_EQ(vector[c.words.size()], nullptr);
  }
}

}  // namespace
