// An ICC profile begins with a 128-byte header, big-endian: the profile's
// size (4 bytes), the preferred engine, the version, the device class
// ("scnr", "mntr", "prtr", "spac", ...), the colour space of the data
// ("RGB ", "GRAY", "CMYK", ...), the connection space, a date, "acsp" at
// byte 36, ... Then a tag count and a table of tags (signature, offset,
// size), and the tags' data. Little CMS reads and checks the rest; the size
// and the signature are checked here first, so that a profile cut short is
// called so.
#include "process/colorprofile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "image/bytes.h"
#include "image/report.h"
#include "process/lcms.h"
#include "process/parallel.h"

namespace {

constexpr size_t HeaderBytes = 128;

// Larger than any profile a camera or editor writes (a few hundred
// kilobytes for the largest printer profiles): past this the data is not
// taken for one.
constexpr size_t MaxProfileBytes = size_t{64} << 20;

// Below this many pixels a conversion is computed exactly for each one:
// building the optimised table would cost more than it saves.
constexpr size_t OptimiseFrom = 65536;

constexpr cmsUInt32Number Intent = INTENT_PERCEPTUAL;

// The target set by the viewer: the display's profile, or empty for sRGB;
// and the gamma of the display it describes.
std::vector<unsigned char> TargetBytes;
float TargetGamma = 2.2f;

// The colour library, and the word said once when it is missing.
const LcmsApi* library() {
  const LcmsApi* api = lcms();
  static bool told = false;
  if (!api && !told) {
    message(MsgKind::Problem, "%s; colors are shown as stored\n", Liblcms.missingText().c_str());
    told = true;
  }
  return api;
}

// An open profile, closed when it goes.
class Profile {
 public:
  Profile() = default;
  Profile(const LcmsApi* api, cmsHPROFILE handle) : api_(api), handle_(handle) {}
  Profile(Profile&& other) noexcept
      : api_(other.api_), handle_(std::exchange(other.handle_, nullptr)) {}
  Profile& operator=(Profile&& other) noexcept {
    std::swap(api_, other.api_);
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~Profile() {
    if (handle_) api_->closeProfile(handle_);
  }
  cmsHPROFILE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  const LcmsApi* api_ = nullptr;
  cmsHPROFILE handle_ = nullptr;
};

// sRGB's tone curve: the IEC 61966-2.1 parametric curve.
cmsToneCurve* srgbCurve(const LcmsApi* api) {
  static constexpr cmsFloat64Number Params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  return api->buildParametricToneCurve(nullptr, 4, Params);
}

// Gray encoded with sRGB's tone curve: where gray pictures go when the
// target is sRGB, so that they stay gray.
Profile graySrgb(const LcmsApi* api) {
  cmsToneCurve* curve = srgbCurve(api);
  if (!curve) return {};
  Profile profile(api, api->createGrayProfile(api->d50xyY(), curve));
  api->freeToneCurve(curve);
  return profile;
}

// Why a profile's bytes cannot be one, or null.
const char* headerProblem(std::span<const unsigned char> bytes) {
  if (bytes.size() > MaxProfileBytes) return "too large";
  if (bytes.size() < HeaderBytes) return "cut short";
  uint32_t declared = get32be(bytes, 0);
  if (std::memcmp(bytes.data() + 36, "acsp", 4) != 0 || declared < HeaderBytes) return "damaged";
  if (declared > bytes.size()) return "cut short";
  return nullptr;
}

// The profile's description, as printable text of a bounded length.
std::string descriptionOf(const LcmsApi* api, cmsHPROFILE profile) {
  char text[64] = {};
  api->getProfileInfoAscii(profile, cmsInfoDescription, "en", "US", text, sizeof text);
  std::string shown;
  for (const char* c = text; *c && c < text + sizeof text; c++)
    shown += *c >= ' ' && *c <= '~' ? *c : '?';
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  return shown.empty() ? "embedded" : shown;
}

// True for an RGB matrix-shaper profile with sRGB's primaries and tone
// curves, whatever its maker called it: the conversion would change
// nothing but rounding.
bool isSrgb(const LcmsApi* api, cmsHPROFILE profile) {
  if (api->getColorSpace(profile) != cmsSigRgbData || !api->isMatrixShaper(profile)) return false;
  static Profile srgb(api, api->createSrgbProfile());
  if (!srgb) return false;
  const cmsTagSignature Colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                        cmsSigBlueColorantTag};
  const cmsTagSignature Curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  for (int c = 0; c < 3; c++) {
    auto* mine = static_cast<const cmsCIEXYZ*>(api->readTag(profile, Colorants[c]));
    auto* theirs = static_cast<const cmsCIEXYZ*>(api->readTag(srgb.get(), Colorants[c]));
    if (!mine || !theirs) return false;
    if (std::fabs(mine->X - theirs->X) > 0.002 || std::fabs(mine->Y - theirs->Y) > 0.002 ||
        std::fabs(mine->Z - theirs->Z) > 0.002)
      return false;
    auto* curve = static_cast<const cmsToneCurve*>(api->readTag(profile, Curves[c]));
    auto* reference = static_cast<const cmsToneCurve*>(api->readTag(srgb.get(), Curves[c]));
    if (!curve || !reference) return false;
    for (int i = 0; i <= 64; i++) {
      float v = static_cast<float>(i) / 64;
      if (std::fabs(api->evalToneCurveFloat(curve, v) - api->evalToneCurveFloat(reference, v)) >
          0.002f)
        return false;
    }
  }
  return true;
}

// The target profiles: for colour and for gray pictures.
struct Target {
  Profile rgb, gray;
  bool display = false;  // the display's own profile, else sRGB
  bool built = false;
};

Target TheTarget;

// Forgets every transform (the target changed).
void clearTransforms();

const Target& target(const LcmsApi* api, int verbose) {
  if (TheTarget.built) return TheTarget;
  TheTarget.built = true;
  TheTarget.display = false;
  if (!TargetBytes.empty()) {
    const char* problem = headerProblem(TargetBytes);
    Profile display;
    if (!problem) {
      display =
          Profile(api, api->openProfileFromMem(TargetBytes.data(),
                                               static_cast<cmsUInt32Number>(TargetBytes.size())));
      if (!display)
        problem = "damaged";
      else if (api->getColorSpace(display.get()) != cmsSigRgbData ||
               api->getDeviceClass(display.get()) != cmsSigDisplayClass)
        problem = "not that of an RGB display";
    }
    if (problem) {
      if (verbose)
        message(MsgKind::Problem, "The display's color profile is %s (ignored: colors for sRGB)\n",
                problem);
    } else {
      TheTarget.rgb = std::move(display);
      TheTarget.display = true;
    }
  }
  if (!TheTarget.display) TheTarget.rgb = Profile(api, api->createSrgbProfile());
  TheTarget.gray = TheTarget.display ? Profile() : graySrgb(api);
  return TheTarget;
}

// Transforms already made, kept for the next picture with the same
// profile (a camera's photos share one; the viewer loads a picture again
// for a gamma key or a reload).
struct CachedTransform {
  std::vector<unsigned char> source;  // the profile's bytes; empty for sRGB
  cmsUInt32Number in, out, flags;
  cmsHTRANSFORM transform;
};

constexpr size_t CachedTransforms = 4;

// The cache, its transforms deleted when it goes (at the end of the run:
// the library is unloaded only after).
struct TransformCache {
  std::vector<CachedTransform> entries;
  TransformCache() = default;
  TransformCache(const TransformCache&) = delete;
  TransformCache& operator=(const TransformCache&) = delete;
  ~TransformCache() { clear(); }
  void clear() {
    if (const LcmsApi* api = entries.empty() ? nullptr : lcms())
      for (CachedTransform& t : entries) api->deleteTransform(t.transform);
    entries.clear();
  }
};

TransformCache& transforms() {
  static TransformCache cache;
  return cache;
}

void clearTransforms() { transforms().clear(); }

// The transform from the source profile (whose bytes key the cache) to the
// target profile, made or found; null when the library cannot make it.
cmsHTRANSFORM transformFor(const LcmsApi* api, std::span<const unsigned char> bytes,
                           cmsHPROFILE source, cmsUInt32Number in, cmsHPROFILE targetProfile,
                           cmsUInt32Number out, cmsUInt32Number flags) {
  std::vector<CachedTransform>& cache = transforms().entries;
  for (size_t i = 0; i < cache.size(); i++) {
    CachedTransform& t = cache[i];
    if (t.in == in && t.out == out && t.flags == flags && t.source.size() == bytes.size() &&
        std::equal(bytes.begin(), bytes.end(), t.source.begin())) {
      std::rotate(cache.begin(), cache.begin() + static_cast<ptrdiff_t>(i),
                  cache.begin() + static_cast<ptrdiff_t>(i) + 1);
      return cache.front().transform;
    }
  }
  cmsHTRANSFORM transform = api->createTransform(source, in, targetProfile, out, Intent, flags);
  if (!transform) return nullptr;
  if (cache.size() == CachedTransforms) {
    api->deleteTransform(cache.back().transform);
    cache.pop_back();
  }
  cache.insert(cache.begin(),
               {std::vector<unsigned char>(bytes.begin(), bytes.end()), in, out, flags, transform});
  return transform;
}

cmsUInt32Number flagsFor(size_t pixels) {
  // No one-pixel cache: it only helps runs of equal pixels, and without it
  // the transform may be used from several places at once.
  return cmsFLAGS_NOCACHE | (pixels < OptimiseFrom ? cmsFLAGS_NOOPTIMIZE : 0);
}

// The source's profile opened, with a word under verbose when it cannot be
// used.
Profile openSource(const LcmsApi* api, std::span<const unsigned char> bytes, const char* name,
                   int verbose) {
  const char* problem = headerProblem(bytes);
  Profile profile;
  if (!problem) {
    clearLcmsError();
    profile = Profile(
        api, api->openProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
    if (!profile) problem = "damaged";
  }
  if (problem && verbose)
    message(MsgKind::Problem, "%s: color profile %s (ignored)\n", name, problem);
  return profile;
}

bool grayMap(const RGBMap& map) {
  for (unsigned i = 0; i < map.used; i++)
    if (map.red[i] != map.green[i] || map.red[i] != map.blue[i]) return false;
  return true;
}

// The used entries of a map through a transform of 16-bit samples, gray
// (one sample an entry) or RGB, in or out.
void convertMap(const LcmsApi* api, cmsHTRANSFORM transform, RGBMap& map, bool grayIn,
                bool grayOut) {
  size_t n = map.used;
  std::vector<unsigned short> in(n * (grayIn ? 1 : 3)), out(n * (grayOut ? 1 : 3));
  for (size_t i = 0; i < n; i++) {
    if (grayIn) {
      in[i] = map.red[i];
    } else {
      in[3 * i] = map.red[i];
      in[3 * i + 1] = map.green[i];
      in[3 * i + 2] = map.blue[i];
    }
  }
  api->doTransform(transform, in.data(), out.data(), static_cast<cmsUInt32Number>(n));
  for (size_t i = 0; i < n; i++) {
    if (grayOut) {
      map.red[i] = map.green[i] = map.blue[i] = out[i];
    } else {
      map.red[i] = out[3 * i];
      map.green[i] = out[3 * i + 1];
      map.blue[i] = out[3 * i + 2];
    }
  }
}

// Three bytes a pixel, in place, in bands shared among the cores.
void convertPixels(const LcmsApi* api, cmsHTRANSFORM transform, Image* image) {
  inParallel(size_t{image->width} * image->height, [&](size_t begin, size_t end) {
    constexpr size_t Band = size_t{1} << 16;  // pixels a call
    for (size_t at = begin; at < end; at += Band) {
      unsigned char* p = image->data + at * 3;
      api->doTransform(transform, p, p, static_cast<cmsUInt32Number>(std::min(Band, end - at)));
    }
  });
}

// CIE XYZ, where CMYK pictures go on their way to the target: a table of
// the profile's interpolates well into it (linear light, no gamut edge
// cut, no tone curve bent near black), and the rest is a matrix and a
// curve. Its transforms are cached under this key.
constexpr unsigned char XyzKeyBytes[] = "CIE XYZ";
constexpr std::span<const unsigned char> XyzKey{XyzKeyBytes};

// The matrix from XYZ as Little CMS encodes it in 16 bits (1.0 is 32768)
// to linear sRGB of 16 bits (1.0 is 65535): the inverse of sRGB's
// colorants, as Little CMS joins the two.
bool xyzToSrgb(const LcmsApi* api, cmsHPROFILE srgb, std::array<float, 9>& out) {
  const cmsTagSignature Tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                   cmsSigBlueColorantTag};
  double s[9];
  for (int c = 0; c < 3; c++) {
    auto* xyz = static_cast<const cmsCIEXYZ*>(api->readTag(srgb, Tags[c]));
    if (!xyz) return false;
    s[c] = xyz->X, s[3 + c] = xyz->Y, s[6 + c] = xyz->Z;
  }
  double det = s[0] * (s[4] * s[8] - s[5] * s[7]) - s[1] * (s[3] * s[8] - s[5] * s[6]) +
               s[2] * (s[3] * s[7] - s[4] * s[6]);
  if (std::fabs(det) < 1e-9) return false;
  const double inverse[9] = {
      s[4] * s[8] - s[5] * s[7], s[2] * s[7] - s[1] * s[8], s[1] * s[5] - s[2] * s[4],
      s[5] * s[6] - s[3] * s[8], s[0] * s[8] - s[2] * s[6], s[2] * s[3] - s[0] * s[5],
      s[3] * s[7] - s[4] * s[6], s[1] * s[6] - s[0] * s[7], s[0] * s[4] - s[1] * s[3]};
  for (int i = 0; i < 9; i++) out[i] = static_cast<float>(inverse[i] / det * 65535.0 / 32768.0);
  return true;
}

// Linear light of 16 bits to sRGB's 8-bit values.
const std::array<unsigned char, 65536>& srgbEncoding() {
  static const std::array<unsigned char, 65536> table = [] {
    std::array<unsigned char, 65536> t{};
    for (size_t i = 0; i < t.size(); i++) {
      double v = static_cast<double>(i) / 65535;
      double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
      t[i] = static_cast<unsigned char>(std::lround(std::clamp(e, 0.0, 1.0) * 255));
    }
    return t;
  }();
  return table;
}

}  // namespace

