#include "input/zio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/report.h"
#include "support/support.h"

namespace {

using testing_support::Capture;
using testing_support::fixture;
using testing_support::readFile;
using testing_support::TempDir;

// Starts at the current position, not at the beginning, and ends at the first read that returns 0.
// After a partial read it therefore returns just the rest.
std::string readAll(ZFILE* zf) {
  std::string out;
  unsigned char buf[777];  // not a divisor of the block size
  size_t n;
  while ((n = zread(zf, buf, sizeof buf)) > 0) out.append(reinterpret_cast<char*>(buf), n);
  return out;
}

// i * 31 alone would repeat every 256 bytes. Adding i / 251 shifts the sequence as it goes, so a
// block that is lost, doubled or misplaced shows up: byte 0 is 0, but byte 256 is 1.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>((i * 31 + i / 251) & 0xFF);
  return s;
}

// Feeds a string to the process's standard input for the lifetime of the object.
class StdinFrom {
 public:
  explicit StdinFrom(const std::string& bytes) {
    std::string path = dir_.write("stdin", bytes);
    saved_ = dup(0);
    int fd = open(path.c_str(), O_RDONLY);
    dup2(fd, 0);
    close(fd);
    // Putting a new file under descriptor 0 does not touch the FILE object. Its end mark and the
    // bytes it has buffered belong to the old source and must go, or readers would see them first.
    clearerr(stdin);
    __fpurge(stdin);
  }
  ~StdinFrom() {
    // Drops what the test left unread, so that it cannot turn up as input once the old descriptor
    // is back.
    __fpurge(stdin);
    dup2(saved_, 0);
    close(saved_);
    clearerr(stdin);
  }

 private:
  TempDir dir_;
  int saved_;
};

// Changes the working folder for the lifetime of the object.
class InDir {
 public:
  explicit InDir(const std::string& dir) : saved_(open(".", O_RDONLY)) {
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~InDir() {
    EXPECT_EQ(fchdir(saved_), 0);
    close(saved_);
  }

 private:
  int saved_;
};

// The stream table is shared by the whole process and closed streams stay in it. Releasing them
// all after each test keeps one test's files from filling the table for the next, and the count
// proves that no slot was lost.
class ZioTest : public ::testing::Test {
 protected:
  void TearDown() override {
    zreset(nullptr);
    EXPECT_EQ(zopenCount(), 0);
  }
  TempDir dir;
};

TEST_F(ZioTest, PlainFileIsReadAgainFromItsFirstByte) {
  std::string data = pattern(20000);
  std::string path = dir.write("picture", data);
  ZFILE* zf = zopen(path.c_str());
  ASSERT_NE(zf, nullptr);
  EXPECT_EQ(zf->kind, ZF_FILE);
  unsigned char head[300];
  ASSERT_EQ(zread(zf, head, sizeof head), sizeof head);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(head), sizeof head), data.substr(0, 300));
  zclose(zf);
  // The pointer is the same because zclose kept the stream. The 300 bytes read before must come
  // again, followed by the part not read so far.
  EXPECT_EQ(zopen(path.c_str()), zf);  // the same stream, rewound
  EXPECT_EQ(readAll(zf), data);
  EXPECT_TRUE(zeof(zf));
  EXPECT_EQ(zgetc(zf), -1);
  zclose(zf);
  Capture capture;
  EXPECT_EQ(zopen(path.c_str()), zf);
  EXPECT_EQ(readAll(zf), data);
  EXPECT_EQ(capture.err(), "");
}

