/*
 * Handouts are created, edited and published here by writing the session state that the command
 * context refers to. Each handler checks that the sender is a game master before anything else,
 * and finishes its refusals before its first change to a handout. Update and publish share one
 * lookup of the named handout; after it, update replaces content and publish replaces the
 * audience. Both bump the handout's revision, and only publish also appends an audit record.
 */
#include "domain/handouts/handout_commands.hpp"

#include <set>
#include <string>

#include "domain/participants/audience_selections.hpp"
#include "domain/participants/audiences.hpp"
#include "domain/participants/handout_sharing.hpp"
#include "domain/session/services/audit_record.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {

namespace {

// Also the answer to an id listed twice, not just to an absent participant.
DomainError not_present_error() { return domain_error("FORBIDDEN", "公開先に参加していない人が含まれています"); }

void apply_handout_changes(Json& state, const std::string& id, const PayloadReading<protocol::HandoutInput>& changes) {
  entry_for_write(state, "handouts", id);
  Json& record = state["handouts"][id];
  if (record.is_object()) {
    // Only the fields that were sent are replaced: changes of {"title": "Map"} leave body and
    // asset_ids as they were.
    if (changes.given<&protocol::HandoutInput::title>()) record["title"] = changes.record.title.value;
    if (changes.given<&protocol::HandoutInput::body>()) record["body"] = changes.record.body.value;
    if (changes.given<&protocol::HandoutInput::asset_ids>()) record["asset_ids"] = changes.record.asset_ids.value;
  }
  bump_entity_revision(state, "handout", id);
}

// The listed participants must be present, each once, whichever way the list is meant.
DomainResult<void> check_listed_participants(const Json& state, const Json& participant_ids) {
  std::set<std::string, std::less<>> seen;
  for (const Json& listed : participant_ids) {
    const std::string* id = support::json_string(listed);
    if (id == nullptr) return std::unexpected(domain_error("INVALID_AUDIENCE", "参加者IDが不正です"));
    // The insert fails on an id already seen, so ["a", "a"] is refused at its second element even
    // when "a" is present.
    if (!active_participant_id(state, *id) || !seen.insert(*id).second) return std::unexpected(not_present_error());
  }
  // An empty list passes; whether a list is needed at all is decided by the scope classification
  // before this call.
  return {};
}

void set_handout_audience(Json& state, const std::string& id, Json audience) {
  entry_for_write(state, "handouts", id);
  state["handouts"][id]["audience"] = std::move(audience);
  remove_handout_acl_entry(state, id);
  bump_entity_revision(state, "handout", id);
}

// The handout an update or a publish names, once it is there.
template <class R>
DomainResult<std::string> existing_handout_id(const CommandContext& context, const PayloadReading<R>& payload) {
  // The role check comes first, so other participants get the same refusal whether or not the
  // handout exists.
  TRY(require_gm(context.participant));
  TRY(payload.template check_through<&R::handout_id>());
  const std::string& id = payload.record.handout_id;
  // An entry stored as null counts as missing, just like an absent one.
  if (member_or_null(member_or_null(context.state, "handouts"), id).is_null())
    return std::unexpected(domain_error("NOT_FOUND", "資料がありません"));
  return id;
}

}  // namespace

DomainResult<Json> create_handout(const CommandContext& context, const PayloadReading<protocol::HandoutCreate>& payload) {
  TRY(require_gm(context.participant));
  // The fields may sit under "handout" or directly in the payload: {"handout": {"title": "Map"}}
  // and {"title": "Map"} create the same content.
  const Json& sent_input = payload.given<&protocol::HandoutCreate::handout>() ? payload.record.handout.value : payload.whole();
  const protocol::HandoutInput input = read_payload<protocol::HandoutInput>(sent_input).record;
  // Values of the wrong type are not refused here but replaced by defaults below: a title of 5
  // becomes the default title, while an empty string is kept.
  const Json& title = input.title.value;
  const Json& body = input.body.value;
  const Json& asset_ids = input.asset_ids.value;
  const std::string id = new_prefixed_id("handout", context.random);
  // This points to the whole handouts object, not to the new entry, which is why the record is
  // assigned through the id.
  Json* handouts = entry_for_write(context.state, "handouts", id);
  if (handouts == nullptr) return std::unexpected(domain_error("INVALID_STATE", "資料を保存できません"));
  (*handouts)[id] = Json{{"asset_ids", asset_ids.is_array() ? asset_ids : Json::array()},
                         {"audience", gm_audience()},
                         {"body", body.is_string() ? body : Json("")},
                         {"id", id},
                         {"owner", member_or_null(context.participant, "identity_id")},
                         {"title", title.is_string() ? title : Json("新しい資料")}};
  return Json{{"handout_id", id}};
}

DomainResult<Json> update_handout(const CommandContext& context, const PayloadReading<protocol::HandoutUpdate>& payload) {
  const std::string id = TRY(existing_handout_id(context, payload));
  // The audience is left alone, so a handout that was already published keeps its audience with
  // the new content.
  apply_handout_changes(context.state, id, read_payload<protocol::HandoutInput>(payload.record.changes.value));
  return Json{{"handout_id", id}};
}

DomainResult<Json> publish_handout(const CommandContext& context,
                                   const PayloadReading<protocol::HandoutPublish>& payload) {
  const std::string id = TRY(existing_handout_id(context, payload));
  Json& state = context.state;
  const Json& audience = payload.record.audience.value;
  const Json& participant_ids = member_or_null(audience, "participant_ids");
  // Listed ids are checked only for the scopes that call for it; the two refusals return before
  // the state is touched.
  switch (classify_handout_audience_scope(member_or_null(audience, "scope"), participant_ids)) {
    case HandoutAudienceScope::no_list: break;
    case HandoutAudienceScope::check_list: TRY(check_listed_participants(state, participant_ids)); break;
    case HandoutAudienceScope::refused_missing_list:
      return std::unexpected(domain_error("INVALID_AUDIENCE", "公開先の参加者を選択してください"));
    case HandoutAudienceScope::refused_scope:
      return std::unexpected(domain_error("FORBIDDEN", "資料の公開先を選択してください"));
  }
  Json stored = TRY(normalize_audience(state, audience));
  // Passed as a copy because the audit record below takes the value by move; both then hold the
  // same normalized audience.
  set_handout_audience(state, id, stored);
  append_audit_record(state, context.participant, "handout.publish",
                      Json{{"audience", std::move(stored)}, {"handout_id", id}}, context.now, context.random);
  return Json{{"handout_id", id}};
}

}  // namespace vornakel::domain
