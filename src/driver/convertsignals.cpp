#include "driver/convertsignals.h"

#include <unistd.h>

#include <array>
#include <climits>
#include <cstring>
#include <iterator>

namespace {

constexpr std::array Signals = {SIGINT, SIGTERM, SIGHUP};

// What the handler removes; read by it alone, once Pending is set.
char PendingPath[PATH_MAX];
volatile sig_atomic_t Pending = 0;

// The handler is reset to the default on entry (SA_RESETHAND), and the
// signal, raised again, ends the process once the handler returns.
void removeAndEnd(int sig) {
  if (Pending) unlink(PendingPath);
  raise(sig);
}

// A signal that was ignored when the program started (as the shell ignores
// SIGINT for a command in the background) stays ignored.
bool ignoredFromStart(int sig) {
  static bool known = false;
  static bool ignored[std::size(Signals)];
  if (!known) {
    for (size_t i = 0; i < Signals.size(); i++) {
      struct sigaction old = {};
      sigaction(Signals[i], nullptr, &old);
      ignored[i] = old.sa_handler == SIG_IGN;
    }
    known = true;
  }
  for (size_t i = 0; i < Signals.size(); i++)
    if (Signals[i] == sig) return ignored[i];
  return false;
}

}  // namespace

void handleEndingSignals(void (*handler)(int), int flags) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  for (int sig : Signals)
    if (!ignoredFromStart(sig)) sigaction(sig, &action, nullptr);
}

const std::span<const int> EndingSignals = Signals;

void removeOnSignal(const std::string& path) {
  Pending = 0;
  if (path.empty() || path.size() >= sizeof PendingPath) return;
  std::memcpy(PendingPath, path.c_str(), path.size() + 1);
  Pending = 1;
  handleEndingSignals(removeAndEnd, SA_RESETHAND);
}

void defaultEndingSignals() { handleEndingSignals(SIG_DFL, 0); }

void blockEndingSignals(bool block) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : Signals) sigaddset(&set, sig);
  sigprocmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}
