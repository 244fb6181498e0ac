#include "driver/convert.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "driver/diagnostics.h"
#include "driver/globals.h"
#include "driver/options.h"
#include "formats/imagetypes.h"
#include "image/color.h"
#include "image/image.h"
#include "image/report.h"
#include "input/path.h"
#include "input/trailing.h"
#include "output/pnm.h"
#include "output/writer.h"
#include "process/adjust.h"
#include "process/pipeline.h"

bool zebconvertTakesGlobal(const OptionRow& row) { return row.scope == OptionScope::Shared; }

namespace {

[[noreturn]] void convertUsage(const char* progName, const char* why) {
  if (why) message(MsgKind::Info, "%s: %s\n", progName, why);
  message(MsgKind::Info,
          "Usage: %s [-verbose] [-budget pixels] [image options] image\n"
          "Loads one image as zeb would, applies the image options and writes it to the\n"
          "standard output as PBM, PGM or PPM. Type `zeb -help' for the image options.\n",
          progName);
  std::exit(1);
}

// Loads the image the record names, processes it and writes it to the
// standard output; returns the run's exit status.
int convertImage(ImageOptions& record, const char* progName) {
  ImagePtr image(loadImage(&record, globals.verbose));
  if (!image) return 1;
  if (record.gamma != 0.0f)
    image->gamma = record.gamma;
  else if (image->gamma == 0.0f)
    defaultgamma(image.get(), globals.displayGamma, globals.verbose);
  if (record.border) lookupColor(record.border, &record.borderColor);
  // Processing keeps the values encoded for the image's gamma; should a step
  // change it, what is written is encoded again for the gamma it was loaded
  // with.
  float loadedGamma = image->gamma;
  PnmSink sink(STDOUT_FILENO);
  ImagePlan plan = planImage(image.get(), &record, globals.verbose);
  bool written;
  switch (plan.way) {
    case ImagePlan::Way::AsLoaded: written = writeLoadedImage(image.get(), sink); break;
    case ImagePlan::Way::Rows: written = writeRows(*plan.rows, sink); break;
    default: {
      image = processImage(std::move(image), &record, globals.verbose);
      double ratio = image->gamma == loadedGamma ? 1.0 : double(loadedGamma) / image->gamma;
      written = writeImage(image.get(), sink, ratio, knownGray(image.get(), &record));
    }
  }
  if (!written) {
    message(MsgKind::Problem, "%s: writing the image: %s\n", progName, std::strerror(sink.error()));
    return 1;
  }
  return 0;
}

}  // namespace

namespace {

[[noreturn]] void convertRun(int argc, char** argv) {
  initGlobals();
  announce("main");
  // No display: colours come from the built-in table, and there is no
  // default visual.
  setTrailingOptionsApplier(applyTrailingOptions);
  const char* progName = argc > 0 && argv[0] ? argv[0] : "zebconvert";
  globals.progName = progName;
  globals.verbose = 0;

  // Only the image goes to the standard output: everything else the program
  // prints (option messages, descriptions, progress) goes to standard error.
  setMessageStream(MsgKind::Info, stderr);
  // The rc file first: its pixel budget gives way to -budget.
  loadPathsAndExts();
  applyRcBudget();

  static ImageOptions record;
  static ImageOptions persist;
  char* name = nullptr;
  bool namesOnly = false;  // after "--", every word is an image name
  for (int i = 1; i < argc; i++) {
    if (!namesOnly && std::strcmp(argv[i], "--") == 0) {
      namesOnly = true;
      continue;
    }
    OptionMatch match =
        namesOnly ? OptionMatch{OptionKind::NotAnOption, nullptr} : findOption(argv[i]);
    if (match.kind == OptionKind::NoSuchOption) {
      message(MsgKind::Info, "%s: Bad option\n", argv[i]);
      convertUsage(progName, nullptr);
    } else if (match.kind == OptionKind::Ambiguous) {
      message(MsgKind::Info, "%s: Not enough characters to identify option\n", argv[i]);
      convertUsage(progName, nullptr);
    } else if (match.kind == OptionKind::NotAnOption || match.kind == OptionKind::Name) {
      if (match.kind == OptionKind::Name && ++i >= argc)
        convertUsage(progName, "-name needs an image name");
      if (name) convertUsage(progName, "only one image can be converted at a time");
      name = argv[i];
    } else if (match.row->scope == OptionScope::Global) {
      std::string why = std::string(argv[i]) + " is not an image option";
      convertUsage(progName, why.c_str());
    } else {
      i += applyOption(*match.row, argv + i, &record, &persist);
    }
  }
  if (!name) convertUsage(progName, "no image named");
  record.name = name;
  copyPropagating(persist, record);

  std::exit(convertImage(record, progName));
}

}  // namespace

void zebconvertMain(int argc, char** argv) {
  try {
    convertRun(argc, argv);
  } catch (const RunFailure& failure) {
    std::exit(failure.status);
  }
}
