// The image path: directories to search and file-name endings to try, read
// from ".zebrc" in the user's home directory, and the search that turns an
// image name into the name of a readable file. The rc file may also give the
// pixel budget (the word "budget=" with a count such as 512M, in the same
// word or the next), which the driver applies.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// At most this many paths and as many extensions are stored.
constexpr size_t MaxPathEntries = 5119;

extern std::vector<std::string> Paths;
extern std::vector<std::string> Exts;
// The pixel budget the rc file gives, if it gives one (the last one wins).
extern std::optional<uint64_t> RcPixelBudget;

// Reads the rc file of the user's home directory ($HOME, else the password
// entry's), on the first call only.
void loadPathsAndExts();

// Reads one rc file, adding to Paths and Exts.
void readPathsAndExts(const char* fileName);

// The rc word with "~" and "$VAR" or "${VAR}" replaced by their values (a
// variable's name ends at "/", "}", a blank or the end); blanks escaped in
// the word stay in it. Nothing when the result is empty.
std::optional<std::string> expandPath(const char* text);

// 0 when the file may be read; -1 with errno set (EISDIR for a directory).
int fileIsOk(const char* fullName, const struct stat* status);

// Finds the file for an image name; 0 with fullName set, or -1 with errno
// set (ENOENT when nothing was found).
int findImage(const char* name, std::string& fullName);

void showPath();
void listImages();
