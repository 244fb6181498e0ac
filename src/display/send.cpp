#include "display/send.h"

#include <X11/extensions/XShm.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/connection.h"
#include "image/bytes.h"
#include "image/image.h"
#include "image/limits.h"
#include "image/report.h"
#include "process/dither.h"
#include "process/pixels.h"
#include "process/reduce.h"

// --- pixel packing ------------------------------------------------------------

namespace {

// The word whose bytes in memory are the low Bytes bytes of v, most
// significant first (Msb) or least significant first, whatever the byte
// order of this machine.
template <unsigned Bytes, bool Msb>
constexpr uint32_t orderedWord(uint32_t v) {
  constexpr bool swap = Msb == (std::endian::native == std::endian::little);
  if constexpr (Bytes == 1) {
    return v & 0xFF;
  } else if constexpr (Bytes == 2) {
    uint16_t s = static_cast<uint16_t>(v);
    if constexpr (swap) s = __builtin_bswap16(s);
    return s;
  } else {
    if constexpr (swap) v = __builtin_bswap32(v);
    return v;
  }
}

// Stores a value made by orderedWord; three-byte pixels are written byte by
// byte from the plain value.
template <unsigned Bytes, bool Msb>
inline void store(unsigned char* p, uint32_t word) {
  if constexpr (Bytes == 1) {
    *p = static_cast<unsigned char>(word);
  } else if constexpr (Bytes == 2) {
    uint16_t s = static_cast<uint16_t>(word);
    std::memcpy(p, &s, 2);
  } else if constexpr (Bytes == 3) {
    p[Msb ? 0 : 2] = static_cast<unsigned char>(word >> 16);
    p[1] = static_cast<unsigned char>(word >> 8);
    p[Msb ? 2 : 0] = static_cast<unsigned char>(word);
  } else {
    std::memcpy(p, &word, 4);
  }
}

template <unsigned Bytes, bool Msb>
constexpr uint32_t storedForm(uint32_t v) {
  return Bytes == 3 ? v & 0xFFFFFF : orderedWord<Bytes, Msb>(v);
}

// Calls run(source, count, out) for each stretch of the rectangle that lies
// in one piece in the image's store and in the output, whose rows are
// outRowBytes long (bytesOut a pixel): the whole rectangle when it spans whole rows, else each
// of its rows.
template <class Run>
void eachRun(const Image* image, const PixelRect& r, unsigned bytesOut, size_t outRowBytes,
             unsigned char* out, Run run) {
  size_t rowBytes = static_cast<size_t>(image->width) * image->pixlen;
  const unsigned char* src =
      image->data + r.y * rowBytes + static_cast<size_t>(r.x) * image->pixlen;
  if (r.x == 0 && r.width == image->width &&
      outRowBytes == static_cast<size_t>(r.width) * bytesOut) {
    run(src, static_cast<size_t>(r.width) * r.height, out);
    return;
  }
  for (unsigned y = 0; y < r.height; y++) run(src + y * rowBytes, r.width, out + y * outRowBytes);
}

template <unsigned Bytes, bool Msb>
void packTrue(const Image* image, const PixelLookup& lookup, const PixelRect& r, size_t outRow,
              unsigned char* out) {
  // The channel tables in their stored form: OR-ing them gives the bytes to
  // write, so each pixel costs three loads, two ORs and one store.
  uint32_t red[256], green[256], blue[256];
  for (int c = 0; c < 256; c++) {
    red[c] = storedForm<Bytes, Msb>(lookup.red[c]);
    green[c] = storedForm<Bytes, Msb>(lookup.green[c]);
    blue[c] = storedForm<Bytes, Msb>(lookup.blue[c]);
  }
  eachRun(image, r, Bytes, outRow, out, [&](const unsigned char* s, size_t n, unsigned char* o) {
    for (size_t i = 0; i < n; i++, s += 3, o += Bytes)
      store<Bytes, Msb>(o, red[s[0]] | green[s[1]] | blue[s[2]]);
  });
}

template <unsigned Bytes, bool Msb>
void packMapped(const Image* image, const PixelLookup& lookup, const PixelRect& r, size_t outRow,
                unsigned char* out) {
  unsigned pixlen = image->pixlen;
  std::vector<uint32_t> values(lookup.values.size());
  for (size_t v = 0; v < values.size(); v++) values[v] = storedForm<Bytes, Msb>(lookup.values[v]);
  const uint32_t* table = values.data();
  if (pixlen == 1 && values.size() == 256) {
    eachRun(image, r, Bytes, outRow, out, [&](const unsigned char* s, size_t n, unsigned char* o) {
      for (size_t i = 0; i < n; i++, o += Bytes) store<Bytes, Msb>(o, table[s[i]]);
    });
  } else if (pixlen == 2 && values.size() == 65536) {
    eachRun(image, r, Bytes, outRow, out, [&](const unsigned char* s, size_t n, unsigned char* o) {
      for (size_t i = 0; i < n; i++, s += 2, o += Bytes)
        store<Bytes, Msb>(o, table[s[0] << 8 | s[1]]);
    });
  } else {
    uint32_t fallback = storedForm<Bytes, Msb>(lookup.fallback);
    size_t count = values.size();
    eachRun(image, r, Bytes, outRow, out, [&](const unsigned char* s, size_t n, unsigned char* o) {
      for (size_t i = 0; i < n; i++, s += pixlen, o += Bytes) {
        uint32_t v = memToVal(s, pixlen);
        store<Bytes, Msb>(o, v < count ? table[v] : fallback);
      }
    });
  }
}

template <unsigned Bytes, bool Msb>
void packZ(const Image* image, const PixelLookup& lookup, const PixelRect& r, size_t outRow,
           unsigned char* out) {
  if (image->type == ITRUE)
    packTrue<Bytes, Msb>(image, lookup, r, outRow, out);
  else
    packMapped<Bytes, Msb>(image, lookup, r, outRow, out);
}

template <bool Msb>
void packZOrdered(const Image* image, const PixelLookup& lookup, unsigned bytesPerPixel,
                  const PixelRect& r, size_t outRow, unsigned char* out) {
  switch (bytesPerPixel) {
    case 1: packZ<1, Msb>(image, lookup, r, outRow, out); break;
    case 2: packZ<2, Msb>(image, lookup, r, outRow, out); break;
    case 3: packZ<3, Msb>(image, lookup, r, outRow, out); break;
    default: packZ<4, Msb>(image, lookup, r, outRow, out); break;
  }
}

// The pixel value of pixel i of a true-colour or colour-mapped image.
inline uint32_t pixelValue(const Image* image, const PixelLookup& lookup, size_t i) {
  if (image->type == ITRUE) {
    const unsigned char* p = image->data + i * 3;
    return lookup.red[p[0]] | lookup.green[p[1]] | lookup.blue[p[2]];
  }
  uint32_t v = memToVal(image->data + i * image->pixlen, image->pixlen);
  return v < lookup.values.size() ? lookup.values[v] : lookup.fallback;
}

}  // namespace

