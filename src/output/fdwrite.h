// Writing to a file descriptor through short writes and interruptions.
#pragma once

#include <sys/uio.h>

#include <cstddef>

// Writes all of the count pieces, in order, through short writes,
// interruptions and any number of pieces (the pieces are changed on the
// way). False when a write failed, with errno saying why.
bool writeFully(int fd, iovec* pieces, size_t count);

// Output gathered into large writes, for encoders that hand out their
// bytes a little at a time. Plain data, so that a library that leaves its
// calls by longjmp may hold it across them.
struct FdOutput {
  int fd = -1;
  int error = 0;  // errno of the write that failed, or 0
  size_t used = 0;
  unsigned char bytes[size_t{1} << 16];
};

// Adds n bytes; false once a write has failed.
bool putBytes(FdOutput& out, const void* data, size_t n);

// Writes what is gathered; false once a write has failed.
bool flushBytes(FdOutput& out);
