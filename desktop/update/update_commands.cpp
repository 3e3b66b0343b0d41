/*
 * Moves one shared update record through checking, downloading and installing on behalf of the
 * main window. Each command refuses other windows first, then locks the record just long enough to
 * test and change its phase. The slow work runs with that lock released, and the phase left in the
 * record keeps conflicting commands out meanwhile. A successful check leads to available, a
 * download to ready, and an install falls back to ready when it returns. Installing also holds the
 * install lock and the desktop data while it compares project folders with the program's folder.
 */
#include "desktop/update/update_commands.hpp"

#include <locale.h>
#include <wctype.h>

#include <exception>

#include "desktop/app_identity.hpp"
#include "desktop/shell_config.hpp"
#include "support/saturating.hpp"
#include "support/utf8.hpp"

namespace vornakel::desktop {

namespace {

UpdateError not_allowed_error() { return new_update_error("update_not_allowed", "この画面からアプリを更新できません。"); }
UpdateError check_failed(std::string_view message) { return new_update_error("update_check_failed", message); }
UpdateError download_failed_error() {
  return new_update_error("update_download_failed",
                          "更新ファイルを取得できませんでした。接続を確認して、もう一度お試しください。");
}
UpdateError package_size_error() {
  return new_update_error("update_download_failed", "更新ファイルの大きさを確認できませんでした。更新を中止しました。");
}
UpdateError install_failed(std::string_view message) { return new_update_error("update_install_failed", message); }
constexpr std::string_view install_folder_unknown = "アプリのインストール先を確認できませんでした。";

Result<void, UpdateError> require_main_window(std::string_view window_label) {
  if (window_label != main_window_label) return std::unexpected(not_allowed_error());
  return {};
}

// A transfer failure leaves the switch and gets the general download message, as would a value
// without a case.
UpdateError map_update_download_error(DownloadFailure failure) {
  switch (failure) {
    case DownloadFailure::signature:
      return new_update_error(
          "update_signature_failed",
          "更新ファイルの安全性を確認できませんでした。更新を中止しました。時間をおいて再度お試しください。");
    case DownloadFailure::too_large:
      return package_size_error();
    case DownloadFailure::transfer:
      break;
  }
  return download_failed_error();
}

// The check itself, outside the record's lock: the update found (or none), or its error.
Result<std::optional<AvailableUpdate>, UpdateError> run_update_check(const UpdaterSettings& settings) {
  const auto updater = build_updater(settings);
  if (!updater) return std::unexpected(check_failed("更新の設定を読み込めませんでした。"));
  auto found = check_for_update(*updater, application_version);
  if (!found) return std::unexpected(check_failed("更新情報を取得できませんでした。接続を確認して、もう一度お試しください。"));
  // A successful check without an update passes on the empty optional, which the caller turns into
  // the idle phase.
  if (!*found) return std::move(*found);
  // The address is checked against the manifest's own address, and the returned form replaces the
  // one in the update, so the download uses what was accepted here.
  std::optional<std::string> url = check_update_download_url((*found)->url, settings.manifest_url);
  if (!url) return std::unexpected(check_failed("更新ファイルの配布先を確認できませんでした。更新を中止しました。"));
  (*found)->url = std::move(*url);
  return std::move(*found);
}

// An empty channel means that nobody listens. A failed send is dropped, so progress events cannot
// make a download fail.
void send_progress(const ProgressChannel& on_event, const UpdateProgress& progress) {
  if (on_event) (void)on_event(serialize_update_progress(progress));
}

// The text a path is compared by: its bytes as UTF-8 (invalid bytes as U+FFFD), lower-cased.
std::string lower_case_path_text(const std::filesystem::path& path) {
  // Created once and kept for the life of the process. If the locale cannot be created, the loop
  // below lower-cases only A to Z and leaves other characters unchanged.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  const std::string text = path.string();
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t before = pos;
    auto scalar = support::utf8_decode_next(text, pos);
    if (!scalar) {
      // Continues one byte after the start of the bad sequence, whatever the decoder did to pos,
      // so the loop advances and later valid bytes are still read. The bytes 'A', 0xFF, 'B' become
      // "a", U+FFFD, "b".
      pos = before + 1;
      scalar = U'\uFFFD';
    }
    char32_t lower = *scalar;
    if (utf8 != static_cast<locale_t>(nullptr)) {
      lower = static_cast<char32_t>(towlower_l(static_cast<wint_t>(*scalar), utf8));
    } else if (lower >= U'A' && lower <= U'Z') {
      lower += U'a' - U'A';
    }
    support::utf8_append(out, lower);
  }
  return out;
}

// Real path of a folder: the path, or whether it failed because nothing is there.
struct RealPathFailure {
  bool missing = false;
};
// Resolves symbolic links, so that two spellings of one location compare equal. Only "no such file
// or directory" is marked as missing; a denied access, for example, is not.
Result<std::filesystem::path, RealPathFailure> real_path(const std::filesystem::path& path) {
  std::error_code error;
  auto resolved = std::filesystem::canonical(path, error);
  if (error) return std::unexpected(RealPathFailure{error == std::errc::no_such_file_or_directory});
  return resolved;
}

// Steps after the install lock: the folders, the file, the restart.
Result<void, UpdateError> install_under_lock(UpdateState& state, DesktopData& data, const UpdatePackage& package,
                                             const Restarter& restart) {
  const auto& executable = state.image().executable;
  if (!executable) return std::unexpected(install_failed(install_folder_unknown));
  const std::filesystem::path folder = executable->parent_path();
  // A bare file name has an empty parent, and the parent of the root is the root itself. Neither
  // names an installation folder.
  if (folder.empty() || folder == *executable) return std::unexpected(install_failed(install_folder_unknown));

  // The open project is added to the registered ones, so it is checked even if it is not among
  // them. Being listed twice only repeats the check.
  std::vector<std::filesystem::path> projects = registered_project_paths(data.recent_projects);
  if (data.open_project) projects.push_back(data.open_project->root);

  const auto installed = real_path(folder);
  if (!installed) return std::unexpected(install_failed(install_folder_unknown));
  for (const auto& project : projects) {
    const auto resolved = real_path(project);
    if (!resolved) {
      // A project folder that no longer exists cannot lie in the installation and is skipped. With
      // any other failure its location stays unknown, so the update stops before the program file
      // is touched.
      if (resolved.error().missing) continue;
      return std::unexpected(install_failed("制作フォルダの場所を確認できませんでした。アクセス権を確認してください。"));
    }
    if (path_inside_folder(*resolved, *installed)) {
      return std::unexpected(new_update_error("project_inside_installation",
                                              "制作フォルダがアプリのインストール先にあります。制作フォルダをインストール先の外へ移動してから更新してください。"));
    }
  }

  // Reached only after every project has been checked. Replacing the file comes before the
  // restart, so that the restart runs the new program.
  if (!package || !install_update_file(*package, *executable))
    return std::unexpected(install_failed("更新を適用できませんでした。アプリを終了してから、もう一度お試しください。"));
  (void)restart(state.image());
  // The new program is in place but could not be started from here.
  return std::unexpected(install_failed("更新を適用できませんでした。アプリを終了してから、もう一度お試しください。"));
}

}  // namespace

