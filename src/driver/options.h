// The option table and its parser, the help facility and the options that
// an image file may carry after its image data.
#pragma once

#include "driver/globals.h"

struct OptionRow {
  const char* name;     // null in the closing row
  int kind;             // which handler performs it
  const char* argText;  // what the option takes, shown after its name; null when nothing
  const char* help;
};

extern const OptionRow Options[];

// Kinds: 0 not an option, 1 no such option, 2 ambiguous, 3 -name, 5..32
// global options, 34..57 image options.
int optionNumber(const char* word);
inline constexpr int FirstGlobalKind = 5, LastGlobalKind = 32;
inline constexpr int FirstImageKind = 34, LastImageKind = 57;

// Perform the option at *argv (doGeneralOption, visualClassFromName and
// parseCommandLine come with the viewer, not with the converter); return how many following words
// it took. A malformed argument on the command line prints its message and ends the program through
// usage; doLocalOption without persistFlag (trailing options) instead returns BadTrailingArgument,
// changing nothing.
int doGeneralOption(int kind, char** argv, ImageOptions* persist, ImageOptions* current);
// -budget, the one global option besides -verbose that zebconvert takes.
int budgetOption(char** argv);
int doLocalOption(int kind, char** argv, int persistFlag, ImageOptions* persist,
                  ImageOptions* current);
inline constexpr int BadTrailingArgument = -1;

// atoi, except that a value beyond the range of int stays at its end.
int toInt(const char* text);

// "Bad argument to <option>", then the usage text; ends the program.
[[noreturn]] void badArgument(const char* option);

// X visual class by name (unique prefix, any case), or -1 after a message.
int visualClassFromName(const char* name);

// Walks the command line, filling globals and one record per image name;
// returns the number of image names taken. records holds one more record
// than the command line can name images, min(argc, MaxImages + 1): options
// after the last name fill the one after it.
int parseCommandLine(int argc, char** argv, ImageOptions* records, ImageOptions* persist);

// The help facility.
void listOptions();
int helpOnOption(const char* text);
void literalMindedUser(const char* what);
void help(const char* text);

// Applies the words of a trailing-options block (options->trailArgs from
// element 1) to the record as image options on the command line would be,
// without a persistent record; any other word, and an image option with a
// malformed argument (with that argument), is reported and skipped.
// Element 0 becomes the program's name.
void applyTrailingOptions(ImageOptions* options, const char* fileName);
