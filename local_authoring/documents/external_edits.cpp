/*
 * Compares world.json, manifest.json and the saved state file with what the loaded state would
 * write, and takes outside edits of the first two into that state. Each file is first matched
 * against the state's own rendering, so an untouched one ends early. An edited world file is
 * parsed and checked, then changes the active draft or starts a new one. An edited manifest entry
 * becomes a new asset record, built from the bytes of its file when that is included. A changed
 * world document is checked against a copy of the state with the manifest's edits applied, so the
 * world file can be taken in before the manifest.
 */
#include "local_authoring/documents/external_edits.hpp"

#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

#include "asset_validation/asset_file.hpp"
#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/api_values.hpp"
#include "local_authoring/assets/asset_file_path.hpp"
#include "local_authoring/documents/draft_record.hpp"
#include "local_authoring/documents/manifest_file.hpp"
#include "local_authoring/documents/project_refs.hpp"
#include "local_authoring/documents/world_file.hpp"
#include "local_authoring/core/project_paths.hpp"
#include "support/files.hpp"
#include "support/json_text.hpp"
#include "support/saturating.hpp"
#include "support/sha256.hpp"

namespace vornakel::local_authoring {

namespace {

constexpr std::size_t kMaxManifestAssets = 2000;

CodeMessageError bad_project() { return invalid_request_error("ローカルプロジェクトの形式が不正です。"); }

// A missing or non-integer revision, such as the text "7" in a hand-edited state file, starts
// again at 1 instead of failing.
std::uint64_t raised_revision(const Json* current) {
  const auto value = current != nullptr && current->is_number_integer() ? support::json_u64(*current) : std::nullopt;
  return value ? support::next_revision(*value) : 1;
}

// Size check, bytes and summary of an included asset file.
Result<void, CodeMessageError> examine_included_file(const std::filesystem::path& root, const Json& element,
                                                     Json& record) {
  const std::filesystem::path path = TRY(resolve_asset_file_path(root, record));
  struct stat st;
  // lstat describes a symbolic link itself and not its target, so a link fails the regular file
  // test below.
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(api_error_from_io(support::OsError::from_errno(errno)));
  if (!S_ISREG(st.st_mode)) return std::unexpected(new_code_message_error("unsafe_path", "素材は通常ファイルにしてください。"));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // Checked before reading, so an oversized file is refused without being loaded into memory.
  if (size == 0 || size > asset_validation::kMaxAssetFileBytes)
    return std::unexpected(invalid_request_error("素材の容量が不正です。"));
  auto bytes = support::read_file_no_follow(path);
  if (!bytes) return std::unexpected(api_error_from_io(bytes.error()));
  // The file may have changed between the two looks; the bytes read are what counts.
  if (bytes->empty() || bytes->size() > asset_validation::kMaxAssetFileBytes)
    return std::unexpected(invalid_request_error("素材の容量が不正です。"));
  Json summary = TRY(asset_validation::validate_asset_file(record, asset_validation::bytes_of(*bytes)));
  // The validator's summary replaces the metadata given in the manifest. Only source and license
  // are carried over, and only where the summary has none: a given width of 5 is lost, a given
  // license is kept.
  if (const Json* metadata = support::json_member(element, "metadata"))
    for (const char* key : {"source", "license"})
      if (const Json* value = support::json_member(*metadata, key); value != nullptr && !summary.contains(key))
        summary[key] = *value;
  record["metadata"] = std::move(summary);
  // Size and hash come from the bytes just read, overriding whatever the manifest element stated.
  record["size"] = static_cast<std::uint64_t>(bytes->size());
  record["content_hash"] = support::sha256_hex(*bytes);
  return {};
}

// The outside document may use assets that the same reload takes in from manifest.json, so it
// is checked against the state with the manifest's edits applied.
Result<void, CodeMessageError> check_outside_document(const std::filesystem::path& root, const ProjectState& state,
                                                      const Json& document) {
  // A copy, because reconciling the manifest writes into the state it is given and this check must
  // leave the caller's assets alone. A manifest that can't be taken in therefore fails the world
  // document too.
  ProjectState with_manifest = state;
  TRY(reconcile_manifest_file(root, with_manifest));
  return check_document_project_refs(root, with_manifest, document);
}

// Stricter than comparing values: a manifest that was only indented differently is equal as JSON
// but gives false here.
bool manifest_file_holds_text_of(const std::filesystem::path& root, const Json& rendering) {
  ProjectFileComparison comparison(root, "manifest.json");
  return support::write_pretty_json(rendering, comparison) && comparison.holds();
}

}  // namespace

void remove_world_default_version_id(ProjectState& state) {
  if (state.world.is_object()) state.world.erase("default_version_id");
}

Result<bool, CodeMessageError> world_file_holds_rendering(const std::filesystem::path& root, const ProjectState& state) {
  const std::filesystem::path path = TRY(resolve_project_path(root, "world.json"));
  auto kind = support::file_kind_no_follow(path);
  // A kind that can't be determined counts as not holding the rendering, like a missing file; only
  // an unresolvable path is returned as an error.
  if (!kind || *kind == support::FileKind::missing) return false;
  // A file that still holds the bytes the last commit wrote is the state's rendering: the
  // document is written again (cheaper than reading it) and compared byte for byte as it goes.
  ProjectFileComparison comparison(root, "world.json");
  return write_world_file(state, comparison) && comparison.holds();
}

bool state_file_holds_rendering(const std::filesystem::path& root, const ProjectState& state) {
  ProjectFileComparison comparison(root, ".vornakel/project.json");
  return write_project_state(state, comparison) && comparison.holds();
}

Result<void, CodeMessageError> reconcile_world_file(const std::filesystem::path& root, ProjectState& state,
                                                    const support::Clock& clock, support::RandomSource& random,
                                                    bool* holds_rendering) {
  // Set before anything can fail, so an error return also leaves the caller with false.
  if (holds_rendering != nullptr) *holds_rendering = false;
  // Both steps pass over a missing world.json.
  if (TRY(world_file_holds_rendering(root, state))) {
    if (holds_rendering != nullptr) *holds_rendering = true;
    return {};
  }
  return take_in_world_file(root, state, clock, random);
}

// Everything that can return an error runs before the first write to `state`, so a refused world
// file leaves it as it was. Keep new checks above the assignments.
Result<void, CodeMessageError> take_in_world_file(const std::filesystem::path& root, ProjectState& state,
                                                  const support::Clock& clock, support::RandomSource& random) {
  const std::filesystem::path path = TRY(resolve_project_path(root, "world.json"));
  auto kind = support::file_kind_no_follow(path);
  if (!kind || *kind == support::FileKind::missing) return {};
  const Json file = TRY(read_project_json_file(root, "world.json"));
  // Equal content in another layout has nothing to take in.
  if (world_file_value_equal(file, state)) return {};

  const std::string name = TRY(require_text_field(file, "name", 120));
  const std::string* kind_text = support::json_string_member(file, "kind");
  const std::string* schema = support::json_string_member(file, "schema_version");
  if (kind_text == nullptr || *kind_text != "world" || schema == nullptr || *schema != "1.0.0")
    return std::unexpected(invalid_request_error("world.jsonの形式が不正です。"));
  const Json* given_document = support::json_member(file, "document");
  const Json document = given_document != nullptr ? *given_document : Json(nullptr);
  TRY(parse_world_file_document(document, support::json_member(state.drafts, state.active_draft_id)));
  const Json* given_settings = support::json_member(file, "settings");
  // A file without settings gets this default, which replaces the world's stored settings at the
  // end.
  const Json settings = given_settings != nullptr ? *given_settings : Json{{"dice_system", "DiceBot"}};
  TRY(read_world_dice_system(settings));
  // Hand-edited state files may hold other kinds where records belong.
  if (!state.world.is_object()) return std::unexpected(bad_project());

  // The active draft takes precedence over the mirrored version. With neither, only the name and
  // settings are taken.
  if (Json* draft = support::json_member(state.drafts, state.active_draft_id)) {
    if (!draft->is_object()) return std::unexpected(bad_project());
    const Json* current = support::json_member(*draft, "document");
    // An unchanged document keeps its revision and history, so editing just the name doesn't
    // disturb the draft.
    if (!support::json_equal(current != nullptr ? *current : Json(nullptr), document)) {
      TRY(check_outside_document(root, state, document));
      const std::uint64_t revision = raised_revision(support::json_member(*draft, "draft_revision"));
      (*draft)["document"] = document;
      (*draft)["draft_revision"] = revision;
      (*draft)["history"] = Json::array();
      (*draft)["redo"] = Json::object();
    }
  } else if (const Json* version = mirrored_source_version(state)) {
    // The version itself is only read; a differing document goes into a new draft.
    const Json* current = support::json_member(*version, "document");
    if (!support::json_equal(current != nullptr ? *current : Json(nullptr), document)) {
      TRY(check_outside_document(root, state, document));
      const std::string draft_id = new_local_record_id("draft", random);
      const std::string* world_id = support::json_string_member(state.world, "id");
      if (world_id == nullptr) return std::unexpected(not_found_error());
      state.drafts[draft_id] = new_draft_record(*world_id, draft_id, name, document, clock);
      // Once the draft is active, the next reload takes the draft branch above, finds the same
      // document and creates no second draft.
      state.active_draft_id = draft_id;
    }
  }
  state.world["name"] = name;
  state.world["settings"] = settings;
  return {};
}

Result<void, CodeMessageError> reconcile_manifest_file(const std::filesystem::path& root, ProjectState& state,
                                                       bool* holds_rendering) {
  if (holds_rendering != nullptr) *holds_rendering = false;
  const Json manifest = TRY(read_project_json_file(root, "manifest.json"));
  // Equal values need no changes, but the flag still depends on the exact text. Past this point it
  // stays false.
  if (Json rendering = manifest_file_value(state); support::json_equal(manifest, rendering)) {
    if (holds_rendering != nullptr) *holds_rendering = manifest_file_holds_text_of(root, rendering);
    return {};
  }
  TRY(check_manifest_header(manifest));
  const Json* assets = support::json_member(manifest, "assets");
  if (assets == nullptr || !assets->is_array() || assets->size() > kMaxManifestAssets)
    return std::unexpected(invalid_request_error("素材一覧は2,000件以下の配列で指定してください。"));

  // Covers every ready or missing asset, not just those the document needs, so a listed asset the
  // document doesn't name can still match as unchanged.
  const Json current = project_assets_json(state);
  std::set<std::string> seen;
  for (const Json& element : *assets) {
    const std::string* id = support::json_string_member(element, "id");
    if (id == nullptr || id->empty() || id->size() > 200) return std::unexpected(invalid_request_error("素材IDが不正です。"));
    // Runs before the unchanged test, so ids a, b, a fail at the third element even if all three
    // match the state.
    if (!seen.insert(*id).second) return std::unexpected(invalid_request_error("素材IDが重複しています。"));
    bool unchanged = false;
    // The whole entry must match. An unchanged one keeps its stored record, with members the
    // manifest form leaves out such as created_at, and its file isn't read again.
    for (const Json& entry : current)
      if (support::json_equal(entry, element)) {
        unchanged = true;
        break;
      }
    if (unchanged) continue;
    const auto included = support::json_bool_member(element, "included");
    // Required only of changed entries, and it must be a boolean: the text "true" is refused.
    if (!included) return std::unexpected(invalid_request_error("素材の同梱状態を指定してください。"));
    Json record = element;
    // The manifest form drops owner and status, so both are set here whatever the element says;
    // included true gives "ready", false gives "missing".
    record["owner"] = kLocalAuthor;
    record["status"] = *included ? "ready" : "missing";
    const Json* metadata = support::json_member(element, "metadata");
    record["metadata"] = metadata != nullptr ? *metadata : Json::object();
    // For an asset that isn't included no file is looked at, and its metadata stays as given.
    if (*included) TRY(examine_included_file(root, element, record));
    state.assets[*id] = std::move(record);
  }
  return {};
}

Result<bool, CodeMessageError> manifest_file_holds_rendering(const std::filesystem::path& root, const ProjectState& state,
                                                             std::set<std::string>* document_ids) {
  const Json manifest = TRY(read_project_json_file(root, "manifest.json"));
  std::set<std::string> ids;
  const Json rendering = manifest_file_value_noting_ids(state, ids);
  // Handed back even when the answer is false, but left untouched when the manifest can't be read.
  if (document_ids != nullptr) *document_ids = std::move(ids);
  // The value comparison comes first, so a manifest with different content is settled without
  // rendering any text.
  return support::json_equal(manifest, rendering) && manifest_file_holds_text_of(root, rendering);
}

}  // namespace vornakel::local_authoring
