// One benchmark per processing operation, on the 4000 x 3000 true-colour
// picture ("True") and its 256-colour version ("Mapped"). Operations that
// change an image in place work on a fresh copy made outside the timing;
// new images are freed outside it. "Copy" is the cost of copying the image
// in memory, the yardstick for the per-byte and geometric operations.
#include <benchmark/benchmark.h>

#include <cstring>

#include "image/image.h"
#include "images.h"
#include "process/adjust.h"
#include "process/clip.h"
#include "process/compact.h"
#include "process/dither.h"
#include "process/merge.h"
#include "process/reduce.h"
#include "process/rotate.h"
#include "process/smooth.h"
#include "process/vectors.h"
#include "process/zoom.h"

namespace {

// The picture is built on the first call and kept until the process ends. The timing helpers fetch
// it before their loops, so building it is never measured.
const Image* benchTrue() {
  static Image* image = makeBenchTrue();
  return image;
}

const Image* benchMapped() {
  static Image* image = makeBenchMapped();
  return image;
}

// Makes a deep copy, so an operation may change or free it without touching the shared picture.
// The map is copied by the source's size, which relies on equal depth giving the new map at least
// as many entries.
Image* copyOf(const Image* src) {
  Image* image = src->type == ITRUE ? newTrueImage(src->width, src->height)
                                    : newRGBImage(src->width, src->height, src->depth);
  image->title = dupString(src->title);
  image->gamma = src->gamma;
  if (src->type != ITRUE) {
    image->rgb.used = src->rgb.used;
    image->rgb.compressed = src->rgb.compressed;
    std::memcpy(image->rgb.red, src->rgb.red, src->rgb.size * sizeof(unsigned short));
    std::memcpy(image->rgb.green, src->rgb.green, src->rgb.size * sizeof(unsigned short));
    std::memcpy(image->rgb.blue, src->rgb.blue, src->rgb.size * sizeof(unsigned short));
  }
  std::memcpy(image->data, src->data, static_cast<size_t>(src->width) * src->height * src->pixlen);
  return image;
}

// The benchmark's argument picks the picture: 0 for true colour, 1 for mapped.
const Image* source(const benchmark::State& state) {
  return state.range(0) ? benchMapped() : benchTrue();
}

// Throughput counts the bytes of the source picture, not of the result: 4000 x 3000 x 3 =
// 36,000,000 an iteration for true colour and 12,000,000 for mapped. A zoom or clip is therefore
// rated by what it was given.
void setLabel(benchmark::State& state) {
  state.SetLabel(state.range(0) ? "mapped" : "true");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BenchWidth * BenchHeight *
                          (state.range(0) ? 1 : 3));
}

// An operation that returns a new image.
template <class Op>
void timeNew(benchmark::State& state, Op op) {
  const Image* src = source(state);
  Image* input = copyOf(src);
  for (auto _ : state) {
    Image* result = op(input);
    state.PauseTiming();
    // An operation may hand back its own input, so the result is freed separately only when it is
    // another image; otherwise the next line would free it twice. The input is then replaced, so
    // each iteration starts from an unchanged picture.
    if (result != input) freeImage(result);
    freeImage(input);
    input = copyOf(src);
    state.ResumeTiming();
  }
  // The last pass through the loop left one unused copy behind.
  freeImage(input);
  setLabel(state);
}

// An operation that changes the image in place.
template <class Op>
void timeInPlace(benchmark::State& state, Op op) {
  const Image* src = source(state);
  for (auto _ : state) {
    state.PauseTiming();
    Image* input = copyOf(src);
    state.ResumeTiming();
    op(input);
    state.PauseTiming();
    freeImage(input);
    state.ResumeTiming();
  }
  setLabel(state);
}

void Copy(benchmark::State& state) {
  const Image* src = source(state);
  for (auto _ : state) {
    // Allocation is part of the measured time here; only the freeing is left out.
    Image* copy = copyOf(src);
    state.PauseTiming();
    freeImage(copy);
    state.ResumeTiming();
  }
  setLabel(state);
}

