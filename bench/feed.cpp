// Runs a command with its standard input read from a file:
//
//   zeb_feed file command [argument ...]
//
// Timing commands without a shell in between (hyperfine -N) leaves no way to
// redirect their input, and the netpbm tools read only their standard input.
// The one extra exec is the same for every command run through it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: zeb_feed file command [argument ...]\n", stderr);
    return 2;
  }
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0 || dup2(fd, 0) < 0) {
    std::perror(argv[1]);
    return 2;
  }
  if (fd != 0) close(fd);
  execvp(argv[2], argv + 2);
  std::perror(argv[2]);
  return 127;
}
