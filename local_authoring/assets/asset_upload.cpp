#include "local_authoring/assets/asset_upload.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "asset_validation/asset_file.hpp"
#include "asset_validation/gltf/gltf_container.hpp"
#include "asset_validation/packaged/packaged_asset_file.hpp"
#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/api_values.hpp"
#include "local_authoring/assets/asset_file_path.hpp"
#include "local_authoring/assets/asset_policy.hpp"
#include "local_authoring/assets/asset_views.hpp"
#include "local_authoring/assets/gltf_dependencies.hpp"
#include "local_authoring/core/staged_file.hpp"
#include "support/ascii.hpp"
#include "support/json_text.hpp"
#include "support/sha256.hpp"

namespace vornakel::local_authoring {

namespace {

constexpr std::uint64_t kMaxMotionBytes = 16'777'216;

bool ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The name's extension in lower case when it is 1 to 12 ASCII letters or digits after a dot
// that does not begin the name; else "bin".
std::string stored_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "bin";
  std::string extension(name.substr(dot + 1));
  if (extension.empty() || extension.size() > 12 || !std::ranges::all_of(extension, ascii_alnum)) return "bin";
  return support::ascii_lower(extension);
}

Result<std::uint64_t, CodeMessageError> declared_size(const Json& body, std::string_view kind) {
  const Json* size = support::json_member(body, "size");
  const auto value = size != nullptr && size->is_number_integer() ? support::json_u64(*size) : std::nullopt;
  if (!value || *value == 0 || *value > kMaxAssetBytes)
    return std::unexpected(invalid_request_error("素材は0バイトより大きく96MiB以下にしてください。"));
  if (kind == "avatar_motion" && *value > kMaxMotionBytes)
    return std::unexpected(invalid_request_error("モーション素材は16MiB以下にしてください。"));
  return *value;
}

Json* uploading_record(Json& assets, std::string_view id) {
  Json* record = support::json_member(assets, id);
  const std::string* status = record != nullptr ? support::json_string_member(*record, "status") : nullptr;
  return status != nullptr && *status == "uploading" ? record : nullptr;
}

Result<Json, CodeMessageError> completion_dependencies(const Json& body) {
  const Json* dependencies = support::json_member(body, "dependencies");
  if (dependencies == nullptr) return Json::object();
  if (!dependencies->is_object() || dependencies->size() > kMaxCompletionDependencies)
    return std::unexpected(invalid_request_error("依存素材の対応表が不正です。"));
  return *dependencies;
}

// The model with its dependencies embedded, or nothing when the uploaded bytes are final.
Result<std::optional<std::string>, CodeMessageError> embedded_model(const std::filesystem::path& root, const Json& assets,
                                                                    const Json& record, std::string_view bytes,
                                                                    const Json& dependencies) {
  const std::string* kind = support::json_string_member(record, "kind");
  if (kind != nullptr && (*kind == "model" || *kind == "avatar_model"))
    return check_gltf_dependencies(root, assets, bytes, dependencies);
  if (!dependencies.empty()) return std::unexpected(invalid_request_error("この素材には依存素材を指定できません。"));
  return std::nullopt;
}

// The summary of the final bytes, keeping the provenance the record already carries.
Result<Json, CodeMessageError> checked_summary(const Json& record, std::string_view bytes) {
  Json summary = TRY(asset_validation::validate_asset_file(record, asset_validation::bytes_of(bytes)));
  if (const Json* metadata = support::json_member(record, "metadata"); metadata != nullptr && metadata->is_object())
    for (const char* key : {"source", "license"})
      if (const Json* value = support::json_member(*metadata, key)) summary[key] = *value;
  return summary;
}

// "assets/" + the current file's stem, "-", 8 random hex digits and its extension; 200 bytes
// at most.
std::string fresh_asset_path(std::string_view current, support::RandomSource& random) {
  const std::size_t slash = current.find_last_of("/\\");
  const std::string_view name = current.substr(slash == std::string_view::npos ? 0 : slash + 1);
  const std::size_t dot = name.rfind('.');
  const std::string_view extension = dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot);
  std::string_view stem = name.substr(0, name.size() - extension.size());
  std::array<std::uint8_t, 4> suffix;
  random.fill(suffix);
  const std::string tail = "-" + support::hex_lower(suffix.data(), suffix.size()) + std::string(extension);
  if (stem.size() + tail.size() > 200) stem = stem.substr(0, 200 - std::min<std::size_t>(tail.size(), 200));
  return "assets/" + std::string(stem) + tail;
}

