/*
 * Fills one table of function pointers from a library loaded at run time and keeps the text of
 * that library's latest error. Callers go through lcms(), which hands out the table once the
 * symbols are bound, and read a failure's text from lastLcmsError(). The table and the text are
 * shared by the whole process.
 */
#include "process/lcms.h"

#include <string>

SharedLibrary Liblcms{"liblcms2.so.2", "liblcms2-2", "Color conversion"};

namespace {

LcmsApi Api;

std::string LastError;

// A later message replaces the earlier one; a null text is stored as an empty string.
void keepError(cmsContext, cmsUInt32Number, const char* text) { LastError = text ? text : ""; }

}  // namespace

const LcmsApi* lcms() {
  const SharedSymbol symbols[] = {
      {"cmsOpenProfileFromMem", symbolSlot(Api.openProfileFromMem)},
      {"cmsCloseProfile", symbolSlot(Api.closeProfile)},
      {"cmsCreate_sRGBProfile", symbolSlot(Api.createSrgbProfile)},
      {"cmsCreateGrayProfile", symbolSlot(Api.createGrayProfile)},
      {"cmsCreateRGBProfile", symbolSlot(Api.createRgbProfile)},
      {"cmsCreateXYZProfile", symbolSlot(Api.createXyzProfile)},
      {"cmsBuildParametricToneCurve", symbolSlot(Api.buildParametricToneCurve)},
      {"cmsFreeToneCurve", symbolSlot(Api.freeToneCurve)},
      {"cmsEvalToneCurveFloat", symbolSlot(Api.evalToneCurveFloat)},
      {"cmsReadTag", symbolSlot(Api.readTag)},
      {"cmsIsMatrixShaper", symbolSlot(Api.isMatrixShaper)},
      {"cmsGetColorSpace", symbolSlot(Api.getColorSpace)},
      {"cmsGetDeviceClass", symbolSlot(Api.getDeviceClass)},
      {"cmsGetProfileInfoASCII", symbolSlot(Api.getProfileInfoAscii)},
      {"cmsSaveProfileToMem", symbolSlot(Api.saveProfileToMem)},
      {"cmsCreateTransform", symbolSlot(Api.createTransform)},
      {"cmsDeleteTransform", symbolSlot(Api.deleteTransform)},
      {"cmsDoTransform", symbolSlot(Api.doTransform)},
      {"cmsSetLogErrorHandler", symbolSlot(Api.setLogErrorHandler)},
      {"cmsD50_xyY", symbolSlot(Api.d50xyY)},
  };
  if (!Liblcms.bind(symbols)) return nullptr;
  // Called through a slot that bind() has just filled, so it has to come after the check. Without
  // it LastError would stay empty.
  Api.setLogErrorHandler(keepError);
  return &Api;
}

// The pointer reaches into LastError, so the next error or clearLcmsError() can invalidate it;
// copy the text to keep it.
const char* lastLcmsError() { return LastError.c_str(); }

void clearLcmsError() { LastError.clear(); }
