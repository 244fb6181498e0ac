// What each option does: one handler per kind of the option table
// (options.cpp), named after the option. A handler is only called with its
// argument present when its row takes one (-help alone does without).
#pragma once

#include "driver/options.h"

// Global options.
OptionOutcome debugOption(const OptionCall& call);
OptionOutcome dumpCoreOption(const OptionCall& call);
OptionOutcome defaultOption(const OptionCall& call);
// Its row sits among the global options but carries ImageOptions::delay: once the handler reports
// Applied, applyOption copies that field from the current record over the persistent one. The
// seconds therefore have to be written to the current record to reach later images.
OptionOutcome delayOption(const OptionCall& call);
OptionOutcome displayOption(const OptionCall& call);
OptionOutcome dispGammaOption(const OptionCall& call);
OptionOutcome fillScreenOption(const OptionCall& call);
OptionOutcome fitOption(const OptionCall& call);
OptionOutcome forkOption(const OptionCall& call);
OptionOutcome fullScreenOption(const OptionCall& call);
OptionOutcome geometryOption(const OptionCall& call);
OptionOutcome gotoOption(const OptionCall& call);
// The word after -help may be null here, so the handler has to test it before reading it.
// applyOption counts one word as used in either case.
OptionOutcome helpOption(const OptionCall& call);
OptionOutcome identifyOption(const OptionCall& call);
OptionOutcome installOption(const OptionCall& call);
OptionOutcome listOption(const OptionCall& call);
OptionOutcome onRootOption(const OptionCall& call);
OptionOutcome pathOption(const OptionCall& call);
OptionOutcome pixmapOption(const OptionCall& call);
OptionOutcome privateOption(const OptionCall& call);
OptionOutcome quietOption(const OptionCall& call);
OptionOutcome shrinkOption(const OptionCall& call);
OptionOutcome supportedOption(const OptionCall& call);
OptionOutcome verboseOption(const OptionCall& call);
OptionOutcome versionOption(const OptionCall& call);
OptionOutcome viewOption(const OptionCall& call);
OptionOutcome visualOption(const OptionCall& call);
OptionOutcome windowIdOption(const OptionCall& call);
OptionOutcome budgetOption(const OptionCall& call);

// Image options.
OptionOutcome atOption(const OptionCall& call);
OptionOutcome backgroundOption(const OptionCall& call);
OptionOutcome borderOption(const OptionCall& call);
OptionOutcome brightenOption(const OptionCall& call);
OptionOutcome centerOption(const OptionCall& call);
OptionOutcome clipOption(const OptionCall& call);
// Serves two rows, colordither and cdither, which carry the same field.
OptionOutcome colorDitherOption(const OptionCall& call);
OptionOutcome colorsOption(const OptionCall& call);
OptionOutcome ditherOption(const OptionCall& call);
OptionOutcome foregroundOption(const OptionCall& call);
OptionOutcome gammaOption(const OptionCall& call);
OptionOutcome grayOption(const OptionCall& call);
// Shares the field ditherKind with ditherOption, so in the persistent record the later of -dither
// and -halftone replaces the earlier.
OptionOutcome halftoneOption(const OptionCall& call);
OptionOutcome iDelayOption(const OptionCall& call);
OptionOutcome invertOption(const OptionCall& call);
OptionOutcome keepOrientationOption(const OptionCall& call);
OptionOutcome ignoreProfileOption(const OptionCall& call);
OptionOutcome mergeOption(const OptionCall& call);
// As an image option it can also stand among an image's trailing words; the persistent record in
// the call is then null.
OptionOutcome newOptionsOption(const OptionCall& call);
OptionOutcome normalizeOption(const OptionCall& call);
OptionOutcome rotateOption(const OptionCall& call);
OptionOutcome smoothOption(const OptionCall& call);
OptionOutcome xpmOption(const OptionCall& call);
OptionOutcome xZoomOption(const OptionCall& call);
OptionOutcome yZoomOption(const OptionCall& call);
// Its row carries both xzoom and yzoom. After -zoom 150 -xzoom 200 the persistent record has its
// xzoom from the second option and its yzoom from the first.
OptionOutcome zoomOption(const OptionCall& call);

// zebconvert's own options (driver/convertoptions.h holds what they set).
OptionOutcome outputOption(const OptionCall& call);
// Rows of the converter group carry nothing to later images, and applyTrailingOptions turns them
// down because it accepts image options alone.
OptionOutcome formatOption(const OptionCall& call);
OptionOutcome qualityOption(const OptionCall& call);
OptionOutcome losslessOption(const OptionCall& call);
OptionOutcome levelOption(const OptionCall& call);
OptionOutcome compressionOption(const OptionCall& call);
OptionOutcome jobsOption(const OptionCall& call);
OptionOutcome forceOption(const OptionCall& call);
