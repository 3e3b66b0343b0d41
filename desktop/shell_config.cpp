/*
 * Builds the fixed settings the desktop shell starts from and decides which window may call which
 * command. The permission and window tables become a catalogue, then a table of grants per
 * command, which is what allows() consults. build_shell_context joins these with the parsed
 * version and development address, and a wrapper runs it on a thread with a larger stack, ending
 * the program if it fails. Separately, the page policy can be extended with hashes for scripts and
 * styles.
 */
#include "desktop/shell_config.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <set>

#include <pthread.h>

#include "desktop/app_identity.hpp"

namespace vornakel::desktop {

// The directives are separated by ";", and page_content_security_policy finds script-src and
// style-src by name to add hashes, so both must stay here as directives with sources.
// 'wasm-unsafe-eval' lets WebAssembly compile without allowing eval of script text.
const std::string_view content_security_policy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; img-src 'self' data: "
    "blob: asset: http://asset.localhost vornakel-asset: http://vornakel-asset.localhost; media-src 'self' blob: data: "
    "vornakel-asset: http://vornakel-asset.localhost; connect-src 'self' ipc: http://ipc.localhost asset: "
    "http://asset.localhost vornakel-asset: http://vornakel-asset.localhost blob: data:; worker-src 'self' blob:";

namespace {

// Must keep an explicit port, since parse_development_address refuses an address without one and
// the context is then not built.
constexpr std::string_view development_address_text = "http://localhost:5184/desktop.html";

struct ProgramPermission {
  std::string_view identifier;
  std::vector<std::string_view> commands;
};

// The program's five permissions; a window is given a permission whole, never one command.
const std::vector<ProgramPermission>& program_permissions() {
  // Identifiers must match those in window_grants letter for letter: one that is not found there
  // is passed over silently, and its commands stay refused. A command may stand under several
  // permissions, as desktop_request does.
  static const std::vector<ProgramPermission> permissions = {
      {"desktop-capture", {"desktop_capture_request", "desktop_capture_complete", "desktop_request"}},
      {"desktop-diagnostics", {"desktop_record_diagnostic", "desktop_export_diagnostics"}},
      {"desktop-editor",
       {"desktop_status", "desktop_mcp_config", "desktop_request", "desktop_upload", "desktop_new_project",
        "desktop_open_project", "desktop_forget_project", "desktop_import_zip", "desktop_export_zip", "desktop_save_json",
        "desktop_preview_guest_join", "desktop_preview_guest_state", "desktop_preview_guest_command",
        "desktop_preview_guest_presence", "desktop_preview_guest_leave", "desktop_preview_poses"}},
      {"desktop-updates",
       {"desktop_update_status", "desktop_update_check", "desktop_update_download", "desktop_update_install"}},
      {"desktop-web-account", {"desktop_web_account", "desktop_web_sync", "desktop_sync_progress", "desktop_cancel_sync"}},
  };
  return permissions;
}

// Which window holds which permissions.
struct WindowGrant {
  std::vector<std::string_view> windows;
  std::vector<std::string_view> permissions;
};
const std::vector<WindowGrant>& window_grants() {
  static const std::vector<WindowGrant> grants = {
      {{"capture"}, {"desktop-capture"}},
      {{"main"}, {"desktop-diagnostics", "desktop-editor", "desktop-updates", "desktop-web-account"}},
  };
  return grants;
}

// Accepts plain decimal digits without a leading zero: "0" and "10" pass, while "", "01", "+1" and
// "1a" do not. A number too large for 64 bits is refused too, through the error from from_chars.
std::optional<std::uint64_t> read_number(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<DevelopmentAddress> parse_development_address(std::string_view text) {
  DevelopmentAddress address;
  const std::size_t scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
  address.scheme = std::string(text.substr(0, scheme_end));
  std::string_view rest = text.substr(scheme_end + 3);
  const std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  address.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  // The last colon is the one before the port, so a host with colons of its own, such as
  // "[::1]:80", splits into "[::1]" and 80.
  const std::size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  address.host = std::string(authority.substr(0, colon));
  const auto port = read_number(authority.substr(colon + 1));
  if (address.host.empty() || !port || *port == 0 || *port > 65535) return std::nullopt;
  address.port = static_cast<std::uint16_t>(*port);
  return address;
}

}  // namespace

// Works from the back, as the suffixes may hold the characters that separate the earlier parts.
// "1.2.3-beta.1+7-a" first gives up the build "7-a", then the pre-release "beta.1", leaving
// "1.2.3" for the numbers. A "+" or "-" with nothing after it is refused.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    version.build_metadata = std::string(text.substr(plus + 1));
    if (version.build_metadata.empty()) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(text.substr(dash + 1));
    if (version.pre_release.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  const std::size_t first = text.find('.');
  // The npos test matters: npos + 1 wraps to 0 and would start the search over from the beginning.
  const std::size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto major = read_number(text.substr(0, first));
  const auto minor = read_number(text.substr(first + 1, second - first - 1));
  const auto patch = read_number(text.substr(second + 1));
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

// Leaves the development address unset and the version as text; build_shell_context parses both
// and fills in the address.
ShellConfig build_shell_config() {
  ShellConfig config;
  config.product_name = std::string(product_name);
  config.version = std::string(application_version);
  config.identifier = std::string(application_identifier);

  WindowSettings window;
  window.label = std::string(main_window_label);
  window.page = "desktop.html";
  window.title = "ヴォルナケル — ワールド制作";
  window.width = 1440;
  window.height = 960;
  window.min_width = 960;
  window.min_height = 640;
  window.file_drop = false;
  config.windows.push_back(std::move(window));

  config.security.csp = std::string(content_security_policy);
  config.build.frontend_folder = "../frontend";
  config.package_icons = {"icons/32x32.png", "icons/128x128.png", "icons/icon.png", "icons/icon.ico"};

  Json updater = Json::object();
  updater["endpoints"] = Json::array({std::string(web_service_base_url) + "/releases/vornakel-desktop/updater.json"});
  updater["pubkey"] = std::string(update_public_key);
  updater["requireSignedVersion"] = true;
  Json windows = Json::object();
  windows["installMode"] = "passive";
  updater["windows"] = std::move(windows);
  config.plugin_settings.emplace(std::string(updater_facility_name), std::move(updater));
  return config;
}

// Copies the static tables into owning strings, under the same manifest key that
// build_command_grants looks up.
PermissionCatalogue build_permission_catalogue() {
  PermissionManifest program;
  for (const auto& permission : program_permissions()) {
    PermissionEntry entry;
    entry.identifier = std::string(permission.identifier);
    for (std::string_view command : permission.commands) entry.allowed_commands.emplace_back(command);
    program.permissions.emplace(entry.identifier, std::move(entry));
  }
  PermissionCatalogue catalogue;
  catalogue.emplace(std::string(program_manifest_key), std::move(program));
  return catalogue;
}

CommandGrantTable build_command_grants(const PermissionCatalogue& catalogue) {
  CommandGrantTable table;
  const auto program = catalogue.find(program_manifest_key);
  // Without the program's manifest the table stays empty, and allows() then refuses every command.
  if (program == catalogue.end()) return table;
  // One entry per window grant that allows the command, "capture" before "main".
  for (const auto& grant : window_grants()) {
    // The set merges commands that several permissions of one grant share, so a grant adds at most
    // one entry per command. Across grants the entries add up: desktop_request gets one for
    // "capture" and one for "main".
    std::set<std::string> commands;
    for (std::string_view permission : grant.permissions) {
      const auto found = program->second.permissions.find(permission);
      if (found == program->second.permissions.end()) continue;
      commands.insert(found->second.allowed_commands.begin(), found->second.allowed_commands.end());
    }
    for (const auto& command : commands) {
      GrantEntry entry;
      for (std::string_view label : grant.windows) entry.window_labels.emplace_back(label);
      table.allowed[command].push_back(std::move(entry));
    }
  }
  return table;
}

// A fitting denied entry settles the matter before the allowed ones are looked at, whichever
// window calls. After that one allowed entry must fit and name the window: desktop_upload from
// "capture" is refused, as its only entry from the tables names "main". A command with no entry is
// refused.
bool CommandGrantTable::allows(std::string_view command, std::string_view window_label, bool local) const {
  // A local call fits any entry; a call that is not local fits only those not marked local_only.
  auto fits = [&](const GrantEntry& entry) { return local || !entry.local_only; };
  if (const auto denied_entries = denied.find(command); denied_entries != denied.end()) {
    if (std::any_of(denied_entries->second.begin(), denied_entries->second.end(), fits)) return false;
  }
  const auto found = allowed.find(command);
  if (found == allowed.end()) return false;
  return std::any_of(found->second.begin(), found->second.end(), [&](const GrantEntry& entry) {
    return fits(entry) && std::find(entry.window_labels.begin(), entry.window_labels.end(), window_label) !=
                              entry.window_labels.end();
  });
}

// Returns an error text when the address or version does not parse. The order matters at the end:
// the package copies the product name and the grants are computed from the catalogue before both
// sources are moved into the result.
Result<ShellContext, std::string> build_shell_context(const EmbeddedFilesRecord& files) {
  ShellConfig config = build_shell_config();
  auto address = parse_development_address(development_address_text);
  if (!address) return std::unexpected(std::string("the development address does not parse"));
  config.build.development_address = std::move(*address);
  auto version = parse_semantic_version(*config.version);
  if (!version) return std::unexpected(std::string("the version does not parse"));
  PackageMetadata package{*config.product_name, std::move(*version), "", "", "vornakel-desktop"};
  PermissionCatalogue catalogue = build_permission_catalogue();
  CommandGrantTable grants = build_command_grants(catalogue);
  // This program carries no icon resource, so the window keeps the system's own icon.
  return ShellContext{std::move(config),
                      std::move(package),
                      CommandAuthority{std::move(catalogue), std::move(grants)},
                      std::nullopt,
                      std::nullopt,
                      FrontendFileProvider(files)};
}

namespace {

// Passed by pointer to the thread, which reads files and fills result. An empty result means that
// the thread stored nothing, as distinct from a stored error.
struct ContextThread {
  const EmbeddedFilesRecord* files;
  std::optional<Result<ShellContext, std::string>> result;
};

void* run_context_thread(void* data) {
  auto* job = static_cast<ContextThread*>(data);
  job->result.emplace(build_shell_context(*job->files));
  return nullptr;
}

}  // namespace

// Returns only with a finished context; a failure to start the thread or to build prints a message
// and exits with status 101. The job lives on this stack frame, so the thread must be joined
// before returning.
ShellContext build_shell_context_on_own_thread(const EmbeddedFilesRecord& files) {
  ContextThread job{&files, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, run_context_thread, &job);
  // The attributes are needed only for the creation; destroying them leaves the running thread as
  // it is.
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: error %d\n", created);
    std::exit(101);
  }
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    std::fprintf(stderr, "the generated configuration failed during its creation: %s\n",
                 job.result ? job.result->error().c_str() : "no result");
    std::exit(101);
  }
  // The first star opens the optional, the second the Result; both were checked above.
  return std::move(**job.result);
}

// Copies the policy directive by directive and puts the hashes at the end of the matching ones.
// With one script hash 'sha256-x', "script-src 'self'; img-src 'self'" becomes "script-src 'self'
// 'sha256-x'; img-src 'self'". Each source is added as given, so it must bring its own quotes.
std::string page_content_security_policy(std::string_view policy, const std::vector<CspHashEntry>& hashes) {
  std::string scripts, styles;
  for (const auto& hash : hashes) {
    std::string& target = hash.kind == CspHashKind::script ? scripts : styles;
    target += ' ';
    target += hash.source;
  }
  std::string out;
  std::size_t start = 0;
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view directive = policy.substr(start, end - start);
    out.append(directive);
    // Only this copy loses its leading spaces for the name test; the text already appended keeps
    // them.
    std::string_view trimmed = directive;
    while (trimmed.starts_with(' ')) trimmed.remove_prefix(1);
    // The space after the name keeps longer names such as script-src-elem from matching.
    if (trimmed.starts_with("script-src ")) out += scripts;
    // Browsers ignore 'unsafe-inline' in a source list that holds a hash, so adding a style hash
    // also stops inline styles that have none.
    if (trimmed.starts_with("style-src ")) out += styles;
    if (end == policy.size()) break;
    out += ';';
    start = end + 1;
  }
  return out;
}

}  // namespace vornakel::desktop
