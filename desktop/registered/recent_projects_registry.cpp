/*
 * Serves the recent-projects list as registered projects and makes new worlds that join it.
 * Listing holds the list's lock while it reads and hands the entries over in the registry's own
 * type. Creating keeps a fixed order: the parent folders, a fresh world folder with a random
 * suffix, the project session, and last the entry in the list. A guard removes the world folder
 * when a step after its making fails, and a failure to lock, read or write the list becomes the
 * one general registry error.
 */
#include "desktop/registered/recent_projects_registry.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "desktop/app_identity.hpp"
#include "desktop/recent_projects.hpp"
#include "local_authoring/core/api_error.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "platform/user_folders.hpp"
#include "support/files.hpp"
#include "support/utf8.hpp"

namespace vornakel::desktop {

namespace fs = std::filesystem;
using local_authoring::ProjectSession;
using McpRegisteredProject = local_authoring::mcp::RegisteredProject;

namespace {

constexpr std::string_view recent_projects_file = "recent-projects.json";

CodeMessageError io_error(int err) { return local_authoring::api_error_from_io(support::OsError::from_errno(err)); }

CodeMessageError unsafe_worlds_folder() {
  return new_code_message_error("unsafe_path", "新規ワールドの保存先を確認してください。");
}

// Removes a half-made world folder unless it is kept at the end.
class FolderGuard {
 public:
  explicit FolderGuard(fs::path path) : path_(std::move(path)) {}
  ~FolderGuard() {
    // keep() clears the path, so an empty path means there is nothing to remove.
    if (path_.empty()) return;
    // The removal is best effort: the caller is already returning the error that matters, and a
    // destructor must not throw.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  void keep() { path_.clear(); }

 private:
  fs::path path_;
};

// Draws six characters out of 62, throwing away bytes of 248 and above and drawing again. A byte
// of 200 gives 200 % 62 = 14, the letter "o".
std::string random_suffix(support::RandomSource& random) {
  static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string out;
  while (out.size() < 6) {
    std::uint8_t byte = 0;
    random.fill(std::span(&byte, 1));
    // 248 is the largest multiple of 62 below 256: no letter is favoured.
    if (byte < 248) out += alphabet[byte % alphabet.size()];
  }
  return out;
}

bool dropped_from_folder_name(char32_t c) {
  return support::is_control_character(c) || std::u32string_view(U"/\\:*?\"<>|").find(c) != std::u32string_view::npos;
}

}  // namespace

CodeMessageError registry_error() {
  return new_code_message_error("registry_error", "制作ツールのワールド一覧を読み書きできません。");
}

std::string world_folder_name(std::string_view name) {
  std::string kept;
  std::size_t count = 0;
  // The limit counts kept characters, not bytes, and dropped ones do not use it up: 48 kana of
  // three bytes each give 144 bytes.
  for (std::size_t pos = 0; pos < name.size() && count < 48;) {
    const std::size_t start = pos;
    const auto c = support::utf8_decode_next(name, pos);
    if (!c) {
      ++pos;  // an invalid byte is no character of a name
      continue;
    }
    if (dropped_from_folder_name(*c)) continue;
    kept.append(name.substr(start, pos - start));
    ++count;
  }
  // Trim white space and periods at both ends, repeatedly, as they may alternate.
  std::string_view view = kept;
  // Runs until a pass changes nothing. " . a. " becomes " a" after the first pass and "a" after
  // the second, and the third confirms it.
  for (std::string_view before; before != view;) {
    before = view;
    view = support::trim_unicode_white_space(view);
    while (!view.empty() && view.front() == '.') view.remove_prefix(1);
    while (!view.empty() && view.back() == '.') view.remove_suffix(1);
  }
  return view.empty() ? std::string("world") : std::string(view);
}

Result<std::vector<McpRegisteredProject>, CodeMessageError> RecentProjectsRegistry::list() {
  const fs::path file = folder_ / recent_projects_file;
  // The lock lives in this local until the function returns, so the read happens wholly under it.
  auto lock = lock_recent_projects(file);
  if (!lock) return std::unexpected(registry_error());
  auto read = read_recent_projects(file);
  if (!read) return std::unexpected(registry_error());
  std::vector<McpRegisteredProject> out;
  for (auto& entry : *read) out.push_back({std::move(entry.id), std::move(entry.name), std::move(entry.path)});
  return out;
}

Result<ProjectSession, CodeMessageError> RecentProjectsRegistry::create(std::string_view name) {
  if (auto made = support::create_private_folders(folder_); !made) return std::unexpected(io_error(made.error().code));
  std::error_code ec;
  const fs::path registry = fs::absolute(folder_, ec);
  if (ec) return std::unexpected(io_error(ec.value()));
  const fs::path worlds = registry / "worlds";
  fs::create_directories(worlds, ec);
  // These two errors are let through so that something other than a folder at this name reaches
  // the kind check below and gets its clearer message.
  if (ec && ec != std::errc::file_exists && ec != std::errc::not_a_directory) return std::unexpected(io_error(ec.value()));
  const fs::path absolute_worlds = fs::absolute(worlds, ec);
  if (ec) return std::unexpected(io_error(ec.value()));
  if (absolute_worlds != worlds) return std::unexpected(unsafe_worlds_folder());
  auto kind = support::file_kind_no_follow(worlds);
  if (!kind) return std::unexpected(local_authoring::api_error_from_io(kind.error()));
  if (*kind != support::FileKind::directory) return std::unexpected(unsafe_worlds_folder());

  // A random part makes each name new; a name that exists already is never taken over.
  fs::path world_folder;
  for (;;) {
    world_folder = worlds / (world_folder_name(name) + "-" + random_suffix(random_));
    // mkdir either makes the folder or fails, with no gap between a check and the making. A name
    // already taken draws a new suffix; any other error ends the attempt.
    if (::mkdir(world_folder.c_str(), 0755) == 0) break;
    if (errno != EEXIST) return std::unexpected(io_error(errno));
  }
  // Set up only once mkdir has succeeded, so it holds a folder this call made. Each early return
  // from here on, TRY included, removes it.
  FolderGuard guard(world_folder);
  ProjectSession session = TRY(local_authoring::create_project_session(world_folder, name));
  auto id = local_authoring::open_project_world_id(session);
  if (!id) return std::unexpected(new_code_message_error("invalid_project", "ワールドIDを取得できません。"));
  // This call takes the list's lock itself, so create() must not hold it here.
  if (!remember_recent_project(folder_ / recent_projects_file, {*id, std::string(name), session.root}))
    return std::unexpected(registry_error());
  // Last on purpose: until the list names the world, its folder is still to be removed.
  guard.keep();
  return session;
}

Result<std::shared_ptr<RecentProjectsRegistry>, CodeMessageError> open_project_registry() {
  auto folder = platform::roaming_app_data_folder(application_identifier);
  if (!folder) return std::unexpected(new_code_message_error("data_directory", "制作ツールの保存先が見つかりません。"));
  return std::make_shared<RecentProjectsRegistry>(std::move(*folder));
}

}  // namespace vornakel::desktop