TEST_F(ZioTest, ByteAndLineReaders) {
  std::string path = dir.write("lines", "first line\nsecond\n\nlast without end");
  ZFILE* zf = zopen(path.c_str());
  ASSERT_NE(zf, nullptr);
  EXPECT_EQ(zgetc(zf), 'f');
  char line[64];
  ASSERT_NE(zgets(line, sizeof line, zf), nullptr);
  EXPECT_STREQ(line, "irst line\n");
  ASSERT_NE(zgets(line, 4, zf), nullptr);  // at most size - 1 bytes
  EXPECT_STREQ(line, "sec");
  ASSERT_NE(zgets(line, sizeof line, zf), nullptr);
  EXPECT_STREQ(line, "ond\n");
  ASSERT_NE(zgets(line, sizeof line, zf), nullptr);
  EXPECT_STREQ(line, "\n");
  // A size of 1 leaves room for the terminating zero alone. The call returns null without
  // consuming input, so the last line is still there for the next call.
  EXPECT_EQ(zgets(line, 1, zf), nullptr);
  ASSERT_NE(zgets(line, sizeof line, zf), nullptr);
  EXPECT_STREQ(line, "last without end");
  EXPECT_EQ(zgets(line, sizeof line, zf), nullptr);
  zclose(zf);
}

TEST_F(ZioTest, EmptySource) {
  std::string path = dir.write("empty", "");
  ZFILE* zf = zopen(path.c_str());
  ASSERT_NE(zf, nullptr);
  unsigned char buf[10];
  EXPECT_EQ(zread(zf, buf, sizeof buf), 0u);
  EXPECT_TRUE(zeof(zf));
  EXPECT_EQ(zgetc(zf), -1);
  // Takes back the end mark even though there is nothing more to read.
  zclearerr(zf);
  EXPECT_FALSE(zeof(zf));
  zclose(zf);
}

TEST_F(ZioTest, MissingFileLeavesTheRecordFree) {
  EXPECT_EQ(zopen(dir.file("nothing-here").c_str()), nullptr);
  // The value set by the failed open must survive whatever zopen does to give its record back.
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(zopenCount(), 0);
}

TEST_F(ZioTest, CompressedFilesGoThroughUncompress) {
  std::string payload = readFile(fixture("input/fixtures/payload.bin"));
  std::string compressed = readFile(fixture("input/fixtures/payload.bin.Z"));
  dir.write("a.Z", compressed);
  // Must go by its ending and not be mistaken for the special name "stdin".
  dir.write("stdin.Z", compressed);
  dir.write("-payload.Z", compressed);  // must reach uncompress as a file name
  dir.write(".Z", "two characters are a plain name");
  InDir in(dir.path());
  for (const char* name : {"a.Z", "stdin.Z", "-payload.Z"}) {
    Capture capture;
    ZFILE* zf = zopen(name);
    ASSERT_NE(zf, nullptr) << name;
    EXPECT_EQ(zf->kind, ZF_PIPE) << name;
    EXPECT_EQ(readAll(zf), payload) << name;
    zclose(zf);
    EXPECT_EQ(zopen(name), zf);
    EXPECT_EQ(readAll(zf), payload) << name << " read again from the cache";
    zclose(zf);
    // Releases the stream inside the capture, so a warning about an improper close would be
    // noticed here.
    zreset(name);
    EXPECT_EQ(capture.err(), "") << name;
  }
  ZFILE* zf = zopen(".Z");
  ASSERT_NE(zf, nullptr);
  EXPECT_EQ(zf->kind, ZF_FILE);
  EXPECT_EQ(readAll(zf), "two characters are a plain name");
  zclose(zf);
}

TEST_F(ZioTest, UuencodedMailReadsAsTheDecodedBytes) {
  std::string payload = readFile(fixture("input/fixtures/payload.bin"));
  ZFILE* zf = zopen(fixture("input/fixtures/mail.txt").c_str());
  ASSERT_NE(zf, nullptr);
  EXPECT_TRUE(zf->uuActive);
  Capture capture;
  EXPECT_EQ(readAll(zf), payload);
  zclose(zf);
  EXPECT_EQ(zopen(fixture("input/fixtures/mail.txt").c_str()), zf);
  EXPECT_EQ(readAll(zf), payload);
  zclose(zf);
  EXPECT_EQ(capture.err(), "");
}

