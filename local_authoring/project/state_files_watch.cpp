#include "local_authoring/project/state_files_watch.hpp"

#include <atomic>
#include <cerrno>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

#include "local_authoring/core/tree_release.hpp"
#include "local_authoring/project/commit_journal.hpp"

namespace vornakel::local_authoring {

namespace fs = std::filesystem;

namespace {

std::size_t index_of(StateFile file) { return static_cast<std::size_t>(file); }

fs::path state_file_path(const fs::path& root, StateFile file) { return root / state_file_name(file); }

// A journal present, or its absence not certain, leaves the state files in doubt.
bool journal_absent(const fs::path& root) {
  struct stat st;
  return ::lstat((root / kJournalFile).c_str(), &st) != 0 && errno == ENOENT;
}

// Numbers the looks and commits that take stamps, across every session of the process.
std::uint64_t next_look() {
  static std::atomic<std::uint64_t> looks{0};
  return looks.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

std::string_view state_file_name(StateFile file) {
  switch (file) {
    case StateFile::state: return kProjectStateFile;
    case StateFile::world: return "world.json";
    case StateFile::manifest: return "manifest.json";
  }
  return {};
}

FileStamp& stamp_of(KnownProjectFiles& known, StateFile file) {
  switch (file) {
    case StateFile::state: return known.state;
    case StateFile::world: return known.world;
    case StateFile::manifest: return known.manifest;
  }
  return known.state;
}

const FileStamp& stamp_of(const KnownProjectFiles& known, StateFile file) {
  return stamp_of(const_cast<KnownProjectFiles&>(known), file);
}

bool StateFilesWatch::watch_from_here(const fs::path& root) {
  support::FolderWatch::FileEvents events;
  if (watch && watch->still_at(0, root) && watch->drain(&events)) return events.any();
  // A watch that lost its folders, or whose root is elsewhere now, proves nothing of the files.
  const bool had_watch = watch.has_value();
  if (watch) close_watch_later(std::move(*watch));
  watch.reset();
  files = {};
  way_watched = false;
  if (refused) return had_watch;
  const fs::path folders[] = {root, root / ".vornakel"};
  watch = support::FolderWatch::open(folders);
  refused = !watch;
  if (watch) way_watched = watch->watch_the_way_to(root);
  return had_watch;
}

std::optional<KnownProjectFiles> StateFilesWatch::look_at_files(const fs::path& root, std::uint64_t generation) {
  // Every full check takes these stamps, so each costs little: the journal must be absent and
  // each of the three files a regular file (not a link). The folders on the way are not looked
  // at: the stamps are only ever compared with ones taken under the lock after a read or write
  // that checked every folder, and equal stamps mean those very files, whichever way leads to
  // them; whatever reads or writes the files checks the folders again.
  std::array<std::optional<support::FolderWatch::FileId>, 3> watched;
  KnownProjectFiles known;
  known.generation = generation;
  known.look = next_look();
  bool stamped = journal_absent(root);
  for (const StateFile file : kStateFiles) {
    if (!stamped) break;
    const fs::path path = state_file_path(root, file);
    std::optional<FileStamp> stamp;
    if (watch) {
      // Stamped and watched through one descriptor, so the file watched is the file stamped;
      // watched first, so that whatever changes it after the stamp is seen, even a change that
      // leaves the stamp as it was.
      const auto fd = support::open_no_follow(path, O_PATH);
      if (fd) {
        std::optional<support::FolderWatch::FileId>& id = watched[index_of(file)];
        id = watch->watch_file(fd->get());
        stamp = stamp_open_file(fd->get());
        if (!stamp) {
          unwatch(id);
          id.reset();
        }
      }
    } else {
      stamp = stamp_file(path);
    }
    if (stamp)
      stamp_of(known, file) = *stamp;
    else
      stamped = false;
  }
  for (const StateFile file : kStateFiles) {
    known.watched[index_of(file)] = watched[index_of(file)].has_value();
    take_watched(file, watched[index_of(file)]);
  }
  if (!stamped) return std::nullopt;
  return known;
}

bool StateFilesWatch::unchanged_since_look(const fs::path& root) {
  if (!watch) return false;
  for (const auto& id : files)
    if (!id) return false;
  return watch->unchanged() && (way_watched || watch->still_at(0, root));
}

std::optional<support::FolderWatch::FileEvents> StateFilesWatch::events_of(StateFile file) {
  return events_of_watched(files[index_of(file)]);
}

std::optional<support::FolderWatch::FileEvents> StateFilesWatch::events_of_watched(
    std::optional<support::FolderWatch::FileId> id) {
  if (!watch || !id) return std::nullopt;
  return watch->file_events(*id);
}

std::optional<support::FolderWatch::FileId> StateFilesWatch::watch_written(int descriptor) {
  if (!watch) return std::nullopt;
  return watch->watch_file(descriptor);
}

void StateFilesWatch::unwatch(std::optional<support::FolderWatch::FileId> id) {
  if (watch && id) watch->unwatch_file(*id);
}

void StateFilesWatch::take_watched(StateFile file, std::optional<support::FolderWatch::FileId> id) {
  std::optional<support::FolderWatch::FileId>& slot = files[index_of(file)];
  unwatch(slot);
  slot = id;
}

std::optional<KnownProjectFiles> StateFilesWatch::know_placed(const fs::path& root, std::uint64_t generation,
                                                               const PlacedStateFiles& placed) {
  // What happened since the commit watched its files goes; any write among it was not the
  // commit's, which wrote them before.
  bool written_by_others = false;
  if (watch) {
    support::FolderWatch::FileEvents events;
    if (watch->still_at(0, root) && watch->drain(&events)) {
      written_by_others = events.written;
    } else {
      written_by_others = true;
      (void)watch_from_here(root);
    }
  }
  if (written_by_others || !journal_absent(root)) return std::nullopt;
  KnownProjectFiles known;
  known.generation = generation;
  known.look = next_look();
  for (const StateFile file : kStateFiles) {
    const std::optional<FileStamp>& wrote = placed[index_of(file)];
    // The name must still name the very file the commit wrote, as the commit left it.
    if (!wrote || stamp_file(state_file_path(root, file)) != wrote) return std::nullopt;
    stamp_of(known, file) = *wrote;
    // Each file placed is watched from before its stamp: the commit's own files from before
    // their renames, a file it left in place since the look that stamped it.
    known.watched[index_of(file)] = watch.has_value() && files[index_of(file)].has_value();
  }
  return known;
}

}  // namespace vornakel::local_authoring
