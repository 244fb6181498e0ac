/*
 * Takes one image from its loader through processing to a sink, then wraps that in two layers that
 * deal with files. convertToPath decides what is written to and opens it, convertToFile makes the
 * sink for the descriptor, and convertImage fills the sink through a small wrapper that notes the
 * row layout. The outcome travels back up the same way and becomes an exit status at the top. A
 * failed write is put into words by the sink, and only the path level prints it.
 */
#include "driver/convertimage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "display/state.h"
#include "driver/convertsignals.h"
#include "formats/imagetypes.h"
#include "image/color.h"
#include "image/image.h"
#include "image/options.h"
#include "image/report.h"
#include "output/newsink.h"
#include "output/outputfile.h"
#include "output/pnm.h"
#include "output/writer.h"
#include "process/adjust.h"
#include "process/pipeline.h"

Converted convertImage(ImageOptions& record, ImageSink& sink) {
  ImagePtr image(loadImage(&record, globals.verbose));
  if (!image) return Converted::NotLoaded;
  // A gamma in the options wins over the image's own; 0 stands for none given, and the default is
  // used only when neither has one.
  if (record.gamma != 0.0f)
    image->gamma = record.gamma;
  else if (image->gamma == 0.0f)
    defaultgamma(image.get(), globals.displayGamma, globals.verbose);
  if (record.border) lookupColor(record.border, &record.borderColor);
  // Processing keeps the values encoded for the image's gamma; should a step
  // change it, what is written is encoded again for the gamma it was loaded
  // with.
  float loadedGamma = image->gamma;
  ImagePlan plan = planImage(image.get(), &record, globals.verbose);
  bool written;
  switch (plan.way) {
    case ImagePlan::Way::AsLoaded: written = writeLoadedImage(image.get(), sink); break;
    case ImagePlan::Way::Rows: written = writeRows(*plan.rows, sink); break;
    default: {
      image = processImage(std::move(image), &record, globals.verbose);
      // An image loaded at gamma 2.2 and left at 1.1 by processing gives a ratio of 2.0. Equal
      // gammas give exactly 1.0 without a division, which also covers two gammas of 0.
      double ratio = image->gamma == loadedGamma ? 1.0 : double(loadedGamma) / image->gamma;
      written = writeImage(image.get(), sink, ratio, knownGray(image.get(), &record));
    }
  }
  return written ? Converted::Written : Converted::NotWritten;
}

namespace {

// Sees which rows a sink is started with, for the extension of a PNM file.
class LayoutSeen final : public ImageSink {
 public:
  explicit LayoutSeen(ImageSink& sink) : sink_(sink) {}
  void begin(unsigned width, unsigned height, RowLayout layout) override {
    // Noted before the call is passed on, so the layout is known even if the sink then fails.
    layout_ = layout;
    sink_.begin(width, height, layout);
  }
  bool takesColorMap() const override { return sink_.takesColorMap(); }
  void beginMapped(unsigned width, unsigned height, std::span<const MapColor> colors) override {
    // A colour map counts as colour here, whatever colours it holds.
    layout_ = RowLayout::Rgb;
    sink_.beginMapped(width, height, colors);
  }
  bool write(std::span<const RowPiece> pieces) override { return sink_.write(pieces); }
  unsigned char* room(size_t n) override { return sink_.room(n); }
  void commit(size_t used) override { sink_.commit(used); }
  bool finish() override { return sink_.finish(); }
  std::string failure() const override { return sink_.failure(); }
  RowLayout layout() const { return layout_; }

 private:
  ImageSink& sink_;
  // Stands when no begin call comes, as when the image could not be loaded.
  RowLayout layout_ = RowLayout::Rgb;
};

}  // namespace

Converted convertToFile(ImageOptions& record, const OutputSettings& settings, int fd,
                        std::string* extension, std::string* why) {
  // Declared before the wrapper, which holds a reference to it and so must go first.
  std::unique_ptr<ImageSink> sink = newSink(settings, fd);
  LayoutSeen seen(*sink);
  Converted result = convertImage(record, seen);
  // Set whatever the result was; only on Written does it describe a whole picture.
  if (extension) *extension = newFileExtension(settings.format, seen.layout());
  if (result == Converted::NotWritten && why) *why = sink->failure();
  return result;
}

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  // The slash stays with the folder, so "out/a.png" splits into "out/" and "a.png", and the two
  // joined give the path back.
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string baseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int convertToPath(ImageOptions& record, const OutputSettings& settings, const std::string& path,
                  bool replace) {
  const char* prog = globals.progName;
  struct stat st;
  // stat follows symbolic links, so a link is judged by what it points to.
  bool exists = stat(path.c_str(), &st) == 0;
  std::string why;
  // A device or a pipe (/dev/stdout, say) is written as it is: it cannot be
  // renamed over.
  if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      message(MsgKind::Problem, "%s: %s: %s\n", prog, path.c_str(), std::strerror(errno));
      return 1;
    }
    Converted result = convertToFile(record, settings, fd, nullptr, &why);
    close(fd);
    if (result == Converted::NotWritten)
      message(MsgKind::Problem, "%s: writing %s: %s\n", prog, path.c_str(), why.c_str());
    // NotLoaded ends with status 1 too, but without a message, since the loader has given one.
    return result == Converted::Written ? 0 : 1;
  }
  // Tested before any work is done; commit can still meet a file that appeared during the
  // conversion, hence the EEXIST case below.
  if (exists && !replace) {
    message(MsgKind::Problem, "%s: %s exists (-force replaces it)\n", prog, path.c_str());
    return 1;
  }
  OutputFile file;
  // The temporary file goes into the target's own folder, because a rename cannot cross file
  // systems.
  std::string folder = folderOf(path);
  if (!file.create(folder)) {
    message(MsgKind::Problem, "%s: cannot write in %s: %s\n", prog,
            folder.empty() ? "." : folder.c_str(), std::strerror(errno));
    return 1;
  }
  // Registered before the first byte is written, so an interrupt during the conversion leaves no
  // partial file.
  removeOnSignal(file.temporaryPath());
  Converted result = convertToFile(record, settings, file.fd(), nullptr, &why);
  int status = 1;
  if (result == Converted::NotWritten) {
    message(MsgKind::Problem, "%s: writing %s: %s\n", prog, path.c_str(), why.c_str());
  } else if (result == Converted::Written) {
    if (file.commit(path, replace))
      status = 0;
    else if (errno == EEXIST)
      message(MsgKind::Problem, "%s: %s exists (-force replaces it)\n", prog, path.c_str());
    else
      message(MsgKind::Problem, "%s: %s: %s\n", prog, path.c_str(), std::strerror(errno));
  }
  file.discard();
  // Comes after the discard, so that a signal arriving in between still finds the path to remove.
  removeOnSignal({});
  return status;
}
