// `cmake --install` into a temporary DESTDIR: the programs and their links,
// the manual pages, the desktop entry and the bash completion land in the
// usual places below the prefix, under DESTDIR, and work from there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "doc/doc.h"
#include "driver/convert.h"
#include "driver/options.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;

using doc_testing::generated;
using doc_testing::program;
using testing_support::fixture;
using testing_support::readFile;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;

class Installed : public ::testing::Test {
 protected:
  // One installation for the tests of one run of the program.
  static void SetUpTestSuite() {
    dest = new TempDir;
    RunOptions options;
    options.env = {{"DESTDIR", dest->path()}};
    options.timeoutSeconds = 120;
    install = new RunResult(testing_support::run(
        {ZEB_CMAKE_COMMAND, "--install", ZEB_BINARY_DIR, "--prefix", "/usr"}, options));
  }
  static void TearDownTestSuite() {
    delete install;
    delete dest;
  }
  void SetUp() override { ASSERT_EQ(install->status, 0) << install->out << install->err; }

  static std::string path(const std::string& relative) { return dest->path() + "/usr/" + relative; }

  // The target of a symbolic link, empty when the file is none.
  static std::string linkTarget(const std::string& relative) {
    std::error_code error;
    fs::path target = fs::read_symlink(path(relative), error);
    return error ? "" : target.string();
  }

  static bool regularFile(const std::string& relative, bool executable = false) {
    struct stat st;
    if (lstat(path(relative).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return !executable || (st.st_mode & S_IXUSR);
  }

  static TempDir* dest;
  static RunResult* install;
};
TempDir* Installed::dest = nullptr;
RunResult* Installed::install = nullptr;

TEST_F(Installed, EverythingInItsPlace) {
  EXPECT_TRUE(regularFile("bin/zeb", true));
  EXPECT_TRUE(regularFile("bin/zebconvert", true));
  EXPECT_EQ(linkTarget("bin/zebshow"), "zeb");
  EXPECT_EQ(linkTarget("bin/zebwall"), "zeb");

  EXPECT_TRUE(regularFile("share/man/man1/zeb.1"));
  EXPECT_TRUE(regularFile("share/man/man1/zebconvert.1"));
  EXPECT_EQ(readFile(path("share/man/man1/zeb.1")), readFile(generated("zeb.1")));
  EXPECT_EQ(readFile(path("share/man/man1/zebconvert.1")), readFile(generated("zebconvert.1")));
  EXPECT_EQ(linkTarget("share/man/man1/zebshow.1"), "zeb.1");
  EXPECT_EQ(linkTarget("share/man/man1/zebwall.1"), "zeb.1");

  EXPECT_TRUE(regularFile("share/applications/zeb.desktop"));
  EXPECT_TRUE(regularFile("share/bash-completion/completions/zeb"));
  for (const char* command : {"zebshow", "zebwall", "zebconvert"})
    EXPECT_EQ(linkTarget(std::string("share/bash-completion/completions/") + command), "zeb")
        << command;

  // And nothing else.
  std::vector<std::string> all;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dest->path()))
    if (!entry.is_directory() || entry.is_symlink())
      all.push_back(entry.path().string().substr(dest->path().size()));
  std::sort(all.begin(), all.end());
  std::vector<std::string> expected = {
      "/usr/bin/zeb",
      "/usr/bin/zebconvert",
      "/usr/bin/zebshow",
      "/usr/bin/zebwall",
      "/usr/share/applications/zeb.desktop",
      "/usr/share/bash-completion/completions/zeb",
      "/usr/share/bash-completion/completions/zebconvert",
      "/usr/share/bash-completion/completions/zebshow",
      "/usr/share/bash-completion/completions/zebwall",
      "/usr/share/man/man1/zeb.1",
      "/usr/share/man/man1/zebconvert.1",
      "/usr/share/man/man1/zebshow.1",
      "/usr/share/man/man1/zebwall.1",
  };
  EXPECT_EQ(all, expected);
}

