// Little CMS 2, the colour engine, loaded when the first picture needs a
// colour conversion: Debian ships it without a static archive, and most
// runs never convert a colour.
#pragma once

#include <lcms2.h>

#include "image/shared_library.h"

// The functions of the library that the conversions call.
struct LcmsApi {
  decltype(&cmsOpenProfileFromMem) openProfileFromMem;
  decltype(&cmsCloseProfile) closeProfile;
  decltype(&cmsCreate_sRGBProfile) createSrgbProfile;
  decltype(&cmsCreateGrayProfile) createGrayProfile;
  decltype(&cmsCreateRGBProfile) createRgbProfile;
  decltype(&cmsCreateXYZProfile) createXyzProfile;
  decltype(&cmsBuildParametricToneCurve) buildParametricToneCurve;
  decltype(&cmsFreeToneCurve) freeToneCurve;
  decltype(&cmsEvalToneCurveFloat) evalToneCurveFloat;
  decltype(&cmsReadTag) readTag;
  decltype(&cmsIsMatrixShaper) isMatrixShaper;
  decltype(&cmsGetColorSpace) getColorSpace;
  decltype(&cmsGetDeviceClass) getDeviceClass;
  decltype(&cmsGetProfileInfoASCII) getProfileInfoAscii;
  decltype(&cmsSaveProfileToMem) saveProfileToMem;
  decltype(&cmsCreateTransform) createTransform;
  decltype(&cmsDeleteTransform) deleteTransform;
  decltype(&cmsDoTransform) doTransform;
  decltype(&cmsSetLogErrorHandler) setLogErrorHandler;
  decltype(&cmsD50_xyY) d50xyY;
};

// liblcms2.so.2, from the Debian package liblcms2-2.
extern SharedLibrary Liblcms;

// The library's functions, binding them on the first call; null when the
// library cannot be had (Liblcms.missingText() says why). The library's own
// error messages are kept, not printed: lastLcmsError() gives the latest.
const LcmsApi* lcms();
const char* lastLcmsError();
void clearLcmsError();
