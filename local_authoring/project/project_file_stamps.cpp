#include "local_authoring/project/project_file_stamps.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/core/project_paths.hpp"

namespace vornakel::local_authoring {

std::optional<KnownProjectFiles> stamp_project_files(const std::filesystem::path& root, std::uint64_t generation) {
  // Every request takes these stamps, so each name on the way is looked at once: the root and
  // ".vornakel" must be plain folders (no link), the journal must be absent, and each of the
  // three files a regular file (not a link).
  if (!require_plain_folder(root)) return std::nullopt;
  const std::filesystem::path folder = root / ".vornakel";
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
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