// Mail saved where lines end in CR LF reads as the same bytes, to the end,
// without a word.
TEST_F(ZioTest, UuencodedTextWithCrLfLineEnds) {
  for (const char* file : {"input/fixtures/mail.txt", "input/fixtures/body90.uu"}) {
    SCOPED_TRACE(file);
    std::string text = readFile(fixture(file)), crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string path = dir.write("crlf.txt", crlf);
    ZFILE* zf = zopen(path.c_str());
    ASSERT_NE(zf, nullptr);
    EXPECT_TRUE(zf->uuActive);
    Capture capture;
    std::string payload = std::string(file).ends_with("mail.txt")
                              ? readFile(fixture("input/fixtures/payload.bin"))
                              : readFile(fixture("input/fixtures/payload90.bin"));
    EXPECT_EQ(readAll(zf), payload);
    EXPECT_EQ(capture.err(), "");
    zclose(zf);
    zreset(nullptr);
  }
}

// 90 bytes are two full lines of 45, so the first read ends exactly where a decoded line ends. The
// next read has to go through the closing lines and report the end, not an error.
TEST_F(ZioTest, UuencodedBodyOfWholeLines) {
  std::string payload = readFile(fixture("input/fixtures/payload90.bin"));
  ZFILE* zf = zopen(fixture("input/fixtures/body90.uu").c_str());
  ASSERT_NE(zf, nullptr);
  unsigned char buf[90];
  EXPECT_EQ(zread(zf, buf, 90), 90u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 90), payload);
  EXPECT_EQ(zread(zf, buf, 1), 0u);  // the zero-count line and "end" follow
  zclose(zf);
}

TEST_F(ZioTest, UuencodedTextThatEndsEarly) {
  std::string mail = readFile(fixture("input/fixtures/mail.txt"));
  std::string cut = mail.substr(0, mail.find("M.T))"));  // after the first data line
  std::string path = dir.write("cut.txt", cut);
  ZFILE* zf = zopen(path.c_str());
  ASSERT_NE(zf, nullptr);
  Capture capture;
  std::string got = readAll(zf);
  // The one complete line still yields its 45 bytes; the missing rest leads to a message, not to
  // the loss of what was decoded.
  EXPECT_EQ(got, readFile(fixture("input/fixtures/payload.bin")).substr(0, 45));
  EXPECT_EQ(capture.err(), "uudecode: unexpected EOF\n");
  zclose(zf);
}

TEST_F(ZioTest, ShortFullLineIsPaddedWithAWarning) {
  // An "M" line that lost its trailing blanks: 54 characters after the count.
  std::string full = "M" + std::string(60, '!') + "\n";
  // "M" announces 45 bytes, which take 60 characters, so 6 are missing here.
  std::string shortened = "M" + std::string(54, '!') + "\n";
  std::string text = "begin 644 x\n" + shortened + "`\nend\n";
  std::string path = dir.write("short.uu", text);
  ZFILE* zf = zopen(path.c_str());
  ASSERT_NE(zf, nullptr);
  Capture capture;
  std::string got = readAll(zf);
  ASSERT_EQ(got.size(), 45u);
  // "!" is 1, a padded blank is 0: the last 6 characters were blanks.
  EXPECT_EQ(static_cast<unsigned char>(got[0]), 0x04);
  // Byte 44 comes from the last group of four characters, which lies wholly in the padding.
  EXPECT_EQ(got[44], 0);
  EXPECT_EQ(capture.err(), "uudecode: warning, short line\n");
  zclose(zf);
}

