// A file written under a temporary name beside its final one and renamed
// into place once whole, so that no final name ever holds part of a file.
#pragma once

#include <string>

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Makes a new temporary file in the folder ("" for the current one), a
  // hidden name of its own made with O_EXCL, mode 0666 less the umask.
  // False with errno saying why.
  bool create(const std::string& folder);

  int fd() const { return fd_; }
  const std::string& temporaryPath() const { return temporary_; }

  // Closes the temporary (once written) and gives it the final name. An
  // existing file of that name is replaced only when replace is set;
  // otherwise it stays as it was and the call fails with EEXIST. False with
  // errno saying why; the temporary then still stands.
  bool commit(const std::string& path, bool replace);

  // Closes the descriptor and leaves the temporary standing (for another
  // process that writes it).
  void closeDescriptor();

  // Closes and removes the temporary, unless it was committed.
  void discard();

  // Forgets the temporary without removing it (another process committed
  // it).
  void forget();

 private:
  int fd_ = -1;
  std::string temporary_;
};