// Writes the final bytes to a file no record names yet and gives its path.
Result<std::string, CodeMessageError> write_fresh_asset_file(const std::filesystem::path& root, std::string_view current,
                                                             std::string_view bytes, support::RandomSource& random) {
  for (int attempt = 0;; ++attempt) {
    std::string path = fresh_asset_path(current, random);
    StagedFile staged = TRY(stage_project_file(root, path, [&](support::ByteSink& sink) -> Result<void, CodeMessageError> {
      if (auto written = sink.write(bytes); !written) return std::unexpected(api_error_from_io(written.error()));
      return {};
    }));
    auto persisted = staged.persist_new();
    if (persisted) return path;
    if (persisted.error().code != "already_exists" || attempt == 7) return std::unexpected(std::move(persisted).error());
  }
}


// Below this the hash is worked out in place: a thread costs more than it would save.
constexpr std::size_t kHashBesideWriteBytes = 1 << 20;

// Runs `work` while a thread of its own hashes `bytes` into `hash`, so that hashing a large
// upload takes no time beside writing it and waiting for the disk. Without a thread to be had
// the hash is worked out after.
template <class Work>
auto hashing_beside(std::string_view bytes, std::string& hash, Work work) {
  std::exception_ptr failed;
  std::optional<std::jthread> hasher;
  if (bytes.size() >= kHashBesideWriteBytes) {
    try {
      hasher.emplace([&] {
        try {
          hash = support::sha256_hex(bytes);
        } catch (...) {
          failed = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
    }
  }
  auto result = work();
  if (hasher)
    hasher->join();
  else
    hash = support::sha256_hex(bytes);
  if (failed) std::rethrow_exception(failed);
  return result;
}

// The bytes put in place at `relative` with the stamp the file has there, when it is certainly
// the file just written: the same file (device and inode), size and modification time as the
// temporary file had before its rename (which moves only the change time).
Result<std::optional<FileStamp>, CodeMessageError> write_upload_file(const std::filesystem::path& root,
                                                                     std::string_view relative, std::string_view bytes) {
  StagedFile staged = TRY(stage_project_file(root, relative, [&](support::ByteSink& sink) -> Result<void, CodeMessageError> {
    if (auto written = sink.write(bytes); !written) return std::unexpected(api_error_from_io(written.error()));
    return {};
  }));
  const std::optional<FileStamp> before = stamp_open_file(staged.fd());
  const std::filesystem::path target = staged.target();
  TRY(staged.persist());
  std::optional<FileStamp> after = stamp_file(target);
  if (!before || !after || after->device != before->device || after->inode != before->inode ||
      after->size != before->size || after->modified_ns != before->modified_ns)
    return std::nullopt;
  return after;
}

std::uint32_t u32_at(const char* bytes) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[3])) << 24;
}

Result<void, CodeMessageError> read_at(int fd, char* into, std::uint64_t begin, std::uint64_t end) {
  while (begin < end) {
    const ssize_t got = ::pread(fd, into + begin, static_cast<std::size_t>(end - begin), static_cast<off_t>(begin));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(api_error_from_io(support::OsError::from_errno(errno)));
    // A file that shrank: the caller's second stamp sees it.
    if (got == 0) return {};
    begin += static_cast<std::uint64_t>(got);
  }
  return {};
}

// The bytes of the stored file as the checks see them: the whole file, or a GLB's parts.
struct StoredUpload {
  std::string whole;
  std::unique_ptr<char, decltype(&std::free)> parts{nullptr, &std::free};
  std::size_t parts_size = 0;
  // They are the bytes the raw upload wrote (and hashed).
  bool as_uploaded = false;

  std::string_view bytes() const { return parts ? std::string_view(parts.get(), parts_size) : std::string_view(whole); }
};

