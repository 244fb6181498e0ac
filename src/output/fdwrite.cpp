/*
 * Turns writev, which may take only part of what it is given, into writes that finish or fail, and
 * gathers small writes in FdOutput's buffer. Bytes still gathered at the end reach the descriptor
 * only through flushBytes. The first failure stays in out.error, and putBytes and flushBytes then
 * refuse further work.
 */
#include "output/fdwrite.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// The pieces one writev takes.
#ifdef IOV_MAX
constexpr size_t MaxPieces = IOV_MAX;
#else
constexpr size_t MaxPieces = 16;
#endif

}  // namespace

bool writeFully(int fd, iovec* pieces, size_t count) {
  while (count > 0) {
    ssize_t w = writev(fd, pieces, static_cast<int>(std::min(count, MaxPieces)));
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    auto done = static_cast<size_t>(w);
    // With pieces of 10 and 20 bytes and 15 written, the first is dropped and the second starts 5
    // bytes later with 15 left. The >= also steps over empty pieces.
    while (count > 0 && done >= pieces->iov_len) {
      done -= pieces->iov_len;
      pieces++;
      count--;
    }
    if (count > 0) {
      pieces->iov_base = static_cast<char*>(pieces->iov_base) + done;
      pieces->iov_len -= done;
    }
  }
  return true;
}

bool flushBytes(FdOutput& out) {
  if (out.error) return false;
  iovec piece{out.bytes, out.used};
  out.used = 0;
  if (piece.iov_len && !writeFully(out.fd, &piece, 1)) out.error = errno ? errno : EIO;
  return out.error == 0;
}

bool putBytes(FdOutput& out, const void* data, size_t n) {
  if (out.error) return false;
  if (out.used + n <= sizeof out.bytes) {
    std::memcpy(out.bytes + out.used, data, n);
    out.used += n;
    return true;
  }
  // What is gathered and the new bytes in one write.
  iovec pieces[2] = {{out.bytes, out.used}, {const_cast<void*>(data), n}};
  out.used = 0;
  if (!writeFully(out.fd, pieces, 2)) out.error = errno ? errno : EIO;
  return out.error == 0;
}
