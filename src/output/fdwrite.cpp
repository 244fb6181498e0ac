#include "output/fdwrite.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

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
