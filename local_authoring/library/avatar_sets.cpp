/*
 * Builds, stores, lists and deletes avatar set records in the project state. Creating and changing
 * both go through store_avatar_set, where normalize_avatar_set checks the request against the
 * current assets and composes a fresh record before anything is written. The chosen model is
 * settled first, because its VRM flag decides which kind of motion the slots accept. Deletion
 * instead scans the places that can name a set and refuses while one of them does.
 */
#include "local_authoring/library/avatar_sets.hpp"

#include <array>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/api_values.hpp"
#include "local_authoring/assets/asset_availability.hpp"
#include "local_authoring/assets/asset_policy.hpp"
#include "local_authoring/documents/project_refs.hpp"
#include "validation/references/avatar_set_references.hpp"

namespace vornakel::local_authoring {

namespace {

// The slot names a request may use; the length of this list also caps the size of the motions
// object.
constexpr std::array<std::string_view, 10> kMotionSlots = {"idle", "walk",  "run",        "jump",        "fall",
                                                           "land", "crawl", "prone_idle", "crouch_idle", "crouch_walk"};
constexpr double kTwoPi = 6.283185307179586;

Result<double, CodeMessageError> bounded_number(const Json& object, std::string_view name, double fallback,
                                                double minimum, double maximum) {
  return read_bounded_integer_field(object, name, fallback, minimum, maximum);
}

Result<void, CodeMessageError> ensure_one_available(const std::filesystem::path& root, const Json& assets,
                                                    const std::string& id) {
  return ensure_asset_available(root, assets, std::set<std::string>{id});
}

// The result of the model check, handed on to the motion checks. record points into the assets
// table, so that table must not change while this is in use.
struct AvatarModel {
  const Json* record;
  // Decides the motion source: true takes separate motion assets, false takes clips inside the
  // model.
  bool vrm;
};

Result<AvatarModel, CodeMessageError> require_avatar_model(const std::filesystem::path& root, const Json& assets,
                                                           const Json& request) {
  const std::string* id = support::json_string_member(request, "avatar_asset_id");
  if (id == nullptr || id->empty())
    return std::unexpected(invalid_request_error("アバターのモデルを選択してください。"));
  const Json* record = support::json_member(assets, *id);
  const std::string* status = record != nullptr ? support::json_string_member(*record, "status") : nullptr;
  const std::string* kind = record != nullptr ? support::json_string_member(*record, "kind") : nullptr;
  // The order of the tests matters: without a record status is null, and the condition ends before
  // *record is read for revoked.
  if (status == nullptr || *status != "ready" || support::json_bool_member(*record, "revoked") == true ||
      kind == nullptr || (*kind != "model" && *kind != "avatar_model"))
    return std::unexpected(invalid_request_error("アバターには検証済みのモデルを選択してください。"));
  TRY(ensure_one_available(root, assets, *id));
  const Json* metadata = support::json_member(*record, "metadata");
  const std::string* vrm_version = metadata != nullptr ? support::json_string_member(*metadata, "vrm_version") : nullptr;
  // Only the exact text "1.0" counts as VRM. A model with another version or none is handled as
  // one that brings its own clips.
  return AvatarModel{record, vrm_version != nullptr && *vrm_version == "1.0"};
}

// Keeps just source, speed and the one member its source needs; other members are dropped.
// {"source": "clip", "clip_index": 2} on a model without the VRM flag becomes the same with speed
// 1.0, while on a VRM model it is refused.
Result<Json, CodeMessageError> normalize_motion(const std::filesystem::path& root, const Json& assets,
                                                const AvatarModel& model, const Json& value) {
  const CodeMessageError unsuited =
      new_code_message_error("invalid_request", "VRMにはVRMA、GLB・glTFにはモデル内のモーションを割り当ててください。");
  if (!value.is_object()) return std::unexpected(unsuited);
  const double speed = TRY(bounded_number(value, "speed", 1.0, 0.1, 3.0));
  const std::string* source = support::json_string_member(value, "source");
  Json slot = Json::object();
  if (source != nullptr && *source == "clip" && !model.vrm) {
    const auto index = support::json_u64_member(value, "clip_index");
    if (!index) return std::unexpected(invalid_request_error("モデル内のモーションを選択してください。"));
    const Json* metadata = support::json_member(*model.record, "metadata");
    const Json* clips = metadata != nullptr ? support::json_member(*metadata, "animation_clips") : nullptr;
    // The clip must appear in the model's recorded metadata; a model without an animation_clips
    // array therefore accepts no clip at all.
    if (clips == nullptr || !clips->is_array() ||
        find_object_with_index(std::span(clips->get_ref<const Json::array_t&>()), *index) == nullptr)
      return std::unexpected(invalid_request_error("このモデルには指定したモーションがありません。"));
    slot["clip_index"] = *index;
    slot["source"] = "clip";
  } else if (source != nullptr && *source == "asset" && model.vrm) {
    const std::string* asset_id = support::json_string_member(value, "asset_id");
    if (asset_id == nullptr) return std::unexpected(invalid_request_error("モーション素材を選択してください。"));
    // An unknown id and an asset that is no usable motion get the same not-found answer; the
    // availability check follows only for a usable one.
    if (usable_motion_asset(support::json_member(assets, *asset_id)) == nullptr)
      return std::unexpected(not_found_error());
    TRY(ensure_one_available(root, assets, *asset_id));
    slot["asset_id"] = *asset_id;
    slot["source"] = "asset";
  } else {
    return std::unexpected(unsuited);
  }
  slot["speed"] = speed;
  return slot;
}

Result<Json, CodeMessageError> normalize_motions(const std::filesystem::path& root, const Json& assets,
                                                 const AvatarModel& model, const Json& request) {
  Json out = Json::object();
  const Json* motions = support::json_member(request, "motions");
  if (motions == nullptr) return out;
  // Keys are unique, so more entries than slots means at least one unknown name; this refuses an
  // oversized object before the loop.
  if (!motions->is_object() || motions->size() > kMotionSlots.size())
    return std::unexpected(invalid_request_error("モーション割当の形式が不正です。"));
  for (const auto& [slot, value] : motions->items()) {
    if (std::find(kMotionSlots.begin(), kMotionSlots.end(), slot) == kMotionSlots.end())
      return std::unexpected(invalid_request_error("対応していない動作の割当です。"));
    // Null means no motion for this slot, and the record leaves the slot out. The name has been
    // checked by then, so an unknown slot fails even with null.
    if (value.is_null()) continue;
    out[slot] = TRY(normalize_motion(root, assets, model, value));
  }
  return out;
}

Json ok_reply() {
  Json reply = Json::object();
  reply["ok"] = true;
  return reply;
}

}  // namespace

CodeMessageError unsupported_avatar_set_operation() {
  return new_code_message_error("unsupported_local_operation", "対応していないアバターセット操作です。");
}

namespace {

Result<Json, CodeMessageError> store_avatar_set(ProjectSession& session, const std::string& id, const Json& request,
                                                std::uint64_t revision) {
  // Runs before both writes, so a refused request leaves the folder list and the sets as they
  // were.
  Json record = TRY(normalize_avatar_set(session.root, session.state, id, request, revision));
  if (const std::string* folder = support::json_string_member(record, "folder"))
    insert_folder_with_ancestors(session.state.folders, *folder);
  session.state.avatar_sets[id] = record;
  return record;
}

}  // namespace

Json list_avatar_sets(const ProjectState& state) {
  Json list = Json::array();
  // A table that is not an object gives an empty list.
  if (state.avatar_sets.is_object())
    for (const auto& [id, record] : state.avatar_sets.items()) list.push_back(record);
  return list;
}

Result<Json, CodeMessageError> read_avatar_set(const ProjectState& state, const std::string& id) {
  const Json* record = support::json_member(state.avatar_sets, id);
  if (record == nullptr) return std::unexpected(not_found_error());
  return *record;
}

Result<Json, CodeMessageError> create_avatar_set(ProjectSession& session, const Json& body) {
  // Starts at revision 0, which the first change must send back.
  return store_avatar_set(session, new_local_record_id("avatar_set"), body, 0);
}

Result<Json, CodeMessageError> change_avatar_set(ProjectSession& session, const std::string& id, const Json& body) {
  const Json* stored = support::json_member(session.state.avatar_sets, id);
  if (stored == nullptr) return std::unexpected(not_found_error());
  const Json* sent = support::json_member(body, "revision");
  const Json* kept = support::json_member(*stored, "revision");
  // A missing revision is compared as null on both sides: a stored record without one accepts a
  // body that also has none, but not a body with revision 0.
  if (!support::json_equal(sent != nullptr ? *sent : Json(), kept != nullptr ? *kept : Json()))
    return std::unexpected(new_code_message_error("conflict", "アバターセットが更新されています。読み直してください。"));
  // A stored record that is no object can only come from a hand-edited project file.
  if (!body.is_object() || !stored->is_object())
    return std::unexpected(invalid_request_error("アバターセットの形式が不正です。"));
  // The merge is one level deep: a body with motions replaces the whole motions object, so slots
  // it does not repeat are lost, while members it leaves out keep their stored values.
  // normalize_avatar_set then checks the merged result in full, so an unchanged member can still
  // fail, for example when its asset has since been revoked.
  Json merged = *stored;
  for (const auto& [key, value] : body.items()) merged[key] = value;
  return store_avatar_set(session, id, merged, next_record_revision(*stored));
}

namespace {

// The running local preview counts too: its session may use a set that no stored draft names.
Result<std::set<std::string>, CodeMessageError> avatar_set_ids_in_use(const ProjectSession& session) {
  std::set<std::string> ids;
  if (session.preview) validation::collect_referenced_avatar_set_ids(session.preview->read_state(), ids);
  const ProjectState& state = session.state;
  for (const Json* table : {&state.prefabs, &state.drafts})
    if (table->is_object())
      for (const auto& [key, record] : table->items()) validation::collect_referenced_avatar_set_ids(record, ids);
  // A saved version's document may be held as its text: it is read back to be looked into.
  if (state.versions.is_object())
    for (const auto& [key, record] : state.versions.items()) {
      // The record as stored is scanned as well as its document tree, because the document may be
      // text here and its ids would not be seen inside it.
      validation::collect_referenced_avatar_set_ids(record, ids);
      // A version whose document cannot be read back ends the scan with an error, so the deletion
      // fails instead of taking the set for unused.
      validation::collect_referenced_avatar_set_ids(TRY(version_document_tree(record)), ids);
    }
  return ids;
}

}  // namespace

Result<Json, CodeMessageError> delete_avatar_set(ProjectSession& session, const std::string& id) {
  if (support::json_member(session.state.avatar_sets, id) == nullptr) return std::unexpected(not_found_error());
  if (TRY(avatar_set_ids_in_use(session)).contains(id))
    return std::unexpected(
        new_code_message_error("conflict", "使用中のアバターセットです。先に外見の設定を解除してください。"));
  session.state.avatar_sets.erase(id);
  return ok_reply();
}

// The record is put together from checked values, and id, owner, revision and updated_at never
// come from the request. A caller can therefore pass a merged record with old values for them.
Result<Json, CodeMessageError> normalize_avatar_set(const std::filesystem::path& root, const ProjectState& state,
                                                    std::string_view id, const Json& request, std::uint64_t revision,
                                                    const support::Clock& clock) {
  const std::string name = TRY(require_text_field(request, "name", 100));
  const AvatarModel model = TRY(require_avatar_model(root, state.assets, request));
  std::string folder;
  // A folder that is given must be text that passes the path check; when left out it becomes the
  // empty string.
  if (const Json* given = support::json_member(request, "folder")) {
    const std::string* text = support::json_string(*given);
    if (text == nullptr) return std::unexpected(invalid_request_error("フォルダの指定が不正です。"));
    TRY(validate_library_folder_path(*text, true));
    folder = *text;
  }
  Json motions = TRY(normalize_motions(root, state.assets, model, request));
  // In model height, 1.7 is used when the request gives none; rotation_y may span one full turn
  // either way, in radians.
  const double height = TRY(bounded_number(request, "height", 1.7, 0.5, 3.0));
  const double rotation_y = TRY(bounded_number(request, "rotation_y", 0.0, -kTwoPi, kTwoPi));
  // Has no default: absent or null leaves the member out of the record, so sending null in a
  // change removes a stored one. The 0.0 passed as fallback plays no part, as the call is made
  // only with a value present.
  std::optional<double> eye_height;
  if (const Json* given = support::json_member(request, "eye_height"); given != nullptr && !given->is_null())
    eye_height = TRY(bounded_number(request, "eye_height", 0.0, 0.1, 3.0));

  Json record = Json::object();
  record["id"] = std::string(id);
  record["owner"] = "local-author";
  record["name"] = name;
  record["folder"] = folder;
  record["revision"] = revision;
  // Read without a null check, since require_avatar_model has already refused a request where this
  // is missing, empty or no text.
  record["avatar_asset_id"] = *support::json_string_member(request, "avatar_asset_id");
  record["motions"] = std::move(motions);
  record["height"] = height;
  record["rotation_y"] = rotation_y;
  record["updated_at"] = support::now_unix_millis(clock);
  if (eye_height) record["eye_height"] = *eye_height;
  return record;
}

}  // namespace vornakel::local_authoring
