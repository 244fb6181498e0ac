// The program's last-resort reports: fatal signals, usage and version.
#pragma once

// The part of path after its last "/".
const char* tail(const char* path);

// "SEGV", "BUS", "FPE", "ILL", or "Signal %d".
const char* signalName(int sig);

// Handler of the fatal signals: reports where the program was, and the
// server it talked to, and ends it. It comes with the viewer, not with the
// converter, which installs no handler.
void internalError(int sig);

void version();
[[noreturn]] void usage(const char* progName);