// The project is inside when all components of the folder match its first components.
// "/opt/App/work" is inside "/opt/app", and so is "/opt/app" itself, but "/opt/application" is
// not, because whole components are compared and not text prefixes. An empty folder path has no
// components and contains everything.
bool path_inside_folder(const std::filesystem::path& project, const std::filesystem::path& folder) {
  const std::filesystem::path lower_project(lower_case_path_text(project));
  const std::filesystem::path lower_folder(lower_case_path_text(folder));
  auto p = lower_project.begin();
  for (const auto& component : lower_folder) {
    if (component.empty()) continue;  // a trailing separator
    if (p == lower_project.end() || *p != component) return false;
    ++p;
  }
  return true;
}

Result<UpdateStatus, UpdateError> desktop_update_status(std::string_view window_label, UpdateState& state) {
  TRY(require_main_window(window_label));
  return snapshot_update_status(state);
}

Result<UpdateStatus, UpdateError> desktop_update_check(std::string_view window_label, UpdateState& state) {
  TRY(require_main_window(window_label));
  {
    auto record = TRY(lock_update_state(state));
    // A running step refuses the check. In the ready phase the current status is returned
    // unchanged, so that a downloaded package is not thrown away by checking again.
    switch (record->phase) {
      case UpdatePhase::checking:
      case UpdatePhase::downloading:
      case UpdatePhase::installing:
        return std::unexpected(new_update_error("update_busy", "更新の処理が進行中です。完了をお待ちください。"));
      case UpdatePhase::ready:
        return status_of(*record);
      case UpdatePhase::idle:
      case UpdatePhase::available:
        break;
    }
    // Set before the lock is released at the end of this block. During the request a second check
    // is then refused as busy, and a download is refused because the phase is not available.
    record->phase = UpdatePhase::checking;
    record->update.reset();
  }
  auto found = run_update_check(state.settings());
  auto record = TRY(lock_update_state(state));
  if (!found) {
    // The old update was already cleared, so a failed check leaves an idle record with no update
    // to download.
    record->phase = UpdatePhase::idle;
    return std::unexpected(found.error());
  }
  record->phase = *found ? UpdatePhase::available : UpdatePhase::idle;
  record->update = std::move(*found);
  return status_of(*record);
}

