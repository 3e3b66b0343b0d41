/*
 * Holds the rules for what goes into a world archive and builds the normalised JSON for it.
 * `check_world_package` yields the package, and `parse_manifest_assets` picks the listed assets it
 * needs. For each asset, the kind and MIME check yields the extension that
 * `canonical_asset_entry_name` takes, and `read_with_hash_check` yields the hash that
 * `check_manifest_asset_entry` records. `build_manifest` wraps the finished entries, and
 * `check_archive_json_sizes` turns both JSON values into text. The functions share no state; a
 * refusal comes back as a `CodeMessageError` whose code tells the kinds of failure apart.
 */
#include "local_authoring/archive/archive_format.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include <zlib.h>

#include "asset_validation/asset_types.hpp"
#include "local_authoring/documents/asset_kind_rules.hpp"
#include "local_authoring/documents/effect_sync_rule.hpp"
#include "local_authoring/documents/world_file.hpp"
#include "protocol/resources/world_settings.hpp"
#include "support/files.hpp"
#include "support/json_text.hpp"
#include "support/sha256.hpp"
#include "support/utf8.hpp"
#include "validation/references/asset_references.hpp"
#include "validation/references/avatar_set_references.hpp"
#include "validation/world_document_rules.hpp"

namespace vornakel::local_authoring::archive {
namespace {

std::unexpected<CodeMessageError> refuse(std::string_view message) {
  return std::unexpected(invalid_archive_error(message));
}

// Characters counted as Unicode scalar values; no control character anywhere.
bool text_within(std::string_view text, std::size_t min_chars, std::size_t max_chars) {
  // Encoding is checked first so that the count below runs over well-formed text.
  if (!support::is_valid_utf8(text) || support::contains_control_character(text)) return false;
  const std::size_t count = support::utf8_scalar_count(text);
  return count >= min_chars && count <= max_chars;
}

// Trimmed, 1 to `max_chars` characters, no control character.
std::optional<std::string> trimmed_name(const std::string& text, std::size_t max_chars) {
  // Trimming comes before the checks, so a line break at either end is dropped rather than refused
  // as a control character, and a name of spaces alone fails the minimum of 1.
  const std::string_view trimmed = support::trim_unicode_white_space(text);
  if (!text_within(trimmed, 1, max_chars)) return std::nullopt;
  return std::string(trimmed);
}

// Ids are measured in bytes, unlike names: 66 three-byte characters (198 bytes) fit, 67 (201
// bytes) do not.
bool is_id(const Json* value) {
  const std::string* id = value != nullptr ? support::json_string(*value) : nullptr;
  return id != nullptr && !id->empty() && id->size() <= 200;
}

bool absent_or_null(const Json* value) { return value == nullptr || value->is_null(); }

// Only a real boolean false counts; a missing member, null, 0 or the text "false" does not.
bool is_false(const Json* value) { return value != nullptr && value->is_boolean() && !value->get<bool>(); }

// A license given as plain text forbids nothing here, since only an object can carry the flag.
bool redistribution_forbidden(const Json* license) {
  return license != nullptr && license->is_object() && is_false(support::json_member(*license, "allowRedistribution"));
}

const Json* metadata_license(const Json& entry) {
  const Json* metadata = support::json_member(entry, "metadata");
  return metadata != nullptr ? support::json_member(*metadata, "license") : nullptr;
}

// An empty string passes, as the minimum is 0.
bool optional_text(const Json* value, std::size_t max_chars) {
  if (absent_or_null(value)) return true;
  const std::string* text = support::json_string(*value);
  return text != nullptr && text_within(*text, 0, max_chars);
}

// Trimming serves only to refuse blank tags; the 50-character limit counts the tag as given, outer
// spaces included. An empty list is valid.
bool tags_valid(const Json* tags) {
  if (absent_or_null(tags)) return true;
  if (!tags->is_array() || tags->size() > 30) return false;
  return std::ranges::all_of(*tags, [](const Json& tag) {
    const std::string* text = support::json_string(tag);
    return text != nullptr && support::is_valid_utf8(*text) && !support::trim_unicode_white_space(*text).empty() &&
           support::utf8_scalar_count(*text) <= 50;
  });
}

}  // namespace

// Fills each "{}" from left to right in one pass. Inserted values are not scanned again, so an
// asset named "{}" appears as it is and does not use up the next value. Placeholders without a
// value stay in the text, and surplus values are ignored.
std::string fill_message(std::string_view message, std::initializer_list<std::string_view> values) {
  std::string out;
  auto value = values.begin();
  for (std::size_t at = 0; at < message.size();) {
    if (value != values.end() && message.substr(at, 2) == "{}") {
      out += *value++;
      at += 2;
    } else {
      out += message[at++];
    }
  }
  return out;
}

CodeMessageError invalid_archive_error(std::string_view message) {
  return new_code_message_error("invalid_archive", message);
}

// Shares the `invalid_archive` code with the rule checks, so only the message tells a read or
// write failure from a refused archive.
CodeMessageError zip_io_error(std::string_view text) {
  return new_code_message_error("invalid_archive", "ZIPを読み書きできません: " + std::string(text));
}

CodeMessageError json_sizes_error() {
  return invalid_archive_error("world.json と manifest.json の展開後の合計は64MiBまでです。");
}

// The result is built from an empty object, so members of `package` not named here are dropped. An
// asset list inside the package is refused; the assets belong in the manifest.
Result<Json, CodeMessageError> check_world_package(const Json& package) {
  const std::string* kind = support::json_string_member(package, "kind");
  const std::string* schema = support::json_string_member(package, "schema_version");
  const Json* document = support::json_member(package, "document");
  if (kind == nullptr || *kind != "world" || schema == nullptr || *schema != "1.0.0" || document == nullptr ||
      !document->is_object() || !absent_or_null(support::json_member(package, "assets")))
    return refuse("WorldDocumentをdocumentに入れたworldパッケージが必要です。");

  const std::string* name = support::json_string_member(package, "name");
  if (name == nullptr) return refuse("ワールド名が必要です。");
  auto trimmed = trimmed_name(*name, 120);
  if (!trimmed) return refuse("ワールド名は制御文字を含まない1〜120文字にしてください。");

  Json settings;
  // Only a missing `settings` gets the default. An explicit null is copied and then refused by the
  // object check.
  if (const Json* given = support::json_member(package, "settings")) {
    settings = *given;
  } else {
    settings = Json::object();
    settings["dice_system"] = "DiceBot";
  }
  if (!settings.is_object()) return refuse("ワールド設定が不正です。");
  // The parsed settings are not kept; the result carries the JSON as given, including keys this
  // reader may not know.
  if (!protocol::read_world_settings(settings))
    return refuse("判定システムは1〜128文字のASCII英数字・._:-で指定してください。");

  if (auto rules = validation::validate_world_document(*document); !rules)
    return std::unexpected(new_code_message_error("invalid_document", std::move(rules.error())));
  // Both calls serve only as further checks after the document rules; the document is copied
  // unchanged into the result.
  TRY(parse_world_document(*document));
  TRY(validation::ensure_no_avatar_set_for_transfer(*document));

  Json normalised = Json::object();
  // Optional: absent or null leaves the member out, while a blank or non-text name is an error.
  if (const Json* version_name = support::json_member(package, "source_version_name");
      !absent_or_null(version_name)) {
    const std::string* text = support::json_string(*version_name);
    if (text == nullptr) return refuse("バージョン名は文字列にしてください。");
    auto trimmed_version = trimmed_name(*text, 120);
    if (!trimmed_version) return refuse("バージョン名は制御文字を含まない1〜120文字にしてください。");
    normalised["source_version_name"] = std::move(*trimmed_version);
  }
  normalised["kind"] = "world";
  normalised["schema_version"] = "1.0.0";
  normalised["document"] = *document;
  normalised["name"] = std::move(*trimmed);
  normalised["settings"] = std::move(settings);
  return normalised;
}

// The set sorts the ids and drops repeats, so ["b","a","b"] gives "a","b". A missing or null list
// means no dependencies.
Result<std::vector<std::string>, CodeMessageError> check_dependency_asset_ids(const Json& entry) {
  const Json* ids = entry.is_object() ? support::json_member(entry, "dependency_asset_ids") : nullptr;
  if (absent_or_null(ids)) return std::vector<std::string>{};
  if (!ids->is_array()) return refuse("依存素材IDは配列にしてください。");
  std::set<std::string> sorted;
  for (const Json& id : *ids) {
    if (!is_id(&id)) return refuse("依存素材IDが不正です。");
    sorted.insert(*support::json_string(id));
  }
  return std::vector<std::string>(sorted.begin(), sorted.end());
}

// Keeps the assets that the package references plus everything these depend on, directly or
// through others. Listed assets that nothing reaches are left out without an error.
Result<std::vector<Json>, CodeMessageError> parse_manifest_assets(const Json& package, const Json& assets) {
  if (!assets.is_array()) return refuse("素材一覧は配列にしてください。");
  Json by_id = Json::object();
  for (const Json& entry : assets) {
    if (!entry.is_object() || !is_id(support::json_member(entry, "id")))
      return refuse("素材IDは1〜200バイトの文字列にしてください。");
    const std::string& id = *support::json_string_member(entry, "id");
    // Without this check a second entry of the same id would silently replace the first in
    // `by_id`.
    if (by_id.contains(id)) return refuse("素材IDが重複しています。");
    by_id[id] = entry;
  }

  std::set<std::string> referenced;
  // These ids are the starting points of the walk: `used` collects every id reached, `stack` holds
  // those whose own dependencies are still unread.
  validation::collect_referenced_asset_ids(package, referenced, validation::AssetReferenceMode::archive);
  std::set<std::string> used = referenced;
  std::vector<std::string> stack(referenced.begin(), referenced.end());
  while (!stack.empty()) {
    const std::string id = std::move(stack.back());
    stack.pop_back();
    const Json* entry = support::json_member(by_id, id);
    // Applies to references and dependencies alike: each id reached must be in the list.
    if (entry == nullptr)
      return std::unexpected(new_code_message_error("missing_asset", fill_message("参照素材「{}」がありません。", {id})));
    // An id is stacked only when it is new to `used`, so cycles end. If the package references a,
    // a needs b and b needs a, then b is stacked once, a is not stacked again, and the result is a
    // and b.
    for (std::string& dependency : TRY(check_dependency_asset_ids(*entry)))
      if (used.insert(dependency).second) stack.push_back(std::move(dependency));
    // Checked after each entry, so the walk stops soon after passing the limit instead of
    // following the whole graph.
    if (used.size() > kMaxAssets) return refuse("同梱素材は2,000件までです。");
  }

  const Json* document = support::json_member(package, "document");
  // A value without `document` is taken to be the document itself.
  const Json& checked = document != nullptr ? *document : package;
  // These checks get the full list, not just the selected assets. They run after the walk, so a
  // missing asset is reported as such first.
  if (auto message = check_archive_document_asset_refs(checked, by_id))
    return std::unexpected(new_code_message_error("invalid_request", std::move(*message)));
  if (auto message = check_archive_automation_effect_sync(checked, by_id))
    return std::unexpected(new_code_message_error("invalid_request", std::move(*message)));

  std::vector<Json> selected;
  selected.reserve(used.size());
  // The lookup cannot give null, because the walk found an entry for every id in `used`. The set
  // also makes the result sorted by id, whatever the order of the list.
  for (const std::string& id : used) selected.push_back(*support::json_member(by_id, id));
  return selected;
}

Result<KindMime, CodeMessageError> check_asset_kind_mime_pair(const Json& entry) {
  const std::string* kind_text = support::json_string_member(entry, "kind");
  const std::string kind = kind_text != nullptr ? *kind_text : std::string();
  std::string mime;
  // The entry's own `mime_type` wins; the one in `metadata` is read only when the entry has none
  // that is text. If neither exists the type stays empty and the lookup below decides.
  if (const std::string* own = support::json_string_member(entry, "mime_type")) {
    mime = *own;
  } else if (const Json* metadata = support::json_member(entry, "metadata")) {
    if (const std::string* fallback = support::json_string_member(*metadata, "mime_type")) mime = *fallback;
  }
  if (!asset_validation::mime_type_allowed_for_asset_kind(kind, mime)) return refuse("素材の種別とMIME型が未対応です。");
  std::string extension(asset_validation::file_extension_for_mime_type(kind, mime));
  return KindMime{std::move(mime), std::move(extension)};
}

// Sizes are inclusive: a motion of exactly 16 * kMiB passes, one byte more is refused. A
// `gltf_dependency` without a `mime_type` is treated as a non-image and gets the 64 * kMiB limit.
Result<void, CodeMessageError> archive_asset_size_within_cap(const Json& entry, std::uint64_t size) {
  const std::string* kind = support::json_string_member(entry, "kind");
  const std::string* mime = support::json_string_member(entry, "mime_type");
  std::uint64_t cap = kMaxAssetEntryBytes;
  if (kind != nullptr && *kind == "avatar_motion") {
    cap = 16 * kMiB;
  } else if (kind != nullptr && *kind == "gltf_dependency" && (mime == nullptr || !mime->starts_with("image/"))) {
    cap = 64 * kMiB;
  }
  if (size == 0 || size > cap) return refuse("素材が0バイトか、単体容量上限を超えています。");
  return {};
}

// Picks a text to show for an entry that may not have been checked yet: a usable name, else a
// valid id, else a fixed word. It cannot fail, so error paths can call it.
std::string asset_label(const Json& entry) {
  if (const std::string* name = support::json_string_member(entry, "name");
      name != nullptr && trimmed_name(*name, 200) && text_within(*name, 1, 200))
    return *name;
  if (const Json* id = support::json_member(entry, "id"); is_id(id)) return *support::json_string(*id);
  return "不明";
}

// `path`, `size` and `content_hash` come from the caller; values of those names inside `entry` are
// ignored. The size is recorded without a check, so the cap must be applied separately with
// `archive_asset_size_within_cap`.
Result<Json, CodeMessageError> check_manifest_asset_entry(const Json& entry, std::string_view path, std::uint64_t size,
                                                          std::string_view content_hash) {
  if (!is_id(support::json_member(entry, "id"))) return refuse("素材IDは1〜200バイトの文字列にしてください。");
  KindMime pair = TRY(check_asset_kind_mime_pair(entry));
  const std::string* name = support::json_string_member(entry, "name");
  // The name is checked and stored untrimmed: outer spaces are kept and count towards the 200, and
  // a trailing line break is refused.
  if (name == nullptr || support::trim_unicode_white_space(*name).empty() || !text_within(*name, 1, 200))
    return refuse("素材名は制御文字を含まない1〜200文字にしてください。");
  const Json* source = support::json_member(entry, "source");
  const Json* folder = support::json_member(entry, "folder");
  if (!optional_text(source, 2'000) || !optional_text(folder, 160)) return refuse("素材の出典またはフォルダが不正です。");
  const Json* license = support::json_member(entry, "license");
  if (!(absent_or_null(license) || license->is_object() || optional_text(license, 2'000)))
    return refuse("素材のライセンス表示が不正です。");
  const Json* tags = support::json_member(entry, "tags");
  if (!tags_valid(tags)) return refuse("素材タグは50文字以内・30件以内にしてください。");
  // Any one of three places can forbid the export: the entry's flag, its license or the license in
  // its metadata. Saying nothing permits it.
  if (is_false(support::json_member(entry, "export_allowed")) || redistribution_forbidden(license) ||
      redistribution_forbidden(metadata_license(entry)))
    return std::unexpected(new_code_message_error("export_forbidden", fill_message("素材「{}」は再配布できません。", {*name})));
  if (!absent_or_null(support::json_member(entry, "data_base64"))) return refuse("素材のJSON埋め込みは使用できません。");
  const Json* revoked = support::json_member(entry, "revoked");
  const Json* status = support::json_member(entry, "status");
  const std::string* status_text = status != nullptr ? support::json_string(*status) : nullptr;
  // A missing `status` is accepted, but once present it must be the text "ready", so even null is
  // refused. `revoked` counts only as boolean true.
  if ((revoked != nullptr && revoked->is_boolean() && revoked->get<bool>()) ||
      (status != nullptr && (status_text == nullptr || *status_text != "ready")))
    return std::unexpected(
        new_code_message_error("missing_asset", fill_message("素材「{}」は現在使用できません。", {*name})));

  Json dependencies = Json::array();
  for (std::string& id : TRY(check_dependency_asset_ids(entry))) dependencies.push_back(std::move(id));
  Json normalised = Json::object();
  // `entry` is const, so indexing cannot add a member and needs it to exist. The id check above
  // ensures `id`; for `kind` this relies on the kind and MIME check refusing an empty kind.
  normalised["id"] = entry["id"];
  normalised["included"] = true;
  normalised["name"] = *name;
  normalised["kind"] = entry["kind"];
  normalised["mime_type"] = std::move(pair.mime_type);
  normalised["path"] = std::string(path);
  normalised["size"] = size;
  normalised["content_hash"] = std::string(content_hash);
  normalised["dependency_asset_ids"] = std::move(dependencies);
  // Can be written as a constant because forbidden entries have already returned.
  normalised["export_allowed"] = true;
  if (!absent_or_null(source)) normalised["source"] = *source;
  if (!absent_or_null(license)) normalised["license"] = *license;
  if (!absent_or_null(folder)) normalised["folder"] = *folder;
  if (!absent_or_null(tags)) normalised["tags"] = *tags;
  // Of the metadata only the license is carried over; a MIME type found there has already moved to
  // the top-level `mime_type`.
  if (const Json* inner = metadata_license(entry); !absent_or_null(inner)) {
    Json metadata = Json::object();
    metadata["license"] = *inner;
    normalised["metadata"] = std::move(metadata);
  }
  return normalised;
}

// Index 7 with "png" gives "assets/0007.png". The buffer has room for seven digits; `snprintf`
// would cut a longer number.
std::string canonical_asset_entry_name(std::size_t index, std::string_view extension) {
  char number[8];
  std::snprintf(number, sizeof number, "%04zu", index);
  return "assets/" + std::string(number) + "." + std::string(extension);
}

// Takes over the entries and keeps their order. `asset_bytes` is written as given, so the caller
// must sum it over the same entries.
Json build_manifest(std::vector<Json> entries, std::uint64_t asset_bytes) {
  Json manifest = Json::object();
  manifest["format"] = "morvelt-world";
  manifest["format_version"] = std::uint64_t{1};
  manifest["document"] = "world.json";
  manifest["schema_version"] = "1.0.0";
  Json assets = Json::array();
  for (Json& entry : entries) assets.push_back(std::move(entry));
  manifest["assets"] = std::move(assets);
  manifest["asset_bytes"] = asset_bytes;
  return manifest;
}

// Returns the very texts it measured, world first, so the caller can write those bytes without
// serialising again. The limit is on the sum, so a large world leaves less room for the manifest.
Result<std::pair<std::string, std::string>, CodeMessageError> check_archive_json_sizes(const Json& package,
                                                                                       const Json& manifest) {
  std::string world = support::to_compact_json(package);
  std::string manifest_text = support::to_compact_json(manifest);
  if (world.size() + manifest_text.size() > kMaxJsonBytes) return std::unexpected(json_sizes_error());
  return std::pair{std::move(world), std::move(manifest_text)};
}

Result<HashedCopy, CodeMessageError> read_with_hash_check(const ChunkReader& source, std::uint64_t expected_size,
                                                         std::string& bytes, bool take_crc32) {
  // One chunk of room past the expected size lets a longer source show itself.
  bytes.resize(static_cast<std::size_t>(expected_size) + kCopyChunkBytes);
  // The buffer above is allocated in full before the first read, so `expected_size` must be
  // bounded by the caller. `bytes` holds the content only on success.
  support::Sha256 digest;
  uLong crc = crc32(0L, Z_NULL, 0);
  std::uint64_t total = 0;
  while (true) {
    // `total` never passes `expected_size`, so a full chunk fits behind it even at the very end.
    auto got = source(bytes.data() + total, kCopyChunkBytes);
    if (!got) return std::unexpected(zip_io_error(got.error()));
    if (*got == 0) break;
    // Written as a subtraction, which cannot wrap because `total` is at most `expected_size`. With
    // 10 expected and 10 read, the next read must give 0; a single further byte is refused.
    if (*got > expected_size - total) return refuse("素材の実サイズが指定サイズを超えています。");
    // Each chunk is digested while it is still in the cache.
    const std::string_view chunk(bytes.data() + total, *got);
    digest.update(chunk);
    if (take_crc32) crc = crc32_z(crc, reinterpret_cast<const Bytef*>(chunk.data()), chunk.size());
    total += *got;
  }
  // Cuts off the spare chunk, leaving just the bytes read.
  bytes.resize(static_cast<std::size_t>(total));
  // Only a source that ended early can fail here, as a longer one was refused in the loop.
  if (total != expected_size) return refuse("素材の実サイズが指定サイズと一致しません。");
  // Without `take_crc32` the checksum keeps its starting value of 0 and says nothing about the
  // content.
  return HashedCopy{digest.finish_hex(), static_cast<std::uint32_t>(crc)};
}

}  // namespace vornakel::local_authoring::archive