void setColorTarget(std::vector<unsigned char> displayProfile, float displayGamma) {
  TargetGamma = displayGamma;
  if (displayProfile == TargetBytes) return;
  TargetBytes = std::move(displayProfile);
  if (TheTarget.built) {
    clearTransforms();
    TheTarget = Target();
  }
}

void convertColors(Image* image, const ImageOptions* options, int verbose) {
  std::vector<unsigned char> bytes = std::move(image->iccProfile);
  image->iccProfile.clear();
  if (options->ignoreProfile) return;
  bool tagged = !bytes.empty();
  if (!tagged) {
    // Untagged pictures are sRGB; only a display profile changes them,
    // and only those encoded for sRGB's gamma (a bitmap's two colours
    // are the options' named colours).
    if (TargetBytes.empty() || image->type == IBITMAP) return;
    if (image->gamma != 0.0f && image->gamma != 2.2f) return;
  }
  announce("convertColors");
  const LcmsApi* api = library();
  if (!api) return;
  const char* name = options->name;
  Profile source;
  if (tagged) {
    source = openSource(api, bytes, name, verbose);
    if (!source) return;
  } else {
    source = Profile(api, api->createSrgbProfile());
    if (!source) return;
  }
  const Target& to = target(api, verbose);
  if (!to.rgb) return;
  cmsColorSpaceSignature space = api->getColorSpace(source.get());
  cmsProfileClassSignature kind = api->getDeviceClass(source.get());
  bool gray = space == cmsSigGrayData;
  const char* misfit = nullptr;
  if (kind == cmsSigLinkClass || kind == cmsSigAbstractClass || kind == cmsSigNamedColorClass)
    misfit = "of a kind that describes no picture";
  else if (space != cmsSigRgbData && !gray)
    misfit = "not for RGB or gray pictures";
  else if (gray && (image->type == ITRUE || !grayMap(image->rgb)))
    misfit = "for gray pictures, and this one has colors";
  if (misfit) {
    if (verbose) message(MsgKind::Problem, "%s: color profile %s (ignored)\n", name, misfit);
    return;
  }
  if (!to.display && !gray && isSrgb(api, source.get())) {
    image->gamma = 2.2f;
    return;
  }
  bool grayOut = gray && !to.display;
  cmsHPROFILE targetProfile = grayOut ? to.gray.get() : to.rgb.get();
  std::string from = tagged ? descriptionOf(api, source.get()) : "sRGB";
  if (verbose)
    message(MsgKind::Info, "  Converting colors (%s to %s)...", from.c_str(),
            to.display ? "the display's profile" : "sRGB");
  cmsHTRANSFORM transform;
  if (image->type == ITRUE) {
    transform = transformFor(api, bytes, source.get(), TYPE_RGB_8, targetProfile, TYPE_RGB_8,
                             flagsFor(size_t{image->width} * image->height));
  } else {
    transform =
        transformFor(api, bytes, source.get(), gray ? TYPE_GRAY_16 : TYPE_RGB_16, targetProfile,
                     grayOut ? TYPE_GRAY_16 : TYPE_RGB_16, flagsFor(image->rgb.used));
  }
  if (!transform) {
    if (verbose) {
      message(MsgKind::Info, "\n");
      message(MsgKind::Problem, "%s: color profile cannot be used%s%s (ignored)\n", name,
              *lastLcmsError() ? ": " : "", lastLcmsError());
    }
    return;
  }
  if (image->type == ITRUE)
    convertPixels(api, transform, image);
  else
    convertMap(api, transform, image->rgb, gray, grayOut);
  image->gamma = to.display ? TargetGamma : 2.2f;
  if (verbose) message(MsgKind::Info, "done\n");
}