TEST_F(ZioTest, LookAheadSeesSeventyLines) {
  std::string mail = readFile(fixture("input/fixtures/mail.txt"));
  std::string payload = readFile(fixture("input/fixtures/payload.bin"));
  std::string before;
  for (int i = 0; i < 64; i++) before += "X-Header: " + std::to_string(i) + "\n";
  // mail.txt's "begin" is its line 6: after 64 more lines it is line 70.
  std::string at70 = dir.write("at70", before + mail);
  std::string at71 = dir.write("at71", before + "X-One-More: 1\n" + mail);
  ZFILE* zf = zopen(at70.c_str());
  ASSERT_NE(zf, nullptr);
  EXPECT_EQ(readAll(zf), payload);
  zclose(zf);
  zf = zopen(at71.c_str());
  ASSERT_NE(zf, nullptr);
  EXPECT_FALSE(zf->uuActive);
  EXPECT_EQ(readAll(zf), before + "X-One-More: 1\n" + mail);
  zclose(zf);
}

// What the look-ahead has cached when zopen returns: every byte of the
// lines it read, in order.
std::string cachedBytes(const ZFILE* zf) {
  std::string bytes;
  for (const ZBlock* b = zf->firstBlock; b; b = b->next)
    bytes.append(reinterpret_cast<const char*>(b->bytes), static_cast<size_t>(b->end - b->bytes));
  return bytes;
}

TEST_F(ZioTest, BinaryLineEndsTheLookAhead) {
  std::string data = std::string("P5\n") + std::string(1, '\0') + "\n" + pattern(300);
  std::string path = dir.write("binary", data);
  ZFILE* zf = zopen(path.c_str());
  ASSERT_NE(zf, nullptr);
  // "P5\n", then the line with the zero byte, and no more.
  EXPECT_EQ(cachedBytes(zf), std::string("P5\n") + std::string(1, '\0') + "\n");
  EXPECT_EQ(readAll(zf), data);
  zclose(zf);

  std::string text, seventy;
  for (int i = 0; i < 100; i++) {
    text += "line " + std::to_string(i) + "\n";
    if (i == 69) seventy = text;
  }
  zf = zopen(dir.write("text", text).c_str());
  EXPECT_EQ(cachedBytes(zf), seventy);
  EXPECT_EQ(readAll(zf), text);
  zclose(zf);

  // Lines of the longest kind fill more than one block; none is split.
  std::string longLines;
  for (int i = 0; i < 70; i++)
    longLines += std::string(126, static_cast<char>('a' + i % 26)) + "\n";
  zf = zopen(dir.write("long", longLines).c_str());
  EXPECT_EQ(cachedBytes(zf), longLines);
  for (const ZBlock* b = zf->firstBlock; b; b = b->next) {
    EXPECT_EQ((b->end - b->bytes) % 127, 0);
    EXPECT_LE(b->end - b->bytes, static_cast<ptrdiff_t>(ZBlockSize));
  }
  EXPECT_EQ(readAll(zf), longLines);
  zclose(zf);
}

TEST_F(ZioTest, UnreadBytesComeFirst) {
  std::string path = dir.write("f", "abcdefghij");
  ZFILE* zf = zopen(path.c_str());
  unsigned char buf[16];
  ASSERT_EQ(zread(zf, buf, 4), 4u);  // "abcd"
  // The bytes put back need not be those that were read. They are served first, so the next five
  // bytes are these three and then "ef", where the file had been left.
  zunread(zf, reinterpret_cast<const unsigned char*>("XYZ"), 3);
  ASSERT_EQ(zread(zf, buf, 5), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "XYZef");
  zunread(zf, reinterpret_cast<const unsigned char*>("12"), 2);
  zunread(zf, reinterpret_cast<const unsigned char*>("0"), 1);  // in front of the pending bytes
  zunread(zf, reinterpret_cast<const unsigned char*>(""), 0);
  EXPECT_EQ(zgetc(zf), '0');
  EXPECT_EQ(readAll(zf), "12ghij");
  EXPECT_TRUE(zeof(zf));
  zunread(zf, reinterpret_cast<const unsigned char*>("!"), 1);  // clears the end
  EXPECT_FALSE(zeof(zf));
  EXPECT_EQ(zgetc(zf), '!');
  std::string big(300, 'b');  // larger than the slack: a new buffer
  zunread(zf, reinterpret_cast<const unsigned char*>(big.data()), big.size());
  EXPECT_EQ(readAll(zf), big);
  zclose(zf);
}