// last_ moves only when an event is due, so refused calls do not push the next one back. The
// constructor sets it one second before the start: with a start at 0 ms, calls at 0, 60 and 100 ms
// give true, false and true.
bool ProgressThrottle::due(TimePoint now) {
  if (now - last_ < interval) return false;
  last_ = now;
  return true;
}

Result<UpdateStatus, UpdateError> desktop_update_download(std::string_view window_label, UpdateState& state,
                                                          const ProgressChannel& on_event) {
  TRY(require_main_window(window_label));
  AvailableUpdate update;
  {
    auto record = TRY(lock_update_state(state));
    // Asking again after a finished download returns the status without fetching the package a
    // second time.
    if (record->phase == UpdatePhase::ready) return status_of(*record);
    if (record->phase != UpdatePhase::available)
      return std::unexpected(new_update_error("update_busy", "更新情報を確認してからダウンロードしてください。"));
    if (!record->update) return std::unexpected(new_update_error("update_not_ready", "更新情報を確認し直してください。"));
    // A copy is taken because the download runs without the lock, when the record must not be
    // read.
    update = *record->update;
    record->phase = UpdatePhase::downloading;
    record->downloaded_bytes = 0;
    record->total_bytes.reset();
    record->package.reset();
  }

  ProgressThrottle throttle(std::chrono::steady_clock::now());
  // Runs for each received chunk and takes the lock itself, so the download must be started with
  // the record unlocked. If the record cannot be locked, the chunk goes uncounted but the transfer
  // continues. The byte count changes with every chunk, while events are limited by the throttle
  // and sent with the lock held.
  const ChunkObserver on_chunk = [&](std::size_t length, std::optional<std::uint64_t> content_length) {
    auto record = lock_update_state(state);
    if (!record) return;
    (*record)->downloaded_bytes = support::sat_add((*record)->downloaded_bytes, static_cast<std::uint64_t>(length));
    if (content_length) (*record)->total_bytes = *content_length;
    if (throttle.due(std::chrono::steady_clock::now()))
      send_progress(on_event, UpdateProgress{UpdatePhase::downloading, (*record)->downloaded_bytes, content_length});
  };
  // The settings were accepted by the check that found this update.
  const auto updater = build_updater(state.settings());
  Result<std::string, DownloadFailure> package =
      updater ? download_update(*updater, update, on_chunk) : std::unexpected(DownloadFailure::transfer);

  auto record = TRY(lock_update_state(state));
  if (!package) {
    // Back to available with the update still in the record, so the download can be tried again
    // without a new check.
    record->phase = UpdatePhase::available;
    return std::unexpected(map_update_download_error(package.error()));
  }
  if (package->empty() || package->size() > update_package_limit) {
    record->phase = UpdatePhase::available;
    return std::unexpected(package_size_error());
  }
  const std::uint64_t size = package->size();
  // The real package size replaces the counted bytes and any announced length, so both numbers
  // agree once the phase is ready.
  record->downloaded_bytes = size;
  record->total_bytes = size;
  record->package = std::make_shared<const std::string>(std::move(*package));
  record->phase = UpdatePhase::ready;
  // Sent past the throttle, because the closing event must arrive even right after a downloading
  // event.
  send_progress(on_event, UpdateProgress{UpdatePhase::ready, size, size});
  return status_of(*record);
}