PixelLookup trueColorLookup(const uint32_t* red, const uint32_t* green, const uint32_t* blue,
                            const int* gamma) {
  PixelLookup lookup;
  for (int c = 0; c < 256; c++) {
    int g = gamma ? gamma[c] : c;
    lookup.red[c] = red[g];
    lookup.green[c] = green[g];
    lookup.blue[c] = blue[g];
  }
  return lookup;
}

PixelLookup mappedLookup(unsigned pixlen, std::span<const uint32_t> colorPixels) {
  PixelLookup lookup;
  size_t count = colorPixels.size();
  lookup.fallback = count ? colorPixels[0] : 0;
  // One- and two-byte values get a table over every value they can hold, so
  // that packing never has to test a value.
  size_t span = pixlen == 1 ? 256 : pixlen == 2 ? 65536 : count;
  lookup.values.assign(span, lookup.fallback);
  std::copy_n(colorPixels.begin(), std::min(count, span), lookup.values.begin());
  return lookup;
}

namespace {

PixelRect wholeImage(const Image* image) { return {0, 0, image->width, image->height}; }

}  // namespace

void packZPixmap(const Image* image, const PixelLookup& lookup, unsigned bytesPerPixel,
                 unsigned char* out) {
  packZPixmap(image, lookup, bytesPerPixel, wholeImage(image), out);
}

void packZPixmap(const Image* image, const PixelLookup& lookup, unsigned bytesPerPixel,
                 const PixelRect& rect, unsigned char* out) {
  packZOrdered<true>(image, lookup, bytesPerPixel, rect,
                     static_cast<size_t>(rect.width) * bytesPerPixel, out);
}

void packZPixmap(const Image* image, const PixelLookup& lookup, unsigned bytesPerPixel,
                 const PixelRect& rect, const ZLayout& layout, unsigned char* out) {
  if (layout.lsbFirst)
    packZOrdered<false>(image, lookup, bytesPerPixel, rect, layout.rowBytes, out);
  else
    packZOrdered<true>(image, lookup, bytesPerPixel, rect, layout.rowBytes, out);
}

void packXYPixmap(const Image* image, const PixelLookup& lookup, unsigned planes,
                  unsigned char* out) {
  packXYPixmap(image, lookup, planes, wholeImage(image), out);
}

void packXYPixmap(const Image* image, const PixelLookup& lookup, unsigned planes,
                  const PixelRect& rect, unsigned char* out) {
  size_t rowBytes = bitmapRowBytes(rect.width);
  size_t planeBytes = rowBytes * rect.height;
  std::memset(out, 0, planeBytes * planes);
  for (unsigned y = 0; y < rect.height; y++) {
    unsigned char* row = out + y * rowBytes;
    size_t i = (static_cast<size_t>(rect.y) + y) * image->width + rect.x;
    for (unsigned x = 0; x < rect.width; x++, i++) {
      uint32_t v = pixelValue(image, lookup, i);
      unsigned char bit = static_cast<unsigned char>(0x80 >> (x & 7));
      for (unsigned p = 0; v && p < planes; p++, v >>= 1)
        if (v & 1) row[(planes - 1 - p) * planeBytes + x / 8] |= bit;
    }
  }
}

