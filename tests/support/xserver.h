// A real X server for the tests: Xvfb on a display number it picks itself,
// with the screen the test asks for, stopped (by its pid) when the object
// goes.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct XServerConfig {
  int width = 640;
  int height = 480;
  int depth = 24;
  // Class of the default visual (Xvfb's -cc): StaticGray 0, GrayScale 1,
  // StaticColor 2, PseudoColor 3, TrueColor 4, DirectColor 5; -1 leaves
  // Xvfb's choice for the depth.
  int visualClass = -1;
  std::vector<std::string> extraArgs;  // appended to Xvfb's command line
  int timeoutSeconds = 30;             // to wait for the server to be ready
};

class XServer {
 public:
  // Starts the server and waits until it accepts connections; throws
  // std::runtime_error (with what Xvfb printed) when it cannot.
  explicit XServer(const XServerConfig& config = {});
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // The display name, as ":3".
  const std::string& display() const { return display_; }
  int number() const { return number_; }
  pid_t pid() const { return pid_; }
  // What Xvfb has printed so far.
  std::string log() const;
  // For RunOptions::env: DISPLAY naming this server.
  std::map<std::string, std::string> env() const { return {{"DISPLAY", display_}}; }

 private:
  void stop();
  pid_t pid_ = -1;
  int number_ = -1;
  std::string display_;
  std::string logPath_;
};

}  // namespace testing_support
