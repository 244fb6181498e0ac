// X Pixmap files, versions 1, 2 (C form) and 3, as indexed images.
#pragma once

#include <string>

#include "driver/globals.h"

struct Image;
struct ZFILE;

int xpixmapIdent(const char* fullName, const char* name);
Image* xpixmapLoad(const char* fullName, ImageOptions* options, int verbose);

// Reads the header; 1 when a complete one was found, with the pixmap's name
// (a new string, or null when the file gives none) in *name.
int isXpixmap(ZFILE* zf, int* width, int* height, int* cpp, int* ncolors, int* version,
              char** name);

// The colour context (2 "m" to 5 "c") that -xpm's argument names, or 0 after
// a message. Declared for the option parser in driver/options.h too.
int xpmoption(const char* arg);

// Copies the next word of source (after blanks and tabs, up to a blank, a
// tab or the end) into word and returns the position after it; null when
// only blanks and tabs remain.
const char* nword(const char* source, std::string& word);

// Frees each non-null entry of a code table, then the table.
void freeCtable(char** table, int ncolors);
