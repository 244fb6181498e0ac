// scripts/check-layers on small trees made here: includes that point up a
// layer, or at X11 outside the display, fail it; the project's own tree
// passes (CTest also runs the script on it as the test "check-layers").
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/support.h"

namespace {

using testing_support::RunResult;
using testing_support::TempDir;

// The script always comes from the project's source tree, whichever tree root names. Its exit
// status and output are the whole verdict the tests look at.
RunResult checkLayers(const std::string& root) {
  return testing_support::run(
      {"/bin/bash", std::string(ZEB_SOURCE_DIR) + "/scripts/check-layers", root});
}

// Writes a file of the tree, making its folders.
void put(const TempDir& dir, const std::string& name, const std::string& text) {
  // create_directories accepts folders that already exist, so several files can share one.
  std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
  dir.write(name, text);
}

// A tree whose includes all point down.
void writeGoodTree(const TempDir& dir) {
  // The layers from the bottom up are image, input, process, formats, display and driver. The tree
  // also holds includes that have to be accepted: headers of the same layer, a library header in
  // gif.cpp, and an X11 header in display.
  put(dir, "src/image/image.h", "#pragma once\n");
  put(dir, "src/input/zio.cpp", "#include \"input/zio.h\"\n#include \"image/image.h\"\n");
  put(dir, "src/input/zio.h", "#include <cstdio>\n");
  put(dir, "src/process/zoom.cpp", "#include \"image/image.h\"\n#include \"input/zio.h\"\n");
  put(dir, "src/formats/gif.cpp",
      "#include \"formats/loader.h\"\n#include \"process/zoom.h\"\n#include <jpeglib.h>\n");
  put(dir, "src/display/window.cpp", "#include <X11/Xlib.h>\n#include \"formats/imagetypes.h\"\n");
  put(dir, "src/driver/zeb.cpp", "#include \"display/window.h\"\n#include \"driver/zeb.h\"\n");
  put(dir, "src/main.cpp", "#include \"driver/zeb.h\"\n");
  put(dir, "fuzz/load_fuzzer.cpp", "#include \"formats/imagetypes.h\"\n");
}

TEST(CheckLayers, IncludesPointingDownPass) {
  TempDir dir;
  writeGoodTree(dir);
  RunResult r = checkLayers(dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  // The 9 counts everything writeGoodTree puts down, headers, main.cpp and the fuzzer included; a
  // file added there changes this text.
  EXPECT_EQ(r.out, "check-layers: the includes of 9 files point down the layers\n");
}

TEST(CheckLayers, EachWrongIncludeIsNamed) {
  struct Case {
    const char* file;
    const char* text;
    const char* complaint;
  } cases[] = {
      {"src/image/bytes.cpp", "#include \"image/bytes.h\"\n#include \"driver/globals.h\"\n",
       "src/image/bytes.cpp:2: includes \"driver/globals.h\", but image may not use driver\n"},
      {"src/input/path.h", "  #  include \"formats/imagetypes.h\"\n",
       "src/input/path.h:1: includes \"formats/imagetypes.h\", but input may not use formats\n"},
      {"src/process/pipeline.cpp", "#include \"formats/gif.h\"\n",
       "src/process/pipeline.cpp:1: includes \"formats/gif.h\", but process may not use formats\n"},
      {"src/formats/xpixmap.cpp", "#include \"display/connection.h\"\n",
       "src/formats/xpixmap.cpp:1: includes \"display/connection.h\", but formats may not use "
       "display\n"},
      {"src/display/state.h", "#include \"driver/globals.h\"\n",
       "src/display/state.h:1: includes \"driver/globals.h\", but display may not use driver\n"},
      {"src/formats/x.cpp", "#include <X11/Xlib.h>\n",
       "src/formats/x.cpp:1: includes an X11 header; only src/display talks to the server\n"},
      {"src/driver/zeb.cpp", "\n#include <X11/Xutil.h>\n",
       "src/driver/zeb.cpp:2: includes an X11 header; only src/display talks to the server\n"},
      {"doc/zebdoc.cpp", "#include \"driver/options.h\"\n#include <X11/Xlib.h>\n",
       "doc/zebdoc.cpp:2: includes an X11 header; only src/display talks to the server\n"},
      {"fuzz/load_fuzzer.cpp", "#include \"driver/globals.h\"\n",
       "fuzz/load_fuzzer.cpp:1: includes \"driver/globals.h\", but fuzz may not use driver\n"},
      {"src/widgets/a.cpp", "#include \"image/image.h\"\n",
       "src/widgets: a folder that is not a layer (add it to scripts/check-layers)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A new folder for each case keeps one wrong file from showing up in the next.
    TempDir dir;
    writeGoodTree(dir);
    put(dir, c.file, c.text);
    RunResult r = checkLayers(dir.path());
    // Exactly 1 tells a finding from bash not finding the script, which gives 127.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.complaint);
  }
}

TEST(CheckLayers, TheProjectPasses) {
  RunResult r = checkLayers(ZEB_SOURCE_DIR);
  EXPECT_EQ(r.status, 0) << r.out;
}

}  // namespace