void copyBitmapRect(const Image* image, const PixelRect& rect, unsigned char* out) {
  size_t srcRow = bitmapRowBytes(image->width), outRow = bitmapRowBytes(rect.width);
  unsigned shift = rect.x & 7;
  for (unsigned y = 0; y < rect.height; y++) {
    const unsigned char* src =
        image->data + (static_cast<size_t>(rect.y) + y) * srcRow + rect.x / 8;
    size_t left = srcRow - rect.x / 8;  // bytes of the source row from src on
    unsigned char* o = out + y * outRow;
    if (shift == 0) {
      std::memcpy(o, src, outRow);
      continue;
    }
    for (size_t k = 0; k < outRow; k++) {
      unsigned hi = static_cast<unsigned>(src[k] << shift) & 0xFF;
      unsigned lo = k + 1 < left ? src[k + 1] >> (8 - shift) : 0;
      o[k] = static_cast<unsigned char>(hi | lo);
    }
  }
}

// --- conversion -----------------------------------------------------------------

namespace {

// X windows and pixmaps are at most this wide and high.
constexpr unsigned MaxXSize = 65535;

struct GammaTable {
  int table[256];
  bool inForce = false;

  // Follows the image: in force when the image is not a bitmap and its gamma
  // differs from the display's.
  void settle(const Image* image, float displayGamma) {
    double ratio = image->gamma > 0.0f ? static_cast<double>(displayGamma) / image->gamma : 1.0;
    inForce = image->type != IBITMAP && ratio != 1.0;
    if (inForce) make_gamma(ratio, table);
  }
  unsigned short adjust(unsigned short c) const {
    return inForce ? static_cast<unsigned short>(table[c >> 8] << 8) : c;
  }
};

bool isTrueOrDirect(const Visual* visual) {
  return visual->c_class == TrueColor || visual->c_class == DirectColor;
}

bool isStatic(const Visual* visual) {
  return visual->c_class == StaticGray || visual->c_class == StaticColor;
}

XColor colorOf(const Image* image, unsigned c, const GammaTable& gamma) {
  XColor xc{};
  xc.red = gamma.adjust(image->rgb.red[c]);
  xc.green = gamma.adjust(image->rgb.green[c]);
  xc.blue = gamma.adjust(image->rgb.blue[c]);
  xc.flags = DoRed | DoGreen | DoBlue;
  return xc;
}

XImageInfo* newXImageInfo(Display* disp, int scrn) {
  XImageInfo* info = new (lmalloc(sizeof(XImageInfo))) XImageInfo;
  info->disp = disp;
  info->scrn = scrn;
  return info;
}

// Channel tables of a TrueColor or DirectColor visual: for each primary,
// the pixel part that shows each 8-bit level, made from m allocations of
// gray levels. False when an allocation fails.
struct ChannelTables {
  uint32_t red[256]{};
  uint32_t green[256]{};
  uint32_t blue[256]{};
};

bool fillChannelTables(Display* disp, Colormap cmap, const Visual* visual, ChannelTables& t) {
  t = ChannelTables();
  const unsigned long masks[3] = {visual->red_mask, visual->green_mask, visual->blue_mask};
  uint32_t* tables[3] = {t.red, t.green, t.blue};
  int m = visual->map_entries;
  unsigned step[3];
  bool warned = false;
  for (int p = 0; p < 3; p++) {
    int bits = std::popcount(masks[p]);
    uint64_t levels = bits < 64 ? uint64_t{1} << bits : UINT64_MAX;
    if (levels > static_cast<uint64_t>(std::max(m, 0)) && !warned) {
      message(MsgKind::Problem, "Warning: inconsistency in color information (this may be ugly)\n");
      warned = true;
    }
    // More than 256 levels (10-bit primaries and up) still take one table
    // entry per level: a step of 0 would fill nothing.
    step[p] = bits >= 8 ? 1 : 256u >> bits;
  }
  unsigned bottom[3] = {0, 0, 0};
  unsigned top[3] = {0, 0, 0};
  for (int i = 0; i < m; i++) {
    // Once every table is full, further gray levels would change nothing.
    if (bottom[0] >= 256 && bottom[1] >= 256 && bottom[2] >= 256) break;
    for (int p = 0; p < 3; p++)
      if (bottom[p] < 256) top[p] = bottom[p] + step[p];
    XColor xc{};
    xc.red = static_cast<unsigned short>((top[0] - 1) << 8);
    xc.green = static_cast<unsigned short>((top[1] - 1) << 8);
    xc.blue = static_cast<unsigned short>((top[2] - 1) << 8);
    xc.flags = DoRed | DoGreen | DoBlue;
    if (!XAllocColor(disp, cmap, &xc)) return false;
    for (int p = 0; p < 3; p++) {
      for (unsigned c = bottom[p]; c < top[p] && c < 256; c++)
        tables[p][c] = static_cast<uint32_t>(xc.pixel & masks[p]);
      bottom[p] = top[p];
    }
  }
  return true;
}

uint32_t tablePixel(const ChannelTables& t, const Image* image, unsigned c) {
  return t.red[image->rgb.red[c] >> 8] | t.green[image->rgb.green[c] >> 8] |
         t.blue[image->rgb.blue[c] >> 8];
}

void freeCells(Display* disp, Colormap cmap, unsigned long* pixels, int n) {
  if (n > 0) XFreeColors(disp, cmap, pixels, n, 0);
}

// Allocates read-write cells one at a time into pixels until `want` are
// held or the colormap has none left; returns the number obtained.
int allocCells(Display* disp, Colormap cmap, unsigned long* pixels, int want) {
  int n = 0;
  while (n < want && XAllocColorCells(disp, cmap, False, nullptr, 0, pixels + n, 1)) n++;
  return n;
}

// Asks for every colour of the image's map as a shared cell; returns how
// many were allocated before the first failure.
int allocShared(Display* disp, Colormap cmap, const Image* image, const GammaTable& gamma,
                unsigned long* pixels) {
  unsigned n = mapUsed(image);
  for (unsigned c = 0; c < n; c++) {
    XColor xc = colorOf(image, c, gamma);
    if (!XAllocColor(disp, cmap, &xc)) return static_cast<int>(c);
    pixels[c] = xc.pixel;
  }
  return static_cast<int>(n);
}

XImage* createXImage(Display* disp, Visual* visual, unsigned depth, int format, unsigned char* data,
                     const PixelRect& rect, int bytesPerLine) {
  XImage* ximage = XCreateImage(disp, visual, depth, format, 0, reinterpret_cast<char*>(data),
                                rect.width, rect.height, 8, bytesPerLine);
  if (!ximage) return nullptr;
  ximage->byte_order = MSBFirst;
  ximage->bitmap_bit_order = MSBFirst;
  return ximage;
}

// Packs the pixels of a rectangle of the image, looked up in `lookup`, into
// a new X image of the given depth and bits per pixel.
XImage* packedXImage(Display* disp, Visual* visual, unsigned depth, int bitsPerPixel,
                     const Image* image, const PixelLookup& lookup, const PixelRect& rect) {
  if (bitsPerPixel % 8 == 0) {
    unsigned bytes = static_cast<unsigned>(bitsPerPixel) / 8;
    size_t line = checkedMul(rect.width, bytes);
    unsigned char* data = allocPixels(checkedMul(line, rect.height));
    packZPixmap(image, lookup, bytes, rect, data);
    XImage* ximage = createXImage(disp, visual, depth, ZPixmap, data, rect, static_cast<int>(line));
    if (!ximage) lfree(data);
    return ximage;
  }
  // One plane per bit of the depth: that is what the server reads of an
  // XYPixmap of this depth, most significant plane first.
  size_t planeBytes = checkedMul(bitmapRowBytes(rect.width), rect.height);
  unsigned char* data = allocPixels(checkedMul(planeBytes, depth));
  packXYPixmap(image, lookup, depth, rect, data);
  XImage* ximage = createXImage(disp, visual, depth, XYPixmap, data, rect, 0);
  if (!ximage) lfree(data);
  return ximage;
}

XImage* bitmapXImage(Display* disp, Visual* visual, const Image* image, const PixelRect& rect) {
  size_t size = checkedMul(bitmapRowBytes(rect.width), rect.height);
  unsigned char* data = allocPixels(size);
  copyBitmapRect(image, rect, data);
  XImage* ximage = createXImage(disp, visual, 1, XYBitmap, data, rect, 0);
  if (!ximage) lfree(data);
  return ximage;
}

void destroyXImage(XImage* ximage) {
  lfree(ximage->data);
  ximage->data = nullptr;
  XDestroyImage(ximage);
}

// Converts a rectangle of the strip source into an X image.
XImage* stripXImage(Display* disp, const StripSource& s, const PixelRect& rect) {
  XImage* ximage = s.image->type == IBITMAP ? bitmapXImage(disp, s.visual, s.image, rect)
                                            : packedXImage(disp, s.visual, s.depth, s.bitsPerPixel,
                                                           s.image, s.lookup, rect);
  // Only when the X library itself runs out of memory.
  if (!ximage) memoryExhausted();
  return ximage;
}

// At most this many pixels are converted and sent at a time when an image
// is sent in strips.
constexpr size_t StripPixels = 65536;

// --- shared memory --------------------------------------------------------------

}  // namespace