// Takes the install lock first and the desktop data second, and holds both through the folder
// checks, the file replacement and the restart. The project list therefore cannot change between
// check and replacement. It does not look at the update phase; desktop_update_install does that
// before calling.
Result<void, UpdateError> install_downloaded_update(UpdateState& state, DesktopState& desktop,
                                                    const AvailableUpdate& update, const UpdatePackage& package,
                                                    const Restarter& restart) {
  (void)update;  // the package was verified against it when it was downloaded
  auto guard = TRY(lock_for_update_install(state.activity()));
  auto data = desktop.lock();
  if (!data) return std::unexpected(new_update_error("update_busy", "制作データの処理を完了できませんでした。"));
  auto installed = install_under_lock(state, **data, package, restart);
  release_update_install(std::move(guard));
  return installed;
}

Result<void, UpdateError> desktop_update_install(std::string_view window_label, UpdateState& state,
                                                 DesktopState& desktop, std::string_view expected_version,
                                                 bool safe_to_restart, const Restarter& restart) {
  TRY(require_main_window(window_label));
  if (!safe_to_restart) return std::unexpected(new_update_error("unsafe_restart", "保存・試遊を終えてから更新してください。"));
  AvailableUpdate update;
  UpdatePackage package;
  {
    auto record = TRY(lock_update_state(state));
    if (record->phase != UpdatePhase::ready)
      return std::unexpected(new_update_error("update_not_ready", "更新ファイルをダウンロードしてから適用してください。"));
    // The page names the version it wants to install. If the record holds another one, for example
    // 1.3 where the page expects 1.2, nothing is installed.
    if (!record->update || record->update->version != expected_version)
      return std::unexpected(new_update_error("update_not_ready", "更新するバージョンが変わりました。確認し直してください。"));
    if (!record->package)
      return std::unexpected(new_update_error("update_not_ready", "更新ファイルをダウンロードしてください。"));
    update = *record->update;
    package = record->package;
    // Blocks checks, downloads and a second install after the lock is released. The copies taken
    // above serve the work that follows, and the shared pointer keeps the package alive.
    record->phase = UpdatePhase::installing;
  }
  // Exceptions are turned into an ordinary failure here, because one that escaped would skip the
  // phase reset below and leave the record in installing.
  Result<void, UpdateError> installed = [&]() -> Result<void, UpdateError> {
    try {
      return install_downloaded_update(state, desktop, update, package, restart);
    } catch (...) {
      return std::unexpected(install_failed("更新の処理を完了できませんでした。"));
    }
  }();
  // The package is still in the record, so the install can be repeated without a download. If the
  // record cannot be locked, the phase stays as it is and the install's own result is still
  // returned.
  if (auto record = lock_update_state(state)) (*record)->phase = UpdatePhase::ready;
  return installed;
}

}  // namespace vornakel::desktop
