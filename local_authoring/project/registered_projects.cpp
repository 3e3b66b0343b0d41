/*
 * Ties a project to the id and path it was registered with, and derives stable ids by hashing.
 * Opening checks the path, then the id in the summary read from disk, and only then opens the
 * session and checks both again.
 */
#include "local_authoring/project/registered_projects.hpp"

#include <vector>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/api_values.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "local_authoring/project/allowed_folder.hpp"
#include "support/sha256.hpp"
#include "support/utf8.hpp"

namespace vornakel::local_authoring {

namespace {

// The views point into the caller's text, which must outlive them. "a/./b//c" gives a, b, c, while
// ".." stays an ordinary component, so "a/../b" differs from "b".
std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  // After a final separator pos equals the size; that last round yields an empty part, which is
  // dropped.
  while (pos <= path.size()) {
    const std::size_t end = path.find_first_of("/\\", pos);
    const std::string_view part = path.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (!part.empty() && part != ".") out.push_back(part);
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return out;
}

}  // namespace

bool same_registered_path(std::string_view a, std::string_view b) {
  // A leading separator (an absolute path) counts, so "/x" and "x" differ.
  const auto rooted = [](std::string_view p) { return !p.empty() && (p[0] == '/' || p[0] == '\\'); };
  return rooted(a) == rooted(b) && path_components(a) == path_components(b);
}

std::string registered_project_key(std::string_view id, std::string_view path) {
  support::Sha256 hash;
  hash.update(id);
  // Keeps the two texts apart: without it id "ab" with path "c" would hash like "a" with "bc". The
  // explicit length is needed, as a view of the bare literal would be empty.
  hash.update(std::string_view("\0", 1));
  hash.update(path);
  return hash.finish_hex();
}

Result<ProjectSession, CodeMessageError> open_registered_project(std::string_view id, std::string_view path) {
  const std::filesystem::path canonical = TRY(check_allowed_folder_path(path));
  if (!same_registered_path(canonical.string(), path)) return std::unexpected(project_not_registered_error());
  const Json summary = TRY(read_project_summary_unlocked(canonical));
  const std::string* summary_id = support::json_string_member(summary, "id");
  if (summary_id == nullptr || *summary_id != id) return std::unexpected(project_not_registered_error());
  // The summary was read without the lock, so the folder may have changed since; id and path are
  // compared again on the opened session.
  ProjectSession session = TRY(open_project_session(canonical));
  const std::string world_id = TRY(open_project_world_id(session));
  if (world_id != id || !same_registered_path(session.root.string(), path))
    return std::unexpected(project_not_registered_error());
  return session;
}

Result<std::pair<std::string, std::string>, CodeMessageError> version_record_for_web_version(
    std::string_view web_version_id, std::string_view name) {
  // Trimming only serves the test for blank ids. The hash takes the id untrimmed, so " 7" and "7"
  // give different records.
  if (support::trim_unicode_white_space(web_version_id).empty())
    return std::unexpected(invalid_request_error("Web版のバージョンIDがありません。"));
  std::string trimmed = TRY(require_text_field(Json{{"name", name}}, "name", 120));
  return std::pair{"version_" + support::sha256_hex(web_version_id), std::move(trimmed)};
}

}  // namespace vornakel::local_authoring
