/*
 * Writes messages to one stream per kind and ends the run when memory is gone. A null stream
 * stands for the default and is resolved at each message, so a change by setMessageStream holds
 * from the next one on.
 */
#include "image/report.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

Diagnostics diagnostics;

namespace {

FILE* InfoStream = nullptr;     // null: standard output
FILE* ProblemStream = nullptr;  // null: standard error

}  // namespace

FILE* messageStream(MsgKind kind) {
  if (kind == MsgKind::Info) return InfoStream ? InfoStream : stdout;
  return ProblemStream ? ProblemStream : stderr;
}

void setMessageStream(MsgKind kind, FILE* stream) {
  (kind == MsgKind::Info ? InfoStream : ProblemStream) = stream;
}

void message(MsgKind kind, const char* format, ...) {
  FILE* out = messageStream(kind);
  va_list args;
  va_start(args, format);
  std::vfprintf(out, format, args);
  va_end(args);
  size_t length = std::strlen(format);
  if (length == 0 || format[length - 1] != '\n') std::fflush(out);
}

void messageErrno(const char* prefix) {
  const char* text = std::strerror(errno);
  std::fprintf(messageStream(MsgKind::Problem), "%s: %s\n", prefix, text);
}

void memoryExhausted() {
  message(MsgKind::Problem,
          "Memory has been exhausted; Last function was %s, operation cannot continue "
          "(sorry).\n",
          diagnostics.lastFunction);
  // Aborting keeps the stack of the failed allocation for the core image; the throw unwinds it,
  // which lets owners such as ImagePtr free their blocks.
  if (diagnostics.debug) std::abort();
  throw RunFailure{1};
}
