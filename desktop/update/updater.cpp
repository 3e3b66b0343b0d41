#include "desktop/update/updater.hpp"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <vector>

#include "authoring/client/web_url.hpp"
#include "desktop/app_identity.hpp"
#include "desktop/shell_config.hpp"
#include "local_authoring/archive/archive_files.hpp"
#include "support/base64.hpp"
#include "support/files.hpp"
#include "support/json_text.hpp"
#include "support/utf8.hpp"

namespace vornakel::desktop {

namespace {

constexpr std::string_view release_path_prefix = "/releases/vornakel-desktop/";
// The name of a package being written beside the executable: this and six random characters.
constexpr std::string_view package_prefix = ".vornakel-update-";
constexpr std::string_view signed_version_field = "version:";

// Collects a reply body up to a cap; a body past the cap stops the transfer.
class Collector final : public authoring::ReplyHandler {
 public:
  Collector(std::uint64_t limit, const ChunkObserver* observer) : limit_(limit), observer_(observer) {}
  int status = 0;
  std::optional<std::uint64_t> length;
  std::string body;
  bool over_limit = false;

  bool on_head(int s, const std::vector<authoring::HttpHeader>& headers) override {
    status = s;
    length = authoring::content_length(headers);
    return status == 200;
  }
  bool on_body(std::string_view chunk) override {
    if (body.size() + chunk.size() > limit_) {
      over_limit = true;
      return false;
    }
    body.append(chunk);
    if (observer_ != nullptr && *observer_) (*observer_)(chunk.size(), length);
    return true;
  }

 private:
  std::uint64_t limit_;
  const ChunkObserver* observer_;
};

bool is_numeric(std::string_view part) {
  return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
}

std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t dot = text.find('.');
    parts.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

int compare_pre_release(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  if (a.empty()) return 1;  // a release ranks above its pre-releases
  if (b.empty()) return -1;
  const auto left = split_dots(a), right = split_dots(b);
  for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
    const bool ln = is_numeric(left[i]), rn = is_numeric(right[i]);
    if (ln && rn) {
      if (left[i].size() != right[i].size()) return left[i].size() < right[i].size() ? -1 : 1;
    } else if (ln != rn) {
      return ln ? -1 : 1;
    }
    if (const int c = left[i].compare(right[i]); c != 0) return c < 0 ? -1 : 1;
  }
  if (left.size() == right.size()) return 0;
  return left.size() < right.size() ? -1 : 1;
}

// The version a trusted comment records, when it records one.
std::optional<std::string_view> signed_version(std::string_view comment) {
  while (!comment.empty()) {
    const std::size_t end = comment.find_first_of(" \t");
    const std::string_view field = comment.substr(0, end);
    if (field.starts_with(signed_version_field)) return field.substr(signed_version_field.size());
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end + 1);
  }
  return std::nullopt;
}

}  // namespace

UpdaterSettings application_updater_settings() {
  UpdaterSettings settings;
  settings.manifest_url = std::string(web_service_base_url) + std::string(release_path_prefix) + "updater.json";
  const ShellConfig config = build_shell_config();
  if (auto found = config.plugin_settings.find(updater_facility_name); found != config.plugin_settings.end()) {
    if (const std::string* key = support::json_string_member(found->second, "pubkey")) settings.public_key = *key;
  }
  return settings;
}

std::optional<Updater> build_updater(UpdaterSettings settings) {
  const auto url = authoring::parse_web_url(settings.manifest_url);
  if (!url || url->scheme != "https" || !url->host) return std::nullopt;
  auto key = parse_minisign_public_key(settings.public_key);
  if (!key) return std::nullopt;
  if (!authoring::http_transport_ready()) return std::nullopt;
  return Updater{std::move(settings), *key};
}

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  const auto left = parse_semantic_version(a), right = parse_semantic_version(b);
  if (!left || !right) return std::nullopt;
  const auto order = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = order(left->major, right->major); c != 0) return c;
  if (int c = order(left->minor, right->minor); c != 0) return c;
  if (int c = order(left->patch, right->patch); c != 0) return c;
  return compare_pre_release(left->pre_release, right->pre_release);
}

