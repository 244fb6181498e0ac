// A shared library that the program loads when it first needs it, rather
// than at start-up: the codecs of the formats that few files use, which
// Debian ships without a static archive. Until a file of their kind is met
// they cost nothing, and a system without them still runs the program; a
// file that needs a missing one is answered with the package that would
// read it.
//
// The functions are looked up by name into a table of pointers, typed by
// the library's own header:
//
//   SharedLibrary Libfoo{"libfoo.so.3", "libfoo3", "FOO"};
//   struct { decltype(&fooOpen) open; } api;
//   const SharedSymbol symbols[] = {{"fooOpen", symbolSlot(api.open)}};
//   if (!Libfoo.bind(symbols)) ... Libfoo.missingText() ...
#pragma once

#include <span>
#include <string>

// Where a looked-up function goes.
struct SharedSymbol {
  const char* name;
  void** slot;
};

// The slot of a function pointer, for SharedSymbol.
template <class Function>
void** symbolSlot(Function*& pointer) {
  return reinterpret_cast<void**>(&pointer);
}

class SharedLibrary {
 public:
  // file: the library's run-time name ("libavif.so.15"); package: the Debian
  // package that installs it; kind: the files it reads ("AVIF").
  constexpr SharedLibrary(const char* file, const char* package, const char* kind)
      : file_(file), package_(package), kind_(kind) {}
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Opens the library on the first call and fills every slot; true when
  // the library and all the functions are there. Later calls answer the
  // same without trying again. The library stays loaded for the life of
  // the process.
  bool bind(std::span<const SharedSymbol> symbols);

  // "AVIF needs the shared library libavif.so.15 (Debian package
  // libavif15)", and what the system said, for a library that could not be
  // bound.
  std::string missingText() const;

  const char* file() const { return substitute_ ? substitute_ : file_; }

  // For the tests: opens `file` in the library's place from now on (null:
  // the library itself again), forgetting what was bound. Messages still
  // name the library.
  void substitute(const char* file);

 private:
  enum class State { Untried, Bound, Missing };

  const char* file_;
  const char* package_;
  const char* kind_;
  const char* substitute_ = nullptr;
  void* handle_ = nullptr;
  State state_ = State::Untried;
  std::string why_;  // the loader's words for a library that is missing
};