std::unique_ptr<CmykRows> CmykRows::make(std::span<const unsigned char> profile, bool inverted,
                                         size_t pixels, const char* name, int verbose) {
  const LcmsApi* api = library();
  if (!api) return nullptr;
  Profile source = openSource(api, profile, name, verbose);
  if (!source) return nullptr;
  if (api->getColorSpace(source.get()) != cmsSigCmykData) {
    if (verbose)
      message(MsgKind::Problem, "%s: color profile not for CMYK pictures (ignored)\n", name);
    return nullptr;
  }
  const Target& to = target(api, verbose);
  static Profile xyz(api, api->createXyzProfile());
  if (!to.rgb || !xyz) return nullptr;
  // The finer table costs a few hundredths of a second to build and keeps
  // nearly every sample within a level of the exact conversion.
  cmsUInt32Number flags = flagsFor(pixels);
  if (!(flags & cmsFLAGS_NOOPTIMIZE)) flags |= cmsFLAGS_HIGHRESPRECALC;
  cmsHTRANSFORM inks =
      transformFor(api, profile, source.get(), inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, xyz.get(),
                   TYPE_XYZ_16, flags);
  cmsHTRANSFORM toTarget = nullptr;
  if (inks && to.display)
    toTarget = transformFor(api, XyzKey, xyz.get(), TYPE_XYZ_16, to.rgb.get(), TYPE_RGB_8,
                            flagsFor(pixels));
  if (!inks || (to.display && !toTarget)) {
    if (verbose)
      message(MsgKind::Problem, "%s: color profile cannot be used%s%s (ignored)\n", name,
              *lastLcmsError() ? ": " : "", lastLcmsError());
    return nullptr;
  }
  auto rows = std::make_unique<CmykRows>();
  rows->inks_ = inks;
  rows->toTarget_ = toTarget;
  rows->gamma_ = to.display ? TargetGamma : 2.2f;
  if (!to.display && !xyzToSrgb(api, to.rgb.get(), rows->matrix_)) return nullptr;
  if (verbose)
    message(MsgKind::Info, "  Converting colors (%s to %s) as the rows come\n",
            descriptionOf(api, source.get()).c_str(),
            to.display ? "the display's profile" : "sRGB");
  return rows;
}

