// zebconvert: images loaded and processed as zeb would, written to the
// standard output, to a file, or many of them into a folder, in the output
// format asked for.
#pragma once

struct OptionRow;

[[noreturn]] void zebconvertMain(int argc, char** argv);

// The options zebconvert takes besides the image options (and -name), by the
// option table's scope column: the global options -verbose and -budget, and
// its own (where and how it writes). Its manual page and completion list
// these too.
bool zebconvertTakesGlobal(const OptionRow& row);