// A segment that both this client and the server have attached, in two
// halves: the client converts a strip into one half while the server copies
// the strip in the other. A half is written again only once the server has
// reported that it is done with the request that last read it.
struct ShmSegment {
  XShmSegmentInfo info{};
  int completionType = 0;
  bool pending[2] = {false, false};
  unsigned long serial[2] = {0, 0};
};

namespace {

// Each half holds at least one row of the widest X image at 32 bits a pixel.
constexpr size_t ShmHalfBytes = 256 * 1024;
static_assert(ShmHalfBytes >= size_t{MaxXSize} * 4);

// True when the server runs on this machine: the connection is a local
// socket or one to a loopback address.
bool serverIsLocal(Display* disp) {
  sockaddr_storage addr{};
  socklen_t length = sizeof addr;
  if (getpeername(ConnectionNumber(disp), reinterpret_cast<sockaddr*>(&addr), &length) != 0)
    return false;
  if (addr.ss_family == AF_UNIX) return true;
  if (addr.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    return ntohl(in->sin_addr.s_addr) >> 24 == 127;
  }
  if (addr.ss_family == AF_INET6) {
    const auto* in = reinterpret_cast<const sockaddr_in6*>(&addr);
    return IN6_IS_ADDR_LOOPBACK(&in->sin6_addr) ||
           (IN6_IS_ADDR_V4MAPPED(&in->sin6_addr) && in->sin6_addr.s6_addr[12] == 127);
  }
  return false;
}

unsigned long AttachSerial = 0;
bool AttachFailed = false;
XErrorHandler HandlerBeforeAttach = nullptr;

// A server that may not read the segment (it cannot tell who this client
// is) refuses the attach: that error is expected. Any other goes on to the
// usual handler.
int attachErrorTrap(Display* disp, XErrorEvent* error) {
  if (error->serial == AttachSerial) {
    AttachFailed = true;
    return 0;
  }
  return HandlerBeforeAttach ? HandlerBeforeAttach(disp, error) : 0;
}

// A new segment attached on both sides, or null when the server is not on
// this machine, does not offer the extension, or cannot attach it.
ShmSegment* attachShm(Display* disp) {
  if (!serverIsLocal(disp) || !XShmQueryExtension(disp)) return nullptr;
  int id = shmget(IPC_PRIVATE, 2 * ShmHalfBytes, IPC_CREAT | 0600);
  if (id < 0) return nullptr;
  void* addr = shmat(id, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    return nullptr;
  }
  auto* segment = new ShmSegment;
  segment->info.shmid = id;
  segment->info.shmaddr = static_cast<char*>(addr);
  segment->info.readOnly = True;
  AttachFailed = false;
  AttachSerial = NextRequest(disp);
  HandlerBeforeAttach = XSetErrorHandler(attachErrorTrap);
  Status sent = XShmAttach(disp, &segment->info);
  XSync(disp, False);
  XSetErrorHandler(HandlerBeforeAttach);
  // Both sides hold the segment now, or the server never will: marked for
  // removal, it goes when the last of them lets go, even after a crash.
  shmctl(id, IPC_RMID, nullptr);
  if (!sent || AttachFailed) {
    shmdt(addr);
    delete segment;
    return nullptr;
  }
  segment->completionType = XShmGetEventBase(disp) + ShmCompletion;
  return segment;
}

void detachShm(Display* disp, ShmSegment* segment) {
  XShmDetach(disp, &segment->info);
  shmdt(segment->info.shmaddr);
  delete segment;
}

struct CompletionWanted {
  int type;
  ShmSeg segment;
  unsigned long offset;
};

Bool isCompletion(Display*, XEvent* event, XPointer arg) {
  const auto* want = reinterpret_cast<const CompletionWanted*>(arg);
  if (event->type != want->type) return False;
  const auto* done = reinterpret_cast<const XShmCompletionEvent*>(event);
  return done->shmseg == want->segment && done->offset == want->offset;
}

// Waits until the server has done with the request that last read the
// half. A request that failed (its drawable gone) reports no completion,
// but the error, or anything the server sent after it, shows that the
// server is past it.
void waitForHalf(Display* disp, ShmSegment& segment, int half) {
  if (!segment.pending[half]) return;
  CompletionWanted want{segment.completionType, segment.info.shmseg, half * ShmHalfBytes};
  XEvent event;
  while (!XCheckIfEvent(disp, &event, isCompletion, reinterpret_cast<XPointer>(&want))) {
    if (LastKnownRequestProcessed(disp) >= segment.serial[half]) break;
    XFlush(disp);
    pollfd readable{ConnectionNumber(disp), POLLIN, 0};
    poll(&readable, 1, -1);
    XEventsQueued(disp, QueuedAfterReading);
  }
  segment.pending[half] = false;
}

// Converts the rectangle of the source into the segment's halves in turn and
// has the server copy each strip into the drawable at (dx, dy).
void sendShmStrips(XImageInfo* info, const PixelRect& rect, int64_t dx, int64_t dy) {
  Display* disp = info->disp;
  const StripSource& s = *info->strips;
  ShmSegment& segment = *info->shm;
  XImage* strip =
      XShmCreateImage(disp, s.visual, s.depth, ZPixmap, nullptr, &segment.info, rect.width, 1);
  if (!strip) memoryExhausted();
  const size_t rowBytes = static_cast<size_t>(strip->bytes_per_line);
  const ZLayout layout{rowBytes, strip->byte_order == LSBFirst};
  const unsigned bytes = static_cast<unsigned>(strip->bits_per_pixel) / 8;
  const unsigned rows = static_cast<unsigned>(ShmHalfBytes / rowBytes);
  int half = 0;
  for (unsigned r = 0; r < rect.height; r += rows, half ^= 1) {
    unsigned n = std::min(rows, rect.height - r);
    waitForHalf(disp, segment, half);
    strip->data = segment.info.shmaddr + half * ShmHalfBytes;
    strip->height = static_cast<int>(n);
    packZPixmap(s.image, s.lookup, bytes, PixelRect{rect.x, rect.y + r, rect.width, n}, layout,
                reinterpret_cast<unsigned char*>(strip->data));
    segment.serial[half] = NextRequest(disp);
    segment.pending[half] = true;
    XShmPutImage(disp, info->drawable, info->gc, strip, 0, 0, static_cast<int>(dx),
                 static_cast<int>(dy + r), rect.width, n, True);
  }
  strip->data = nullptr;
  strip->obdata = nullptr;
  XDestroyImage(strip);
}

int GotError = 0;

int pixmapErrorTrap(Display* disp, XErrorEvent* error) {
  GotError = 1;
  char text[100];
  XGetErrorText(disp, error->error_code, text, sizeof text);
  message(MsgKind::Info, "serial #%d (request code %d) Got Error %s\n",
          static_cast<int>(error->serial), error->request_code, text);
  return 0;
}

}  // namespace

