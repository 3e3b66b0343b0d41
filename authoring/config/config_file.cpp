/*
 * Reads, replaces and deletes one small settings file, refusing links and other unexpected kinds
 * for both the file and its direct parent folder. A write goes to a temporary file beside the
 * target, is synced and then renamed over it, so a reader sees either the old text or the new.
 * Reading checks the path first and then the opened descriptor, because the path can change in
 * between. Failures to reach or change the file give "configuration_io"; a wrong kind or size
 * gives "invalid_request".
 */
#include "authoring/config/config_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/random.hpp"

namespace vornakel::authoring {

namespace fs = std::filesystem;

namespace {

CodeMessageError config_io_error() {
  return new_code_message_error("configuration_io", "設定を読み書きできません。保存先とアクセス権限を確認してください。");
}
CodeMessageError location_error() {
  return new_code_message_error("invalid_request", "設定の保存先が通常のファイル・ディレクトリではありません。");
}
CodeMessageError size_error() { return new_code_message_error("invalid_request", "設定のサイズが不正です。"); }

// A variable set to the empty string counts as unset, so XDG_CONFIG_HOME="" falls through to HOME.
std::optional<std::string> set_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

Result<fs::path, CodeMessageError> made_absolute(const fs::path& path) {
  if (path.is_absolute()) return path;
  std::error_code ec;
  fs::path current = fs::current_path(ec);
  if (ec) return std::unexpected(config_io_error());
  return current / path;
}

// The entry itself is examined, so a link to a folder does not pass as a folder. A missing entry
// is an I/O error, a wrong kind a location error.
Result<void, CodeMessageError> check_config_entry(const fs::path& path, support::FileKind wanted) {
  auto kind = support::file_kind_no_follow(path);
  if (!kind || *kind == support::FileKind::missing) return std::unexpected(config_io_error());
  if (*kind != wanted) return std::unexpected(location_error());
  return {};
}

// Nothing there, or a regular file that is no link.
Result<void, CodeMessageError> check_replaceable_target(const fs::path& path) {
  auto kind = support::file_kind_no_follow(path);
  if (!kind) return std::unexpected(config_io_error());
  if (*kind != support::FileKind::missing && *kind != support::FileKind::regular) return std::unexpected(location_error());
  return {};
}

Result<void, CodeMessageError> replace_config_file(const fs::path& temporary, std::string_view bytes,
                                                   const fs::path& target) {
  // O_EXCL makes the open fail if the name already exists, and mode 0600 keeps the session data
  // readable by the owner only from the moment of creation.
  auto fd = support::open_no_follow(temporary, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (!fd) return std::unexpected(config_io_error());
  // The bytes are synced before the rename, so that a crash does not leave the target name on
  // half-written content.
  if (!support::write_all(fd->get(), bytes) || !support::fsync_fd(fd->get())) return std::unexpected(config_io_error());
  *fd = support::FileDescriptor();  // closed before the rename
  // Checked again because the target may have changed while the temporary file was being written.
  TRY(check_replaceable_target(target));
  if (!support::rename_replace(temporary, target)) return std::unexpected(config_io_error());
  return {};
}

}  // namespace

Result<void, CodeMessageError> write_config_file(const fs::path& given, std::string_view text) {
  // One byte is kept for the line feed added below. If the limit were 100, a text of 99 bytes
  // would give a file of exactly 100, which the reader still accepts.
  if (text.size() > config_file_limit - 1) return std::unexpected(size_error());
  std::string bytes(text);
  bytes += '\n';
  const fs::path path = TRY(made_absolute(given));
  // The root is its own parent, so the second test refuses "/", which names no file.
  if (!path.has_parent_path() || path.parent_path() == path) return std::unexpected(config_io_error());
  const fs::path folder = path.parent_path();
  if (!support::create_private_folders(folder)) return std::unexpected(config_io_error());
  TRY(check_config_entry(folder, support::FileKind::directory));
  TRY(check_replaceable_target(path));
  // It sits in the target's folder because a rename cannot cross file systems, and the random part
  // keeps concurrent writers apart.
  const fs::path temporary =
      folder / (".authoring-" + support::uuid_hyphenated(support::new_uuid_v4(support::OsRandomSource::instance())) + ".tmp");
  auto replaced = replace_config_file(temporary, bytes, path);
  if (!replaced) {
    // A failed clean-up is ignored so that the caller gets the error that stopped the write.
    std::error_code ignored;
    fs::remove(temporary, ignored);
  }
  return replaced;
}

Result<void, CodeMessageError> delete_config_file(const fs::path& given) {
  const fs::path path = TRY(made_absolute(given));
  if (!path.has_parent_path() || path.parent_path() == path) return std::unexpected(config_io_error());
  TRY(check_config_entry(path.parent_path(), support::FileKind::directory));
  // Deleting a file that isn't there is therefore an error, unlike reading one.
  TRY(check_config_entry(path, support::FileKind::regular));
  if (!support::remove_file(path)) return std::unexpected(config_io_error());
  return {};
}

std::optional<std::string> read_at_most(int fd, std::size_t limit) {
  // The extra byte lets the caller tell a full file from an oversized one. With a limit of 4, a
  // 4-byte file returns 4 bytes and a 9-byte file returns 5.
  std::string text(limit + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    // A signal arriving before any data was read is no failure, so the read is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return text;
}

CodeMessageError config_json_error() {
  return new_code_message_error("invalid_request", "設定ファイルのJSONが不正です。");
}

// XDG_CONFIG_HOME is used as it stands, while the other bases get ".config" added: HOME=/home/u
// gives /home/u/.config/vornakel/authoring.json. The result can be relative; the functions that
// take a path resolve it against the current directory.
fs::path authoring_config_path() {
  fs::path base;
  if (auto xdg = set_env("XDG_CONFIG_HOME")) {
    base = *xdg;
  } else if (auto home = set_env("HOME")) {
    base = fs::path(*home) / ".config";
  } else if (auto profile = set_env("USERPROFILE")) {
    base = fs::path(*profile) / ".config";
  } else {
    base = fs::path(".") / ".config";
  }
  return base / "vornakel" / "authoring.json";
}

Result<std::optional<std::string>, CodeMessageError> read_optional_config_text(const fs::path& given) {
  auto first = support::file_kind_no_follow(given);
  if (!first) return std::unexpected(config_io_error());
  // Only absence at this first look counts as "no settings yet". A file that vanishes before the
  // later check is reported as an I/O error.
  if (*first == support::FileKind::missing) return std::optional<std::string>();
  const fs::path path = TRY(made_absolute(given));
  if (!path.has_parent_path() || path.parent_path() == path) return std::unexpected(config_io_error());
  TRY(check_config_entry(path.parent_path(), support::FileKind::directory));
  TRY(check_config_entry(path, support::FileKind::regular));
  auto fd = support::open_no_follow(path, O_RDONLY);
  // ELOOP is how a no-follow open reports a link, here one put in place after the check above.
  if (!fd) return std::unexpected(fd.error().code == ELOOP ? location_error() : config_io_error());
  struct stat st {};
  // Kind and size are taken from the descriptor, so they describe the file that will really be
  // read.
  if (::fstat(fd->get(), &st) != 0) return std::unexpected(config_io_error());
  if (!S_ISREG(st.st_mode)) return std::unexpected(location_error());
  if (static_cast<std::uint64_t>(st.st_size) > config_file_limit) return std::unexpected(size_error());
  std::optional<std::string> text = read_at_most(fd->get(), config_file_limit);
  if (!text) return std::unexpected(config_io_error());
  // The file may have grown since fstat, so the bytes actually read are measured too.
  if (text->size() > config_file_limit) return std::unexpected(size_error());
  return text;
}

}  // namespace vornakel::authoring
