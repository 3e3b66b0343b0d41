/*
 * Replaces references to avatar sets inside a session document with views built from the project's
 * current sets and assets, and can tell beforehand whether a document holds such a reference.
 * Attaching resolves the whole document first, then adds a table of all sets if the document has
 * participants. The read-only tests follow the resolver's conditions and its skipped keys, so a
 * change to either side must be made to both. Kept JSON text serves as a shortcut that can only
 * rule a collection out; in doubt the tree is walked.
 */
#include "local_authoring/assets/avatar_set_sources.hpp"

#include <string.h>

#include "domain/session/state_access.hpp"
#include "support/json_compact_texts.hpp"

#include "local_authoring/assets/asset_availability.hpp"
#include "validation/references/asset_references.hpp"

namespace vornakel::local_authoring {

namespace {

using domain::member_or_null;

// Members under these keys are neither resolved nor searched. Two of them, `avatar_config` and
// `_avatar_set_sources`, are written by the code below, so its own output is not walked again.
bool skipped_by_resolution(std::string_view key) {
  return key == "history" || key == "operations" || key == "checkpoints" || key == "avatar_config" ||
         key == "_avatar_set_sources";
}

}  // namespace

// A motion slot without a string `asset_id` is kept as it is; one that names an asset is kept only
// while that asset is ready and not revoked. A `motions` value that is not an object passes
// through unfiltered.
Json avatar_set_session_view(const Json& assets, const Json& record) {
  Json motions = member_or_null(record, "motions");
  if (motions.is_object()) {
    Json kept = Json::object();
    for (auto& [slot, value] : motions.items()) {
      const std::string* asset_id = value.is_object() ? support::json_string_member(value, "asset_id") : nullptr;
      if (asset_id == nullptr) {
        kept[slot] = value;
        continue;
      }
      const Json* asset = support::json_member(assets, *asset_id);
      const std::string* status = asset != nullptr ? support::json_string_member(*asset, "status") : nullptr;
      if (status == nullptr || *status != "ready" || support::json_bool_member(*asset, "revoked") == true) continue;
      Json slot_view = value;
      slot_view["asset_content_hash"] = member_or_null(*asset, "content_hash");
      const Json* metadata = support::json_member(*asset, "metadata");
      slot_view["duration_ms"] = metadata != nullptr ? member_or_null(*metadata, "duration_ms") : Json();
      kept[slot] = std::move(slot_view);
    }
    motions = std::move(kept);
  }
  Json view = Json::object();
  view["set_id"] = member_or_null(record, "id");
  view["set_revision"] = member_or_null(record, "revision");
  view["asset_id"] = member_or_null(record, "avatar_asset_id");
  view["preset"] = "standard";
  view["height"] = member_or_null(record, "height");
  view["rotation_y"] = member_or_null(record, "rotation_y");
  view["motions"] = std::move(motions);
  // Unlike the members above, which are written even when null, `eye_height` appears only when the
  // set has a value for it.
  if (const Json* eye = support::json_member(record, "eye_height"); eye != nullptr && !eye->is_null())
    view["eye_height"] = *eye;
  return view;
}

// Works in place, depth first: an object's own references are replaced before its members are
// entered. An unknown `avatar_set_id` is an error that stops the walk, with replacements made
// earlier still in `value`; an empty one counts as no reference.
Result<void, CodeMessageError> resolve_participant_avatar_set(const ProjectState& state, Json& value) {
  if (value.is_array()) {
    for (Json& element : value) TRY(resolve_participant_avatar_set(state, element));
    return {};
  }
  if (!value.is_object()) return {};
  if (const std::string* id = support::json_string_member(value, "avatar_set_id"); id != nullptr && !id->empty()) {
    const Json* set = support::json_member(state.avatar_sets, *id);
    if (set == nullptr)
      return std::unexpected(new_code_message_error("avatar_set_unavailable", "アバターセットがこのプロジェクトにありません。"));
    Json view = avatar_set_session_view(state.assets, *set);
    // The asset id is read out before the view is moved into `avatar_config`.
    value["avatar_asset_id"] = view["asset_id"];
    value["avatar_config"] = std::move(view);
  }
  // An avatar whose set is known is replaced whole, so other members it had are gone. One naming
  // an unknown set stays as it is, without an error.
  if (Json* avatar = support::json_member(value, "avatar"); avatar != nullptr && avatar->is_object())
    if (const std::string* set_id = support::json_string_member(*avatar, "set_id"))
      if (const Json* set = support::json_member(state.avatar_sets, *set_id))
        *avatar = avatar_set_session_view(state.assets, *set);
  for (auto& [key, member] : value.items())
    if (!skipped_by_resolution(key)) TRY(resolve_participant_avatar_set(state, member));
  return {};
}

namespace {

// Where `"avatar` first occurs in `text` at or after `from`, or null. The search goes by its
// `v`, a byte a document's text holds far more rarely than quotes or `a`, so the library's
// byte search (wide steps) does most of the walk.
const char* find_avatar_stem(std::string_view text, std::size_t from) {
  static constexpr std::string_view stem = "\"avatar";
  static constexpr std::size_t v_at = 2;
  const char* const end = text.data() + text.size();
  // `from` must not exceed the text's length, or this unsigned subtraction would wrap.
  if (text.size() - from < stem.size()) return nullptr;
  // Starting two bytes in keeps `start` from falling before `from`.
  for (const char* v = text.data() + from + v_at;;) {
    v = static_cast<const char*>(::memchr(v, 'v', static_cast<std::size_t>(end - v)));
    if (v == nullptr) return nullptr;
    const char* start = v - v_at;
    if (static_cast<std::size_t>(end - start) < stem.size()) return nullptr;
    if (std::string_view(start, stem.size()) == stem) return start;
    ++v;
  }
}

// Whether the kept text of the collection stands for `entries` (its forgotten entries taken from
// the tree) and names neither member: every member key of the file layout is written as
// `"key": `, and a quote inside a text is escaped. One search for what both keys begin with finds
// either; the text searched may still hold forgotten entries, which at worst sends the caller to
// the tree.
bool text_rules_out_resolution(const ProjectState& state, const support::JsonEntryTexts& texts, std::string_view key,
                               const Json& entries) {
  const support::JsonEntryTexts::Collection* kept = support::kept_collection_text(texts, key, entries);
  // Without a usable text the answer is false, which rules nothing out and leaves the caller to
  // walk the tree.
  if (kept == nullptr) kept = support::refreshed_collection_text(texts, key, entries);
  if (kept == nullptr) return false;
  static constexpr std::size_t stem_size = std::string_view("\"avatar").size();
  const std::string& text = kept->text;
  for (std::size_t from = 0;;) {
    const char* found = find_avatar_stem(text, from);
    if (found == nullptr) break;
    const std::string_view rest = std::string_view(text).substr(static_cast<std::size_t>(found - text.data()) + stem_size);
    // What follows the stem tells the keys apart: `"avatar_set_id": ` leaves `_set_id": ` and
    // `"avatar": ` leaves `": `, while `"avatar_config": ` matches neither and the search goes on.
    if (rest.starts_with("_set_id\": ") || rest.starts_with("\": ")) return false;
    // Resumes right after the stem: for a match at offset 40 the rest begins at 47, and the text's
    // size less the rest's size gives 47 again.
    from = text.size() - rest.size();
  }
  // The text does not stand for forgotten entries, so each is judged from the tree by the tests a
  // full walk would apply; one no longer in `entries` has nothing to resolve.
  for (const std::string& forgotten : kept->forgotten) {
    const Json* entry = support::json_member(entries, forgotten);
    if (entry == nullptr) continue;
    if (member_needs_participant_avatar_resolution(state, forgotten, *entry)) return false;
    if (entry->is_structured() && !skipped_by_resolution(forgotten) && needs_participant_avatar_resolution(state, *entry))
      return false;
  }
  return true;
}

}  // namespace

// A non-empty `avatar_set_id` counts even when its set does not exist, because the resolution must
// still run to report the error. An `avatar` counts only when its set is known, since the resolver
// leaves others alone.
bool member_needs_participant_avatar_resolution(const ProjectState& state, std::string_view key, const Json& member) {
  if (key == "avatar_set_id") {
    if (const std::string* id = support::json_string(member); id != nullptr && !id->empty()) return true;
  } else if (key == "avatar" && member.is_object()) {
    if (const std::string* set_id = support::json_string_member(member, "set_id"))
      if (support::json_member(state.avatar_sets, *set_id) != nullptr) return true;
  }
  return false;
}

bool entered_by_participant_avatar_resolution(std::string_view key) { return !skipped_by_resolution(key); }

bool needs_participant_avatar_resolution(const ProjectState& state, const Json& document,
                                         const support::JsonEntryTexts& texts) {
  const Json::object_t* members = document.get_ptr<const Json::object_t*>();
  if (members == nullptr) return needs_participant_avatar_resolution(state, document);
  for (const auto& [stored_key, member] : *members) {
    const std::string_view key = stored_key;
    if (member_needs_participant_avatar_resolution(state, key, member)) return true;
    // The text is consulted last, after the cheap tests, and only for the document's direct
    // members; a member it cannot rule out is walked in full below.
    if (!member.is_structured() || skipped_by_resolution(key) || text_rules_out_resolution(state, texts, key, member)) continue;
    if (needs_participant_avatar_resolution(state, member)) return true;
  }
  return false;
}

bool needs_participant_avatar_resolution(const ProjectState& state, const Json& value) {
  // What the resolution acts on, found in one pass over each object's members (any one of
  // them is enough, so their order does not matter).
  if (const Json::array_t* elements = value.get_ptr<const Json::array_t*>()) {
    for (const Json& element : *elements)
      if (needs_participant_avatar_resolution(state, element)) return true;
    return false;
  }
  const Json::object_t* members = value.get_ptr<const Json::object_t*>();
  if (members == nullptr) return false;
  for (const auto& [stored_key, member] : *members) {
    const std::string_view key = stored_key;  // compared by length first
    if (member_needs_participant_avatar_resolution(state, key, member)) return true;
    if (member.is_structured() && !skipped_by_resolution(key) && needs_participant_avatar_resolution(state, member))
      return true;
  }
  return false;
}

Result<void, CodeMessageError> attach_avatar_set_sources_to_session(const std::filesystem::path& root,
                                                                    const ProjectState& state, Json& value) {
  TRY(resolve_participant_avatar_set(state, value));
  const Json* participants = support::json_member(value, "participants");
  // Without a participants object the document is still resolved, but no table of sources is
  // written.
  if (participants == nullptr || !participants->is_object()) return {};
  Json sources = Json::object();
  if (state.avatar_sets.is_object())
    for (const auto& [id, record] : state.avatar_sets.items()) {
      std::set<std::string> asset_ids;
      validation::collect_referenced_asset_ids(record, asset_ids, validation::AssetReferenceMode::document);
      Json entry = Json::object();
      entry["owner_identity_id"] = "local-author";
      entry["avatar"] = avatar_set_session_view(state.assets, record);
      // A failed availability check becomes false here instead of failing the request. The ids
      // come from the stored record, not from the view, which may have dropped motion slots.
      entry["available"] = ensure_asset_available(root, state.assets, asset_ids).has_value();
      sources[id] = std::move(entry);
    }
  value["_avatar_set_sources"] = std::move(sources);
  return {};
}

}  // namespace vornakel::local_authoring
