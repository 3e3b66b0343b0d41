#pragma once
// A virtual X display (Xvfb) of one capture job's own. AI applications start the MCP server
// with a handful of environment variables and no display, yet the capture child needs one for
// its window; the runner then starts a display for the job and ends it with the job.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/code_message_error.hpp"
#include "support/result.hpp"

namespace vornakel::desktop {

// Whether this process was given a display to open windows on (DISPLAY or WAYLAND_DISPLAY).
bool display_given();

class PrivateDisplay {
 public:
  // Starts Xvfb, which picks a free display number and reports it once it accepts clients;
  // `render_failed` when there is no Xvfb or it does not come up within `limit`.
  static Result<PrivateDisplay, CodeMessageError> start(
      std::chrono::milliseconds limit = std::chrono::milliseconds(15'000));
  PrivateDisplay(PrivateDisplay&& other) noexcept;
  PrivateDisplay& operator=(PrivateDisplay&&) = delete;
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;
  // Asks the server to end (it removes its socket), and kills it if it lingers.
  ~PrivateDisplay();

  // ":N", the value for DISPLAY.
  const std::string& name() const { return name_; }

 private:
  PrivateDisplay(pid_t pid, std::string name) : pid_(pid), name_(std::move(name)) {}
  pid_t pid_ = -1;
  std::string name_;
};

// This process's environment for a child, with DISPLAY set to `display` when one is given
// (and then without XAUTHORITY, whose cookies belong to other servers).
std::vector<std::string> child_environment(const std::string* display);

}  // namespace vornakel::desktop
