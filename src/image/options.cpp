/*
 * Looks the -xpm argument up among the context keys, starting at XPM_M so that "s" is refused.
 */
#include "image/options.h"

#include <cstring>

#include "image/report.h"

int xpmoption(const char* arg) {
  for (int context = XPM_M; context <= XPM_C; context++)
    if (std::strcmp(arg, XpmContextKeys[context]) == 0) return context;
  message(MsgKind::Info, "Argument to -xpm must be a xpm color context m, g4, g or c. (ignored)\n");
  return 0;
}