// The installed programs run, under each name, and the pages reached
// through the links render.
TEST_F(Installed, ProgramsAndPagesWork) {
  RunResult r = testing_support::run({path("bin/zeb"), "-version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(ZEB_VERSION), std::string::npos) << r.out;
  r = testing_support::run(
      {path("bin/zebwall"), "-identify", fixture("formats/fixtures/gray.pgm")});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("PGM"), std::string::npos) << r.out;
  r = testing_support::run({path("bin/zebconvert"), fixture("formats/fixtures/gray.pgm")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("P5\n", 0), 0u);
  for (const char* page : {"zeb.1", "zebshow.1", "zebwall.1", "zebconvert.1"}) {
    r = testing_support::run(
        {program("groff"), "-man", "-ww", "-z", path(std::string("share/man/man1/") + page)});
    EXPECT_EQ(r.status, 0) << page;
    EXPECT_EQ(r.err, "") << page;
  }
}

TEST_F(Installed, DesktopEntryIsValid) {
  RunResult r = testing_support::run(
      {program("desktop-file-validate"), path("share/applications/zeb.desktop")});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out + r.err, "");
}

// The installed completion, run by bash as bash-completion would load it
// for each command: the words it offers for a command line being typed.
class Completion : public Installed {
 protected:
  void SetUp() override {
    Installed::SetUp();
    for (const char* name : {"a.gif", "B.JPG", "c.ppm.Z", "space name.pbm", "notes.txt"})
      files.write(name, "");
    fs::create_directory(files.file("sub"));
  }

  // The words offered, sorted, for the command line (its last word is being
  // completed).
  std::vector<std::string> offered(const std::vector<std::string>& words) {
    std::string script =
        "source \"$1\"; shift\n"
        "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMPREPLY=()\n"
        "spec=$(complete -p \"$1\") || exit 3\n"
        "function=${spec##*-F }; function=${function%% *}\n"
        "\"$function\" \"$1\" \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    std::vector<std::string> argv = {"/bin/bash", "-c", script, "bash",
                                     path("share/bash-completion/completions/" + words[0])};
    argv.insert(argv.end(), words.begin(), words.end());
    RunOptions options;
    options.cwd = files.path();
    RunResult r = testing_support::run(argv, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> result;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) result.push_back(line);
    std::sort(result.begin(), result.end());
    return result;
  }

  TempDir files;
};

using Words = std::vector<std::string>;

TEST_F(Completion, OptionsAndArguments) {
  struct Case {
    Words line;
    Words expected;
  } cases[] = {
      {{"zeb", "-zo"}, {"-zoom"}},
      {{"zebshow", "-geo"}, {"-geometry"}},
      {{"zebwall", "-de"}, {"-debug", "-default", "-delay"}},
      // The argument of an option, by what it is.
      {{"zeb", "-vis", "st"}, {"StaticColor", "StaticGray", "StaticGrey"}},
      {{"zeb", "-visual", "T"}, {"TrueColor"}},
      {{"zeb", "-xpm", ""}, {"c", "g", "g4", "m"}},
      {{"zeb", "-zoom", ""}, {}},
      {{"zeb", "-display", ""}, {}},
      {{"zeb", "-help", "zo"}, {"zoom"}},
      {{"zeb", "-help", "zoom", "-xz"}, {"-xzoom"}},
      {{"zeb", "-help", "k"}, {"keeporientation", "keys"}},
      // Image files: by their extensions, compressed or not, with folders;
      // any file when none of those matches.
      {{"zeb", ""}, {"B.JPG", "a.gif", "c.ppm.Z", "space name.pbm", "sub"}},
      {{"zeb", "-gray", "a"}, {"a.gif"}},
      {{"zeb", "-name", "s"}, {"space name.pbm", "sub"}},
      {{"zeb", "no"}, {"notes.txt"}},
      // zebconvert takes the image options, -verbose and -budget only.
      {{"zebconvert", "-v"}, {"-verbose"}},
      {{"zebconvert", "-bu"}, {"-budget"}},
      {{"zebconvert", "-on"}, {}},
      {{"zebconvert", "-zo"}, {"-zoom"}},
      // zebconvert's own options, which zeb does not take.
      {{"zebconvert", "-form"}, {"-format"}},
      {{"zebconvert", "-format", "p"}, {"png", "pnm"}},
      {{"zebconvert", "-comp", "de"}, {"deflate"}},
      {{"zebconvert", "-o"}, {"-o"}},
      {{"zebconvert", "-o", "s"}, {"space name.pbm", "sub"}},
      {{"zebconvert", "-o", ""},  // any file, not only images
       {"B.JPG", "a.gif", "c.ppm.Z", "notes.txt", "space name.pbm", "sub"}},
      {{"zeb", "-o"}, {"-onroot"}},
      {{"zeb", "-form"}, {}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& w : c.line) shown += "[" + w + "]";
    EXPECT_EQ(offered(c.line), c.expected) << shown;
  }
}

// A lone dash offers every option of the table.
TEST_F(Completion, EveryOptionOfTheTable) {
  Words all, images;
  for (const OptionRow* row = Options; row->name; row++) {
    std::string name = "-" + std::string(row->name);
    // zeb's: all but zebconvert's own.
    if (row->scope != OptionScope::Converter) all.push_back(name);
    bool global = row->scope != OptionScope::Image;
    if (!global || zebconvertTakesGlobal(*row)) images.push_back(name);
  }
  std::sort(all.begin(), all.end());
  std::sort(images.begin(), images.end());
  EXPECT_EQ(offered({"zeb", "-"}), all);
  EXPECT_EQ(offered({"zebconvert", "-"}), images);
}

}  // namespace
