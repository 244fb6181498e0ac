// Linked in only when libX11 comes from its archive into a static program.
//
// Xlib looks for the cursor-theme library with dlopen the first time it
// makes a cursor, a bitmap or a bitmap image. Loaded into a static program,
// that library would bring its own C library and its own Xlib and work on
// this program's display connection with them. The link routes Xlib's calls
// of dlopen here (ld --wrap=dlopen), which loads nothing: Xlib then makes its
// cursors from the cursor font, as on a system without cursor themes.

extern "C" void* __wrap_dlopen(const char*, int) { return nullptr; }
