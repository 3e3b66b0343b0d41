/*
 * Answers simple requests straight from the state or table passed in, and writes changes into that
 * in-memory state without saving it. The work sits in two kinds of function: `store_*` checks a
 * body and writes it, `find_*` hands back a pointer into the state. `change_world`,
 * `rename_draft`, `record_read` and `draft_history` wrap these and add the JSON value to return.
 * The pointers hold only while the state lives and the record stays in place.
 */
#include "local_authoring/api/world_routes.hpp"

#include <string>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/api_values.hpp"
#include "local_authoring/api/drafts.hpp"
#include "local_authoring/documents/draft_record.hpp"
#include "local_authoring/documents/world_file.hpp"
#include "support/saturating.hpp"
#include "support/utf8.hpp"

namespace vornakel::local_authoring {

namespace {

using support::member_or_null;

}  // namespace

Json world_list(const ProjectState& state) { return Json::array({state.world}); }

Json local_characters() { return Json::array(); }

Json local_dice_systems() {
  return Json::array({Json{{"id", "DiceBot"}, {"name", "標準ダイス"}, {"sort_key", "DiceBot"}}});
}

Json local_signed_in_user() {
  return Json{{"csrf_token", kLocalToken},
              {"user", Json{{"display_name", "ローカル制作"}, {"guest", false}, {"id", kLocalAuthor}, {"name", "ローカル制作"}}}};
}

Json local_auth_config() { return Json{{"local", true}, {"password_min_length", std::uint64_t{12}}}; }

Json local_export_preview() {
  return Json{{"missing_assets", Json::array()}, {"ok", true}, {"preview_token", kLocalToken}, {"warnings", Json::array()}};
}

// A body or stored world that is not an object changes nothing and still succeeds. Each field is
// written as soon as it passes, so when a later one is refused `state` already holds the earlier
// ones.
Result<void, CodeMessageError> store_world_change(ProjectState& state, const Json& body) {
  if (body.is_object() && state.world.is_object()) {
    if (body.contains("name")) state.world["name"] = TRY(require_text_field(body, "name", 120));
    if (const Json* description = support::json_member(body, "description")) {
      const std::string* text = support::json_string(*description);
      // The limit counts Unicode scalar values, not bytes: 4000 kana, 12000 bytes in UTF-8, still
      // pass. An empty text is accepted, null is not.
      if (text == nullptr || support::utf8_scalar_count(*text) > 4000)
        return std::unexpected(invalid_request_error("説明は4000文字以内で指定してください。"));
      state.world["description"] = *text;
    }
    if (const Json* settings = support::json_member(body, "settings")) {
      // Called only for its error; the settings are stored whole below, replacing the old ones
      // without merging.
      TRY(read_world_dice_system(*settings));
      const Json& stored = member_or_null(state.world, "settings_revision");
      // The sender must name the revision it edited: with 4 stored, a body that says 3 is a
      // conflict.
      if (!support::json_equal(member_or_null(body, "settings_revision"), stored))
        return std::unexpected(new_code_message_error("conflict", "ワールド設定が更新されています。"));
      const auto revision = stored.is_number_integer() ? support::json_u64(stored) : std::nullopt;
      state.world["settings"] = *settings;
      // A stored revision that cannot be read as an unsigned integer restarts at 1.
      state.world["settings_revision"] = revision ? support::next_revision(*revision) : std::uint64_t{1};
    }
  }
  return {};
}

Result<Json, CodeMessageError> change_world(ProjectState& state, const Json& body) {
  TRY(store_world_change(state, body));
  return world_summary(state);
}

Json record_list(const Json& table) {
  Json list = Json::array();
  if (table.is_object())
    for (const auto& [id, record] : table.items()) list.push_back(record);
  return list;
}

Result<const Json*, CodeMessageError> find_record(const Json& table, std::string_view id) {
  const Json* record = support::json_member(table, id);
  if (record == nullptr) return std::unexpected(not_found_error());
  return record;
}

Result<Json, CodeMessageError> record_read(const Json& table, std::string_view id) {
  return *TRY(find_record(table, id));
}

Result<const Json*, CodeMessageError> find_draft_history(const ProjectState& state, std::string_view draft_id) {
  // An unknown draft is an error, but a draft without `history` gives a pointer to a null value,
  // so callers need no null pointer check.
  return &member_or_null(*TRY(find_record(state.drafts, draft_id)), "history");
}

Result<Json, CodeMessageError> draft_history(const ProjectState& state, std::string_view draft_id) {
  return *TRY(find_draft_history(state, draft_id));
}

Result<void, CodeMessageError> store_draft_name(ProjectState& state, std::string_view draft_id, const Json& body) {
  bool only_name = body.is_object();
  if (only_name)
    for (const auto& [key, ignored] : body.items()) only_name = only_name && (key == "name" || key == "draft_revision");
  // The body is judged before the draft is looked up, so a bad body for an unknown id reports the
  // body.
  if (!only_name) return std::unexpected(invalid_request_error("下書きの名前だけ変更できます。"));
  std::string name = TRY(require_text_field(body, "name", 120));
  Json* draft = support::json_member(state.drafts, draft_id);
  if (draft == nullptr) return std::unexpected(not_found_error());
  // Assigning by key needs an object, so a damaged record is refused before the write.
  if (!draft->is_object()) return std::unexpected(invalid_request_error("ローカルプロジェクトの形式が不正です。"));
  (*draft)["name"] = std::move(name);
  return {};
}

Result<Json, CodeMessageError> rename_draft(ProjectState& state, std::string_view draft_id, const Json& body) {
  TRY(store_draft_name(state, draft_id, body));
  return draft_view(state, draft_id);
}

}  // namespace vornakel::local_authoring
