#include "process/view.h"

#include <gtest/gtest.h>

#include <vector>

#include "process/rotate.h"
#include "process/zoom.h"
#include "support/images.h"

namespace {

using testing_support::ImagePtr;
using testing_support::makeBits;
using testing_support::makeNoiseRGB;
using testing_support::makeNoiseTrue;

std::vector<unsigned char> render(const Image* image, const View& view, ViewPixels how,
                                  ViewRect rect = {}) {
  if (rect.width == 0) {
    ViewSize size = viewSize(image->width, image->height, view);
    rect = {0, 0, size.width, size.height};
  }
  std::vector<unsigned char> out(viewRowBytes(image, how, rect.width) * rect.height);
  renderView(image, view, how, rect, out.data());
  return out;
}

// The stored bytes of an image, as a sampled view of it holds them.
std::vector<unsigned char> bytesOf(const Image* image) {
  size_t row = image->type == IBITMAP ? bitmapRowBytes(image->width)
                                      : static_cast<size_t>(image->width) * image->pixlen;
  return {image->data, image->data + row * image->height};
}

TEST(ViewLength, RoundsDownKeepingOnePixel) {
  struct Case {
    unsigned length;
    double zoom;
    unsigned want;
  } cases[] = {
      {10, 1.0, 10},      {10, 2.0, 20}, {11, 0.5, 5}, {3, 0.1, 1}, {6000, 1152.0 / 6000, 1152},
      {4000, 0.25, 1000}, {7, 1.25, 8}};
  for (const Case& c : cases)
    EXPECT_EQ(viewLength(c.length, c.zoom), c.want) << c.length << " " << c.zoom;
  ViewSize turned = viewSize(30, 20, View{2.0, 1});
  EXPECT_EQ(turned.width, 40u);
  EXPECT_EQ(turned.height, 60u);
}

// A sampled view enlarged by a whole factor is what -rotate then -zoom make
// of the picture, for every kind and every turn.
TEST(RenderView, SampledIsTurnedThenZoomed) {
  ImagePtr images[] = {ImagePtr(makeNoiseTrue(7, 5, 3)), ImagePtr(makeNoiseRGB(6, 9, 8, 4, 1)),
                       ImagePtr(makeBits({"#..##.#..#.##", ".#.#...##.#..", "##..#.#.#...#",
                                          "....##.#..##.", "#.#.#.#.#.#.#", ".##..#..#.##."}))};
  struct Case {
    unsigned turns, percent;
  } cases[] = {{0, 200}, {1, 200}, {2, 300}, {3, 200}, {1, 100}, {3, 400}, {2, 100}};
  for (const ImagePtr& image : images)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << image->type << " turns " << c.turns << " " << c.percent);
      ImagePtr turned(rotate(image.get(), static_cast<int>(c.turns * 90), 0));
      Image* zoomed = zoom(turned.get(), c.percent, c.percent, 0, 0);
      ImagePtr owned(zoomed == turned.get() ? nullptr : zoomed);
      View view{c.percent / 100.0, c.turns};
      ViewSize size = viewSize(image->width, image->height, view);
      ASSERT_EQ(size.width, zoomed->width);
      ASSERT_EQ(size.height, zoomed->height);
      EXPECT_EQ(render(image.get(), view, ViewPixels::Sampled), bytesOf(zoomed));
      if (image.get() == turned.get()) turned.release();
    }
}

