// The rows that a zoom, a quarter turn and -gray give as they are written
// are the image the step makes whole; the pipeline plans from the steps it
// applies; steps that meet an image of no kind they know end the run
// through their caller.
#include "process/rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "image/image.h"
#include "image/limits.h"
#include "image/options.h"
#include "image/report.h"
#include "process/adjust.h"
#include "process/clip.h"
#include "process/pipeline.h"
#include "process/rotate.h"
#include "process/zoom.h"
#include "support/images.h"
#include "support/support.h"

namespace {

using testing_support::Capture;
using testing_support::ImagePtr;
using testing_support::makeFlatTrue;
using testing_support::makeNoiseRGB;
using testing_support::makeNoiseTrue;

// Every byte the source gives, each batch taken whole before the next is
// asked for, as a writer takes them.
std::string allRows(RowSource& rows) {
  std::string bytes;
  for (auto pieces = rows.next(); !pieces.empty(); pieces = rows.next())
    for (const RowPiece& piece : pieces)
      bytes.append(reinterpret_cast<const char*>(piece.bytes), piece.length);
  return bytes;
}

std::string pixelsOf(const Image* image) {
  return {reinterpret_cast<const char*>(image->data),
          static_cast<size_t>(image->width) * image->height * image->pixlen};
}

// Sizes around the sources' batches: more rows than a batch of pieces (tall),
// rows longer than the zoom's block (wide), odd sizes around the turn's
// blocks of eight, a single pixel.
struct Size {
  unsigned width, height;
} const Sizes[] = {{7, 700}, {180000, 2}, {13, 11}, {26, 16}, {9, 17}, {1, 1}, {3000, 400}};

TEST(Rows, ZoomedRowsAreTheZoomedImage) {
  struct Zoom {
    unsigned x, y;
  } const zooms[] = {{200, 200}, {150, 150}, {50, 50}, {300, 0}, {0, 250}, {333, 333}, {200, 100}};
  for (Size size : Sizes) {
    ImagePtr image(makeNoiseTrue(size.width, size.height, size.width));
    for (Zoom z : zooms) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " zoomed " +
                   std::to_string(z.x) + "," + std::to_string(z.y));
      std::unique_ptr<RowSource> rows = zoomedRows(image.get(), z.x, z.y);
      ImagePtr made(zoom(image.get(), z.x, z.y, 0, 1));
      ASSERT_TRUE(rows);
      ASSERT_NE(made.get(), image.get());
      EXPECT_EQ(rows->width(), made->width);
      EXPECT_EQ(rows->height(), made->height);
      EXPECT_EQ(rows->layout(), RowLayout::Rgb);
      EXPECT_TRUE(allRows(*rows) == pixelsOf(made.get()));
    }
  }
}

TEST(Rows, NoZoomedRowsWhereZoomMakesNoZoomedPicture) {
  ImagePtr truth(makeNoiseTrue(10, 10, 1));
  EXPECT_FALSE(zoomedRows(truth.get(), 100, 0));
  EXPECT_FALSE(zoomedRows(truth.get(), 0, 100));
  ImagePtr mapped(makeNoiseRGB(10, 10, 8, 50, 1));
  EXPECT_FALSE(zoomedRows(mapped.get(), 200, 200));
  ImageLimits saved = imageLimits;
  imageLimits.pixelBudget = 399;
  EXPECT_FALSE(zoomedRows(truth.get(), 200, 200));
  imageLimits = saved;
}

TEST(Rows, QuarterTurnedRowsAreTheTurnedImage) {
  for (Size size : Sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    ImagePtr image(makeNoiseTrue(size.width, size.height, size.height));
    std::unique_ptr<RowSource> rows = quarterTurnedRows(image.get());
    ImagePtr made(rotate(image.get(), 90, 0));
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->width(), made->width);
    EXPECT_EQ(rows->height(), made->height);
    EXPECT_EQ(rows->layout(), RowLayout::Rgb);
    EXPECT_TRUE(allRows(*rows) == pixelsOf(made.get()));
  }
  ImagePtr mapped(makeNoiseRGB(10, 10, 8, 50, 1));
  EXPECT_FALSE(quarterTurnedRows(mapped.get()));
}

