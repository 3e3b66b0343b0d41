#pragma once
// The recent-projects list: the project folders a user worked on, most recent first, kept in
// recent-projects.json. Several processes share it, so each read-modify-write runs under the
// exclusive recent-projects.lock, and each write replaces the file whole.
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "support/file_lock.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::desktop {

struct RegisteredProject {
  std::string id;    // the world id, or empty
  std::string name;  // the world name
  std::filesystem::path path;
  friend bool operator==(const RegisteredProject&, const RegisteredProject&) = default;
};

using RecentProjects = std::vector<RegisteredProject>;

// The most the file may hold, read or written.
inline constexpr std::size_t recent_projects_file_limit = 8 * 1024 * 1024;

// Errors are Japanese texts for the user.
Result<support::FileLock, std::string> lock_recent_projects(const std::filesystem::path& file);
// With the lock held. Paths come back normalised, later entries naming an earlier entry's
// project dropped; the file itself is left as it is.
Result<RecentProjects, std::string> read_recent_projects(const std::filesystem::path& file);
// With the lock held.
Result<void, std::string> write_recent_projects(const std::filesystem::path& file,
                                                std::span<const RegisteredProject> list);
// Put the project first (its path made canonical). Takes the lock itself; writes only when
// the list changed.
Result<RecentProjects, std::string> remember_recent_project(const std::filesystem::path& file,
                                                            RegisteredProject entry);
Result<RecentProjects, std::string> forget_recent_project(const std::filesystem::path& file,
                                                          const std::filesystem::path& project);

// The `path` of every entry, in the list's order.
std::vector<std::filesystem::path> registered_project_paths(std::span<const RegisteredProject> list);

// [{available, id, name, path}], `available` telling whether the path names a folder now.
Json recent_projects_to_json(std::span<const RegisteredProject> list);

// A purely lexical clean-up: repeated separators and "." dropped, ".." folded into the name
// before it (dropped at the root, kept at the front of a relative path).
std::filesystem::path normalize_project_path(const std::filesystem::path& path);
// The text project paths are compared by: on this system the path's own bytes (names are
// case-sensitive, and two different byte strings never name the same folder).
std::string comparable_project_path(const std::filesystem::path& path);
// Whether two paths name the same project: their normalised forms compare equal.
bool same_project_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace vornakel::desktop
