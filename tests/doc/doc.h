// Helpers of the tests of the generated manual pages, desktop entry and
// completion, and of the installed tree.
#pragma once

#include <string>

#include "support/support.h"

namespace doc_testing {

// The full path of a program found along PATH, or the name itself when it
// is not found (running it then fails with a clear status).
std::string program(const std::string& name);

// A file that zebdoc wrote into the build tree's doc folder.
std::string generated(const std::string& name);

// The manual page rendered as plain ASCII text by groff.
std::string renderPage(const std::string& path);

// Text with every run of white space made one blank (and none at either
// end), and a line broken after a word's hyphen joined again, so that
// filled text compares with the lines it was filled from.
std::string normalized(const std::string& text);

}  // namespace doc_testing
