/*
 * Serves files, standard input and the output of uncompress as rereadable byte streams, held in a
 * fixed table of records. zopen finds or sets up a record; openSource recognises compressed data
 * and looks ahead for a uuencode header. Bytes pass from the C stream through the optional
 * decompressor and uudecoder (readSource) into a chain of cached blocks, from which zread, zgetc
 * and zgets deliver. zclose merely rewinds that cache; zreset closes the source and frees the
 * record. znocache trades rereading for direct reads.
 */
#include "input/zio.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "image/image.h"
#include "image/report.h"
#include "input/decompress.h"

extern char** environ;

// A record is in use while its filename is not null. directBuffer derives a record's buffer from
// its position here.
ZFILE ZFileTable[ZFileTableSize];

namespace {

// The read buffers of uncached streams, apart from the records so that
// looking for a free record touches a page or two and not all the buffers.
unsigned char DirectBuffers[ZFileTableSize][ZBlockSize];

unsigned char* directBuffer(const ZFILE* zf) { return DirectBuffers[zf - ZFileTable]; }

}  // namespace

namespace {

constexpr int LookAheadLines = 70;
constexpr int LineMax = 127;  // bytes of one look-ahead or uuencoded line

// Up to n bytes of the source as it is stored: the first bytes kept by
// the recognition, then the C stream (read until the count is met or the
// stream ends, so that a short read from a pipe ends nothing early).
size_t readStored(void* source, unsigned char* buffer, size_t n) {
  auto* zf = static_cast<ZFILE*>(source);
  size_t got = 0;
  while (got < n && zf->headNext < zf->headLength) buffer[got++] = zf->head[zf->headNext++];
  while (got < n) {
    size_t r = std::fread(buffer + got, 1, n - got, zf->stream);
    got += r;
    if (r == 0) break;
  }
  return got;
}

// The next byte of the (decompressed) source, or EOF.
int sourceGetc(ZFILE* zf) {
  // Once a decoder exists it alone may draw on head and stream, through readStored; a byte taken
  // past it would be missing from the compressed data.
  if (zf->unpack) return zf->unpack->getc();
  if (zf->headNext < zf->headLength) return zf->head[zf->headNext++];
  return getc(zf->stream);
}

// Up to n bytes of the (decompressed) source.
size_t sourceRead(ZFILE* zf, unsigned char* buffer, size_t n) {
  return zf->unpack ? zf->unpack->read(buffer, n) : readStored(zf, buffer, n);
}

// Reads one line of at most LineMax bytes, up to and including a line feed,
// from the source. Returns the number of bytes read.
int readLine(ZFILE* zf, unsigned char* line) {
  int n = 0;
  while (n < LineMax) {
    int c = sourceGetc(zf);
    if (c == EOF) break;
    line[n++] = static_cast<unsigned char>(c);
    if (c == '\n') break;
  }
  return n;
}

// --- uudecoding -----------------------------------------------------------

struct UuLine {
  unsigned char text[LineMax + 64];  // room to pad a short full line to 60
  int length = 0;                    // bytes read, the line feed included
  int l0() const { return text[0]; }
  int n() const { return length - 2; }  // characters after L0
  // Four characters carry three bytes, rounded up: 'M' (77) announces 45 bytes and needs 60
  // characters, '!' (33) announces 1 and needs 2. The mask turns a backquote into 0, like a blank.
  int need() const { return (((l0() - 32) & 63) * 4 + 2) / 3; }
};

bool passes(int c) { return c >= 32 && c <= 96; }

bool charsPass(const UuLine& l, int count) {
  for (int i = 1; i <= count; i++)
    if (!passes(l.text[i])) return false;
  return true;
}

// A full line may be up to six characters short (54 to 59 instead of 60); uuFull adds the missing
// ones as blanks. Hence only the characters present are checked.
bool isFullLine(const UuLine& l) {
  return l.length > 0 && l.l0() == 'M' && l.n() >= l.need() - 6 &&
         charsPass(l, std::min(l.need(), l.n()));
}

bool isZeroCountLine(const UuLine& l) {
  return l.length > 0 && (l.l0() == ' ' || l.l0() == '`') && l.n() <= 1;
}

// Decodes the line's bytes into uuLine; returns their count.
int uuDecode(ZFILE* zf, const UuLine& l) {
  int count = (l.l0() - 32) & 63;
  const unsigned char* p = l.text + 1;
  int out = 0;
  while (out < count) {
    // Four characters of six bits make three bytes: "0V%T" gives 16, 54, 5 and 52, packed into 67,
    // 97 and 116, "Cat". The tests on out end a group early when count is no multiple of three.
    int c1 = (p[0] - 32) & 63, c2 = (p[1] - 32) & 63, c3 = (p[2] - 32) & 63, c4 = (p[3] - 32) & 63;
    zf->uuLine[out++] = static_cast<unsigned char>(c1 << 2 | c2 >> 4);
    if (out < count) zf->uuLine[out++] = static_cast<unsigned char>((c2 & 15) << 4 | c3 >> 2);
    if (out < count) zf->uuLine[out++] = static_cast<unsigned char>((c3 & 3) << 6 | c4);
    p += 4;
  }
  return count;
}

// A line as the decoder sees it; a CR before the line feed (text saved on a
// system whose lines end in CR LF) is dropped.
bool readUuLine(ZFILE* zf, UuLine& l) {
  l.length = readLine(zf, l.text);
  if (l.length >= 2 && l.text[l.length - 1] == '\n' && l.text[l.length - 2] == '\r') {
    l.text[l.length - 2] = '\n';
    l.length--;
  }
  // uuDecode takes characters in fours and may look past the last one needed: 'L' needs 59 but 60
  // are read. Clearing the rest keeps an earlier line's leftovers out.
  std::memset(l.text + l.length, 0, sizeof(l.text) - static_cast<size_t>(l.length));
  return l.length > 0;
}

int uuUnexpectedEof(ZFILE* zf, int pending) {
  message(MsgKind::Problem, "uudecode: unexpected EOF\n");
  zf->uuState = 3;
  return pending;
}

int uuFull(ZFILE* zf, UuLine& l) {
  if (l.n() < 60) {
    message(MsgKind::Problem, "uudecode: warning, short line\n");
    for (int i = std::max(l.n(), 0) + 1; i <= 60; i++) l.text[i] = ' ';
  }
  zf->uuState = 1;
  return uuDecode(zf, l);
}

// Decodes the next line of data into uuLine; 0 means no more data.
int uuFillLine(ZFILE* zf) {
  // uuState is 1 while lines follow on properly, 2 while lines are skipped until a full one turns
  // up, and 3 after the end. A short line counts only as the last one, so its bytes wait in
  // pending until a zero-count line and "end" confirm it. A full or stray line instead drops them;
  // an early end of input still delivers them.
  UuLine l;
  int pending = 0;
  for (;;) {
    if (zf->uuState == 3) return 0;
    if (!readUuLine(zf, l)) return uuUnexpectedEof(zf, 0);
    if (isFullLine(l)) return uuFull(zf, l);
    if (zf->uuState == 2) continue;
    bool endCheck = false;
    if (isZeroCountLine(l)) {
      endCheck = true;
    } else if (l.l0() >= '!' && l.l0() <= 'L' && l.n() >= l.need() && charsPass(l, l.need())) {
      pending = uuDecode(zf, l);
      if (!readUuLine(zf, l)) return uuUnexpectedEof(zf, pending);
      if (isFullLine(l)) return uuFull(zf, l);
      if (isZeroCountLine(l)) {
        endCheck = true;
      } else {
        pending = 0;
        zf->uuState = 2;
        continue;
      }
    } else {
      zf->uuState = 2;
      continue;
    }
    if (endCheck) {
      if (!readUuLine(zf, l)) return uuUnexpectedEof(zf, pending);
      if (isFullLine(l)) return uuFull(zf, l);
      if (l.n() == 2 && std::memcmp(l.text, "end", 3) == 0) {
        zf->uuState = 3;
        return pending;
      }
      pending = 0;
      zf->uuState = 2;
    }
  }
}

// --- the source -------------------------------------------------------------

// Reads up to length bytes from the source, decoding uuencoded text.
size_t readSource(ZFILE* zf, unsigned char* buffer, size_t length) {
  if (zf->uuActive) {
    size_t got = 0;
    while (got < length) {
      if (zf->uuNext == zf->uuEnd) {
        int n = uuFillLine(zf);
        if (n == 0) break;
        zf->uuNext = zf->uuLine;
        zf->uuEnd = zf->uuLine + n;
      }
      size_t take = std::min(length - got, static_cast<size_t>(zf->uuEnd - zf->uuNext));
      std::memcpy(buffer + got, zf->uuNext, take);
      zf->uuNext += take;
      got += take;
    }
    return got;
  }
  return sourceRead(zf, buffer, length);
}

ZBlock* newBlock() {
  auto* b = static_cast<ZBlock*>(lmalloc(sizeof(ZBlock)));
  b->end = b->bytes;
  b->next = nullptr;
  b->final = 0;
  return b;
}

void appendBlock(ZFILE* zf, ZBlock* b) {
  if (zf->lastBlock)
    zf->lastBlock->next = b;
  else
    zf->firstBlock = b;
  zf->lastBlock = b;
}

void freeCache(ZFILE* zf) {
  for (ZBlock* b = zf->firstBlock; b;) {
    ZBlock* next = b->next;
    lfree(b);
    b = next;
  }
  zf->firstBlock = zf->lastBlock = zf->curBlock = nullptr;
  lfree(zf->unreadBuf);
  zf->unreadBuf = nullptr;
  zf->bufp = zf->bufend = zf->savedBufp = zf->savedBufend = nullptr;
}

// Starts `uncompress -c name` with its output on a pipe, without a shell. A
// name that begins with "-" is handed over as "./name" so that it can never
// be taken for an option.
FILE* openPipe(ZFILE* zf, const char* name) {
  int fds[2];
  if (pipe(fds) != 0) return nullptr;
  std::string file = name[0] == '-' ? std::string("./") + name : std::string(name);
  char arg0[] = "uncompress";
  char arg1[] = "-c";
  char* argv[] = {arg0, arg1, file.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child writes to the pipe as its standard output and needs neither of the original
  // descriptors.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  pid_t pid;
  int rc = posix_spawnp(&pid, arg0, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // If this process kept its own copy of the write end, reading the pipe would never meet its end.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    errno = rc;
    return nullptr;
  }
  FILE* f = fdopen(fds[0], "r");
  if (!f) {
    int saved = errno;
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    errno = saved;
    return nullptr;
  }
  zf->pid = pid;
  return f;
}

void closeSource(ZFILE* zf) {
  // The decoder reads through this record, so it goes before the stream does.
  delete zf->unpack;
  zf->unpack = nullptr;
  zf->headLength = zf->headNext = 0;
  switch (zf->kind) {
    case ZF_FILE:
      if (zf->stream) std::fclose(zf->stream);
      break;
    case ZF_PIPE:
      // The read end is closed before the wait: a child still writing then fails instead of
      // blocking on a full pipe, and the wait can end.
      if (zf->stream) std::fclose(zf->stream);
      if (zf->pid > 0) {
        int status;
        while (waitpid(zf->pid, &status, 0) < 0 && errno == EINTR) {
        }
      }
      break;
    case ZF_STDIN: std::clearerr(stdin); break;
    default: message(MsgKind::Problem, "zreset: bad ZFILE structure\n"); throw RunFailure{1};
  }
  zf->stream = nullptr;
  zf->pid = 0;
}

// Accepts lines such as "begin 644 cat.gif"; "begin 999 x" passes the digit loop but fails the
// octal %o. The copy gives sscanf its terminating null and holds at most LineMax bytes.
bool isUuBegin(const unsigned char* line, int length) {
  if (length < 9 || std::memcmp(line, "begin ", 6) != 0) return false;
  for (int i = 6; i < 9; i++)
    if (!std::isdigit(line[i])) return false;
  char text[LineMax + 1];
  std::memcpy(text, line, static_cast<size_t>(length));
  text[length] = '\0';
  unsigned mode;
  char blanks[LineMax + 1];
  char name[LineMax + 1];
  return std::sscanf(text, "begin %o%127[ ]%127s", &mode, blanks, name) == 3;
}

// Opens the source of zf->filename and reads the look-ahead into the cache.
bool openSource(ZFILE* zf) {
  freeCache(zf);
  zf->eof = 0;
  zf->nocache = 0;
  zf->uuActive = 0;
  zf->uuState = 0;
  const char* name = zf->filename;
  size_t len = std::strlen(name);
  if (std::strcmp(name, "stdin") == 0) {
    zf->kind = ZF_STDIN;
    zf->stream = stdin;
  } else if (len >= 3 && std::strcmp(name + len - 2, ".Z") == 0) {
    zf->kind = ZF_PIPE;
    zf->stream = openPipe(zf, name);
  } else {
    zf->kind = ZF_FILE;
    zf->stream = std::fopen(name, "r");
  }
  if (!zf->stream) return false;

  // Compressed data is recognised by its first bytes, whatever its name.
  delete zf->unpack;
  zf->unpack = nullptr;
  // With both counters at 0, readStored fills head from the stream. Setting headNext back to 0
  // afterwards delivers these bytes again, to the decoder or the plain reader, which works for a
  // pipe too.
  zf->headNext = 0;
  zf->headLength = 0;
  zf->headLength = static_cast<int>(readStored(zf, zf->head, MagicBytes));
  zf->headNext = 0;
  zf->unpack =
      makeDecompressor(zf->head, static_cast<size_t>(zf->headLength), readStored, zf, zf->filename)
          .release();

  // Looks for a uuencode header in at most 70 lines (8890 bytes), after any decompression. The
  // lines go into the cache, so they are still there to be read. A zero byte ends the search.
  for (int i = 0; i < LookAheadLines; i++) {
    unsigned char line[LineMax + 1];
    int n = readLine(zf, line);
    if (n == 0) continue;
    // The lines share blocks as far as they fit: a block a line would fault
    // in five kilobytes of fresh memory for every few bytes.
    ZBlock* b = zf->lastBlock;
    if (!b || static_cast<size_t>(b->end - b->bytes) + static_cast<size_t>(n) > ZBlockSize) {
      b = newBlock();
      appendBlock(zf, b);
    }
    std::memcpy(b->end, line, static_cast<size_t>(n));
    b->end += n;
    if (std::memchr(line, 0, static_cast<size_t>(n))) break;
    if (isUuBegin(line, n)) {
      // The begin line and the text before it are dropped. The source now stands at the first
      // encoded line, and zread, finding no block, fetches one through the uudecoder.
      freeCache(zf);
      zf->nocache = 0;
      zf->uuActive = 1;
      zf->uuNext = zf->uuEnd = zf->uuLine;
      zf->uuState = 1;
      break;
    }
  }
  zf->curBlock = zf->firstBlock;
  return true;
}

void rewindCache(ZFILE* zf) {
  zf->curBlock = zf->firstBlock;
  lfree(zf->unreadBuf);
  zf->unreadBuf = nullptr;
  zf->bufp = zf->bufend = nullptr;
  zf->savedBufp = zf->savedBufend = nullptr;
  zf->eof = 0;
}

// Frees the record for good, closing its source.
void release(ZFILE* zf) {
  if (zf->curBlock != zf->firstBlock)
    message(MsgKind::Problem, "zreset: warning: ZFILE for %s was not closed properly\n",
            zf->filename);
  freeCache(zf);
  lfree(zf->filename);
  zf->filename = nullptr;
  zf->nocache = 0;
  zf->eof = 0;
  zf->uuActive = 0;
  closeSource(zf);
}

}  // namespace

ZFILE* zopen(const char* name) {
  // Names are compared as text, and a match shares the existing record, position included: a
  // second zopen before zclose rewinds the first user too.
  for (ZFILE& z : ZFileTable) {
    if (!z.filename || std::strcmp(z.filename, name) != 0) continue;
    if (!z.nocache) {
      if (z.curBlock != z.firstBlock)
        message(MsgKind::Problem, "zopen: warning: file doubly opened\n");
      rewindCache(&z);
      return &z;
    }
    if (z.kind == ZF_STDIN) {
      message(MsgKind::Problem,
              "zopen: caching was disabled by previous caller; can't reopen stdin\n");
      return nullptr;
    }
    message(MsgKind::Problem, "zopen: warning: caching was disabled by previous caller\n");
    zreset(name);
    break;
  }
  ZFILE* zf = nullptr;
  for (ZFILE& z : ZFileTable) {
    if (!z.filename) {
      zf = &z;
      break;
    }
  }
  if (!zf) {
    message(MsgKind::Problem, "zopen: no more files available\n");
    throw RunFailure{1};
  }
  zf->filename = dupString(name);
  if (!openSource(zf)) {
    int saved = errno;
    freeCache(zf);
    lfree(zf->filename);
    zf->filename = nullptr;
    errno = saved;
    return nullptr;
  }
  return zf;
}

size_t zread(ZFILE* zf, unsigned char* buffer, size_t length) {
  if (length == 0 || zf->eof) return 0;
  size_t got = 0;
  // Each pass takes one step, in this order: bytes at hand, the position saved by zunread, the
  // next cached block, and only then the source.
  while (got < length && !zf->eof) {
    if (zf->bufp < zf->bufend) {
      size_t take = std::min(length - got, static_cast<size_t>(zf->bufend - zf->bufp));
      std::memcpy(buffer + got, zf->bufp, take);
      zf->bufp += take;
      got += take;
      continue;
    }
    if (zf->unreadBuf) {
      lfree(zf->unreadBuf);
      zf->unreadBuf = nullptr;
      zf->bufp = zf->savedBufp;
      zf->bufend = zf->savedBufend;
      continue;
    }
    if (zf->curBlock) {
      // A null bufp means curBlock has not been entered, as after an open or a rewind. Without
      // this step its bytes would be passed over.
      if (!zf->bufp) {
        zf->bufp = zf->curBlock->bytes;
        zf->bufend = zf->curBlock->end;
        continue;
      }
      if (zf->curBlock->next) {
        zf->curBlock = zf->curBlock->next;
        zf->bufp = zf->curBlock->bytes;
        zf->bufend = zf->curBlock->end;
        continue;
      }
      // A final block was read short, so the source is not asked again. Data that ends exactly
      // with a full block gets an empty one after it to carry the mark.
      if (zf->curBlock->final) {
        zf->eof = 1;
        break;
      }
      if (zf->nocache) zf->curBlock = nullptr;
      zf->bufp = zf->bufend = nullptr;
    }
    if (!zf->nocache) {
      ZBlock* b = newBlock();
      appendBlock(zf, b);
      zf->curBlock = b;
      size_t n = readSource(zf, b->bytes, ZBlockSize);
      b->end = b->bytes + n;
      if (n < ZBlockSize) b->final = 1;
      zf->bufp = b->bytes;
      zf->bufend = b->end;
      continue;
    }
    size_t want = length - got;
    // Two bytes or more go straight into the caller's buffer. A single byte, as zgetcSlow wants,
    // fetches up to ZBlockSize, so that the following ones come from memory.
    if (want >= 2) {
      size_t n = readSource(zf, buffer + got, want);
      got += n;
      if (n < want) zf->eof = 1;
    } else {
      unsigned char* direct = directBuffer(zf);
      size_t n = readSource(zf, direct, ZBlockSize);
      zf->bufp = direct;
      zf->bufend = direct + n;
      if (n == 0) zf->eof = 1;
    }
  }
  return got;
}

int zgetcSlow(ZFILE* zf) {
  unsigned char c;
  return zread(zf, &c, 1) == 1 ? c : -1;
}

char* zgets(char* buffer, int size, ZFILE* zf) {
  if (size <= 1) return nullptr;
  size_t room = static_cast<size_t>(size) - 1;
  // The quick way needs the entire result in the current buffer: a line feed within reach, or room
  // bytes (79 for size 80). A line that crosses blocks is gathered below.
  if (zf->bufp < zf->bufend) {
    size_t avail = static_cast<size_t>(zf->bufend - zf->bufp);
    size_t span = std::min(avail, room);
    auto* nl = static_cast<unsigned char*>(std::memchr(zf->bufp, '\n', span));
    if (nl || avail >= room) {
      size_t n = nl ? static_cast<size_t>(nl - zf->bufp) + 1 : room;
      std::memcpy(buffer, zf->bufp, n);
      buffer[n] = '\0';
      zf->bufp += n;
      return buffer;
    }
  }
  size_t n = 0;
  while (n < room) {
    int c = zgetc(zf);
    if (c < 0) break;
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (n == 0) return nullptr;
  buffer[n] = '\0';
  return buffer;
}

// Puts a copy of the bytes before the unread data, bytes[0] coming next. The first call saves the
// normal position, to which zread returns afterwards. Small amounts get 100 spare bytes in front:
// 3 bytes put bufp at 100 of 103, and one more just moves it to 99.
void zunread(ZFILE* zf, const unsigned char* bytes, size_t length) {
  if (length == 0) return;
  if (!zf->unreadBuf) {
    zf->savedBufp = zf->bufp;
    zf->savedBufend = zf->bufend;
  }
  if (zf->unreadBuf && static_cast<size_t>(zf->bufp - zf->unreadBuf) >= length) {
    zf->bufp -= length;
    std::memcpy(zf->bufp, bytes, length);
  } else {
    size_t slack = length < 100 ? 100 : 0;
    size_t remaining = zf->unreadBuf ? static_cast<size_t>(zf->bufend - zf->bufp) : 0;
    auto* buf = static_cast<unsigned char*>(lmalloc(slack + remaining + length));
    std::memcpy(buf + slack, bytes, length);
    if (remaining) std::memcpy(buf + slack + length, zf->bufp, remaining);
    lfree(zf->unreadBuf);
    zf->unreadBuf = buf;
    zf->bufp = buf + slack;
    zf->bufend = buf + slack + length + remaining;
  }
  // zread returns 0 at once while eof is set, which would hide the bytes just put back.
  zf->eof = 0;
}

int zeof(ZFILE* zf) { return zf->eof; }

void zclearerr(ZFILE* zf) {
  if (zf->stream) std::clearerr(zf->stream);
  zf->eof = 0;
}

// Blocks already cached are still delivered first. From here on zrewind and zopen can start over
// only by opening the source again, which is refused for standard input.
void znocache(ZFILE* zf) { zf->nocache = 1; }

void zclose(ZFILE* zf) { rewindCache(zf); }

int zrewind(ZFILE* zf) {
  if (!zf->nocache) {
    rewindCache(zf);
    return 1;
  }
  if (zf->kind == ZF_STDIN) {
    message(MsgKind::Problem, "zrewind: caching was disabled by previous caller; can't rewind\n");
    return 0;
  }
  message(MsgKind::Problem, "zrewind: warning: caching was disabled by previous caller\n");
  // release frees filename, so the name is copied first. Reopening uses the same record, so the
  // caller's pointer stays valid; after a failure the record counts as free.
  std::string name = zf->filename;
  release(zf);
  zf->filename = dupString(name.c_str());
  if (!openSource(zf)) {
    freeCache(zf);
    lfree(zf->filename);
    zf->filename = nullptr;
    return 0;
  }
  return 1;
}

// A null name releases all records in use. With a name the first match is enough, since zopen
// makes no second record for it.
void zreset(const char* name) {
  for (ZFILE& z : ZFileTable) {
    if (!z.filename) continue;
    if (name && std::strcmp(z.filename, name) != 0) continue;
    release(&z);
    if (name) return;
  }
}

// Closed streams count too, as they keep their record until zreset.
int zopenCount() {
  int n = 0;
  for (const ZFILE& z : ZFileTable)
    if (z.filename) n++;
  return n;
}
