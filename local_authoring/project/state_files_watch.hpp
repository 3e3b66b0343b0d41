#pragma once
// What a session watches of its project: the root and ".vornakel" (names made, removed or
// renamed, files in them written) and the three state files themselves, wherever their names
// lie (a write through a hard link in another folder is seen too). A read that finds nothing
// queued since the session last looked at the files, and the root still the folder watched,
// knows the files are those it looked at; a commit asks it whether the world file and the
// manifest are still the ones looked at, and a session knows a file as its own only when
// nothing but the commit touched it from before its rename until the watch was drained.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "local_authoring/core/taken_out_files.hpp"
#include "local_authoring/project/project_file_stamps.hpp"
#include "support/folder_watch.hpp"

namespace vornakel::local_authoring {

// The three state files, in the order of KnownProjectFiles and of a commit's renames.
enum class StateFile : std::size_t { state, world, manifest };
inline constexpr std::array<StateFile, 3> kStateFiles = {StateFile::state, StateFile::world, StateFile::manifest};
// Its path relative to the root.
std::string_view state_file_name(StateFile file);

// The stamp of one of them in a KnownProjectFiles.
FileStamp& stamp_of(KnownProjectFiles& known, StateFile file);
const FileStamp& stamp_of(const KnownProjectFiles& known, StateFile file);

// What a commit placed: for each file, the stamp of the file it wrote, taken through the
// descriptor it wrote it with once the commit was done; empty for a file it did not place (a
// save of another program it put back) or could not stamp so.
using PlacedStateFiles = std::array<std::optional<FileStamp>, 3>;

struct StateFilesWatch {
  // Empty until the first look, and for good once a watch was refused (on a network file
  // system, say).
  std::optional<support::FolderWatch> watch;
  bool refused = false;
  // Whether the folders on the way to the root are watched as well (see
  // FolderWatch::watch_the_way_to); where not, a read looks at where the root's path leads.
  bool way_watched = false;
  // The state files watched themselves, as the last look or commit found them.
  std::array<std::optional<support::FolderWatch::FileId>, 3> files;
  // What the session's commits took out of the world file's and the manifest's names, until
  // the next request judges it.
  TakenOutFiles taken_out{};

  // Right before a look at the files: forgets what happened so far, so that whatever happens to
  // the folders after this moment is seen; opens the watch where there is none (or where it no
  // longer stands for the root's folders). True when the watch saw one of the watched files
  // touched since the last look: its stamps are then no proof that it is the same.
  bool watch_from_here(const std::filesystem::path& root);
  // The three files' stamps, each taken through a descriptor that is watched from then on in
  // place of the file watched before (no final link followed). Empty on any doubt: a journal
  // present (or its absence not certain), or a file that can't be stamped.
  std::optional<KnownProjectFiles> look_at_files(const std::filesystem::path& root, std::uint64_t generation);
  // Nothing happened to the folders or to the three files since the last look or commit, and
  // the root still leads to the folder watched.
  bool unchanged_since_look(const std::filesystem::path& root);
  // What happened to the file as watched since the last look; nullopt when it isn't watched.
  std::optional<support::FolderWatch::FileEvents> events_of(StateFile file);
  // The same for a file watched by its id (nullopt for none).
  std::optional<support::FolderWatch::FileEvents> events_of_watched(std::optional<support::FolderWatch::FileId> id);

  // A file a commit writes is watched from before its rename (through its descriptor); a
  // commit that does not place it gives it up again.
  std::optional<support::FolderWatch::FileId> watch_written(int descriptor);
  void unwatch(std::optional<support::FolderWatch::FileId> id);
  // Once a commit placed a file (or a look found one), it is the file watched from now on in
  // place of the one before.
  void take_watched(StateFile file, std::optional<support::FolderWatch::FileId> id);

  // After a commit: the files it placed, known as the session's own when nothing but the
  // commit wrote them since they were watched and their names still name them; what happened
  // until then is forgotten. Empty on any doubt.
  std::optional<KnownProjectFiles> know_placed(const std::filesystem::path& root, std::uint64_t generation,
                                               const PlacedStateFiles& placed);
};

}  // namespace vornakel::local_authoring
