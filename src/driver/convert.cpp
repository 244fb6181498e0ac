#include "driver/convert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/convertbatch.h"
#include "driver/convertimage.h"
#include "driver/convertoptions.h"
#include "driver/diagnostics.h"
#include "driver/globals.h"
#include "driver/options.h"
#include "image/report.h"
#include "input/path.h"
#include "input/trailing.h"
#include "output/newsink.h"

bool zebconvertTakesGlobal(const OptionRow& row) {
  return row.scope == OptionScope::Shared || row.scope == OptionScope::Converter;
}

namespace {

// Writes the image the record names to the standard output; returns the
// run's exit status.
int convertToStandardOutput(ImageOptions& record, const char* progName) {
  std::unique_ptr<ImageSink> sink = newSink(convertOptions.output, STDOUT_FILENO);
  Converted result = convertImage(record, *sink);
  if (result == Converted::NotWritten)
    message(MsgKind::Problem, "%s: writing the image: %s\n", progName, sink->failure().c_str());
  return result == Converted::Written ? 0 : 1;
}

// The format of the file -o names: -format's, else its extension's.
void chooseFileFormat(const char* progName, const std::string& path) {
  if (convertOptions.formatGiven) return;
  const OutputFormatRow* row = outputFormatOfPath(path);
  if (!row) {
    std::string why = "cannot tell the format of " + path + " from its extension (" +
                      outputExtensionList() + "); -format names it";
    convertUsage(progName, why.c_str());
  }
  convertOptions.output.format = row->format;
}

// Whether -o names a folder: one that exists, or a name ending in "/",
// which is made when it is missing.
bool outputFolder(const char* progName, std::string& path) {
  struct stat st;
  bool slash = !path.empty() && path.back() == '/';
  std::string bare = path;  // "notes.txt/" is notes.txt, which may be no folder
  while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
  if (stat(bare.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) {
      if (!slash) return false;
      std::string why = path + " is not a folder";
      convertUsage(progName, why.c_str());
    }
  } else if (!slash) {
    return false;
  } else if (mkdir(path.c_str(), 0777) != 0) {
    message(MsgKind::Problem, "%s: cannot make the folder %s: %s\n", progName, path.c_str(),
            std::strerror(errno));
    std::exit(1);
  }
  if (!slash) path += '/';
  return true;
}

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
  std::vector<char*> names;
  bool namesOnly = false;  // after "--", every word is an image name
  for (int i = 1; i < argc; i++) {
    if (!namesOnly && std::strcmp(argv[i], "--") == 0) {
      namesOnly = true;
      continue;
    }
    OptionMatch match = namesOnly ? OptionMatch{OptionKind::NotAnOption, nullptr}
                                  : findOption(argv[i], OptionReader::Converter);
    if (match.kind == OptionKind::NoSuchOption) {
      message(MsgKind::Info, "%s: Bad option\n", argv[i]);
      convertUsage(progName, nullptr);
    } else if (match.kind == OptionKind::Ambiguous) {
      message(MsgKind::Info, "%s: Not enough characters to identify option\n", argv[i]);
      convertUsage(progName, nullptr);
    } else if (match.kind == OptionKind::NotAnOption || match.kind == OptionKind::Name) {
      if (match.kind == OptionKind::Name && ++i >= argc)
        convertUsage(progName, "-name needs an image name");
      names.push_back(argv[i]);
    } else if (match.row->scope == OptionScope::Global) {
      std::string why = std::string(argv[i]) + " is not an image option";
      convertUsage(progName, why.c_str());
    } else {
      i += applyOption(*match.row, argv + i, &record, &persist);
    }
  }
  if (names.empty()) convertUsage(progName, "no image named");
  copyPropagating(persist, record);

  if (!convertOptions.outputPath) {
    if (names.size() > 1) convertUsage(progName, "only one image can be converted at a time");
    record.name = names[0];
    std::exit(convertToStandardOutput(record, progName));
  }
  std::string path = convertOptions.outputPath;
  if (outputFolder(progName, path)) std::exit(convertBatch(record, names, path, convertOptions));
  if (names.size() > 1) {
    std::string why = "one file cannot hold " + std::to_string(names.size()) +
                      " images: -o FOLDER/ writes each into a folder";
    convertUsage(progName, why.c_str());
  }
  chooseFileFormat(progName, path);
  record.name = names[0];
  std::exit(convertToPath(record, convertOptions.output, path, convertOptions.force));
}

}  // namespace

void zebconvertMain(int argc, char** argv) {
  try {
    convertRun(argc, argv);
  } catch (const RunFailure& failure) {
    std::exit(failure.status);
  }
}
