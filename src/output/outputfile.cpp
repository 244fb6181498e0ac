/*
 * Creates a file under a temporary name and later renames, removes or forgets it. The state is the
 * descriptor and the temporary's path; an empty path means there is nothing to commit or remove.
 * create comes first, then commit; a failed commit keeps the path, so another commit or discard
 * can still find the file.
 */
#include "output/outputfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// Temporary names tried before giving up, should others be taken.
constexpr int Tries = 100;

// Renames without replacing: atomically where the file system can, else by
// a second link and removing the first.
bool renameNoReplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  // These two errors can mean that the call or its flag is not supported; others, EEXIST among
  // them, are final. link also fails when the target exists, so the fallback replaces nothing
  // either.
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (link(from, to) != 0) return false;
  unlink(from);
  return true;
}

}  // namespace

bool OutputFile::create(const std::string& folder) {
  discard();
  static unsigned counter = 0;
  std::string prefix = folder.empty() ? "" : folder.back() == '/' ? folder : folder + "/";
  for (int i = 0; i < Tries; i++) {
    char name[64];
    std::snprintf(name, sizeof name, ".zebconvert-%ld-%u.tmp", static_cast<long>(getpid()),
                  counter++);
    std::string path = prefix + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      fd_ = fd;
      temporary_ = path;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

void OutputFile::closeDescriptor() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool OutputFile::commit(const std::string& path, bool replace) {
  if (temporary_.empty()) {
    errno = ENOENT;
    return false;
  }
  if (fd_ >= 0) {
    int fd = fd_;
    // Cleared before close, so that a later discard cannot close a number that may by then belong
    // to another file.
    fd_ = -1;
    if (close(fd) != 0 && errno != EINTR) return false;
  }
  bool renamed = replace ? std::rename(temporary_.c_str(), path.c_str()) == 0
                         : renameNoReplace(temporary_.c_str(), path.c_str());
  if (!renamed) return false;
  temporary_.clear();
  return true;
}

void OutputFile::discard() {
  closeDescriptor();
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

void OutputFile::forget() {
  closeDescriptor();
  temporary_.clear();
}