void CmykRows::convert(const unsigned char* cmyk, unsigned char* rgb, size_t pixels) const {
  const LcmsApi* api = lcms();
  const std::array<unsigned char, 65536>& encode = srgbEncoding();
  inParallel(pixels, [&](size_t begin, size_t end) {
    constexpr size_t Chunk = 2048;
    unsigned short xyz[3 * Chunk];
    for (size_t at = begin; at < end; at += Chunk) {
      auto n = static_cast<cmsUInt32Number>(std::min(Chunk, end - at));
      api->doTransform(static_cast<cmsHTRANSFORM>(inks_), cmyk + 4 * at, xyz, n);
      unsigned char* out = rgb + 3 * at;
      if (toTarget_) {
        api->doTransform(static_cast<cmsHTRANSFORM>(toTarget_), xyz, out, n);
        continue;
      }
      const float* m = matrix_.data();
      for (size_t i = 0; i < n; i++) {
        float x = xyz[3 * i], y = xyz[3 * i + 1], z = xyz[3 * i + 2];
        for (int c = 0; c < 3; c++) {
          float v = m[3 * c] * x + m[3 * c + 1] * y + m[3 * c + 2] * z;
          v = std::clamp(v, 0.0f, 65535.0f);
          out[3 * i + c] = encode[static_cast<unsigned>(v + 0.5f)];
        }
      }
    }
  });
}

