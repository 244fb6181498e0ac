// imageToXImage on the 4000 x 3000 true-colour picture for a 24-bit
// TrueColor screen (32 bits a pixel), next to what it cannot beat: a plain
// copy of as many bytes as the X image holds. "Pack" is the pixel packing
// alone into a buffer already in memory; "Convert" the whole conversion,
// colour allocation and the fresh X image buffer included. "ViewStep" is
// one step of the viewer on a 24-megapixel picture (6000 x 4000) in a
// 1280 x 1024 window: the view set and the part of it in the window
// converted from the picture and sent, until the server has drawn it.
//
// The benchmark starts an Xvfb of its own (it must be on the PATH) and
// stops it when done.
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/navigation.h"
#include "display/send.h"
#include "display/state.h"
#include "image/image.h"
#include "images.h"

namespace {

const Image* benchTrue() {
  static Image* image = makeBenchTrue();
  return image;
}

constexpr size_t OutputBytes = size_t{BenchWidth} * BenchHeight * 4;

struct Server {
  pid_t pid = -1;
  Display* disp = nullptr;
};
Server TheServer;

// Starts Xvfb on a display number it picks itself; false when it cannot.
bool startServer() {
  int ready[2];
  if (pipe(ready) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    dup2(ready[1], 3);
    execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  TheServer.pid = pid;
  std::string number;
  char c;
  while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
  close(ready[0]);
  if (number.empty()) return false;
  std::string name = ":" + number;
  TheServer.disp = XOpenDisplay(name.c_str());
  return TheServer.disp != nullptr;
}

void stopServer() {
  if (TheServer.disp) XCloseDisplay(TheServer.disp);
  if (TheServer.pid > 0) {
    kill(TheServer.pid, SIGTERM);
    waitpid(TheServer.pid, nullptr, 0);
  }
}

void setBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * OutputBytes);
}

void Copy(benchmark::State& state) {
  std::vector<unsigned char> from(OutputBytes, 1), to(OutputBytes, 2);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), OutputBytes);
    benchmark::DoNotOptimize(to.data());
  }
  setBytes(state);
}

void Pack(benchmark::State& state) {
  uint32_t red[256], green[256], blue[256];
  for (uint32_t c = 0; c < 256; c++) {
    red[c] = c << 16;
    green[c] = c << 8;
    blue[c] = c;
  }
  int gamma[256];
  for (int i = 0; i < 256; i++) gamma[i] = 255 - i;
  PixelLookup lookup = trueColorLookup(red, green, blue, gamma);
  std::vector<unsigned char> out(OutputBytes, 2);
  for (auto _ : state) {
    packZPixmap(benchTrue(), lookup, 4, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  setBytes(state);
}

void Convert(benchmark::State& state) {
  Display* disp = TheServer.disp;
  Image* image = const_cast<Image*>(benchTrue());
  ImageOptions options;
  for (auto _ : state) {
    XImageInfo* info = imageToXImage(disp, 0, DefaultVisual(disp, 0), 24, image, 0, 0, &options);
    state.PauseTiming();
    if (!info) {
      state.SkipWithError("imageToXImage failed");
      break;
    }
    freeXImage(image, info);
    state.ResumeTiming();
  }
  setBytes(state);
}

// The bench picture made 6000 x 4000, each pixel the nearest of the
// original's.
Image* makeBig() {
  const Image* from = benchTrue();
  Image* big = newTrueImage(6000, 4000);
  big->gamma = from->gamma;
  for (unsigned y = 0; y < 4000; y++)
    for (unsigned x = 0; x < 6000; x++)
      std::memcpy(big->data + (size_t{y} * 6000 + x) * 3,
                  from->data + (size_t{y * 3 / 4} * BenchWidth + x * 2 / 3) * 3, 3);
  return big;
}

// The views the steps go to: fitted, a step out from there, 100 %, 200 %,
// fitted after a quarter turn.
View stepView(int64_t which) {
  switch (which) {
    case 0: return View{fitZoom(6000, 4000, 0, 1280, 1024), 0};
    case 1: return View{zoomStepOut(fitZoom(6000, 4000, 0, 1280, 1024)), 0};
    case 2: return View{1.0, 0};
    case 3: return View{2.0, 0};
    default: return View{fitZoom(6000, 4000, 1, 1280, 1024), 1};
  }
}

void ViewStep(benchmark::State& state) {
  static Image* big = makeBig();
  Display* disp = TheServer.disp;
  Window window = XCreateSimpleWindow(disp, DefaultRootWindow(disp), 0, 0, 1280, 1024, 0, 0, 0);
  XMapWindow(disp, window);
  XSync(disp, False);
  ImageOptions options;
  XImageInfo* info =
      imageToXImage(disp, 0, DefaultVisual(disp, 0), 24, big, 0, 0, &options, true, true);
  if (!info) {
    state.SkipWithError("imageToXImage failed");
    return;
  }
  info->drawable = window;
  const View view = stepView(state.range(0));
  for (auto _ : state) {
    setXImageView(info, view);
    ViewSize size = shownSize(info);
    unsigned w = std::min(1280u, size.width), h = std::min(1024u, size.height);
    sendXImage(info, static_cast<int>((size.width - w) / 2),
               static_cast<int>((size.height - h) / 2), 0, 0, w, h);
    XSync(disp, False);
  }
  freeXImage(big, info);
  XDestroyWindow(disp, window);
  XSync(disp, False);
}

BENCHMARK(Copy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Pack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Convert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ViewStep)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  globals.verbose = 0;
  // Display gamma 2.2 against the picture's 1.0: the gamma table is in force.
  globals.displayGamma = 2.2f;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!startServer()) {
    std::fprintf(stderr, "display_bench: cannot start Xvfb\n");
    stopServer();
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  stopServer();
  return 0;
}
