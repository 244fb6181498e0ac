/*
 * Checks how images and color maps are allocated, resized and freed, along with the size
 * arithmetic, string helpers and failure reports beneath them. The constructors are judged by the
 * fields they set and by touching the last byte of the pixel store. Exhausted memory surfaces as a
 * thrown RunFailure, which the death tests turn into an exit status in a child process so that
 * both the status and the message can be matched.
 */
#include "image/image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "image/report.h"

namespace {

TEST(NewImage, BitImageLayoutAndMap) {
  Image* image = newBitImage(9, 2);
  EXPECT_EQ(image->type, IBITMAP);
  EXPECT_EQ(image->width, 9u);
  EXPECT_EQ(image->height, 2u);
  EXPECT_EQ(image->depth, 1u);
  EXPECT_EQ(image->title, nullptr);
  EXPECT_EQ(image->gamma, 0.0f);
  // Nine pixels of one bit round up to 2 bytes, so two rows take 4 bytes, all zero at the start.
  for (int i = 0; i < 4; i++) EXPECT_EQ(image->data[i], 0) << i;  // 2 bytes a row
  EXPECT_EQ(image->rgb.size, 2u);
  EXPECT_EQ(image->rgb.used, 2u);
  // Entry 0 is white and entry 1 black, so the zeroed store is a white picture.
  EXPECT_EQ(image->rgb.red[0], 65535);
  EXPECT_EQ(image->rgb.green[0], 65535);
  EXPECT_EQ(image->rgb.blue[0], 65535);
  EXPECT_EQ(image->rgb.red[1], 0);
  EXPECT_EQ(image->rgb.green[1], 0);
  EXPECT_EQ(image->rgb.blue[1], 0);
  freeImage(image);
}

TEST(NewImage, RGBImageDepthsAndMapSizes) {
  struct Case {
    unsigned depth, wantDepth, pixlen, mapSize;
  } cases[] = {
      {0, 1, 1, 2},   {1, 1, 1, 2},      {8, 8, 1, 256},
      {9, 9, 2, 512}, {12, 12, 2, 4096}, {16, 16, 2, 65536},
  };
  // Depth 0 is raised to 1. Up to 8 bits a pixel takes one byte, above that two, and the map has
  // 2^depth entries: depth 9 gives 2 bytes and 512 entries.
  for (const Case& c : cases) {
    Image* image = newRGBImage(3, 2, c.depth);
    EXPECT_EQ(image->type, IRGB);
    EXPECT_EQ(image->depth, c.wantDepth) << c.depth;
    EXPECT_EQ(image->pixlen, c.pixlen) << c.depth;
    EXPECT_EQ(image->rgb.size, c.mapSize) << c.depth;
    EXPECT_EQ(image->rgb.used, 0u);
    EXPECT_EQ(image->rgb.compressed, 0);
    image->data[3 * 2 * c.pixlen - 1] = 1;  // the whole store is there
    freeImage(image);
  }
}

TEST(NewImage, TrueImageHasNoMap) {
  Image* image = newTrueImage(4, 5);
  EXPECT_EQ(image->type, ITRUE);
  EXPECT_EQ(image->depth, 24u);
  EXPECT_EQ(image->pixlen, 3u);
  EXPECT_EQ(image->rgb.size, 0u);
  EXPECT_EQ(image->rgb.used, 0u);
  EXPECT_EQ(image->rgb.red, nullptr);
  image->data[4 * 5 * 3 - 1] = 7;
  // Releases what the image holds but not the Image itself, which is why lfree follows; freeImage
  // does both.
  freeImageData(image);  // frees no map arrays
  EXPECT_EQ(image->data, nullptr);
  lfree(image);
}

TEST(NewImage, EmptyImagesStillHaveAStore) {
  Image* image = newTrueImage(0, 0);
  // A null store would make an empty image look like one whose data was freed.
  ASSERT_NE(image->data, nullptr);
  freeImage(image);
}

TEST(NewImage, LargeStoresAreZeroAndFreeable) {
  // 2000 * 1500 * 3 is 9,000,000 bytes.
  Image* image = newTrueImage(2000, 1500);  // above the size of a huge page
  size_t size = 2000u * 1500u * 3u;
  EXPECT_EQ(image->data[0], 0);
  EXPECT_EQ(image->data[size / 2], 0);
  EXPECT_EQ(image->data[size - 1], 0);
  std::memset(image->data, 0xAB, size);
  // The block may move, so the image must take the new pointer before freeImage releases it.
  image->data = static_cast<unsigned char*>(lrealloc(image->data, size + 10));
  EXPECT_EQ(image->data[size - 1], 0xAB);
  freeImage(image);
}

TEST(NewImage, ResizeKeepsEntries) {
  RGBMap map;
  newRGBMapData(&map, 4);
  for (unsigned i = 0; i < 4; i++) {
    map.red[i] = static_cast<unsigned short>(i);
    map.green[i] = static_cast<unsigned short>(10 + i);
    map.blue[i] = static_cast<unsigned short>(20 + i);
  }
  map.used = 3;
  resizeRGBMapData(&map, 8);
  EXPECT_EQ(map.size, 8u);
  EXPECT_EQ(map.used, 3u);
  for (unsigned i = 0; i < 4; i++) {
    EXPECT_EQ(map.red[i], i);
    EXPECT_EQ(map.green[i], 10 + i);
    EXPECT_EQ(map.blue[i], 20 + i);
  }
  // Shrinking keeps the entries that still fit, here 0 and 1.
  resizeRGBMapData(&map, 2);
  EXPECT_EQ(map.blue[1], 21);
  freeRGBMapData(&map);
}

TEST(NewImage, ColorsToDepth) {
  struct Case {
    uint32_t colors;
    unsigned depth;
  } cases[] = {{0, 0},           {1, 0},   {2, 1},      {3, 2},      {4, 2},
               {256, 8},         {257, 9}, {65536, 16}, {65537, 17}, {2147483648u, 31},
               {2147483649u, 32}};
  // The result is the smallest depth d with 2^d at least the number of colors: 256 needs 8, 257
  // needs 9. No colors and one color both give 0.
  for (const Case& c : cases) EXPECT_EQ(colorsToDepth(c.colors), c.depth) << c.colors;
  EXPECT_EQ(DepthToColorsTable[0], 1u);
  EXPECT_EQ(DepthToColorsTable[31], 2147483648u);
  // 2^32 does not fit in 32 bits, so the last entry repeats 2^31.
  EXPECT_EQ(DepthToColorsTable[32], 2147483648u);
}

TEST(NewImage, Strings) {
  EXPECT_EQ(dupString(nullptr), nullptr);
  char* s = dupString("photo.gif");
  EXPECT_STREQ(s, "photo.gif");
  lfree(s);
  char* t = dupPrintf("%s (%d colors)", "sky", 12);
  EXPECT_STREQ(t, "sky (12 colors)");
  lfree(t);
}

TEST(NewImage, SizeChecks) {
  EXPECT_TRUE(imageSizeOk(4000, 3000, 24));
  EXPECT_TRUE(imageSizeOk(0, 0, 24));
  EXPECT_FALSE(imageSizeOk(0xFFFFFFFFu, 0xFFFFFFFFu, 24));
  // 4.9 billion pixels of 3 bytes are refused, while at one bit a pixel the same sides need about
  // 612 MB and pass.
  EXPECT_FALSE(imageSizeOk(70000, 70000, 24));
  EXPECT_TRUE(imageSizeOk(70000, 70000, 1));
  // A product that wraps to a small number (2^31 * 4 * 2^31 = 2^64) is
  // still too large.
  EXPECT_FALSE(imageSizeOk(1u << 31, 1u << 31, 32));
  EXPECT_FALSE(imageSizeOk(1u << 31, 1u << 31, 24));
  EXPECT_EQ(checkedMul(3, 5), 15u);
}

// Memory exhaustion names the announced routine and ends with status 1.
using NewImageDeathTest = ::testing::Test;

// Exhausted memory ends the run as the driver ends it: the failure thrown
// below it becomes the exit status.
template <class F>
void asTheDriverEndsIt(F work) {
  // Only RunFailure is caught; a normal return from work leaves the process running, and
  // EXPECT_EXIT then fails.
  try {
    work();
  } catch (const RunFailure& failure) {
    std::exit(failure.status);
  }
}

TEST(NewImageDeathTest, ExhaustionNamesTheAnnouncedFunction) {
  const char* message =
      "Memory has been exhausted; Last function was newRGBImage, operation cannot continue";
  // The statement runs in a child process, and the text is matched as a regular expression against
  // its stderr.
  EXPECT_EXIT(asTheDriverEndsIt([] { newRGBImage(0xFFFFFFFFu, 0xFFFFFFFFu, 16); }),
              ::testing::ExitedWithCode(1), message);
  // The name matched is the announced text, whose capital N differs from the function's own name.
  EXPECT_EXIT(asTheDriverEndsIt([] { newTrueImage(0x7FFFFFFFu, 0x7FFFFFFFu); }),
              ::testing::ExitedWithCode(1), "Last function was NewTrueImage");
  EXPECT_EXIT(asTheDriverEndsIt([] {
                // lmalloc must leave the announced name alone, so the message blames the caller.
                announce("someLoader");
                lmalloc(~size_t{0} / 2);
              }),
              ::testing::ExitedWithCode(1), "Last function was someLoader");
  // Without the wrapper the failure is an ordinary exception and the calling process lives on.
  EXPECT_THROW(newTrueImage(0x7FFFFFFFu, 0x7FFFFFFFu), RunFailure);
}

TEST(NewImageDeathTest, ZeroSizesAreReportedUnderDebug) {
  // The debug flag is set in the child only, so other tests keep their setting. Reaching exit(0)
  // shows that zero sizes are reported but do not end the run.
  EXPECT_EXIT(
      {
        diagnostics.debug = 1;
        lfree(lmalloc(0));
        lfree(lcalloc(0));
        lfree(lrealloc(nullptr, 0));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "lmalloc given zero size!\nlcalloc given zero size!\nlrealloc given zero size!");
}

}  // namespace
