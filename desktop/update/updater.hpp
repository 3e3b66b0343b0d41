#pragma once
// The self-update facility: the release manifest fetched over HTTPS, the package downloaded
// and checked against its minisign signature with the configured public key, the new
// executable put in place of the running one, and the restart in place.
//
// The manifest is one JSON object: `version` (the release's semantic version), `notes`
// (text, optional), `pub_date` (optional), `url` (the package: the executable itself) and
// `signature` (Base64 of the minisign signature file). The signature's trusted comment
// records the version as one of its blank-separated fields, "version:<version>".
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "authoring/client/http_transport.hpp"
#include "desktop/update/minisign.hpp"
#include "desktop/update/update_state.hpp"
#include "protocol/codec/codec.hpp"
#include "support/os_error.hpp"

namespace vornakel::desktop {

struct UpdateManifest {
  std::string version;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;
};
VORNAKEL_RECORD(UpdateManifest, ignore_unknown_keys,
                VORNAKEL_FIELD(version),
                VORNAKEL_FIELD(notes, optional),
                VORNAKEL_FIELD(url),
                VORNAKEL_FIELD(signature))

// A package is held in memory and may not exceed 256 MiB.
inline constexpr std::uint64_t update_package_limit = 268435456;
// A manifest is small; more than this is not one.
inline constexpr std::uint64_t update_manifest_limit = 1048576;

// The application's own settings: the fixed manifest URL on the web service's host and the
// public key of the configuration.
UpdaterSettings application_updater_settings();

// Settings the facility accepts: an https manifest URL and a well-formed key.
struct Updater {
  UpdaterSettings settings;
  MinisignPublicKey key;
};
std::optional<Updater> build_updater(UpdaterSettings settings);

// None when the manifest offers no version newer than `current_version`.
enum class CheckFailure { transfer, status, manifest };
Result<std::optional<AvailableUpdate>, CheckFailure> check_for_update(const Updater& updater,
                                                                     std::string_view current_version);

// A found update's download URL, when it may be used: https, the manifest's host and port, no
// credentials, query or fragment, below "/releases/vornakel-desktop/". What is answered is the
// URL as it was judged (parsed and written out again), which the download then fetches: the
// manifest's text may say the same in another way (blanks around it, backslashes, dot segments).
std::optional<std::string> check_update_download_url(std::string_view url, std::string_view manifest_url);

enum class DownloadFailure { transfer, too_large, signature };
// Called for every chunk received: its length and the announced Content-Length.
using ChunkObserver = std::function<void(std::size_t length, std::optional<std::uint64_t> content_length)>;
// The verified package. The transfer stops once more than the package limit has arrived.
Result<std::string, DownloadFailure> download_update(const Updater& updater, const AvailableUpdate& update,
                                                     const ChunkObserver& on_chunk);
// The signature check alone: Base64, UTF-8, the signature file, the key and the signed version.
Result<void, DownloadFailure> verify_update_package(const Updater& updater, const AvailableUpdate& update,
                                                    std::string_view package);

// Writes the package beside `executable`, fsyncs it, makes it 0755 and renames it over the
// executable. On failure the installed program is untouched and no temporary file is left. The
// package file is held under a lock while it is written, so that a start removes only one that
// a killed install left (`remove_abandoned_update_packages`).
Result<void, support::OsError> install_update_file(std::string_view package, const std::filesystem::path& executable);

// What installs killed part-way left beside `executable` and no running install holds; called
// at start, under the activity lock.
void remove_abandoned_update_packages(const std::filesystem::path& executable);

// Replaces this process by a new run of the image (every lock is opened close-on-exec, so the
// new image can take them again). Returns only when the exec failed.
support::OsError restart_in_place(const ProcessImage& image);

// -1, 0 or 1 as semantic versions order `a` against `b`; none when either does not parse.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

}  // namespace vornakel::desktop
