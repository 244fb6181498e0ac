// The option table and its parser, the help facility and the options that
// an image file may carry after its image data.
#pragma once

#include "driver/globals.h"

struct Image;
struct ZFILE;

struct OptionRow {
  const char* name;     // null in the closing row
  int kind;             // which handler performs it
  const char* argText;  // shown by the help after the name; may be null
  const char* help;
};

extern const OptionRow Options[];

// Kinds: 0 not an option, 1 no such option, 2 ambiguous, 3 -name, 5..31
// global options, 34..57 image options.
int optionNumber(const char* word);

// Perform the option at *argv; return how many following words it took.
int doGeneralOption(int kind, char** argv, ImageOptions* persist, ImageOptions* current);
int doLocalOption(int kind, char** argv, int persistFlag, ImageOptions* persist,
                  ImageOptions* current);

// X visual class by name (unique prefix, any case), or -1 after a message.
int visualClassFromName(const char* name);
const char* nameOfVisualClass(int visualClass);

// Splits length characters of text into words; with a vector, stores the
// words' starts and terminates them in place (text needs one spare byte).
int parse_args(char* text, int length, char** vector);

// Walks the command line, filling globals and one record per image name;
// returns the number of image names taken. records holds MaxImages + 1
// records: options after the last name fill the one after it.
int parseCommandLine(int argc, char** argv, ImageOptions* records, ImageOptions* persist);

// The XPM colour context (2 to 5) that -xpm's argument names, or 0 after a
// message. Defined by the X Pixmap loader.
int xpmoption(const char* arg);

// The help facility.
void listOptions();
int helpOnOption(const char* text);
void literalMindedUser(const char* what);
void help(const char* text);

// Finds and applies the options stored behind the image data of zf.
void read_trail_opt(ImageOptions* options, ZFILE* zf, Image* image, int verbose);
