#include "display/shm.h"

#include <X11/extensions/XShm.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>

#include <algorithm>

#include "display/send.h"
#include "display/xerror.h"
#include "image/report.h"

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

}  // namespace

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
  Status sent;
  bool refused;
  {
    // A server that may not read the segment (it cannot tell who this
    // client is) refuses the attach: that error is expected.
    XErrorTrap trap(disp);
    sent = XShmAttach(disp, &segment->info);
    refused = trap.failed();
  }
  // Both sides hold the segment now, or the server never will: marked for
  // removal, it goes when the last of them lets go, even after a crash.
  shmctl(id, IPC_RMID, nullptr);
  if (!sent || refused) {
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

namespace {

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

}  // namespace

// The halves are filled in turn.
void sendShmStrips(Display* disp, Drawable drawable, GC gc, const StripSource& s,
                   ShmSegment& segment, const PixelRect& rect, int64_t dx, int64_t dy) {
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
    packShownRows(s, PixelRect{rect.x, rect.y + r, rect.width, n}, bytes, layout,
                  reinterpret_cast<unsigned char*>(strip->data));
    segment.serial[half] = NextRequest(disp);
    segment.pending[half] = true;
    XShmPutImage(disp, drawable, gc, strip, 0, 0, static_cast<int>(dx), static_cast<int>(dy + r),
                 rect.width, n, True);
  }
  strip->data = nullptr;
  strip->obdata = nullptr;
  XDestroyImage(strip);
}
