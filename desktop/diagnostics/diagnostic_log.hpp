#pragma once
// The diagnostics log: `vornakel.log` in the per-user log folder, one entry per line, oldest
// first, kept to the newest 200 INFO and 100 ERROR entries. Appends are serialised across
// processes by `vornakel.log.lock`; readers need no lock, since the log is only ever replaced
// whole by a rename.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/diagnostics/diagnostic_records.hpp"
#include "support/clock.hpp"
#include "support/os_error.hpp"
#include "support/result.hpp"

namespace vornakel::desktop::diagnostics {

inline constexpr std::string_view log_file_name = "vornakel.log";
inline constexpr std::string_view lock_file_name = "vornakel.log.lock";
// A log larger than this counts as empty; the next append replaces it.
inline constexpr std::uintmax_t log_size_limit = 262144;
inline constexpr std::size_t info_entries_kept = 200;
inline constexpr std::size_t error_entries_kept = 100;

// Platform and version data every entry is recorded with, and which a read keeps.
inline constexpr std::string_view recorded_os = "windows";
inline constexpr std::string_view recorded_arch = "x86_64";

// One or more dot-separated unsigned 32-bit decimal parts (each may carry one leading "+"),
// at most 64 bytes in all.
bool is_dotted_version(std::string_view text);

// The installed webview runtime's version when it is a dotted version; asked once per process.
const std::optional<std::string>& installed_webview_version();

Entry new_diagnostic_log_entry(const Diagnostic& report, const support::Clock& clock);

// The usable entries, oldest first. A missing or oversized log is empty; a folder, a link or
// anything else that is not a plain file in its place is an error.
Result<std::vector<Entry>, support::OsError> read_diagnostic_log(const std::filesystem::path& log_file);

// The trimmed entries, written through a temporary file renamed over `target`.
Result<void, support::OsError> write_diagnostic_log(const std::filesystem::path& target, const std::vector<Entry>& entries);

// Adds one entry to the log in `folder` (made when missing) under the lock file.
Result<void, support::OsError> append_diagnostic_log_entry(const std::filesystem::path& folder, const Entry& entry);

}  // namespace vornakel::desktop::diagnostics