XImageInfo* imageToXImage(Display* disp, int scrn, Visual* visual, unsigned depth, Image* image,
                          int privateCmap, int fit, ImageOptions* options, bool drawOnly) {
  announce("imageToXImage");
  const float displayGamma = globals.displayGamma;
  const int verbose = globals.verbose;
  const int colorDither = options ? options->colorDither : 0;

  if (image->width > MaxXSize || image->height > MaxXSize) {
    message(MsgKind::Problem, "imageToXImage: an image of %ux%u is larger than X allows\n",
            image->width, image->height);
    return nullptr;
  }

  // `current` is the image being converted: the caller's, or one derived
  // from it, which is ours and goes as soon as another replaces it.
  Image* current = image;
  auto replace = [&](Image* next) {
    if (!next || next == current) return;
    if (current != image) freeImage(current);
    current = next;
  };
  auto dropDerived = [&] {
    if (current != image) freeImage(current);
    current = image;
  };

  GammaTable gamma;
  gamma.settle(current, displayGamma);

  XImageInfo* info = newXImageInfo(disp, scrn);
  const int m = visual->map_entries;
  const bool trueVisual = isTrueOrDirect(visual);
  const bool defaultVisual = visual == DefaultVisual(disp, scrn);
  const Window root = RootWindow(disp, scrn);

  if (!trueVisual) {
    if ((current->type == IRGB || current->type == ITRUE) && m <= 2) {
      replace(dither(current, verbose));
      gamma.settle(current, displayGamma);
    } else if (current->type == ITRUE) {
      unsigned n = static_cast<unsigned>(std::max(m, 1));
      if (n >= 256) n -= 16;  // leave a few entries to other clients
      replace(reduce(current, n, colorDither, verbose));
      gamma.settle(current, displayGamma);
    }
  }

  ChannelTables channels;
  unsigned r = 0;  // leading cells of a private colormap that mirror the default one

  if (trueVisual) {
    info->cmap = defaultVisual ? DefaultColormap(disp, scrn)
                               : XCreateColormap(disp, root, visual, AllocNone);
    bool ok = fillChannelTables(disp, info->cmap, visual, channels);
    if (!ok && visual->c_class == DirectColor && defaultVisual) {
      // The default colormap is full: a colormap of our own has room.
      info->cmap = XCreateColormap(disp, root, visual, AllocNone);
      ok = fillChannelTables(disp, info->cmap, visual, channels);
    }
    if (!ok) {
      message(MsgKind::Problem,
              "imageToXImage: XAllocColor failed on a TrueColor/Directcolor visual\n");
      lfree(info);
      dropDerived();
      return nullptr;
    }
  } else {
    const bool staticVisual = isStatic(visual);
    const bool wantPrivate = privateCmap && !staticVisual;
    bool tryFit = fit != 0;
    for (;;) {
      unsigned capacity = mapUsed(current) + 256;
      info->index =
          static_cast<unsigned long*>(lcalloc(checkedMul(capacity, sizeof(unsigned long))));
      bool shared = false;
      if (!wantPrivate && (defaultVisual || staticVisual)) {
        info->cmap = defaultVisual ? DefaultColormap(disp, scrn)
                                   : XCreateColormap(disp, root, visual, AllocNone);
        int want = static_cast<int>(mapUsed(current));
        int got = allocShared(disp, info->cmap, current, gamma, info->index);
        if (got == want) {
          info->npixels = got;
          break;
        }
        if (staticVisual) {
          message(MsgKind::Info, "imageToXImage: XAllocColor failed on a static visual\n");
          info->npixels = got;
          freeXImage(nullptr, info);
          dropDerived();
          return nullptr;
        }
        freeCells(disp, info->cmap, info->index, got);
        shared = true;
      }
      if (shared && tryFit) {
        if (verbose) message(MsgKind::Info, "  Fitting image into default colormap\n");
        int want = static_cast<int>(mapUsed(current));
        int k = allocCells(disp, info->cmap, info->index, want);
        if (k <= 2) {
          if (verbose) {
            message(MsgKind::Info, "  Cannot fit into default colormap, dithering...");
          }
          replace(dither(current, 0));
          gamma.settle(current, displayGamma);
          if (verbose) message(MsgKind::Info, "done\n");
          freeCells(disp, info->cmap, info->index, k);
          lfree(info->index);
          info->index = nullptr;
          tryFit = false;
          continue;
        }
        if (k < want) {
          replace(reduce(current, static_cast<unsigned>(k), colorDither, verbose));
          gamma.settle(current, displayGamma);
        }
        // Other clients must not take the probed cells before we do.
        XGrabServer(disp);
        freeCells(disp, info->cmap, info->index, k);
        int colors = static_cast<int>(mapUsed(current));
        int got = allocShared(disp, info->cmap, current, gamma, info->index);
        XUngrabServer(disp);
        info->npixels = got;
        if (got < colors) {
          message(MsgKind::Info, "XAllocColor failed while fitting colormap!\n");
          freeXImage(nullptr, info);
          dropDerived();
          return nullptr;
        }
        break;
      }
      // A colormap of our own.
      if (verbose) message(MsgKind::Info, "  Using private colormap\n");
      info->cmap = XCreateColormap(disp, root, visual, AllocNone);
      int want = static_cast<int>(mapUsed(current));
      int a = allocCells(disp, info->cmap, info->index, want);
      if (a == 0) {
        message(MsgKind::Problem, "imageToXImage: Color allocation failed!\n");
        lfree(info->index);
        info->index = nullptr;
        freeXImage(nullptr, info);
        dropDerived();
        return nullptr;
      }
      if (a < want) {
        replace(reduce(current, static_cast<unsigned>(a), colorDither, verbose));
        gamma.settle(current, displayGamma);
      }
      r = static_cast<unsigned>(allocCells(disp, info->cmap, info->index + a, 256));
      // The lowest cells copy the default colormap, so that other windows
      // keep their colours while this colormap is installed.
      if (r > 0) {
        std::vector<XColor> mirror(r);
        for (unsigned k = 0; k < r; k++) mirror[k].pixel = info->index[k];
        XQueryColors(disp, DefaultColormap(disp, scrn), mirror.data(), static_cast<int>(r));
        for (XColor& xc : mirror) xc.flags = DoRed | DoGreen | DoBlue;
        XStoreColors(disp, info->cmap, mirror.data(), static_cast<int>(r));
      }
      unsigned colors = std::min(static_cast<unsigned>(a), mapUsed(current));
      if (colors > 0) {
        std::vector<XColor> cells(colors);
        for (unsigned c = 0; c < colors; c++) {
          cells[c] = colorOf(current, c, gamma);
          cells[c].pixel = info->index[r + c];
        }
        XStoreColors(disp, info->cmap, cells.data(), static_cast<int>(colors));
      }
      info->npixels = a + static_cast<int>(r);
      break;
    }
  }

  // An X image of the whole image, and the server's copy of it (a backing
  // store or a pixmap), must fit the pixel budget together; otherwise the
  // image is converted a strip at a time whenever a part of it is sent.
  const bool whole = withinPixelBudget(current->width, current->height, 2);
  if (verbose) {
    message(MsgKind::Info, whole ? "  Building XImage..." : "  Building XImage in strips...");
  }
  info->depth = static_cast<int>(depth);
  if (current->type != IBITMAP && current->type != IRGB && current->type != ITRUE) {
    message(MsgKind::Info, "Unexpected image type for DirectColor/TrueColor visual!\n");
    std::exit(1);
  }
  StripSource strips;
  strips.image = current;
  strips.visual = visual;
  strips.depth = depth;
  if (current->type == IBITMAP) {
    if (whole) info->ximage = bitmapXImage(disp, visual, current, wholeImage(current));
    if (trueVisual) {
      info->bgPixel = tablePixel(channels, current, 0);
      info->fgPixel = tablePixel(channels, current, 1);
    } else {
      info->bgPixel = info->index[r + 0];
      info->fgPixel = info->index[r + 1];
    }
  } else {
    int bits = bitsPerPixelAtDepth(disp, scrn, depth);
    PixelLookup& lookup = strips.lookup;
    if (trueVisual && current->type == ITRUE) {
      lookup = trueColorLookup(channels.red, channels.green, channels.blue,
                               gamma.inForce ? gamma.table : nullptr);
    } else if (trueVisual) {
      // The map's colours through the gamma table and the channel tables.
      PixelLookup levels = trueColorLookup(channels.red, channels.green, channels.blue,
                                           gamma.inForce ? gamma.table : nullptr);
      std::vector<uint32_t> colors(mapUsed(current));
      for (size_t c = 0; c < colors.size(); c++)
        colors[c] = levels.red[current->rgb.red[c] >> 8] |
                    levels.green[current->rgb.green[c] >> 8] |
                    levels.blue[current->rgb.blue[c] >> 8];
      lookup = mappedLookup(current->pixlen, colors);
    } else {
      std::vector<uint32_t> colors(
          std::min(mapUsed(current), static_cast<unsigned>(info->npixels) - r));
      for (size_t c = 0; c < colors.size(); c++)
        colors[c] = static_cast<uint32_t>(info->index[r + c]);
      lookup = mappedLookup(current->pixlen, colors);
    }
    strips.bitsPerPixel = bits;
    // The segment takes whole bytes a pixel in the server's own layout.
    if (drawOnly && bits % 8 == 0) info->shm = attachShm(disp);
    if (whole && !info->shm)
      info->ximage = packedXImage(disp, visual, depth, bits, current, lookup, wholeImage(current));
  }
  if (whole && !info->shm && !info->ximage) {
    // Only when the X library itself runs out of memory.
    memoryExhausted();
  }

  if (verbose) message(MsgKind::Info, "done\n");
  if (verbose && gamma.inForce)
    message(MsgKind::Info, "  Have adjusted image from %4.2f to display gamma of %4.2f\n",
            static_cast<double>(current->gamma), static_cast<double>(displayGamma));
  if (!info->ximage) {
    // The strips read the image from now on: one derived here stays with
    // the record.
    if (current != image) strips.owned = current;
    current = image;
    info->strips = new StripSource(std::move(strips));
  }
  dropDerived();
  return info;
}

