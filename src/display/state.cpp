/*
 * Defines the single program-wide globals record, initialised with its header's defaults.
 */
#include "display/state.h"

Globals globals;
