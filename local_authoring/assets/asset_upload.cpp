#include "local_authoring/assets/asset_upload.hpp"

#include <algorithm>
#include <array>
#include <future>
#include <utility>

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
#include "support/beside_thread.hpp"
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

// The summary of the final bytes keeps the provenance the record already carries.
Json with_provenance(const Json& record, Json summary) {
  if (const Json* metadata = support::json_member(record, "metadata"); metadata != nullptr && metadata->is_object())
    for (const char* key : {"source", "license"})
      if (const Json* value = support::json_member(*metadata, key)) summary[key] = *value;
  return summary;
}

// What a completion without dependencies makes of the uploaded bytes before provenance: the
// embedding, which with an empty map only refuses (judging the bytes alone: no asset is looked
// up), then the check by kind.
Result<Json, CodeMessageError> outcome_without_dependencies(const std::filesystem::path& root, const Json& assets,
                                                            const Json& record, std::string_view bytes) {
  if (TRY(embedded_model(root, assets, record, bytes, Json::object()))) return std::unexpected(internal_error());
  return asset_validation::validate_asset_file(record, asset_validation::bytes_of(bytes));
}

// The record's members the check looks at.
Json checked_as(const Json& record) {
  Json out = Json::object();
  for (const char* key : {"kind", "mime_type"})
    if (const Json* value = support::json_member(record, key)) out[key] = *value;
  return out;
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


// Below this the work is done in place: a thread costs more than it would save.
constexpr std::size_t kWorkBesideWriteBytes = 1 << 20;

// What the raw upload works out from the bytes in memory beside writing them.
struct UploadFacts {
  std::string hash;
  std::optional<Result<Json, CodeMessageError>> outcome;
};

// Runs `write` while threads of their own hash `bytes` and, when `outcome` is given, work out
// that outcome of them, so that a large upload is read once and waits only for the disk.
// Without a thread to be had the work is done after. `write` must not change what `outcome`
// looks at.
template <class Write, class Outcome>
auto written_beside(std::string_view bytes, UploadFacts& facts, const Outcome* outcome, Write write) {
  std::future<std::string> hash;
  std::future<Result<Json, CodeMessageError>> checked;
  if (bytes.size() >= kWorkBesideWriteBytes) {
    hash = support::beside_this_thread([bytes] { return support::sha256_hex(bytes); });
    if (outcome != nullptr) checked = support::beside_this_thread(*outcome);
  }
  auto result = write();
  facts.hash = hash.valid() ? hash.get() : support::sha256_hex(bytes);
  if (outcome != nullptr) facts.outcome = checked.valid() ? checked.get() : (*outcome)();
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

// The record's file for the completion. While it is the file the raw upload wrote (`uploaded`,
// unchanged since and still carrying the record's hash) its hash is known, and when `kept_will_do`
// and the record is as it was checked, so is the outcome, and nothing is read; otherwise the file
// is read whole, to be hashed.
struct StoredUpload {
  std::string bytes;
  std::uint64_t length = 0;
  // They are the bytes the raw upload wrote (and hashed).
  bool as_uploaded = false;
  // Their outcome without dependencies, which stands for reading them.
  const Result<Json, CodeMessageError>* kept_outcome = nullptr;
};
Result<StoredUpload, CodeMessageError> read_stored_upload(const std::filesystem::path& root, const Json& record,
                                                          const UploadedAssetFile* uploaded, bool kept_will_do) {
  const OpenAssetFile file = TRY(open_asset_file(root, record));
  StoredUpload out;
  out.length = file.length;
  const std::string* path = support::json_string_member(record, "path");
  const std::string* hash = support::json_string_member(record, "content_hash");
  const auto unchanged = [&] {
    const std::optional<FileStamp> now = stamp_open_file(file.fd.get());
    return now && *now == uploaded->file.stamp;
  };
  if (uploaded != nullptr && path != nullptr && hash != nullptr && *path == uploaded->file.relative_path &&
      *hash == uploaded->file.sha256_hex && unchanged()) {
    if (kept_will_do && support::json_equal(checked_as(record), uploaded->checked_as)) {
      out.as_uploaded = true;
      out.kept_outcome = &uploaded->outcome;
      return out;
    }
    out.bytes = TRY(read_open_asset_file(file));
    // Changed while it was read: what it holds now is hashed.
    out.as_uploaded = unchanged();
    return out;
  }
  out.bytes = TRY(read_open_asset_file(file));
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
                                                          std::optional<UploadedAssetFile>* written) {
  Json* record = uploading_record(assets, id);
  if (record == nullptr) return std::unexpected(not_found_error());
  const Json* size = support::json_member(*record, "size");
  const std::uint64_t expected = size != nullptr && size->is_number_integer() ? support::json_u64(*size).value_or(0) : 0;
  if (bytes.size() != expected || bytes.size() > kMaxAssetBytes)
    return std::unexpected(invalid_request_error("ファイルサイズが登録時と異なります。"));
  TRY(resolve_asset_file_path(root, *record));
  const std::string relative = *support::json_string_member(*record, "path");
  if (written != nullptr) written->reset();
  // The outcome is kept only for a session that keeps the file.
  const auto outcome = [&root, &assets = std::as_const(assets), &description = std::as_const(*record), bytes] {
    return outcome_without_dependencies(root, assets, description, bytes);
  };
  UploadFacts facts;
  const std::optional<FileStamp> stamp = TRY(written_beside(bytes, facts, written != nullptr ? &outcome : nullptr, [&] {
    return write_upload_file(root, relative, bytes);
  }));
  if (written != nullptr && stamp)
    *written = UploadedAssetFile{WrittenProjectFile{relative, facts.hash, *stamp}, checked_as(*record),
                                 std::move(*facts.outcome)};
  (*record)["content_hash"] = std::move(facts.hash);
  (*record)["upload_size"] = static_cast<std::uint64_t>(bytes.size());
  Json reply = Json::object();
  reply["id"] = id;
  reply["uploaded"] = true;
  return reply;
}

Result<Json, CodeMessageError> complete_asset_upload(const std::filesystem::path& root, Json& assets,
                                                     std::string_view id, const Json& body,
                                                     support::RandomSource& random, const UploadedAssetFile* uploaded) {
  Json* found = support::json_member(assets, id);
  const std::string* status = found != nullptr ? support::json_string_member(*found, "status") : nullptr;
  if (status == nullptr || (*status != "uploading" && *status != "ready")) return std::unexpected(not_found_error());
  if (*status == "ready") return public_asset_record_view(*found);
  const Json* upload_size = support::json_member(*found, "upload_size");
  const Json* size = support::json_member(*found, "size");
  if (upload_size == nullptr || size == nullptr || !support::json_equal(*upload_size, *size))
    return std::unexpected(invalid_request_error("先に素材ファイルを登録してください。"));
  const Json dependencies = TRY(completion_dependencies(body));
  const StoredUpload stored = TRY(read_stored_upload(root, *found, uploaded, dependencies.empty()));
  std::optional<std::string> embedded;
  Json summary;
  std::uint64_t final_size = 0;
  if (stored.kept_outcome != nullptr) {
    if (!*stored.kept_outcome) return std::unexpected(stored.kept_outcome->error());
    summary = with_provenance(*found, **stored.kept_outcome);
    final_size = stored.length;
  } else {
    embedded = TRY(embedded_model(root, assets, *found, stored.bytes, dependencies));
    const std::string_view final_bytes = embedded ? std::string_view(*embedded) : std::string_view(stored.bytes);
    summary = with_provenance(*found, TRY(asset_validation::validate_asset_file(*found, asset_validation::bytes_of(final_bytes))));
    final_size = final_bytes.size();
  }
  std::string final_hash = !embedded && stored.as_uploaded ? *support::json_string_member(*found, "content_hash")
                                                           : support::sha256_hex(embedded ? *embedded : stored.bytes);

  // The uploaded file stays whole until the commit: a rewritten model goes to a file of its own.
  std::optional<std::string> fresh_path;
  if (embedded) fresh_path = TRY(write_fresh_asset_file(root, *support::json_string_member(*found, "path"), *embedded, random));

  Json& record = *support::json_member(assets, id);
  if (fresh_path) record["path"] = std::move(*fresh_path);
  record["content_hash"] = std::move(final_hash);
  record["size"] = final_size;
  if (const std::string* mime = support::json_string_member(summary, "mime_type")) record["mime_type"] = *mime;
  record["metadata"] = std::move(summary);
  record["status"] = "ready";
  return public_asset_record_view(record);
}

}  // namespace vornakel::local_authoring