namespace {

unsigned xImageWidth(const XImageInfo* info) {
  return info->ximage ? static_cast<unsigned>(info->ximage->width) : info->strips->image->width;
}

unsigned xImageHeight(const XImageInfo* info) {
  return info->ximage ? static_cast<unsigned>(info->ximage->height) : info->strips->image->height;
}

// Converts and sends the rectangle, the part of it that lies in the image,
// one strip of rows at a time.
void sendStrips(XImageInfo* info, int srcX, int srcY, int dstX, int dstY, unsigned width,
                unsigned height) {
  const StripSource& s = *info->strips;
  int64_t x = srcX, y = srcY, right = x + width, bottom = y + height;
  int64_t dx = dstX, dy = dstY;
  if (x < 0) {
    dx -= x;
    x = 0;
  }
  if (y < 0) {
    dy -= y;
    y = 0;
  }
  right = std::min<int64_t>(right, s.image->width);
  bottom = std::min<int64_t>(bottom, s.image->height);
  if (right <= x || bottom <= y) return;
  auto w = static_cast<unsigned>(right - x);
  auto h = static_cast<unsigned>(bottom - y);
  if (info->shm) {
    sendShmStrips(info, PixelRect{static_cast<unsigned>(x), static_cast<unsigned>(y), w, h}, dx,
                  dy);
    return;
  }
  unsigned rows = static_cast<unsigned>(std::max<size_t>(1, StripPixels / w));
  for (unsigned r = 0; r < h; r += rows) {
    unsigned n = std::min(rows, h - r);
    PixelRect rect{static_cast<unsigned>(x), static_cast<unsigned>(y) + r, w, n};
    XImage* strip = stripXImage(info->disp, s, rect);
    XPutImage(info->disp, info->drawable, info->gc, strip, 0, 0, static_cast<int>(dx),
              static_cast<int>(dy + r), w, n);
    destroyXImage(strip);
  }
}

}  // namespace

