// The signals that end a conversion from outside (SIGINT, SIGTERM, SIGHUP):
// the temporary file being written is removed, and the signal then ends the
// process as it would have.
#pragma once

#include <csignal>
#include <span>
#include <string>

// The signals an interrupted run ends by.
extern const std::span<const int> EndingSignals;

// Removes the file at path should one of the signals come; "" for none.
// Installs the handlers each time (a child process replaces its parent's).
void removeOnSignal(const std::string& path);

// Gives the signals the handler, with the sigaction flags; a signal ignored
// when the program started stays ignored.
void handleEndingSignals(void (*handler)(int), int flags);

// Puts the signals back to what ends the process, and blocks or unblocks
// them in the signal mask.
void defaultEndingSignals();
void blockEndingSignals(bool block);