// Reduced or enlarged by any factor, a sampled view pixel shows the picture
// pixel under its centre.
TEST(RenderView, SampledAtTheCentre) {
  // Each pixel's value is its column.
  ImagePtr image(newRGBImage(20, 1, 8));
  for (unsigned x = 0; x < 20; x++) image->data[x] = static_cast<unsigned char>(x);
  struct Case {
    double zoom;
    std::vector<unsigned char> sources;  // of the view's pixels
  } cases[] = {
      {0.5, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19}},
      {0.3, {1, 5, 8, 11, 15, 18}},
      {1.25,
       {0, 1, 2, 2, 3, 4, 5, 6, 6, 7, 8, 9, 10, 10, 11, 12, 13, 14, 14, 15, 16, 17, 18, 18, 19}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(render(image.get(), View{c.zoom, 0}, ViewPixels::Sampled), c.sources) << c.zoom;
}

// A part of the view is the same part of the whole view.
TEST(RenderView, RectangleIsPartOfTheWhole) {
  ImagePtr image(makeNoiseTrue(40, 30, 9));
  for (unsigned turns = 0; turns < 4; turns++)
    for (double zoom : {0.3, 1.0, 2.5}) {
      View view{zoom, turns};
      ViewSize size = viewSize(40, 30, view);
      std::vector<unsigned char> whole = render(image.get(), view, ViewPixels::Averaged);
      ViewRect rect{size.width / 3, size.height / 4, size.width / 2, size.height / 2};
      std::vector<unsigned char> part = render(image.get(), view, ViewPixels::Averaged, rect);
      for (unsigned y = 0; y < rect.height; y++)
        for (unsigned x = 0; x < rect.width * 3; x++)
          ASSERT_EQ(part[y * rect.width * 3 + x],
                    whole[(rect.y + y) * size.width * 3 + rect.x * 3 + x])
              << turns << " " << zoom << " at " << x << "," << y;
    }
}

// Reduced, each view pixel is the rounded mean of its box; the last view
// pixel reaches to the edge, so a lone bright row or column at the far end
// still shows.
TEST(RenderView, AveragedReductionDropsNothing) {
  ImagePtr image(testing_support::makeFlatTrue(5, 5, {0, 0, 0}));
  for (unsigned i = 0; i < 5; i++) {
    unsigned char* last = image->data + (4 * 5 + i) * 3;  // the bottom row
    last[0] = 250;
    unsigned char* right = image->data + (i * 5 + 4) * 3;  // the right column
    right[1] = 200;
  }
  std::vector<unsigned char> out = render(image.get(), View{0.5, 0}, ViewPixels::Averaged);
  ASSERT_EQ(out.size(), 2u * 2 * 3);
  // Boxes: columns 0-1 and 2-4, rows 0-1 and 2-4.
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[3 + 1], (200 * 2 + 3) / 6);  // top right: 2 of its 6 pixels green
  EXPECT_EQ(out[6], (250 * 2 + 3) / 6);      // bottom left: 2 of 6 red
  EXPECT_EQ(out[9], (250 * 3 + 4) / 9);      // bottom right: 3 of 9 red
  EXPECT_EQ(out[10], (200 * 3 + 4) / 9);     // and 3 of 9 green
  // A whole picture in one pixel: the mean of all of it.
  std::vector<unsigned char> one = render(image.get(), View{0.01, 1}, ViewPixels::Averaged);
  ASSERT_EQ(one.size(), 3u);
  EXPECT_EQ(one[0], (250 * 5 + 12) / 25);
  EXPECT_EQ(one[1], (200 * 5 + 12) / 25);
}

// Averaged views of colour-mapped pictures and bitmaps mix their map's
// colours; enlarged, they show each pixel's colour as a block.
TEST(RenderView, AveragedMappedAndBitmap) {
  // Pixel values 0 (white) and 1 (black): a checkerboard averages to gray.
  ImagePtr bits(makeBits({"#.#.", ".#.#"}));
  std::vector<unsigned char> gray = render(bits.get(), View{0.5, 0}, ViewPixels::Averaged);
  ASSERT_EQ(gray.size(), 2u * 1 * 3);
  EXPECT_EQ(gray[0], 128);
  EXPECT_EQ(gray[3], 128);
  ImagePtr mapped(makeNoiseRGB(3, 3, 8, 5, 2));
  std::vector<unsigned char> blocks = render(mapped.get(), View{2.0, 0}, ViewPixels::Averaged);
  for (unsigned y = 0; y < 6; y++)
    for (unsigned x = 0; x < 6; x++) {
      unsigned v = mapped->data[(y / 2) * 3 + x / 2];
      const unsigned char* p = &blocks[(y * 6 + x) * 3];
      EXPECT_EQ(p[0], mapped->rgb.red[v] >> 8);
      EXPECT_EQ(p[1], mapped->rgb.green[v] >> 8);
      EXPECT_EQ(p[2], mapped->rgb.blue[v] >> 8);
    }
}

}  // namespace