// Of a GLB, only what the model check reads from the file: the header, the JSON chunk, the
// header of the chunk after it and the ranges of that chunk its buffer views cover (the check
// reaches binary data only through buffer views). The rest of the buffer stays zero and is never
// read from the disk. Nothing when the file is no GLB whose JSON reads, so that the whole file
// is read and checked as it is.
Result<bool, CodeMessageError> read_model_parts(const OpenAssetFile& file, StoredUpload& out) {
  const std::uint64_t length = file.length;
  char head[20];
  if (length < sizeof head) return false;
  TRY(read_at(file.fd.get(), head, 0, sizeof head));
  if (std::memcmp(head, "glTF", 4) != 0 || std::memcmp(head + 16, "JSON", 4) != 0) return false;
  const std::uint64_t json_end = 20 + std::uint64_t{u32_at(head + 12)};
  if (json_end > length) return false;
  // Zeroed without being touched: pages never read cost nothing.
  std::unique_ptr<char, decltype(&std::free)> parts(static_cast<char*>(std::calloc(static_cast<std::size_t>(length), 1)),
                                                    &std::free);
  if (!parts) return false;
  char* bytes = parts.get();
  TRY(read_at(file.fd.get(), bytes, 0, std::min(length, json_end + 8)));
  auto json = support::parse_json_text(std::string_view(bytes + 20, static_cast<std::size_t>(json_end - 20)));
  if (!json || !json->is_object()) return false;
  if (json_end + 8 <= length) {
    const std::uint64_t chunk = json_end + 8;
    const std::uint64_t chunk_end = std::min(length, chunk + u32_at(bytes + json_end));
    const Json* views = support::json_member(*json, "bufferViews");
    if (views != nullptr && !views->is_array()) return false;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    if (views != nullptr)
      for (const Json& view : *views) {
        const Json* offset_member = support::json_member(view, "byteOffset");
        const auto offset = offset_member != nullptr ? support::json_u64(*offset_member) : std::optional<std::uint64_t>(0);
        const auto size = support::json_u64_member(view, "byteLength");
        if (!offset || !size) return false;
        const std::uint64_t begin = chunk + std::min(*offset, chunk_end - chunk);
        const std::uint64_t end = begin + std::min(*size, chunk_end - begin);
        if (begin < end) ranges.emplace_back(begin, end);
      }
    std::ranges::sort(ranges);
    for (std::size_t i = 0; i < ranges.size();) {
      auto [begin, end] = ranges[i];
      for (++i; i < ranges.size() && ranges[i].first <= end; ++i) end = std::max(end, ranges[i].second);
      TRY(read_at(file.fd.get(), bytes, begin, end));
    }
  }
  out.parts = std::move(parts);
  out.parts_size = static_cast<std::size_t>(length);
  return true;
}

// The record's file for the completion. While it is the file the raw upload wrote (`uploaded`,
// unchanged since and still carrying the record's hash) its hash is known, and when `parts_will_do`
// a GLB is read only where the model check looks; otherwise it is read whole, to be hashed.
Result<StoredUpload, CodeMessageError> read_stored_upload(const std::filesystem::path& root, const Json& record,
                                                          const WrittenProjectFile* uploaded, bool parts_will_do) {
  const OpenAssetFile file = TRY(open_asset_file(root, record));
  StoredUpload out;
  const std::string* path = support::json_string_member(record, "path");
  const std::string* hash = support::json_string_member(record, "content_hash");
  const auto unchanged = [&] {
    const std::optional<FileStamp> now = stamp_open_file(file.fd.get());
    return now && *now == uploaded->stamp;
  };
  if (uploaded != nullptr && path != nullptr && hash != nullptr && *path == uploaded->relative_path &&
      *hash == uploaded->sha256_hex && unchanged()) {
    if (!parts_will_do || !TRY(read_model_parts(file, out))) out.whole = TRY(read_open_asset_file(file));
    // Changed while it was read: what it holds now is read again, and hashed.
    out.as_uploaded = unchanged();
    if (out.as_uploaded) return out;
    out.parts.reset();
  }
  out.whole = TRY(read_open_asset_file(file));
  return out;
}

}  // namespace

Result<Json, CodeMessageError> create_asset_upload_intent(Json& assets, const Json& body, support::RandomSource& random,
                                                          const support::Clock& clock) {
  const std::string name = TRY(require_text_field(body, "name", 200));
  const std::string* kind = support::json_string_member(body, "kind");
  if (kind == nullptr) return std::unexpected(invalid_request_error("素材の種別が必要です。"));
  const std::string* mime_type = support::json_string_member(body, "mime_type");
  if (mime_type == nullptr) return std::unexpected(invalid_request_error("素材の形式が必要です。"));
  TRY(asset_validation::check_asset_kind_mime(*kind, *mime_type));
  const std::uint64_t size = TRY(declared_size(body, *kind));
  if (assets.is_object() && assets.size() >= kMaxProjectAssets)
    return std::unexpected(invalid_request_error("素材は2,000件までです。"));

  const std::string id = new_local_record_id("asset", random);
  Json record = Json::object();
  record["id"] = id;
  record["name"] = name;
  record["kind"] = *kind;
  record["mime_type"] = *mime_type;
  record["size"] = size;
  record["status"] = "uploading";
  record["owner"] = "local-author";
  record["path"] = "assets/" + id + "." + stored_extension(name);
  record["metadata"] = Json::object();
  record["folder"] = "";
  record["tags"] = Json::array();
  record["shared"] = false;
  record["export_allowed"] = true;
  record["created_at"] = support::now_unix_millis(clock);
  if (!assets.is_object()) assets = Json::object();
  assets[id] = std::move(record);

  Json reply = Json::object();
  reply["id"] = id;
  reply["status"] = "uploading";
  reply["upload_url"] = "/api/assets/" + id + "/upload";
  reply["policy"] = asset_policy_json();
  return reply;
}

