// Linked in only when libX11 comes from its archive.
//
// Xlib looks for the cursor-theme library with dlopen the first time it
// makes a cursor, a bitmap or a bitmap image. That library would bring the
// shared Xlib with it, a second Xlib beside the linked-in one, working on
// this program's display connection. The link routes Xlib's calls of
// dlopen here (ld --wrap=dlopen), which loads nothing: Xlib then makes its
// cursors from the cursor font, as on a system without cursor themes. The
// program's own libraries, loaded when a file needs them, are opened past
// this stand-in (image/shared_library.cpp).

extern "C" void* __wrap_dlopen(const char*, int) { return nullptr; }
