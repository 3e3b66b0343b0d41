/*
 * Reads, trims and rewrites the diagnostics log as a whole. An append takes the lock file, reads
 * the usable entries, adds the new one and replaces the log with the trimmed result. Lines that a
 * read skips, because they don't parse or carry other platform or version data, are therefore gone
 * from the file after the next append.
 */
#include "desktop/diagnostics/diagnostic_log.hpp"

#include <charconv>

#include "desktop/app_identity.hpp"
#include "platform/webview_app.hpp"
#include "support/file_lock.hpp"
#include "support/files.hpp"

namespace vornakel::desktop::diagnostics {

namespace fs = std::filesystem;

namespace {

// The plus sign is removed first because std::from_chars does not accept one; "+" alone and "++1"
// are refused. The conversion then checks the range: 4294967295 passes and 4294967296 does not.
// Leading zeros are allowed.
bool is_version_part(std::string_view part) {
  if (part.starts_with('+')) part.remove_prefix(1);
  if (part.empty()) return false;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  return error == std::errc() && end == part.data() + part.size();
}

bool usable(const Entry& entry) {
  return entry.os == recorded_os && entry.arch == recorded_arch && is_dotted_version(entry.app_version) &&
         (!entry.webview_version || is_dotted_version(*entry.webview_version));
}

support::OsError not_a_log_file(const fs::path& path) {
  return support::OsError::from_text("診断ログの場所に通常のファイルではないものがあります: " + path.string());
}

}  // namespace

bool is_dotted_version(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    if (!is_version_part(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start))) {
      return false;
    }
    if (dot == std::string_view::npos) return true;
    // After a trailing dot, as in "1.2.", start equals the size; the next part is then empty and
    // the text is refused.
    start = dot + 1;
  }
}

const std::optional<std::string>& installed_webview_version() {
  // The static is initialised once, even with several threads calling, and an unusable version is
  // remembered as absent too.
  static const std::optional<std::string> version = []() -> std::optional<std::string> {
    std::string reported = platform::webview_runtime_version();
    if (!is_dotted_version(reported)) return std::nullopt;
    return reported;
  }();
  return version;
}

Entry new_diagnostic_log_entry(const Diagnostic& report, const support::Clock& clock) {
  Entry entry;
  entry.timestamp_ms.value = clock.now_unix_millis();
  entry.os = std::string(recorded_os);
  entry.arch = std::string(recorded_arch);
  // This must satisfy is_dotted_version, or the next read would drop the entry.
  entry.app_version = std::string(application_version);
  entry.webview_version = installed_webview_version();
  entry.entry = report;
  return entry;
}

Result<std::vector<Entry>, support::OsError> read_diagnostic_log(const fs::path& log_file) {
  const support::FileKind kind = TRY(support::file_kind_no_follow(log_file));
  if (kind == support::FileKind::missing) return std::vector<Entry>();
  // A FIFO or a device would stall or never end a read: only a plain file is a log.
  if (kind != support::FileKind::regular) return std::unexpected(not_a_log_file(log_file));
  std::error_code error;
  const std::uintmax_t size = fs::file_size(log_file, error);
  if (error) return std::unexpected(support::OsError::from_errno(error.value()));
  if (size > log_size_limit) return std::vector<Entry>();
  std::string text = TRY(support::read_file_no_follow(log_file));
  // The file can change between the size check and the read, so the limit is applied again to the
  // text itself.
  if (text.size() > log_size_limit) text.resize(log_size_limit);
  std::vector<Entry> entries;
  std::size_t start = 0;
  // The last line counts even without a line feed. For text ending in one, start reaches the size
  // and gives one empty line, which fails to parse and is skipped.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (auto entry = parse_diagnostic_log_entry(std::string_view(text).substr(start, end - start));
        entry && usable(*entry)) {
      entries.push_back(std::move(*entry));
    }
    start = end + 1;
  }
  return entries;
}

Result<void, support::OsError> write_diagnostic_log(const fs::path& target, const std::vector<Entry>& entries) {
  std::vector<bool> kept(entries.size(), false);
  std::size_t infos = 0, errors = 0;
  // Walks from the newest entry back, so each level's quota goes to its latest entries: of 250
  // INFO entries, the oldest 50 are dropped. The second loop runs forwards to write the kept ones
  // in their original order.
  for (std::size_t i = entries.size(); i-- > 0;) {
    std::size_t& count = entries[i].entry.level == Level::info ? infos : errors;
    const std::size_t quota = entries[i].entry.level == Level::info ? info_entries_kept : error_entries_kept;
    if (count < quota) {
      ++count;
      kept[i] = true;
    }
  }
  std::string text;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (kept[i]) text += diagnostic_log_line(entries[i]);
  }
  if (!target.has_filename() || target.parent_path().empty()) {
    return std::unexpected(support::OsError::from_text("診断ログの書き出し先にフォルダがありません: " + target.string()));
  }
  return support::atomic_replace_file(target, text);
}

Result<void, support::OsError> append_diagnostic_log_entry(const fs::path& folder, const Entry& entry) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return std::unexpected(support::OsError::from_errno(error.value()));
  // Held until the function returns. If it covered only the write, two processes could read the
  // same entries and the later one would erase the other's addition. It is a separate file because
  // the log itself is replaced by each write.
  auto lock = support::FileLock::lock_waiting(folder / lock_file_name, support::LockMode::exclusive);
  if (!lock) return std::unexpected(lock.error().os);
  // A read error stops the append before anything is written, so whatever stands in the log's
  // place is left alone.
  std::vector<Entry> entries = TRY(read_diagnostic_log(folder / log_file_name));
  entries.push_back(entry);
  return write_diagnostic_log(folder / log_file_name, entries);
}

}  // namespace vornakel::desktop::diagnostics
