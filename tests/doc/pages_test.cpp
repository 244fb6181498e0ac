// The manual pages and the desktop entry as zebdoc writes them from the
// program's tables: they render without a single warning, and they say what
// -help and the registry say, option by option and format by format.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "display/keys.h"
#include "doc/doc.h"
#include "driver/convert.h"
#include "driver/options.h"
#include "formats/imagetypes.h"
#include "support/support.h"

namespace {

using doc_testing::generated;
using doc_testing::normalized;
using doc_testing::program;
using doc_testing::renderPage;
using testing_support::readFile;
using testing_support::RunResult;

// How an option reads in a page: its name and argument, then its help text.
std::string described(const OptionRow& row) {
  std::string usage = "-" + std::string(row.name);
  if (row.argText) usage += " " + std::string(row.argText);
  return normalized(usage + " " + row.help);
}

bool global(const OptionRow& row) { return row.scope != OptionScope::Image; }

// zebconvert refuses the global options but its own and takes every other
// one.
bool refusedByZebconvert(const OptionRow& row) {
  return global(row) && !zebconvertTakesGlobal(row);
}

TEST(Pages, RenderWithoutAWarning) {
  for (const char* page : {"zeb.1", "zebconvert.1"}) {
    RunResult r = testing_support::run({program("groff"), "-man", "-ww", "-z", generated(page)});
    EXPECT_EQ(r.status, 0) << page << r.err;
    EXPECT_EQ(r.err, "") << page;
    EXPECT_EQ(r.out, "") << page;
  }
}

// Every option of the table, with its argument and its whole help text as
// -help prints them (filled into paragraphs), in table order.
TEST(Pages, ZebDescribesEveryOptionAsHelpDoes) {
  std::string page = normalized(renderPage(generated("zeb.1")));
  ASSERT_NE(page, "");
  size_t globalAt = 0, imageAt = 0;
  for (const OptionRow* row = Options; row->name; row++) {
    // zebconvert's own options are no option of zeb's.
    if (row->scope == OptionScope::Converter) {
      EXPECT_EQ(page.find(described(*row)), std::string::npos) << row->name;
      continue;
    }
    size_t& after = global(*row) ? globalAt : imageAt;
    size_t at = page.find(described(*row), after);
    EXPECT_NE(at, std::string::npos) << described(*row);
    if (at != std::string::npos) after = at;
  }
  // The two kinds in sections of their own.
  size_t globals = page.find("GLOBAL OPTIONS -debug");
  size_t images = page.find("IMAGE OPTIONS -at");
  ASSERT_NE(globals, std::string::npos);
  ASSERT_NE(images, std::string::npos);
  EXPECT_LT(globalAt, images);
  EXPECT_GT(imageAt, images);
}

TEST(Pages, ZebconvertDescribesTheImageOptionsOnly) {
  std::string page = normalized(renderPage(generated("zebconvert.1")));
  ASSERT_NE(page, "");
  EXPECT_NE(page.find("OPTIONS -verbose describe the file"), std::string::npos) << page;
  for (const OptionRow* row = Options; row->name; row++) {
    if (refusedByZebconvert(*row)) {
      EXPECT_EQ(page.find(described(*row)), std::string::npos) << row->name;
    } else if (std::string(row->name) != "verbose") {  // described in zebconvert's own words
      EXPECT_NE(page.find(described(*row)), std::string::npos) << row->name;
    }
  }
}

// The parts of the pages the task asks for, by their headings.
TEST(Pages, Sections) {
  std::string zeb = renderPage(generated("zeb.1"));
  for (const char* heading :
       {"NAME", "SYNOPSIS", "DESCRIPTION", "GLOBAL OPTIONS", "IMAGE OPTIONS", "IMAGE FORMATS",
        "IMAGE PATH AND RC FILE", "THE VIEWER", "THE ROOT BACKGROUND", "ENVIRONMENT", "FILES",
        "EXIT STATUS", "EXAMPLES", "SEE ALSO"})
    EXPECT_NE(zeb.find("\n" + std::string(heading) + "\n"), std::string::npos) << heading;
  std::string text = normalized(zeb);
  EXPECT_NE(text.find("zeb, zebshow, zebwall - "), std::string::npos);
  EXPECT_NE(text.find("DISPLAY_GAMMA the gamma of the display"), std::string::npos);
  EXPECT_NE(text.find("DISPLAY the X display to use"), std::string::npos);
  EXPECT_NE(text.find("zeb " ZEB_VERSION), std::string::npos);
  EXPECT_NE(text.find(ZEB_BUG_ADDRESS), std::string::npos);
  // The formats in the registry's order.
  size_t at = text.find("IMAGE FORMATS");
  for (const ImageType* type = ImageTypes; type->name; type++) {
    at = text.find(type->name, at);
    EXPECT_NE(at, std::string::npos) << type->name;
  }
  std::string convert = renderPage(generated("zebconvert.1"));
  for (const char* heading :
       {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES", "SEE ALSO"})
    EXPECT_NE(convert.find("\n" + std::string(heading) + "\n"), std::string::npos) << heading;
}

// The viewer's keys as the key table has them: every key, in the table's
// order, with its help text, between the section's heading and the next.
TEST(Pages, ViewerKeysFromTheTable) {
  std::string page = normalized(renderPage(generated("zeb.1")));
  size_t at = page.find("THE VIEWER ");
  size_t end = page.find("THE ROOT BACKGROUND ");
  ASSERT_NE(at, std::string::npos);
  ASSERT_LT(at, end);
  // A name stands alone, or before a comma when the next key does the same.
  auto findName = [&](const std::string& name, size_t from) {
    return std::min(page.find(" " + name + " ", from), page.find(" " + name + ",", from));
  };
  for (const KeyRow& key : Keys) {
    at = findName(key.name, at);
    ASSERT_LT(at, end) << key.name;
    size_t help = page.find(normalized(key.help), at);
    EXPECT_LT(help, end) << key.name;
  }
  // Darker and lighter the right way round: a lower gamma shows lighter.
  EXPECT_NE(page.find("2 much lighter"), std::string::npos);
  EXPECT_NE(page.find("9 much darker"), std::string::npos);
  // The template has no list of keys of its own.
  std::string source = readFile(std::string(ZEB_SOURCE_DIR) + "/doc/zeb.1.in");
  EXPECT_NE(source.find("\n@VIEWER_KEYS@\n"), std::string::npos);
  EXPECT_EQ(source.find("the previous image"), std::string::npos);
}

// The desktop entry offers zeb for the media types of every format that has
// one, and for nothing else.
TEST(DesktopEntry, MediaTypesOfTheRegistry) {
  std::string entry = readFile(generated("zeb.desktop"));
  std::string expected;
  for (const ImageType* type = ImageTypes; type->name; type++)
    if (type->mimeTypes) expected += type->mimeTypes;
  EXPECT_NE(expected.find("image/gif;"), std::string::npos);
  EXPECT_NE(expected.find("image/jpeg;"), std::string::npos);
  EXPECT_NE(entry.find("\nMimeType=" + expected + "\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nExec=zeb %F\n"), std::string::npos) << entry;
  EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
}

}  // namespace