TEST(Rows, GrayedRowsAreTheLevelsOfTheGrayedImage) {
  // Linear values (the vector kernel) and values encoded for 2.2.
  for (float gamma : {1.0f, 2.2f})
    for (Size size : Sizes) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " gamma " +
                   std::to_string(gamma));
      ImagePtr image(makeNoiseTrue(size.width, size.height, 3));
      ImagePtr made(makeNoiseTrue(size.width, size.height, 3));
      image->gamma = made->gamma = gamma;
      gray(made.get(), 0);
      std::string levels;
      for (size_t i = 0; i < static_cast<size_t>(size.width) * size.height; i++)
        levels += static_cast<char>(made->data[3 * i]);
      std::unique_ptr<RowSource> rows = grayedRows(image.get());
      ASSERT_TRUE(rows);
      EXPECT_EQ(rows->layout(), RowLayout::Gray);
      EXPECT_EQ(rows->width(), size.width);
      EXPECT_EQ(rows->height(), size.height);
      EXPECT_TRUE(allRows(*rows) == levels);
    }
  ImagePtr mapped(makeNoiseRGB(10, 10, 8, 50, 1));
  EXPECT_FALSE(grayedRows(mapped.get()));
}

// Sets one image option.
using Option = std::function<void(ImageOptions&)>;

struct Named {
  const char* name;
  const char* step;  // the step it asks for
  Option set;
};

char Red[] = "red";

// Every option the pipeline applies.
const Named ImageOptionsApplied[] = {
    {"-clip", "clip", [](ImageOptions& o) { o.clipW = 5; }},
    {"-clip at", "clip", [](ImageOptions& o) { o.clipX = 1; }},
    {"-rotate 90", "rotate", [](ImageOptions& o) { o.rotate = 90; }},
    {"-rotate 180", "rotate", [](ImageOptions& o) { o.rotate = 180; }},
    {"-zoom 200", "zoom", [](ImageOptions& o) { o.xzoom = o.yzoom = 200; }},
    {"-xzoom 150", "zoom", [](ImageOptions& o) { o.xzoom = 150; }},
    {"-foreground", "colour", [](ImageOptions& o) { o.foreground = Red; }},
    {"-background", "colour", [](ImageOptions& o) { o.background = Red; }},
    {"-smooth", "smooth", [](ImageOptions& o) { o.smooth = 1; }},
    {"-gray", "gray", [](ImageOptions& o) { o.grayFlag = 1; }},
    {"-normalize", "normalize", [](ImageOptions& o) { o.normalizeFlag = 1; }},
    {"-brighten", "brighten", [](ImageOptions& o) { o.brighten = 120; }},
    {"-colors", "colors", [](ImageOptions& o) { o.colors = 16; }},
    {"-dither", "dither", [](ImageOptions& o) { o.ditherKind = 1; }},
    {"-halftone", "dither", [](ImageOptions& o) { o.ditherKind = 2; }},
};

// The options whose step gives rows, and the layout of those rows.
struct Streamed {
  Named option;
  RowLayout layout;
} const StreamedOptions[] = {
    {{"-zoom 200", "zoom", [](ImageOptions& o) { o.xzoom = o.yzoom = 200; }}, RowLayout::Rgb},
    {{"-yzoom 300", "zoom", [](ImageOptions& o) { o.yzoom = 300; }}, RowLayout::Rgb},
    {{"-rotate 90", "rotate", [](ImageOptions& o) { o.rotate = 90; }}, RowLayout::Rgb},
    {{"-rotate 450", "rotate", [](ImageOptions& o) { o.rotate = 450; }}, RowLayout::Rgb},
    {{"-gray", "gray", [](ImageOptions& o) { o.grayFlag = 1; }}, RowLayout::Gray},
};

TEST(Plan, OneStreamedStepAloneGivesItsRows) {
  for (const Streamed& s : StreamedOptions) {
    SCOPED_TRACE(s.option.name);
    ImagePtr image(makeNoiseTrue(20, 10, 1));
    ImageOptions options;
    s.option.set(options);
    ImagePlan plan = planImage(image.get(), &options, 0);
    ASSERT_EQ(plan.way, ImagePlan::Way::Rows);
    ASSERT_TRUE(plan.rows);
    EXPECT_EQ(plan.rows->layout(), s.layout);
    // Under -verbose every step runs as processImage runs it.
    EXPECT_EQ(planImage(image.get(), &options, 1).way, ImagePlan::Way::Process);
  }
}

