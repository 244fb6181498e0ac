// ZFILE: the program's input streams. A stream reads a plain file, the
// standard input (the name "stdin") or the output of `uncompress -c` for a
// name ending in ".Z"; decodes gzip, bzip2, xz, zstd and compress data
// recognised by their first bytes (input/decompress.h) and a uuencoded text
// on the fly, and keeps every
// byte it delivers in a cache so that each format can open the same name
// again and read it from its first byte, even from a pipe. A loader that has
// recognised its format switches the cache off with znocache.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>

class Decompressor;

enum { ZF_FILE = 0, ZF_PIPE = 1, ZF_STDIN = 2 };

constexpr size_t ZBlockSize = 5120;
constexpr int ZFileTableSize = 32;

struct ZBlock {
  unsigned char* end;  // just past the last valid byte
  unsigned char bytes[ZBlockSize];
  ZBlock* next;
  int final;  // filled short: the source ended here
};

struct ZFILE {
  int kind = ZF_FILE;
  int nocache = 0;
  FILE* stream = nullptr;
  pid_t pid = 0;             // the decompressor of a ZF_PIPE stream
  char* filename = nullptr;  // null when the record is free
  ZBlock* firstBlock = nullptr;
  ZBlock* lastBlock = nullptr;
  ZBlock* curBlock = nullptr;
  unsigned char* bufp = nullptr;
  unsigned char* bufend = nullptr;
  unsigned char* unreadBuf = nullptr;
  unsigned char* savedBufp = nullptr;
  unsigned char* savedBufend = nullptr;
  int eof = 0;
  int uuActive = 0;
  unsigned char uuLine[128] = {};
  unsigned char* uuNext = nullptr;
  unsigned char* uuEnd = nullptr;
  int uuState = 0;  // 1 in data, 2 searching for data, 3 finished
  // The source's first bytes, read to recognise compressed data, and how
  // many of them have been delivered since.
  unsigned char head[8] = {};
  int headLength = 0;
  int headNext = 0;
  Decompressor* unpack = nullptr;  // owned: decodes compressed data, or null
};

extern ZFILE ZFileTable[ZFileTableSize];

// Null when the name cannot be opened. Every record of the table in use
// is a failure of the run: a message, then RunFailure.
ZFILE* zopen(const char* name);
size_t zread(ZFILE* zf, unsigned char* buffer, size_t length);
int zgetcSlow(ZFILE* zf);
char* zgets(char* buffer, int size, ZFILE* zf);
void zunread(ZFILE* zf, const unsigned char* bytes, size_t length);
int zeof(ZFILE* zf);
void zclearerr(ZFILE* zf);
void znocache(ZFILE* zf);
void zclose(ZFILE* zf);
int zrewind(ZFILE* zf);
void zreset(const char* name);

// The next byte, 0 to 255, or -1 at the end of the data.
inline int zgetc(ZFILE* zf) { return zf->bufp < zf->bufend ? *zf->bufp++ : zgetcSlow(zf); }

// Number of streams in use (a free record has no filename).
int zopenCount();