// zrewind returns non-zero when it succeeds. For a file it can do so even without the cache,
// because the file can be read afresh, but it warns about it.
TEST_F(ZioTest, RewindAfterTheCacheWasSwitchedOff) {
  std::string data = pattern(30000);
  std::string path = dir.write("big", data);
  ZFILE* zf = zopen(path.c_str());
  znocache(zf);
  EXPECT_EQ(readAll(zf), data);
  Capture capture;
  EXPECT_NE(zrewind(zf), 0);
  EXPECT_EQ(readAll(zf), data);
  zclose(zf);
  EXPECT_EQ(capture.err(),
            "zrewind: warning: caching was disabled by previous caller\n"
            "zreset: warning: ZFILE for " +
                path + " was not closed properly\n");
}

TEST_F(ZioTest, ReopenAfterTheCacheWasSwitchedOff) {
  std::string data = pattern(30000);
  std::string path = dir.write("big", data);
  ZFILE* zf = zopen(path.c_str());
  znocache(zf);
  unsigned char buf[100];
  zread(zf, buf, sizeof buf);
  zclose(zf);
  Capture capture;
  // The pointer is taken anew: with the cache off, the test does not rely on getting the same
  // stream back.
  zf = zopen(path.c_str());
  ASSERT_NE(zf, nullptr);
  EXPECT_EQ(readAll(zf), data);
  zclose(zf);
  EXPECT_EQ(capture.err(), "zopen: warning: caching was disabled by previous caller\n");
}

TEST_F(ZioTest, DoublyOpened) {
  std::string data = std::string(1, '\0') + pattern(9000);
  std::string path = dir.write("twice", data);
  ZFILE* zf = zopen(path.c_str());
  unsigned char buf[200];
  // The zero byte at the front ends the look-ahead with the first line. In the pattern the first
  // newline is byte 182 (182 * 31 = 5642 = 22 * 256 + 10), so that line is 184 bytes long with the
  // added zero, and 200 bytes reach beyond it.
  zread(zf, buf, sizeof buf);  // past the first cache block
  Capture capture;
  // Opening a stream that is still open gives the same stream, set back to its first byte, with a
  // warning.
  EXPECT_EQ(zopen(path.c_str()), zf);
  EXPECT_EQ(readAll(zf), data);
  EXPECT_EQ(capture.err(), "zopen: warning: file doubly opened\n");
  zclose(zf);
}

TEST_F(ZioTest, ResetWarnsAboutAStreamNotClosed) {
  std::string data = std::string(1, '\0') + pattern(9000);
  std::string path = dir.write("open", data);
  ZFILE* zf = zopen(path.c_str());
  unsigned char buf[200];
  zread(zf, buf, sizeof buf);
  Capture capture;
  // The missing zclose brings a warning, but the stream is released all the same.
  zreset(path.c_str());
  EXPECT_EQ(zopenCount(), 0);
  EXPECT_EQ(capture.err(), "zreset: warning: ZFILE for " + path + " was not closed properly\n");
}

TEST_F(ZioTest, StandardInputIsCachedForEveryReader) {
  std::string data = pattern(12000);
  StdinFrom input(data);
  ZFILE* zf = zopen("stdin");
  ASSERT_NE(zf, nullptr);
  EXPECT_EQ(zf->kind, ZF_STDIN);
  unsigned char buf[50];
  zread(zf, buf, sizeof buf);
  zclose(zf);
  EXPECT_EQ(zopen("stdin"), zf);
  // The first 50 bytes are already gone from the descriptor and can come from the cache alone; the
  // reading then goes on to the end of the input.
  EXPECT_EQ(readAll(zf), data);
  zclose(zf);
}

