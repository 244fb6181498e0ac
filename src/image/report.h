// Where the program's words go, and what its last-resort reports know.
//
// Every message passes through `message`, which picks the stream by the kind
// of message: what the program tells the user (descriptions of files,
// progress lines, notices, help texts) goes to standard output, problems
// (warnings, damaged data, failed system calls) to standard error. A program
// that keeps standard output for data of its own, as zebconvert does for the
// image it writes, moves the first kind elsewhere once with setMessageStream.
//
// Every routine that allocates or may fail announces itself first, so that
// the fatal reports (exhausted memory, a fatal signal) can name the last
// routine that did.
#pragma once

#include <cstdio>

enum class MsgKind {
  Info,     // descriptions, progress, notices: standard output
  Problem,  // warnings and errors: standard error
};

// Prints like printf on the stream of the kind. A message that does not end
// its line (the first part of a progress line) is flushed at once, so that it
// shows while the work it announces goes on.
void message(MsgKind kind, const char* format, ...) __attribute__((format(printf, 2, 3)));

// "prefix: " and the system's text for errno, as perror prints it, as a
// problem.
void messageErrno(const char* prefix);

// The stream of a kind: by default standard output for Info, standard error
// for Problem.
FILE* messageStream(MsgKind kind);
void setMessageStream(MsgKind kind, FILE* stream);

// What the fatal reports read: the name of the routine that announced itself
// last, and the -debug flag (zero-size allocations are reported, and fatal
// errors end with a core image).
struct Diagnostics {
  const char* lastFunction = "main";
  int debug = 0;
};

extern Diagnostics diagnostics;

// Stores the announcing routine's name for the fatal reports.
inline void announce(const char* name) { diagnostics.lastFunction = name; }

// A failure after which the run cannot go on (exhausted memory, a full stream
// table, a display that cannot be used). Code below the driver prints its
// message and throws this; only the driver catches it, at the top of each
// program, and ends the run with `status`.
struct RunFailure {
  int status = 1;
};

// Reports that memory ran out, naming the last announced routine, and ends
// the run (RunFailure; a core image under -debug).
[[noreturn]] void memoryExhausted();
