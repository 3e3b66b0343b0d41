#pragma once
// The command line, read in one pass into exactly one launch mode.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "support/result.hpp"

namespace vornakel::desktop {

// A start-up failure: `text` is what goes to standard error, followed by a line feed.
struct StartupError {
  std::string text;
  int exit_code = 1;
  friend bool operator==(const StartupError&, const StartupError&) = default;
};

struct McpRegisteredScope {
  friend bool operator==(const McpRegisteredScope&, const McpRegisteredScope&) = default;
};
struct McpProjectScope {
  std::filesystem::path folder;  // as given; checked by the MCP start
  friend bool operator==(const McpProjectScope&, const McpProjectScope&) = default;
};
struct McpWorkspaceScope {
  std::filesystem::path folder;
  friend bool operator==(const McpWorkspaceScope&, const McpWorkspaceScope&) = default;
};
using McpLaunchScope = std::variant<McpRegisteredScope, McpProjectScope, McpWorkspaceScope>;

struct HelpMode {
  friend bool operator==(const HelpMode&, const HelpMode&) = default;
};
struct VersionMode {
  friend bool operator==(const VersionMode&, const VersionMode&) = default;
};
struct WindowMode {
  // Only its presence matters here; the window's setup reads it again.
  std::optional<std::filesystem::path> project;
  friend bool operator==(const WindowMode&, const WindowMode&) = default;
};
struct McpMode {
  McpLaunchScope scope;
  friend bool operator==(const McpMode&, const McpMode&) = default;
};
struct CaptureMode {
  std::filesystem::path job_file;
  friend bool operator==(const CaptureMode&, const CaptureMode&) = default;
};
using LaunchMode = std::variant<HelpMode, VersionMode, WindowMode, McpMode, CaptureMode>;

// The arguments after the program name, as the system gives them. Option words must be UTF-8;
// option values are kept byte for byte.
Result<LaunchMode, StartupError> read_command_line(std::span<const std::string> args);

extern const std::string_view help_text;
extern const std::string_view version_text;

}  // namespace vornakel::desktop
