#include "domain/handouts/handout_commands.hpp"

#include <set>
#include <string>

#include "domain/characters/audience_selections.hpp"
#include "domain/characters/audiences.hpp"
#include "domain/characters/handout_sharing.hpp"
#include "domain/session/services/audit_record.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

namespace {

DomainError not_present_error() { return domain_error("FORBIDDEN", "公開先に参加していない人が含まれています"); }

DomainResult<Json> create_handout(Json& state, const Json& participant,
                                  const PayloadReading<HandoutCommandRead>& payload, support::RandomSource& random) {
  const Json& sent_input = payload.given("handout") ? payload.record.handout : payload.sent();
  const HandoutInputRead input = read_payload<HandoutInputRead>(sent_input).record;
  const std::string id = new_prefixed_id("handout", random);
  Json* handouts = object_member_for_write(state, "handouts");
  if (handouts == nullptr) return std::unexpected(domain_error("INVALID_STATE", "資料を保存できません"));
  (*handouts)[id] = Json{{"asset_ids", input.asset_ids.is_array() ? input.asset_ids : Json::array()},
                         {"audience", gm_audience()},
                         {"body", input.body.value_or(std::string())},
                         {"id", id},
                         {"owner", member_or_null(participant, "identity_id")},
                         {"title", input.title.value_or(std::string("新しい資料"))}};
  return Json{{"handout_id", id}};
}

void apply_handout_changes(Json& state, const std::string& id, const PayloadReading<HandoutChangesRead>& changes) {
  Json& record = state["handouts"][id];
  if (record.is_object()) {
    if (changes.given("title")) record["title"] = changes.record.title;
    if (changes.given("body")) record["body"] = changes.record.body;
    if (changes.given("asset_ids")) record["asset_ids"] = changes.record.asset_ids;
  }
  bump_entity_revision(state, "handout", id);
}

// The listed participants must be present, each once, whichever way the list is meant.
DomainResult<void> check_listed_participants(const Json& state, const Json& participant_ids) {
  std::set<std::string, std::less<>> seen;
  for (const Json& listed : participant_ids) {
    const std::string* id = support::json_string(listed);
    if (id == nullptr) return std::unexpected(domain_error("INVALID_AUDIENCE", "参加者IDが不正です"));
    if (!active_participant_id(state, *id) || !seen.insert(*id).second) return std::unexpected(not_present_error());
  }
  return {};
}

void set_handout_audience(Json& state, const std::string& id, Json audience) {
  state["handouts"][id]["audience"] = std::move(audience);
  remove_handout_acl_entry(state, id);
  bump_entity_revision(state, "handout", id);
}

DomainResult<Json> publish_handout(Json& state, const Json& participant, const std::string& id,
                                   const Json& audience, std::int64_t now, support::RandomSource& random) {
  const Json& participant_ids = member_or_null(audience, "participant_ids");
  switch (classify_handout_audience_scope(member_or_null(audience, "scope"), participant_ids)) {
    case HandoutAudienceScope::no_list: break;
    case HandoutAudienceScope::check_list: TRY(check_listed_participants(state, participant_ids)); break;
    case HandoutAudienceScope::refused_missing_list:
      return std::unexpected(domain_error("INVALID_AUDIENCE", "公開先の参加者を選択してください"));
    case HandoutAudienceScope::refused_scope:
      return std::unexpected(domain_error("FORBIDDEN", "資料の公開先を選択してください"));
  }
  Json stored = TRY(normalize_audience(state, audience));
  set_handout_audience(state, id, stored);
  append_audit_record(state, participant, "handout.publish", Json{{"audience", std::move(stored)}, {"handout_id", id}},
                      now, random);
  return Json{{"handout_id", id}};
}

}  // namespace

DomainResult<Json> handle_handout_command(const CommandContext& context,
                                          const PayloadReading<HandoutCommandRead>& payload) {
  Json& state = context.state;
  const Json& participant = context.participant;
  const std::string_view type = context.type;
  TRY(require_gm(participant));
  if (type == "handout.create") return create_handout(state, participant, payload, context.random);
  if (type != "handout.update" && type != "handout.publish")
    return std::unexpected(domain_error("UNKNOWN_COMMAND", "未対応コマンド: " + std::string(type)));
  TRY(payload.check_through("handout_id"));
  const std::string& id = payload.record.handout_id;
  if (member_or_null(member_or_null(state, "handouts"), id).is_null())
    return std::unexpected(domain_error("NOT_FOUND", "資料がありません"));
  if (type == "handout.update") {
    apply_handout_changes(state, id, read_payload<HandoutChangesRead>(payload.record.changes));
    return Json{{"handout_id", id}};
  }
  return publish_handout(state, participant, id, payload.record.audience, context.now, context.random);
}

}  // namespace vornakel::domain