void sendXImage(XImageInfo* info, int srcX, int srcY, int dstX, int dstY, unsigned width,
                unsigned height) {
  Display* disp = info->disp;
  if (!info->gc) {
    XGCValues values{};
    unsigned long mask = GCFunction;
    values.function = GXcopy;
    bool bitmap = info->ximage ? info->ximage->depth == 1 : info->strips->image->type == IBITMAP;
    if (bitmap) {
      values.foreground = info->fgPixel;
      values.background = info->bgPixel;
      mask |= GCForeground | GCBackground;
    }
    info->gc = XCreateGC(disp, info->drawable, mask, &values);
  }
  if (!info->ximage) {
    sendStrips(info, srcX, srcY, dstX, dstY, width, height);
    return;
  }
  XPutImage(disp, info->drawable, info->gc, info->ximage, srcX, srcY, dstX, dstY, width, height);
}

Pixmap ximageToPixmap(Display* disp, Window parent, XImageInfo* info) {
  unsigned width = xImageWidth(info), height = xImageHeight(info);
  // The pixmap counts in the pixel budget together with an X image of the
  // whole image held here.
  if (!withinPixelBudget(width, height, info->ximage ? 2 : 1)) {
    message(MsgKind::Problem, "ximageToPixmap: %s; no pixmap made\n",
            overBudgetText(width, height).c_str());
    return 0;
  }
  GotError = 0;
  XErrorHandler previous = XSetErrorHandler(pixmapErrorTrap);
  XSync(disp, False);
  Pixmap pixmap = XCreatePixmap(disp, parent, width, height, static_cast<unsigned>(info->depth));
  XSync(disp, False);
  XSetErrorHandler(previous);
  // A pixmap whose creation failed does not exist; its id is dropped.
  if (GotError) return 0;
  info->drawable = pixmap;
  sendXImage(info, 0, 0, 0, 0, width, height);
  return pixmap;
}

bool sentInStrips(const XImageInfo* info) { return info->strips != nullptr; }

void freeXImage(Image*, XImageInfo* info) {
  if (info->index) {
    if (info->npixels > 0 && !info->rootimage)
      XFreeColors(info->disp, info->cmap, info->index, info->npixels, 0);
    lfree(info->index);
  }
  if (info->gc) XFreeGC(info->disp, info->gc);
  if (info->shm) detachShm(info->disp, info->shm);
  if (info->ximage) destroyXImage(info->ximage);
  if (info->strips) {
    if (info->strips->owned) freeImage(info->strips->owned);
    delete info->strips;
  }
  lfree(info);
}

int bitsPerPixelAtDepth(Display* disp, int, unsigned depth) {
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(disp, &count);
  int bits = -1;
  for (int i = 0; i < count; i++)
    if (formats[i].depth == static_cast<int>(depth)) {
      bits = formats[i].bits_per_pixel;
      break;
    }
  if (formats) XFree(formats);
  if (bits < 0) {
    message(MsgKind::Problem, "bitsPerPixelAtDepth: Can't find pixmap depth info!\n");
    std::exit(1);
  }
  return bits;
}