std::vector<unsigned char> profileFromCodePoints(unsigned primaries, unsigned transfer) {
  // Chromaticities of red, green, blue and the white point (H.273 table 2).
  struct Primaries {
    unsigned code;
    double xy[8];
  };
  static constexpr Primaries Table[] = {
      {4, {0.67, 0.33, 0.21, 0.71, 0.14, 0.08, 0.310, 0.316}},           // BT.470 M
      {5, {0.64, 0.33, 0.29, 0.60, 0.15, 0.06, 0.3127, 0.3290}},         // BT.601 625
      {6, {0.630, 0.340, 0.310, 0.595, 0.155, 0.070, 0.3127, 0.3290}},   // BT.601 525
      {7, {0.630, 0.340, 0.310, 0.595, 0.155, 0.070, 0.3127, 0.3290}},   // SMPTE 240M
      {8, {0.681, 0.319, 0.243, 0.692, 0.145, 0.049, 0.310, 0.316}},     // generic film
      {9, {0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290}},   // BT.2020
      {11, {0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.314, 0.351}},    // DCI-P3
      {12, {0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290}},  // Display P3
      {22, {0.630, 0.340, 0.295, 0.605, 0.155, 0.077, 0.3127, 0.3290}},  // EBU 3213
  };
  bool srgbPrimaries = primaries == 1 || primaries == 2;
  const Primaries* p = nullptr;
  for (const Primaries& row : Table)
    if (row.code == primaries) p = &row;
  if (!srgbPrimaries && !p) return {};
  // The tone curve: BT.709's family and sRGB's are shown as sRGB, as
  // other decoders show them; pure powers and linear light as they are.
  double power = 0;
  switch (transfer) {
    case 1:
    case 2:
    case 6:
    case 13:
    case 14:
    case 15: break;
    case 4: power = 2.2; break;
    case 5: power = 2.8; break;
    case 8: power = 1.0; break;
    default: return {};  // PQ, HLG and the rest
  }
  if (srgbPrimaries && power == 0) return {};
  const LcmsApi* api = library();
  if (!api) return {};
  cmsCIExyY white{0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE colorants{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  if (p) {
    colorants = {{p->xy[0], p->xy[1], 1.0}, {p->xy[2], p->xy[3], 1.0}, {p->xy[4], p->xy[5], 1.0}};
    white = {p->xy[6], p->xy[7], 1.0};
  }
  cmsToneCurve* curve;
  if (power == 0) {
    curve = srgbCurve(api);
  } else {
    const cmsFloat64Number gamma[1] = {power};
    curve = api->buildParametricToneCurve(nullptr, 1, gamma);
  }
  if (!curve) return {};
  cmsToneCurve* curves[3] = {curve, curve, curve};
  Profile profile(api, api->createRgbProfile(&white, &colorants, curves));
  api->freeToneCurve(curve);
  if (!profile) return {};
  cmsUInt32Number size = 0;
  if (!api->saveProfileToMem(profile.get(), nullptr, &size) || size == 0) return {};
  std::vector<unsigned char> bytes(size);
  if (!api->saveProfileToMem(profile.get(), bytes.data(), &size)) return {};
  return bytes;
}