void Gray(benchmark::State& s) {
  timeInPlace(s, [](Image* i) { gray(i, 0); });
}
void Brighten(benchmark::State& s) {
  timeInPlace(s, [](Image* i) { brighten(i, 120, 0); });
}
void GammaCorrect(benchmark::State& s) {
  timeInPlace(s, [](Image* i) {
    // Both pictures carry gamma 1.0, the same value as the target below, so the copy is given
    // another one to make the correction a real change.
    i->gamma = 2.2f;
    gammacorrect(i, 1.0, 0);
  });
}
void Normalize(benchmark::State& s) {
  timeNew(s, [](Image* i) { return normalize(i, 0); });
}
void Compress(benchmark::State& s) {
  timeInPlace(s, [](Image* i) { compress(i, 0); });
}
void Reduce256(benchmark::State& s) {
  timeNew(s, [](Image* i) { return reduce(i, 256, 0, 0); });
}
void Reduce16(benchmark::State& s) {
  timeNew(s, [](Image* i) { return reduce(i, 16, 0, 0); });
}
void Reduce256Dithered(benchmark::State& s) {
  timeNew(s, [](Image* i) { return reduce(i, 256, 1, 0); });
}
void ExpandToTrue(benchmark::State& s) {
  timeNew(s, [](Image* i) { return expandtotrue(i); });
}
void Dither(benchmark::State& s) {
  timeNew(s, [](Image* i) { return dither(i, 0); });
}
void Halftone(benchmark::State& s) {
  timeNew(s, [](Image* i) { return halftone(i, 0); });
}
void Clip(benchmark::State& s) {
  // The rectangle is centred, with (4000 - 2000) / 2 = 1000 and (3000 - 1500) / 2 = 750, and
  // covers a quarter of the picture.
  timeNew(s, [](Image* i) { return clip(i, 1000, 750, 2000, 1500, nullptr, 0); });
}
void ClipWithBorder(benchmark::State& s) {
  // The rectangle reaches 100 pixels past the picture on each side: -100 + 4200 = 4100 across and
  // -100 + 3200 = 3100 down.
  timeNew(s, [](Image* i) { return clip(i, -100, -100, 4200, 3200, nullptr, 0); });
}
void Zoom200(benchmark::State& s) {
  timeNew(s, [](Image* i) { return zoom(i, 200, 200, 0, 1); });
}
void Zoom50(benchmark::State& s) {
  timeNew(s, [](Image* i) { return zoom(i, 50, 50, 0, 1); });
}
void Rotate90(benchmark::State& s) {
  timeNew(s, [](Image* i) { return rotate(i, 90, 0); });
}
void Rotate180(benchmark::State& s) {
  timeNew(s, [](Image* i) { return rotate(i, 180, 0); });
}
void Smooth(benchmark::State& s) {
  timeNew(s, [](Image* i) { return smooth(i, 1, 0); });
}
void Merge(benchmark::State& s) {
  // Being static, the overlay is built once, before the timing, and the lambda can use it without
  // a capture. At 1500, 1100 its 1000 x 800 pixels end at 2500, 1900, well inside the picture.
  static Image* overlay = makeBenchOverlay();
  timeNew(s, [](Image* i) { return merge(i, overlay, 1500, 1100, nullptr, 0); });
}

// A fixed number of iterations: every iteration also makes a fresh copy of
// the picture outside the timing, which would otherwise dominate the run of
// the operations that take microseconds.
constexpr int Iterations = 20;
// Registers a benchmark for both pictures. Wall-clock time is used because the default, the main
// thread's CPU time, would miss work done on other threads.
#define BOTH(name)                    \
  BENCHMARK(name)                     \
      ->Arg(0)                        \
      ->Arg(1)                        \
      ->Unit(benchmark::kMillisecond) \
      ->UseRealTime()                 \
      ->Iterations(Iterations)
#define TRUE_ONLY(name) \
  BENCHMARK(name)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(Iterations)
// For operations on a colour map, which a true-colour picture does not have.
#define MAPPED_ONLY(name) \
  BENCHMARK(name)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(Iterations)

BOTH(Copy);
BOTH(Gray);
BOTH(Brighten);
BOTH(GammaCorrect);
BOTH(Normalize);
MAPPED_ONLY(Compress);
TRUE_ONLY(Reduce256);
BOTH(Reduce16);
TRUE_ONLY(Reduce256Dithered);
MAPPED_ONLY(ExpandToTrue);
BOTH(Dither);
BOTH(Halftone);
BOTH(Clip);
BOTH(ClipWithBorder);
BOTH(Zoom200);
BOTH(Zoom50);
BOTH(Rotate90);
BOTH(Rotate180);
BOTH(Smooth);
BOTH(Merge);

}  // namespace

int main(int argc, char** argv) {
  // The per-byte kernels pick a path by processor; the figures depend on it.
  benchmark::AddCustomContext("byte tables", mapEveryBytePath());
  benchmark::AddCustomContext("gray levels", grayPixelsPath());
  benchmark::AddCustomContext("quarter-turn blocks of 3 bytes",
                              hasTurnBlock3() ? "avx2" : "portable");
  // Initialize takes the flags it knows out of argv, so whatever is left for the next check is a
  // mistake and ends the run before anything is timed.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