Result<Json, CodeMessageError> store_asset_upload_content(const std::filesystem::path& root, Json& assets,
                                                          std::string_view id, std::string_view bytes,
                                                          std::optional<WrittenProjectFile>* written) {
  Json* record = uploading_record(assets, id);
  if (record == nullptr) return std::unexpected(not_found_error());
  const Json* size = support::json_member(*record, "size");
  const std::uint64_t expected = size != nullptr && size->is_number_integer() ? support::json_u64(*size).value_or(0) : 0;
  if (bytes.size() != expected || bytes.size() > kMaxAssetBytes)
    return std::unexpected(invalid_request_error("ファイルサイズが登録時と異なります。"));
  TRY(resolve_asset_file_path(root, *record));
  const std::string relative = *support::json_string_member(*record, "path");
  if (written != nullptr) written->reset();
  std::string hash;
  const std::optional<FileStamp> stamp = TRY(hashing_beside(bytes, hash, [&] { return write_upload_file(root, relative, bytes); }));
  if (written != nullptr && stamp) *written = WrittenProjectFile{relative, hash, *stamp};
  (*record)["content_hash"] = std::move(hash);
  (*record)["upload_size"] = static_cast<std::uint64_t>(bytes.size());
  Json reply = Json::object();
  reply["id"] = id;
  reply["uploaded"] = true;
  return reply;
}

Result<Json, CodeMessageError> complete_asset_upload(const std::filesystem::path& root, Json& assets,
                                                     std::string_view id, const Json& body,
                                                     support::RandomSource& random, const WrittenProjectFile* uploaded) {
  Json* found = support::json_member(assets, id);
  const std::string* status = found != nullptr ? support::json_string_member(*found, "status") : nullptr;
  if (status == nullptr || (*status != "uploading" && *status != "ready")) return std::unexpected(not_found_error());
  if (*status == "ready") return public_asset_record_view(*found);
  const Json* upload_size = support::json_member(*found, "upload_size");
  const Json* size = support::json_member(*found, "size");
  if (upload_size == nullptr || size == nullptr || !support::json_equal(*upload_size, *size))
    return std::unexpected(invalid_request_error("先に素材ファイルを登録してください。"));
  const Json dependencies = TRY(completion_dependencies(body));
  // Without dependencies a model stays as uploaded (or is refused), so the model check alone
  // reads it.
  const std::string* kind = support::json_string_member(*found, "kind");
  const bool model_check = kind != nullptr && (*kind == "model" || *kind == "avatar_model" || *kind == "avatar_motion");
  const StoredUpload stored = TRY(read_stored_upload(root, *found, uploaded, model_check && dependencies.empty()));
  const std::optional<std::string> embedded = TRY(embedded_model(root, assets, *found, stored.bytes(), dependencies));
  // Parts of a file are only ever checked, never stored or hashed.
  if (embedded && stored.parts) return std::unexpected(internal_error());
  const std::string_view final_bytes = embedded ? std::string_view(*embedded) : stored.bytes();
  Json summary = TRY(checked_summary(*found, final_bytes));
  std::string final_hash = !embedded && stored.as_uploaded ? *support::json_string_member(*found, "content_hash")
                                                           : support::sha256_hex(final_bytes);

  // The uploaded file stays whole until the commit: a rewritten model goes to a file of its own.
  std::optional<std::string> fresh_path;
  if (embedded)
    fresh_path = TRY(write_fresh_asset_file(root, *support::json_string_member(*found, "path"), final_bytes, random));

  Json& record = *support::json_member(assets, id);
  if (fresh_path) record["path"] = std::move(*fresh_path);
  record["content_hash"] = std::move(final_hash);
  record["size"] = static_cast<std::uint64_t>(final_bytes.size());
  if (const std::string* mime = support::json_string_member(summary, "mime_type")) record["mime_type"] = *mime;
  record["metadata"] = std::move(summary);
  record["status"] = "ready";
  return public_asset_record_view(record);
}

}  // namespace vornakel::local_authoring
