// Writing to a file descriptor through short writes and interruptions.
#pragma once

#include <sys/uio.h>

#include <cstddef>

// Writes all of the count pieces, in order, through short writes,
// interruptions and any number of pieces (the pieces are changed on the
// way). False when a write failed, with errno saying why.
bool writeFully(int fd, iovec* pieces, size_t count);
