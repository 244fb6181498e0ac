#include "image/shared_library.h"

#include <dlfcn.h>

namespace {

// Loads a library into the program's own namespace. dlmopen into the base
// namespace is what dlopen does for the main program; it is called by this
// name because a program that links Xlib from its archive routes every call
// of dlopen to a stand-in that loads nothing (display/xlib_static.cpp),
// which must not stop the program's own libraries.
void* openLibrary(const char* file) { return dlmopen(LM_ID_BASE, file, RTLD_NOW | RTLD_LOCAL); }

std::string lastError() {
  const char* text = dlerror();
  return text ? text : "";
}

}  // namespace

bool SharedLibrary::bind(std::span<const SharedSymbol> symbols) {
  if (state_ != State::Untried) return state_ == State::Bound;
  state_ = State::Missing;
  handle_ = openLibrary(file());
  if (!handle_) return false;
  for (const SharedSymbol& symbol : symbols) {
    *symbol.slot = dlsym(handle_, symbol.name);
    if (!*symbol.slot) {
      // Another version of the library than the one this program was
      // built for.
      why_ = lastError();
      dlclose(handle_);
      handle_ = nullptr;
      return false;
    }
  }
  state_ = State::Bound;
  return true;
}

std::string SharedLibrary::missingText() const {
  std::string text = std::string(kind_) + " needs the shared library " + file_ +
                     " (Debian package " + package_ + ")";
  if (!why_.empty()) text += ": " + why_;
  return text;
}

void SharedLibrary::substitute(const char* file) {
  substitute_ = file;
  state_ = State::Untried;
  why_.clear();
}