Result<std::optional<AvailableUpdate>, CheckFailure> check_for_update(const Updater& updater,
                                                                     std::string_view current_version) {
  authoring::HttpRequest request{"GET", updater.settings.manifest_url, updater.settings.check_timeout,
                                 {{"Accept", "application/json"}}};
  Collector collector(update_manifest_limit, nullptr);
  auto done = authoring::perform_http(request, authoring::HttpBody{}, updater.settings.roots, collector);
  if (collector.status == 204) return std::optional<AvailableUpdate>();
  if (collector.status != 0 && collector.status != 200) return std::unexpected(CheckFailure::status);
  if (!done || collector.over_limit) return std::unexpected(CheckFailure::transfer);

  auto tree = support::parse_json_text(collector.body);
  if (!tree || !tree->is_object()) return std::unexpected(CheckFailure::manifest);
  auto manifest = protocol::codec::read_value<UpdateManifest>(*tree);
  if (!manifest) return std::unexpected(CheckFailure::manifest);
  const auto order = compare_versions(manifest->version, current_version);
  if (!order) return std::unexpected(CheckFailure::manifest);
  if (*order <= 0) return std::optional<AvailableUpdate>();
  return std::optional<AvailableUpdate>(AvailableUpdate{std::move(manifest->version), std::move(manifest->notes),
                                                        std::move(*tree), std::move(manifest->url),
                                                        std::move(manifest->signature)});
}

std::optional<std::string> check_update_download_url(std::string_view url, std::string_view manifest_url) {
  const auto parsed = authoring::parse_web_url(url);
  const auto manifest = authoring::parse_web_url(manifest_url);
  if (!parsed || !manifest || parsed->scheme != "https" || !parsed->host || parsed->host != manifest->host)
    return std::nullopt;
  if (parsed->port != manifest->port) return std::nullopt;  // both none for 443
  if (!parsed->username.empty() || !parsed->password.empty() || parsed->query || parsed->fragment) return std::nullopt;
  const std::string path = parsed->pathname();
  if (!path.starts_with(release_path_prefix) || path.size() <= release_path_prefix.size()) return std::nullopt;
  return parsed->href();
}

Result<void, DownloadFailure> verify_update_package(const Updater& updater, const AvailableUpdate& update,
                                                    std::string_view package) {
  const auto text = support::base64_decode_strict(update.signature);
  if (!text || !support::is_valid_utf8(*text)) return std::unexpected(DownloadFailure::signature);
  auto comment = verify_minisign(package, *text, updater.key);
  if (!comment) return std::unexpected(DownloadFailure::signature);
  const auto version = signed_version(*comment);
  if (!version || *version != update.version) return std::unexpected(DownloadFailure::signature);
  return {};
}

Result<std::string, DownloadFailure> download_update(const Updater& updater, const AvailableUpdate& update,
                                                     const ChunkObserver& on_chunk) {
  authoring::HttpRequest request{"GET", update.url, updater.settings.download_timeout,
                                 {{"Accept", "application/octet-stream"}}};
  Collector collector(update_package_limit, &on_chunk);
  auto done = authoring::perform_http(request, authoring::HttpBody{}, updater.settings.roots, collector);
  if (collector.over_limit) return std::unexpected(DownloadFailure::too_large);
  if (!done || collector.status != 200) return std::unexpected(DownloadFailure::transfer);
  TRY(verify_update_package(updater, update, collector.body));
  return std::move(collector.body);
}

Result<void, support::OsError> install_update_file(std::string_view package, const std::filesystem::path& executable) {
  auto temp = TRY(support::create_temp_file(executable.parent_path(), package_prefix));
  auto written = [&]() -> Result<void, support::OsError> {
    // A start's sweep holds a package it found only to remove it; one it removed meanwhile
    // makes the rename below fail.
    while (::flock(temp.fd.get(), LOCK_EX) != 0)
      if (errno != EINTR) return std::unexpected(support::OsError::from_errno(errno));
    TRY(support::write_all(temp.fd.get(), package));
    if (::fchmod(temp.fd.get(), 0755) != 0) return std::unexpected(support::OsError::from_errno(errno));
    TRY(support::fsync_fd(temp.fd.get()));
    temp.fd = support::FileDescriptor();
    TRY(support::rename_replace(temp.path, executable));
    return {};
  }();
  if (!written) {
    (void)support::remove_file(temp.path);
    return written;
  }
  return support::fsync_parent_directory(executable);
}

void remove_abandoned_update_packages(const std::filesystem::path& executable) {
  local_authoring::archive::remove_abandoned_staging(executable.parent_path(), package_prefix);
}

support::OsError restart_in_place(const ProcessImage& image) {
  if (!image.executable) return support::OsError::from_text("the executable's path is unknown");
  std::vector<std::string> arguments = image.arguments;
  if (arguments.empty()) arguments.push_back(image.executable->string());
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  ::execv(image.executable->c_str(), argv.data());
  return support::OsError::from_errno(errno);
}

}  // namespace vornakel::desktop
