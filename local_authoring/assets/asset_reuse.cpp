/*
 * Decides when an existing asset can take the place of an incoming one. Three separate questions
 * are answered: whether the file on disk still has the recorded size and hash, whether two records
 * say the same, and whether the target is still open given earlier choices. The file check runs
 * once over the project table, and its ids then feed the walk, which applies the other two tests.
 * The walk itself reads no files.
 */
#include "local_authoring/assets/asset_reuse.hpp"

#include <array>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "local_authoring/assets/asset_file_path.hpp"
#include "support/files.hpp"
#include "support/sha256.hpp"

namespace vornakel::local_authoring {

namespace {

constexpr std::uint64_t kMaxReusableFileBytes = 100'663'296;

using support::member_or_null;

const Json& dependency_list(const Json& record) {
  // Static so that a reference to it can be returned. A missing list, one of another type and an
  // empty one thereby compare as equal.
  static const Json empty = Json::array();
  const Json& list = member_or_null(record, "dependency_asset_ids");
  return list.is_array() ? list : empty;
}

bool equivalent_and_accepted(const Json& source, const Json& candidate, const AssetReuseChoices& choices,
                             std::string_view id) {
  return asset_records_equivalent(source, candidate) && accept_asset_reuse_target(choices, id);
}

}  // namespace

// The views point into the strings of `source_table`, which must outlive them unchanged.
// Duplicates are kept.
std::vector<std::string_view> source_asset_content_hashes(const Json& source_table) {
  std::vector<std::string_view> hashes;
  if (!source_table.is_object()) return hashes;
  for (const auto& [id, record] : source_table.items())
    if (const std::string* hash = support::json_string_member(record, "content_hash")) hashes.push_back(*hash);
  return hashes;
}

// Goes from cheap to costly: record members, path, file status, and only then the hash of the
// contents. Any failure, I/O errors included, means no match rather than an error, so the asset is
// simply not reused.
bool asset_file_matches_record(const std::set<std::string, std::less<>>& hashes, const std::filesystem::path& root,
                               const Json& record) {
  const std::string* hash = support::json_string_member(record, "content_hash");
  // A size that is negative, fractional or text gives no value here and rules the record out.
  const auto size = member_or_null(record, "size").is_number_unsigned() ? support::json_u64(record["size"]) : std::nullopt;
  if (hash == nullptr || !hashes.contains(*hash) || !size) return false;
  auto path = resolve_asset_file_path(root, record);
  if (!path) return false;
  // The path also resolves for a missing file, which is then turned away by this open.
  auto fd = support::open_no_follow(*path, O_RDONLY);
  if (!fd) return false;
  struct stat st;
  if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const auto length = static_cast<std::uint64_t>(st.st_size);
  // A length that differs from the record already proves a mismatch, so the contents need not be
  // read.
  if (length == 0 || length > kMaxReusableFileBytes || length != *size) return false;
  support::Sha256 digest;
  std::array<char, 65536> buffer;
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(fd->get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    // Stops as soon as a file that grew passes its recorded length, which keeps the loop from
    // following a file still being written.
    if (total > length) return false;
    digest.update(buffer.data(), static_cast<std::size_t>(got));
  }
  // The total catches a file that shrank while being read. The hash is compared as text, so the
  // record must spell it just as finish_hex does.
  return total == length && digest.finish_hex() == *hash;
}

std::vector<std::string> reusable_project_asset_ids(const Json& project_table,
                                                    const std::set<std::string, std::less<>>& hashes,
                                                    const std::filesystem::path& root) {
  std::vector<std::string> ids;
  if (!project_table.is_object()) return ids;
  for (const auto& [id, record] : project_table.items())
    if (asset_file_matches_record(hashes, root, record)) ids.push_back(id);
  return ids;
}

// Not symmetric: the candidate must be ready and unrevoked, while the source's own status is not
// looked at. The source must have been remapped beforehand, or its dependency ids would belong to
// another table.
bool asset_records_equivalent(const Json& source, const Json& candidate) {
  for (const char* key : {"content_hash", "size", "kind", "mime_type", "export_allowed", "source", "license"})
    if (!support::json_equal(member_or_null(candidate, key), member_or_null(source, key))) return false;
  if (!support::json_equal(member_or_null(member_or_null(candidate, "metadata"), "license"),
                           member_or_null(member_or_null(source, "metadata"), "license")))
    return false;
  const std::string* status = support::json_string_member(candidate, "status");
  if (status == nullptr || *status != "ready") return false;
  if (support::json_bool_member(candidate, "revoked") == true) return false;
  return support::json_equal(dependency_list(candidate), dependency_list(source));
}

// Keeps targets of LOD sources exclusive in both orders. If LOD source "a" took "x", a later "b"
// is refused by the first test; if plain "b" took "x", a later LOD source "a" is refused by the
// second. Two plain sources may share "x".
bool accept_asset_reuse_target(const AssetReuseChoices& choices, std::string_view candidate) {
  const std::string id(candidate);
  if (choices.lod_taken.contains(id)) return false;
  return !(choices.lod_set.contains(std::string(choices.source_id)) && choices.taken.contains(id));
}

// Both arguments are held by reference and must outlive the walk, and the table must not change
// while its iterator is in use.
ReusableProjectAssetWalk::ReusableProjectAssetWalk(const Json& project_table, const std::set<std::string>& candidates)
    : table_(project_table), candidates_(candidates), position_(project_table.cbegin()) {}

std::optional<std::string> ReusableProjectAssetWalk::next(const Json& source_record, const AssetReuseChoices& choices) {
  if (!table_.is_object()) return std::nullopt;
  while (position_ != table_.cend()) {
    // Steps forward before testing, so the next call resumes after this entry whether it was
    // returned or rejected.
    const auto entry = position_++;
    if (candidates_.contains(entry.key()) && equivalent_and_accepted(source_record, entry.value(), choices, entry.key()))
      return entry.key();
  }
  return std::nullopt;
}

}  // namespace vornakel::local_authoring
