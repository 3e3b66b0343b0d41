/*
 * Finds staging entries by prefix and deletes those whose lock can be taken at once, so one still
 * in use stays. Names are gathered first, so the sweep's own deletions don't disturb the listing.
 */
#include "local_authoring/core/staging_sweep.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "support/files.hpp"

namespace vornakel::local_authoring {

std::vector<std::string> staging_names(const std::filesystem::path& folder, std::string_view prefix) {
  std::vector<std::string> names;
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return names;
  while (const dirent* item = ::readdir(listing))
    if (support::is_temp_file_name(item->d_name, prefix)) names.emplace_back(item->d_name);
  ::closedir(listing);
  return names;
}

// An interrupted call is tried again; any other failure gives false, even with `wait`.
bool lock_staging(int fd, bool wait) {
  while (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0)
    if (errno != EINTR) return false;
  return true;
}

void remove_abandoned_staging(const std::filesystem::path& folder, std::string_view prefix) {
  bool removed = false;
  for (const std::string& name : staging_names(folder, prefix)) {
    const std::filesystem::path path = folder / name;
    // A link is skipped, and a FIFO can't block the open. `item` stays open through the removal,
    // and the lock with it.
    auto item = support::open_no_follow(path, O_RDONLY | O_NONBLOCK);
    struct stat info {};
    if (!item || ::fstat(item->get(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) continue;
    // A running export or import holds its staging locked; a stopped one has let go of it.
    if (!lock_staging(item->get(), false)) continue;
    std::error_code error;
    // On an error `remove_all` returns the largest count, so a partly emptied folder still leads
    // to the flush below.
    if (S_ISDIR(info.st_mode)) removed |= std::filesystem::remove_all(path, error) > 0;
    else removed |= ::unlink(path.c_str()) == 0;
  }
  if (removed) (void)support::fsync_directory(folder);
}

}  // namespace vornakel::local_authoring