// The guard against a step applied but not planned: any other option
// with a streamed one takes the whole way through processImage.
TEST(Plan, AnyOtherOptionWithAStreamedOneIsProcessed) {
  for (const Streamed& s : StreamedOptions) {
    for (const Named& other : ImageOptionsApplied) {
      if (std::strcmp(s.option.step, other.step) == 0) continue;
      ImageOptions options;
      s.option.set(options);
      other.set(options);
      SCOPED_TRACE(std::string(s.option.name) + " " + other.name);
      ImagePtr image(makeNoiseTrue(20, 10, 1));
      ImagePlan plan = planImage(image.get(), &options, 0);
      EXPECT_EQ(plan.way, ImagePlan::Way::Process);
      EXPECT_FALSE(plan.rows);
    }
  }
}

TEST(Plan, WhenTheImageCannotBeStreamed) {
  ImageOptions zoomed, turned, grayed, none;
  zoomed.xzoom = zoomed.yzoom = 200;
  turned.rotate = 90;
  grayed.grayFlag = 1;
  ImagePtr grayPicture(makeFlatTrue(8, 8, {90, 90, 90}));
  ImagePtr mapped(makeNoiseRGB(8, 8, 8, 20, 1));
  ImagePtr encoded(makeNoiseTrue(8, 8, 1));
  encoded->gamma = 2.2f;
  // A gray picture is written as a graymap, which zoomed and turned rows
  // are not.
  EXPECT_EQ(planImage(grayPicture.get(), &zoomed, 0).way, ImagePlan::Way::Process);
  EXPECT_EQ(planImage(grayPicture.get(), &turned, 0).way, ImagePlan::Way::Process);
  EXPECT_EQ(planImage(grayPicture.get(), &grayed, 0).way, ImagePlan::Way::Rows);
  for (ImageOptions* o : {&zoomed, &turned, &grayed})
    EXPECT_EQ(planImage(mapped.get(), o, 0).way, ImagePlan::Way::Process);
  EXPECT_EQ(planImage(encoded.get(), &grayed, 0).way, ImagePlan::Way::Rows);
  EXPECT_EQ(planImage(encoded.get(), &zoomed, 0).way, ImagePlan::Way::Rows);
  // Nothing asked for: written as loaded, but under -verbose.
  EXPECT_EQ(planImage(mapped.get(), &none, 0).way, ImagePlan::Way::AsLoaded);
  EXPECT_EQ(planImage(mapped.get(), &none, 1).way, ImagePlan::Way::Process);
}

TEST(Plan, KnownGrayAfterGrayOnTrueColour) {
  ImageOptions grayed, none;
  grayed.grayFlag = 1;
  ImagePtr truth(makeNoiseTrue(4, 4, 1));
  ImagePtr mapped(makeNoiseRGB(4, 4, 8, 20, 1));
  EXPECT_TRUE(knownGray(truth.get(), &grayed));
  EXPECT_FALSE(knownGray(truth.get(), &none));
  EXPECT_FALSE(knownGray(mapped.get(), &grayed));  // reduced after -gray: its map says
}

// An image of no kind the steps know: the message, then RunFailure for the
// driver to end the run with status 1.
TEST(Steps, UnknownImageKindsEndTheRunThroughTheCaller) {
  struct Case {
    const char* text;
    std::function<Image*(Image*)> step;
  } const cases[] = {
      {"rotate: Unsupported image type\n", [](Image* i) { return rotate(i, 90, 0); }},
      {"clip: Unsupported image type\n",
       [](Image* i) { return clip(i, -1, -1, 4, 4, nullptr, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ImagePtr image(makeNoiseTrue(2, 2, 1));
    image->type = 7;
    Capture capture;
    int status = 0;
    try {
      c.step(image.get());
    } catch (const RunFailure& failure) {
      status = failure.status;
    }
    image->type = ITRUE;
    EXPECT_EQ(status, 1);
    EXPECT_EQ(capture.out(), c.text);
  }
}

}  // namespace