TEST_F(ZioTest, StandardInputCannotBeReadTwiceWithoutTheCache) {
  std::string data = pattern(12000);
  StdinFrom input(data);
  ZFILE* zf = zopen("stdin");
  znocache(zf);
  EXPECT_EQ(readAll(zf), data);
  Capture capture;
  // Here 0 means failure: unlike a file, standard input cannot be opened again, so without the
  // cache its bytes are lost. For the same reason the later zopen returns null.
  EXPECT_EQ(zrewind(zf), 0);
  zclose(zf);
  EXPECT_EQ(zopen("stdin"), nullptr);
  EXPECT_EQ(capture.err(),
            "zrewind: caching was disabled by previous caller; can't rewind\n"
            "zopen: caching was disabled by previous caller; can't reopen stdin\n");
}

TEST_F(ZioTest, LongNamesWork) {
  // 200 characters are within the usual limit of 255 for a file name, so the system accepts it and
  // the stream layer has to as well.
  std::string name(200, 'n');
  std::string path = dir.write(name, "long");
  ZFILE* zf = zopen(path.c_str());
  ASSERT_NE(zf, nullptr);
  EXPECT_EQ(readAll(zf), "long");
  zclose(zf);
}

// A full stream table is a failure of the run: zopen says so and throws
// (status 1) for the driver to end the run; the streams already open are
// untouched and the table has room again once one is let go.
TEST_F(ZioTest, FullStreamTableFailsTheRun) {
  std::vector<std::string> names;
  for (int i = 0; i < ZFileTableSize; i++) names.push_back(dir.write("f" + std::to_string(i), "x"));
  std::string last = dir.write("one-too-many", "y");
  std::vector<ZFILE*> open;
  for (const std::string& n : names) {
    open.push_back(zopen(n.c_str()));
    ASSERT_NE(open.back(), nullptr);
  }
  int status = -1;
  Capture capture;
  try {
    zopen(last.c_str());
  } catch (const RunFailure& failure) {
    status = failure.status;
  }
  EXPECT_EQ(capture.err(), "zopen: no more files available\n");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(zopenCount(), ZFileTableSize);
  EXPECT_EQ(readAll(open.back()), "x");
  zreset(names.front().c_str());
  ZFILE* zf = zopen(last.c_str());
  ASSERT_NE(zf, nullptr);
  EXPECT_EQ(readAll(zf), "y");
}

}  // namespace

namespace {

// Bytes that compress, but not to nothing: words from a small vocabulary
// picked by a fixed generator, so that compress's table fills and is
// cleared, and its codes grow to 16 bits.
std::string varied(size_t n) {
  static const char* const Words[] = {"zeb ",     "image ", "pixel ", "\x01\x02", "row\n",
                                      "\xff\xfe", "map ",   "gamma ", "X",        "0123 "};
  std::string s;
  uint32_t x = 12345;
  while (s.size() < n) {
    x = x * 1103515245u + 12345u;
    s += (x >> 16) % 7 == 0 ? std::string(1, static_cast<char>(x >> 8)) : Words[(x >> 20) % 10];
  }
  s.resize(n);
  return s;
}

struct Packer {
  const char* kind;               // as the messages name it
  std::vector<std::string> argv;  // writes the file's compressed bytes to standard output
};

const Packer Packers[] = {
    {"gzip", {"/usr/bin/gzip", "-c", "-n"}},
    {"bzip2", {"/usr/bin/bzip2", "-c"}},
    {"xz", {"/usr/bin/xz", "-c"}},
    {"zstd", {"/usr/bin/zstd", "-c", "-q"}},
    {"compress", {"/usr/bin/compress", "-c"}},
};

std::string packed(const Packer& p, const std::string& file) {
  std::vector<std::string> argv = p.argv;
  argv.push_back(file);
  testing_support::RunResult r = testing_support::run(argv);
  EXPECT_EQ(r.status, 0) << p.kind << r.err;
  return r.out;
}

}  // namespace

