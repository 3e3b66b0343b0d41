#include "local_authoring/project/project_file_stamps.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

#include "local_authoring/project/commit_journal.hpp"

namespace vornakel::local_authoring {

std::optional<KnownProjectFiles> stamp_project_files(const std::filesystem::path& root, std::uint64_t generation) {
  // Every request takes these stamps, so each costs one look: the journal must be absent and
  // each of the three files a regular file (not a link). The folders on the way are not looked
  // at: the stamps are only ever compared with ones taken under the lock after a read or write
  // that checked every folder, and equal stamps mean those very files, whichever way leads to
  // them; whatever reads or writes the files checks the folders again.
  struct stat st;
  if (::lstat((root / kJournalFile).c_str(), &st) == 0 || errno != ENOENT) return std::nullopt;
  KnownProjectFiles known;
  known.generation = generation;
  const std::pair<std::filesystem::path, FileStamp*> files[] = {
      {root / kProjectStateFile, &known.state}, {root / "world.json", &known.world}, {root / "manifest.json", &known.manifest}};
  for (const auto& [path, slot] : files) {
    auto stamp = stamp_file(path);
    if (!stamp) return std::nullopt;
    *slot = *stamp;
  }
  return known;
}

}  // namespace vornakel::local_authoring
