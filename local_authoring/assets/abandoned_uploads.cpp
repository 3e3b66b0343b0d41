#include "local_authoring/assets/abandoned_uploads.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/project_paths.hpp"
#include "support/files.hpp"

namespace vornakel::local_authoring {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarksFolder = ".vornakel/uploads";
constexpr std::string_view kMarkPrefix = "upload-";

CodeMessageError last_io_error() { return api_error_from_io(support::OsError::from_errno(errno)); }

// This process's mark in one project, and the ids of its uploads still going on (the file may
// list more: ended ones are not written out of it, which only keeps records longer).
struct OwnMark {
  support::FileDescriptor fd;
  fs::path path;
  std::set<std::string> ids;
};

struct OwnMarks {
  std::mutex mutex;
  std::map<fs::path, OwnMark> by_root;
};

// Never destroyed: a request that ends while the process exits may still look into it.
OwnMarks& own_marks() {
  static OwnMarks* marks = new OwnMarks;
  return *marks;
}

// Whether the mark is still the file its name gives (a mark removed by hand is not).
bool still_named(const OwnMark& mark) {
  struct stat open {}, named {};
  return ::fstat(mark.fd.get(), &open) == 0 && open.st_nlink > 0 && ::lstat(mark.path.c_str(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Lets go of the descriptors of marks whose files are gone (their project removed, or the
// mark by hand), in every project: such a mark guards nothing any more, and its descriptor
// would stay open for as long as the process runs. The ids stay, so that the next upload in
// that project marks them again (see hold_upload).
void close_unnamed_marks(OwnMarks& marks) {
  for (auto& [root, mark] : marks.by_root)
    if (mark.fd.valid() && !still_named(mark)) mark.fd = support::FileDescriptor();
}

// Removes the mark (letting go of its lock) once no upload of this process is left in it.
void settle_mark(OwnMarks& marks, std::map<fs::path, OwnMark>::iterator found) {
  if (!found->second.ids.empty()) return;
  const fs::path path = found->second.path;
  if (found->second.fd.valid() && still_named(found->second)) (void)support::remove_file(path);
  marks.by_root.erase(found);
  ::rmdir(path.parent_path().c_str());
}

Result<fs::path, CodeMessageError> marks_folder(const fs::path& root) { return resolve_project_path(root, kMarksFolder); }

// A new mark listing `ids`, locked before any other process can know its name (marks are made
// under the project lock, which every sweep holds too).
Result<OwnMark, CodeMessageError> new_mark(const fs::path& root, const std::set<std::string>& ids) {
  const fs::path folder = TRY(marks_folder(root));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(last_io_error());
  TRY(require_plain_folder(folder));
  auto temp = support::create_temp_file(folder, kMarkPrefix);
  if (!temp) return std::unexpected(api_error_from_io(temp.error()));
  OwnMark mark{std::move(temp->fd), std::move(temp->path), ids};
  std::string text;
  for (const std::string& id : ids) text += id + "\n";
  const auto written = [&]() -> Result<void, support::OsError> {
    if (::flock(mark.fd.get(), LOCK_EX | LOCK_NB) != 0) return std::unexpected(support::OsError::from_errno(errno));
    return support::write_all(mark.fd.get(), text);
  }();
  if (!written) {
    (void)support::remove_file(mark.path);
    return std::unexpected(api_error_from_io(written.error()));
  }
  return mark;
}

// What the marks of other processes say: the ids the running ones list, and whether one could
// not be read. The marks of ended processes are removed on the way.
struct OtherMarks {
  std::set<std::string> live_ids;
  bool unreadable = false;
};

std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return names;
  while (const dirent* item = ::readdir(listing)) names.emplace_back(item->d_name);
  ::closedir(listing);
  return names;
}

OtherMarks read_other_marks(const fs::path& root, const std::optional<fs::path>& own) {
  OtherMarks out;
  const auto folder = marks_folder(root);
  if (!folder) {
    out.unreadable = true;
    return out;
  }
  struct stat info {};
  if (::lstat(folder->c_str(), &info) != 0) {
    out.unreadable = errno != ENOENT;
    return out;
  }
  if (!S_ISDIR(info.st_mode)) {
    out.unreadable = true;
    return out;
  }
  bool removed = false;
  for (const std::string& name : folder_names(*folder)) {
    if (!support::is_temp_file_name(name, kMarkPrefix)) continue;
    const fs::path path = *folder / name;
    if (own && path == *own) continue;
    auto mark = support::open_no_follow(path, O_RDONLY | O_NONBLOCK);
    if (!mark) {
      out.unreadable |= mark.error().code != ENOENT;
      continue;
    }
    if (::fstat(mark->get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (::flock(mark->get(), LOCK_SH | LOCK_NB) == 0) {
      // Its process has ended: what it listed is no one's.
      removed |= support::remove_file(path).has_value();
      continue;
    }
    if (errno != EWOULDBLOCK) {
      out.unreadable = true;
      continue;
    }
    auto text = support::read_file_no_follow(path);
    if (!text) {
      out.unreadable = true;
      continue;
    }
    for (std::size_t at = 0; at < text->size();) {
      const std::size_t end = std::min(text->find('\n', at), text->size());
      if (end > at) out.live_ids.emplace(*text, at, end - at);
      at = end + 1;
    }
  }
  if (removed) (void)support::fsync_directory(*folder);
  // Without a mark of this process an empty folder goes too.
  if (!own) ::rmdir(folder->c_str());
  return out;
}

bool is_hex(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// "asset_" + 32 hex digits, an optional "-" + 8 hex digits (a completed model's rewritten file),
// "." and an extension of 1 to 12 lower-case letters or digits: the names uploads give.
bool is_upload_file_name(std::string_view name) {
  constexpr std::string_view prefix = "asset_";
  if (!name.starts_with(prefix) || name.size() < prefix.size() + 34) return false;
  if (!is_hex(name.substr(prefix.size(), 32))) return false;
  std::string_view rest = name.substr(prefix.size() + 32);
  if (rest.starts_with("-")) {
    if (rest.size() < 9 || !is_hex(rest.substr(1, 8))) return false;
    rest.remove_prefix(9);
  }
  if (!rest.starts_with(".") || rest.size() < 2 || rest.size() > 13) return false;
  return rest.substr(1).find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz") == std::string_view::npos;
}

// The last name of every record's path text: a file so named stays, whatever the rest of the
// text says.
std::set<std::string> named_file_names(const Json& assets) {
  std::set<std::string> names;
  if (!assets.is_object()) return names;
  for (const auto& [id, record] : assets.items())
    if (const std::string* path = support::json_string_member(record, "path")) {
      std::string_view text = *path;
      while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.remove_suffix(1);
      const std::size_t slash = text.find_last_of("/\\");
      names.emplace(slash == std::string_view::npos ? text : text.substr(slash + 1));
    }
  return names;
}

bool is_uploading(const Json* record) {
  const std::string* status = record != nullptr ? support::json_string_member(*record, "status") : nullptr;
  return status != nullptr && *status == "uploading";
}

std::optional<fs::path> own_mark_path(const fs::path& root) {
  OwnMarks& marks = own_marks();
  std::lock_guard lock(marks.mutex);
  const auto found = marks.by_root.find(root);
  if (found == marks.by_root.end() || !found->second.fd.valid()) return std::nullopt;
  return found->second.path;
}

}  // namespace

Result<void, CodeMessageError> hold_upload(const fs::path& root, std::string_view asset_id) {
  OwnMarks& marks = own_marks();
  std::lock_guard lock(marks.mutex);
  close_unnamed_marks(marks);
  const auto found = marks.by_root.find(root);
  if (found != marks.by_root.end() && found->second.fd.valid()) {
    if (auto written = support::write_all(found->second.fd.get(), std::string(asset_id) + "\n"); !written)
      return std::unexpected(api_error_from_io(written.error()));
    found->second.ids.emplace(asset_id);
    return {};
  }
  // The first upload here, or the mark is gone: a new one lists every upload of this process.
  std::set<std::string> ids = found != marks.by_root.end() ? found->second.ids : std::set<std::string>{};
  ids.emplace(asset_id);
  marks.by_root.insert_or_assign(root, TRY(new_mark(root, ids)));
  return {};
}

void release_ended_uploads(const fs::path& root, const Json& assets) {
  OwnMarks& marks = own_marks();
  std::lock_guard lock(marks.mutex);
  close_unnamed_marks(marks);
  const auto found = marks.by_root.find(root);
  if (found == marks.by_root.end()) return;
  std::erase_if(found->second.ids,
                [&](const std::string& id) { return !is_uploading(support::json_member(assets, id)); });
  settle_mark(marks, found);
}

Json drop_abandoned_uploads(const fs::path& root, Json& assets) {
  Json dropped = Json::object();
  if (!assets.is_object()) return dropped;
  std::vector<std::string> candidates;
  std::optional<fs::path> own;
  {
    OwnMarks& marks = own_marks();
    std::lock_guard lock(marks.mutex);
    const auto found = marks.by_root.find(root);
    if (found != marks.by_root.end() && found->second.fd.valid()) own = found->second.path;
    for (const auto& [id, record] : assets.items())
      if (is_uploading(&record) && (found == marks.by_root.end() || !found->second.ids.contains(id)))
        candidates.push_back(id);
  }
  if (candidates.empty()) return dropped;
  const OtherMarks others = read_other_marks(root, own);
  if (others.unreadable) return dropped;
  for (const std::string& id : candidates) {
    if (others.live_ids.contains(id)) continue;
    dropped[id] = std::move(assets[id]);
    assets.erase(id);
  }
  return dropped;
}

void remove_abandoned_upload_files(const fs::path& root, const Json& assets) {
  (void)read_other_marks(root, own_mark_path(root));
  const auto folder = resolve_project_path(root, "assets");
  if (!folder) return;
  const std::set<std::string> named = named_file_names(assets);
  bool removed = false;
  for (const std::string& name : folder_names(*folder)) {
    // Temporary files are written only under the project lock, which the caller holds.
    if (!support::is_temp_file_name(name) && !(is_upload_file_name(name) && !named.contains(name))) continue;
    auto kind = support::file_kind_no_follow(*folder / name);
    if (kind && *kind == support::FileKind::regular) removed |= support::remove_file(*folder / name).has_value();
  }
  if (removed) (void)support::fsync_directory(*folder);
}

}  // namespace vornakel::local_authoring
