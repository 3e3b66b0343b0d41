#pragma once
// The process entry: read the command line, take the activity lock for every mode but help
// and version, and hand over to the mode's runner.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "desktop/activity_lock.hpp"
#include "desktop/command_line.hpp"
#include "support/code_message_error.hpp"
#include "support/result.hpp"

namespace vornakel::desktop {

// What runs each mode once the lock is held. The lock is handed over so that the mode keeps it
// for its lifetime; the MCP mode's lock is released when its runner returns.
struct LaunchRunners {
  std::function<Result<void, StartupError>(SharedActivityLock)> window;
  std::function<Result<void, StartupError>(const std::filesystem::path& job_file, SharedActivityLock)> capture;
  std::function<Result<void, CodeMessageError>(const McpLaunchScope&)> mcp;
  // Shows a refused lock of the window mode to a user who has no console.
  std::function<void(const ActivityError&)> show_window_refusal;
};

// The runners of this build; `args` (the arguments after the program name) must outlive them.
LaunchRunners default_launch_runners(std::span<const std::string> args);

// The command-line main. Help and version text go to `out`.
Result<void, StartupError> parse_command_line(std::span<const std::string> args,
                                              const LaunchRunners& runners, std::FILE* out);
Result<void, StartupError> parse_command_line(std::span<const std::string> args);

}  // namespace vornakel::desktop
