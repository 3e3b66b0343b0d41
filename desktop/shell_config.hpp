#pragma once
// The configuration the webview shell starts with, fixed in the build: identity, the one
// configured window, the content security policy, build and update settings, the permission
// catalogue of the program's native commands, the window grants and the embedded front end.
// Built once per process on a thread of its own; nothing in it changes while the program runs.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/frontend_files.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::desktop {

inline constexpr std::string_view product_name = "ヴォルナケル";
inline constexpr std::string_view main_window_label = "main";
inline constexpr std::string_view capture_window_label = "capture";
// The scheme that serves the embedded front end, and the page origin it gives.
inline constexpr std::string_view app_scheme = "vornakel";
inline constexpr std::string_view app_origin = "vornakel://localhost";
// The self-update facility's entry in the facility settings.
inline constexpr std::string_view updater_facility_name = "updater";
// The minisign public key that release packages are signed with (a build setting).
inline constexpr std::string_view update_public_key = VORNAKEL_UPDATE_PUBLIC_KEY;

struct WindowSettings {
  std::string label;
  std::string page;  // application-relative
  std::string title;
  double width = 0, height = 0;
  double min_width = 0, min_height = 0;
  std::optional<std::pair<double, double>> max_size;
  bool create = true;
  bool file_drop = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool visible = true, focus = true;
  bool center = false;
};

struct SecuritySettings {
  std::string csp;
  bool freeze_prototype = false;
  bool keep_policy_unmodified = false;
  bool builtin_asset_protocol = false;
  std::vector<std::string> asset_protocol_paths;
};

struct DevelopmentAddress {
  std::string scheme, host;
  std::uint16_t port = 0;
  std::string path;
};

struct BuildSettings {
  std::string frontend_folder;  // relative to the folder of the configuration
  DevelopmentAddress development_address;
};

struct ShellConfig {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  std::vector<WindowSettings> windows;
  SecuritySettings security;
  BuildSettings build;
  std::vector<std::string> package_icons;
  // Facility name → its settings object (only the self-update facility has one).
  std::map<std::string, Json, std::less<>> plugin_settings;
};

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release, build_metadata;
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

struct PackageMetadata {
  std::string product_name;
  SemanticVersion version;
  std::string authors, description;
  std::string package_name;
};

// ---- permissions

struct PermissionEntry {
  std::string identifier;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
};

struct PermissionManifest {
  std::map<std::string, PermissionEntry, std::less<>> permissions;
};

// Manifest key → manifest. This shell carries no modules of its own, so the program's own
// manifest is the only one.
using PermissionCatalogue = std::map<std::string, PermissionManifest, std::less<>>;
inline constexpr std::string_view program_manifest_key = "__app__";

struct GrantEntry {
  std::vector<std::string> window_labels;  // exact, case-sensitive
  bool local_only = true;  // only the program's own front end, never a remote page
};

// Command name → the grants that allow it, each naming its windows.
struct CommandGrantTable {
  std::map<std::string, std::vector<GrantEntry>, std::less<>> allowed;
  std::map<std::string, std::vector<GrantEntry>, std::less<>> denied;
  bool check_own_commands = true;

  // Whether a call of `command` from the window `window_label` may run; `local` tells
  // whether it comes from the program's own front end.
  bool allows(std::string_view command, std::string_view window_label, bool local = true) const;
};

struct CommandAuthority {
  PermissionCatalogue catalogue;
  CommandGrantTable grants;
};

struct ShellContext {
  ShellConfig configuration;
  PackageMetadata package;
  CommandAuthority authority;
  std::optional<std::vector<std::uint8_t>> application_icon;
  struct Icon {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0, height = 0;
  };
  std::optional<Icon> window_icon;
  FrontendFileProvider frontend_provider;
};

// The policy of the front-end pages, as the pages get it.
extern const std::string_view content_security_policy;

ShellConfig build_shell_config();
PermissionCatalogue build_permission_catalogue();
CommandGrantTable build_command_grants(const PermissionCatalogue& catalogue);

// The whole context. An error means a constant of the build failed to parse: the caller ends
// the process with exit code 101.
Result<ShellContext, std::string> build_shell_context(const EmbeddedFilesRecord& files);

// Runs build_shell_context on a new thread with an 8 MiB stack and waits for it; ends the
// process with exit code 101 when the thread can't be made or the build fails.
ShellContext build_shell_context_on_own_thread(const EmbeddedFilesRecord& files);

// The policy text with the page's script hashes added to its script sources.
std::string page_content_security_policy(std::string_view policy, const std::vector<CspHashEntry>& hashes);

}  // namespace vornakel::desktop
