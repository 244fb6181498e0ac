// zebconvert writing one image in each output format, to the standard
// output or to a file: the format chosen by -format or by the file's
// extension, every fixture brought back unchanged through each lossless
// format, the lossy ones within their quality's error, the rows of the
// streamed steps reaching every format, and the file's safe writing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/support.h"

namespace {

using testing_support::convert;
using testing_support::fixture;
using testing_support::readFile;
using testing_support::run;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;

std::string convertPath() { return testing_support::zebPath("zebconvert"); }

// A raw PPM of the picture, whatever kind of anymap it is.
std::string asPixmap(const std::string& pnm) {
  RunOptions options;
  options.input = pnm;
  RunResult r = run({"/bin/sh", "-c", "ppmtoppm"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// What a reference decoder makes of the file, as a raw PPM.
std::string decoded(const std::string& decoder, const std::string& path) {
  RunResult r = run({"/bin/sh", "-c", decoder + " | ppmtoppm", path});
  EXPECT_EQ(r.status, 0) << decoder << r.err;
  return r.out;
}

// The files the temporary names of the writers would leave in a folder.
std::vector<std::string> leftovers(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().starts_with(".zebconvert-"))
      found.push_back(entry.path().string());
  return found;
}

std::string ppm(unsigned width, unsigned height, const std::string& pixels) {
  return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" + pixels;
}

// The first bytes of each format.
const std::string PngSignature = "\x89PNG\r\n\x1a\n";
const std::string JpegStart = "\xFF\xD8\xFF";
const std::string TiffStart = std::string("II*\0", 4);
bool isWebp(const std::string& file) {
  return file.size() > 12 && file.substr(0, 4) == "RIFF" && file.substr(8, 4) == "WEBP";
}

TEST(ConvertFormats, ChosenByNameOrExtension) {
  TempDir dir;
  std::string image = fixture("formats/fixtures/color.ppm");
  struct Case {
    std::vector<std::string> args;  // "OUT" stands for a file in the folder
    std::string start;              // of what is written; "WEBP" for a WebP file
  } cases[] = {
      {{"-format", "png", image}, PngSignature},
      {{"-format", "PNG", image}, PngSignature},
      {{"-format", "jpeg", image}, JpegStart},
      {{"-format", "jpg", image}, JpegStart},
      {{"-format", "webp", image}, "WEBP"},
      {{"-format", "tiff", image}, TiffStart},
      {{"-format", "tif", image}, TiffStart},
      {{"-format", "pnm", image}, "P6\n7 3\n255\n"},
      {{"-format", "pgm", image}, "P6\n7 3\n255\n"},  // PNM: the kind follows the colours
      {{"-o", "OUT.png", image}, PngSignature},
      {{"-o", "OUT.PNG", image}, PngSignature},
      {{"-o", "OUT.jpg", image}, JpegStart},
      {{"-o", "OUT.JPEG", image}, JpegStart},
      {{"-o", "OUT.webp", image}, "WEBP"},
      {{"-o", "OUT.tif", image}, TiffStart},
      {{"-o", "OUT.Tiff", image}, TiffStart},
      {{"-o", "OUT.pnm", image}, "P6\n7 3\n255\n"},
      {{"-o", "OUT.pbm", image}, "P6\n7 3\n255\n"},
      {{"-o", "OUT.ppm", fixture("formats/fixtures/gray.pgm")}, "P5\n"},
      // -format wins over the extension.
      {{"-format", "png", "-o", "OUT.jpg", image}, PngSignature},
      {{"-o", "OUT.jpg", "-format", "tiff", image}, TiffStart},
  };
  int n = 0;
  for (Case& c : cases) {
    std::string out;
    for (std::string& a : c.args)
      if (a.starts_with("OUT")) a = out = dir.file(std::to_string(n++) + a.substr(3));
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
    RunResult r = convert(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string written = out.empty() ? r.out : readFile(out);
    if (!out.empty()) {
      EXPECT_EQ(r.out, "");
    }
    if (c.start == "WEBP")
      EXPECT_TRUE(isWebp(written));
    else
      EXPECT_EQ(written.substr(0, c.start.size()), c.start);
  }
  EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

TEST(ConvertFormats, UnknownFormatsAndBadArguments) {
  TempDir dir;
  std::string image = fixture("formats/fixtures/color.ppm");
  const std::string extensions = " (.pnm .pbm .pgm .ppm .png .jpg .jpeg .webp .tif .tiff)";
  struct Case {
    std::vector<std::string> args;
    std::string err;  // how the standard error begins
  } cases[] = {
      {{"-format", "gif", image}, "Bad argument to -format: one of pnm, png, jpeg, webp, tiff\n"},
      {{"-o", dir.file("x.gif"), image},
       convertPath() + ": cannot tell the format of " + dir.file("x.gif") + " from its extension" +
           extensions + "; -format names it\n"},
      {{"-o", dir.file("x"), image},
       convertPath() + ": cannot tell the format of " + dir.file("x") + " from its extension" +
           extensions + "; -format names it\n"},
      {{"-quality", "0", image}, "Bad argument to -quality: a number from 1 to 100\n"},
      {{"-quality", "101", image}, "Bad argument to -quality: a number from 1 to 100\n"},
      {{"-quality", "9x", image}, "Bad argument to -quality: a number from 1 to 100\n"},
      {{"-level", "10", image}, "Bad argument to -level: a number from 0 to 9\n"},
      {{"-compression", "zip", image}, "Bad argument to -compression: lzw, deflate or none\n"},
      {{"-jobs", "0", image}, "Bad argument to -jobs: a number from 1 to 1024\n"},
      {{"-jobs", "1025", image}, "Bad argument to -jobs: a number from 1 to 1024\n"},
      {{"-o", dir.file("x.png"), image, image},
       convertPath() + ": one file cannot hold 2 images: -o FOLDER/ writes each into a folder\n"},
      // zebconvert's own names still meet zeb's in a prefix.
      {{"-q", "90", image}, "-q: Not enough characters to identify option\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    RunResult r = convert(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    EXPECT_NE(r.err.find("Usage: "), std::string::npos);
  }
  EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
  // zeb does not take them.
  for (const char* option : {"-format", "-jobs", "-quality", "-force", "-lossless"}) {
    RunResult r = run({testing_support::zebPath(), option, "png", image});
    EXPECT_EQ(r.status, 1) << option;
    EXPECT_EQ(r.out.rfind(std::string(option) + ": Bad option\n", 0), 0u) << r.out;
  }
}

// The fixture files zebconvert reads.
std::vector<std::string> readableFixtures() {
  std::vector<std::string> files;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(ZEB_SOURCE_DIR) + "/tests/formats/fixtures"))
    if (entry.is_regular_file() && entry.path().extension() != ".md")
      files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// Every fixture written in each lossless format and read back gives the
// PNM it gives directly: byte for byte, but that a bitmap may come back as
// the graymap of its two levels (PNG and WebP keep no bitmap kind that
// reads back as one).
TEST(ConvertFormats, EveryFixtureRoundTripsThroughTheLosslessFormats) {
  TempDir dir;
  struct Way {
    std::vector<std::string> options;
    const char* file;  // the name it is written to; through the standard output when it is
                       // not given with -o
    bool viaO;
  } ways[] = {
      {{"-format", "png"}, "rt.png", false},
      {{"-level", "9"}, "rt.png", true},
      {{}, "rt.tif", true},
      {{"-format", "tiff", "-compression", "deflate"}, "rt.tif", false},
      {{"-compression", "none"}, "rt.tiff", true},
      {{"-lossless"}, "rt.webp", true},
  };
  int files = 0;
  for (const std::string& file : readableFixtures()) {
    RunResult direct = convert({file});
    if (direct.status != 0) continue;  // a damaged file kept for the loaders' tests
    files++;
    for (const Way& way : ways) {
      SCOPED_TRACE(file + " " + way.file);
      std::string path = dir.file(way.file);
      std::filesystem::remove(path);
      std::vector<std::string> args = way.options;
      if (way.viaO) args.insert(args.end(), {"-o", path});
      args.push_back(file);
      RunResult written = convert(args);
      ASSERT_EQ(written.status, 0) << written.err;
      if (!way.viaO) dir.write(way.file, written.out);
      RunResult back = convert({path});
      ASSERT_EQ(back.status, 0) << back.err;
      if (direct.out.starts_with("P4") && back.out.starts_with("P5"))
        EXPECT_TRUE(asPixmap(back.out) == asPixmap(direct.out));
      else
        EXPECT_TRUE(back.out == direct.out);
    }
  }
  EXPECT_GT(files, 150);
}

// What pngtopnm reads from the PNG files is the picture; JPEG files are
// the ones cjpeg makes of the same picture at the same quality (the same
// library, called alike), and they and WebP files come back through djpeg
// and dwebp within their quality's error.
TEST(ConvertFormats, ReferenceDecodersReadThePictures) {
  TempDir dir;
  struct File {
    const char* name;
    bool smooth;  // a picture lossy coding is made for: not noise, nor a bitmap's edges
  } files[] = {
      {"formats/fixtures/color.jpg", true},      {"formats/fixtures/gray.jpg", true},
      {"formats/fixtures/png-rgb8.png", true},   {"formats/fixtures/planes16.pcx", true},
      {"formats/fixtures/bmp-rgb24.bmp", true},  {"formats/fixtures/gray.pgm", true},
      {"formats/fixtures/colors256.gif", false}, {"formats/fixtures/bitmap.pbm", false},
  };
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    std::string file = fixture(f.name);
    RunResult direct = convert({file});
    ASSERT_EQ(direct.status, 0);
    std::string want = asPixmap(direct.out);
    std::string png = dir.file("p.png");
    ASSERT_EQ(convert({"-force", "-o", png, file}).status, 0);
    EXPECT_TRUE(decoded("pngtopnm \"$0\"", png) == want);
    std::string pnm = dir.write("direct.pnm", direct.out);
    struct Lossy {
      std::vector<std::string> options;
      const char* decoder;
      double meanError;
    } lossy[] = {
        {{"-format", "jpeg", "-quality", "95"}, "djpeg -pnm \"$0\"", 3},
        {{"-format", "jpeg"}, "djpeg -pnm \"$0\"", 5},
        {{"-format", "jpeg", "-quality", "30"}, "djpeg -pnm \"$0\"", 7},
        {{"-format", "webp", "-quality", "95"}, "dwebp -quiet -ppm -o - \"$0\"", 3},
        {{"-format", "webp"}, "dwebp -quiet -ppm -o - \"$0\"", 5},
    };
    for (const Lossy& l : lossy) {
      SCOPED_TRACE(l.options.back());
      std::vector<std::string> args = l.options;
      args.push_back(file);
      RunResult ours = convert(args);
      ASSERT_EQ(ours.status, 0) << ours.err;
      std::string path = dir.write("lossy", ours.out);
      std::string back = decoded(l.decoder, path);
      ASSERT_EQ(back.size(), want.size());
      size_t header = want.find("255\n") + 4;
      double sum = 0;
      for (size_t i = header; i < want.size(); i++)
        sum += std::abs(static_cast<unsigned char>(back[i]) - static_cast<unsigned char>(want[i]));
      if (f.smooth) {
        EXPECT_LE(sum / static_cast<double>(want.size() - header), l.meanError);
      }
      if (l.options[1] == "jpeg" && !direct.out.starts_with("P4")) {
        std::string quality = l.options.size() > 2 ? l.options[3] : "75";
        RunResult peer = run({"/usr/bin/cjpeg", "-quality", quality, pnm});
        ASSERT_EQ(peer.status, 0) << peer.err;
        EXPECT_TRUE(peer.out == ours.out);
      }
    }
  }
}

// The steps whose rows are written as they are made feed every format the
// same rows as the image made whole (-verbose makes it so).
TEST(ConvertFormats, StreamedRowsReachEveryFormat) {
  TempDir dir;
  std::string colour, gray;
  for (unsigned y = 0; y < 23; y++)
    for (unsigned x = 0; x < 37; x++) {
      colour += std::string{static_cast<char>(x * 7), static_cast<char>(y * 11),
                            static_cast<char>(x * y)};
      gray += std::string(3, static_cast<char>(x * 5 + y * 3));
    }
  const std::string files[] = {dir.write("colour.ppm", ppm(37, 23, colour)),
                               dir.write("gray.ppm", ppm(37, 23, gray))};
  const std::vector<std::string> formats[] = {{"-format", "png"},
                                              {"-format", "tiff"},
                                              {"-format", "webp", "-lossless"},
                                              {"-format", "webp"},
                                              {"-format", "jpeg"}};
  const std::vector<std::string> steps[] = {{"-zoom", "200"}, {"-rotate", "90"}, {"-gray"}};
  for (const std::string& file : files)
    for (const auto& format : formats)
      for (const auto& step : steps) {
        std::vector<std::string> args = format;
        args.insert(args.end(), step.begin(), step.end());
        args.push_back(file);
        SCOPED_TRACE(format[1] + " " + step[0] + " " + file);
        RunResult streamed = convert(args);
        args.insert(args.begin(), "-verbose");
        RunResult made = convert(args);
        ASSERT_EQ(streamed.status, 0) << streamed.err;
        EXPECT_GT(streamed.out.size(), 20u);
        EXPECT_TRUE(streamed.out == made.out);
      }
}

// A file is written under a temporary name beside it and renamed once
// whole: an existing one is kept without -force and replaced with it;
// devices are written as they are; a failure leaves no file behind.
TEST(ConvertFormats, FilesAreWrittenSafely) {
  TempDir dir;
  std::string image = fixture("formats/fixtures/color.ppm");
  std::string out = dir.write("out.png", "keep me");
  RunResult kept = convert({"-o", out, image});
  EXPECT_EQ(kept.status, 1);
  EXPECT_EQ(kept.err, convertPath() + ": " + out + " exists (-force replaces it)\n");
  EXPECT_EQ(readFile(out), "keep me");
  RunResult replaced = convert({"-force", "-o", out, image});
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(readFile(out).substr(0, 8), PngSignature);

  // Straight into a device (a pipe here), with nothing in its folder.
  RunResult device = convert({"-o", "/dev/stdout", "-format", "png", image});
  EXPECT_EQ(device.status, 0) << device.err;
  EXPECT_EQ(device.out, readFile(out));

  struct Case {
    std::vector<std::string> args;
    std::string err;
  } failures[] = {
      {{"-o", dir.file("missing.png"), dir.file("missing.ppm")},
       dir.file("missing.ppm") + ": image not found\n"},
      {{"-o", dir.file("no/such/folder.png"), image},
       convertPath() + ": cannot write in " + dir.file("no/such/") +
           ": No such file or directory\n"},
      {{"-o", "/dev/full", "-format", "webp", image},
       convertPath() + ": writing /dev/full: No space left on device\n"},
      {{"-o", dir.file("wide.webp"), dir.write("wide.ppm", ppm(16384, 1, std::string(49152, 'x')))},
       convertPath() + ": writing " + dir.file("wide.webp") +
           ": WebP pictures are at most 16383 pixels wide and high\n"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.err);
    RunResult r = convert(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing.png")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("wide.webp")));
  EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

// A failed write to the standard output ends the run with its reason,
// whichever the format.
TEST(ConvertFormats, AFailedWriteIsReportedInEveryFormat) {
  std::string image = fixture("formats/fixtures/png-rgb8.png");
  for (const char* format : {"pnm", "png", "jpeg", "webp", "tiff"}) {
    SCOPED_TRACE(format);
    RunResult r = run({"/bin/sh", "-c", "exec \"$0\" -format \"$1\" \"$2\" >/dev/full",
                       convertPath(), format, image});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, convertPath() + ": writing the image: No space left on device\n");
  }
}

}  // namespace