// Compressed data is recognised by its first bytes, whatever its name, and
// decoded as it is read, from a file or the standard input; each reader
// gets it again from its first byte.
TEST_F(ZioTest, CompressedDataRecognisedByItsFirstBytes) {
  std::string payload = varied(600 * 1024);
  std::string plain = dir.write("plain", payload);
  for (const Packer& p : Packers) {
    SCOPED_TRACE(p.kind);
    std::string data = packed(p, plain);
    ASSERT_LT(data.size(), payload.size());
    std::string path = dir.write("data", data);
    Capture capture;
    ZFILE* zf = zopen(path.c_str());
    ASSERT_NE(zf, nullptr);
    EXPECT_EQ(zf->kind, ZF_FILE);
    unsigned char head[100];
    ASSERT_EQ(zread(zf, head, sizeof head), sizeof head);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(head), sizeof head), payload.substr(0, 100));
    zclose(zf);
    EXPECT_EQ(zopen(path.c_str()), zf);
    EXPECT_TRUE(readAll(zf) == payload);
    zclose(zf);
    zreset(nullptr);
    {
      StdinFrom in(data);
      zf = zopen("stdin");
      ASSERT_NE(zf, nullptr);
      unsigned char first[10];
      ASSERT_EQ(zread(zf, first, sizeof first), sizeof first);
      zclose(zf);
      zf = zopen("stdin");
      znocache(zf);
      EXPECT_TRUE(readAll(zf) == payload);
      zclose(zf);
      zreset(nullptr);
    }
    EXPECT_EQ(capture.err(), "");
  }
}

// Members, streams or frames one after another read as one; gzip's
// recognition does not take a text that merely begins like bzip2's.
TEST_F(ZioTest, CompressedPiecesOneAfterAnother) {
  std::string first = dir.write("first", varied(70000)), second = dir.write("second", "the end\n");
  for (const Packer& p : Packers) {
    if (std::string(p.kind) == "compress") continue;  // its data has no end mark
    SCOPED_TRACE(p.kind);
    std::string path = dir.write("data", packed(p, first) + packed(p, second));
    Capture capture;
    ZFILE* zf = zopen(path.c_str());
    ASSERT_NE(zf, nullptr);
    EXPECT_TRUE(readAll(zf) == varied(70000) + "the end\n");
    zclose(zf);
    zreset(nullptr);
    EXPECT_EQ(capture.err(), "");
  }
  ZFILE* zf = zopen(dir.write("text", "BZhello\n").c_str());
  ASSERT_NE(zf, nullptr);
  EXPECT_EQ(readAll(zf), "BZhello\n");
  zclose(zf);
}

// Damaged or cut data ends where the damage is, after one message; what
// came before it is read.
TEST_F(ZioTest, DamagedCompressedData) {
  std::string payload = varied(200000);
  std::string plain = dir.write("plain", payload);
  for (const Packer& p : Packers) {
    SCOPED_TRACE(p.kind);
    std::string data = packed(p, plain);
    std::string path = dir.write("cut", data.substr(0, data.size() / 2));
    Capture capture;
    ZFILE* zf = zopen(path.c_str());
    ASSERT_NE(zf, nullptr);
    std::string got = readAll(zf);
    zclose(zf);
    zreset(nullptr);
    EXPECT_LT(got.size(), payload.size());
    EXPECT_TRUE(got == payload.substr(0, got.size()));
    if (std::string(p.kind) != "compress")  // its data has no end mark to miss
      EXPECT_EQ(capture.err(), path + ": damaged " + p.kind + " data (it ends too soon)\n");
    else
      EXPECT_EQ(capture.err(), "");
    // A changed byte in the middle.
    std::string changed = data;
    changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x55);
    Capture again;
    zf = zopen(dir.write("changed", changed).c_str());
    ASSERT_NE(zf, nullptr);
    got = readAll(zf);
    zclose(zf);
    zreset(nullptr);
    EXPECT_LE(got.size(), payload.size() + 65536);
  }
}
