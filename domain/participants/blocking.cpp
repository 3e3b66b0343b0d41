/*
 * Keeps each identity's block list under preferences, "safety", "blocked_identity_ids", and
 * answers questions about it. Commands and views speak of participant ids while the stored list
 * holds identity ids, so the functions translate through the participants' "identity_id".
 * block_participant rewrites the list and then refreshes the voice state,
 * participant_preferences_view shows it to its owner, and is_blocked_by tests one direction of a
 * pair.
 */
#include "domain/participants/blocking.hpp"

#include <vector>

#include "domain/participants/participant_upkeep.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {

namespace {

// Limit on the length of one identity's list, counted with the new entry.
constexpr std::size_t max_blocked_identities = 256;

const Json& blocked_identities(const Json& state, std::string_view identity) {
  return member_or_null(member_or_null(member_or_null(member_or_null(state, "preferences"), identity), "safety"),
                        "blocked_identity_ids");
}

}  // namespace

// `participant_id` is checked first and the rest of the payload only after the target is known, so
// a missing target or a block on oneself is reported ahead of a bad `blocked` value.
DomainResult<Json> block_participant(Json& state, const Json& actor, const PayloadReading<protocol::Block>& payload) {
  TRY(payload.check_through<&protocol::Block::participant_id>());
  const std::string& target_id = payload.record.participant_id;
  const Json& target = member_or_null(member_or_null(state, "participants"), target_id);
  const std::string* target_identity = string_member(target, "identity_id");
  if (!target.is_object() || target_identity == nullptr)
    return std::unexpected(domain_error("NOT_FOUND", "参加者がありません"));
  const std::string target_identity_copy = *target_identity;
  const std::string blocker = *TRY(require_string_field(actor, "identity_id"));
  if (blocker == target_identity_copy)
    return std::unexpected(domain_error("FORBIDDEN", "自分自身はブロックできません"));
  const bool blocked = TRY(payload.checked())->blocked;

  std::vector<Json> list = clone_json_array_or_empty(blocked_identities(state, blocker));
  // Removing the target first serves both directions: unblocking is just this step, and blocking
  // again adds no duplicate. It also frees a place, so with 256 entries including the target a
  // repeated block finds 255 and succeeds.
  std::erase_if(list, [&](const Json& entry) {
    const std::string* text = support::json_string(entry);
    return text != nullptr && *text == target_identity_copy;
  });
  if (blocked) {
    if (list.size() >= max_blocked_identities)
      return std::unexpected(domain_error("LIMIT_EXCEEDED", "ブロック数の上限です"));
    list.emplace_back(target_identity_copy);
  }
  // Each step depends on the one before and turns null with it, so a single check covers the whole
  // path.
  Json* preferences = entry_for_write(state, "preferences", blocker);
  Json* own = preferences ? object_member_for_write(*preferences, blocker) : nullptr;
  Json* safety = own ? object_member_for_write(*own, "safety") : nullptr;
  if (safety == nullptr)
    return std::unexpected(domain_error("INVALID_VALUE", "ブロックはtrue/falseで指定してください"));
  (*safety)["blocked_identity_ids"] = Json(list);
  // Runs after the list is stored, so the refresh works on the state that already contains the
  // change.
  refresh_voice_state(state);
  return Json{{"blocked", blocked}, {"participant_id", target_id}};
}

// An absent "chat", or one that is no object, is left as it is.
void filter_chat_preferences(Json& preferences) {
  Json* chat = support::json_member(preferences, "chat");
  if (chat == nullptr || !chat->is_object()) return;
  for (auto it = chat->begin(); it != chat->end();) {
    if (it.key() == "order" || it.key() == "collapsed")
      ++it;
    else
      it = chat->erase(it);
  }
}

// Edits a copy, so the stored preferences keep their identity ids. Participants sharing a blocked
// identity are all listed, and a blocked identity with no participant record is left out.
Json participant_preferences_view(const Json& state, std::string_view identity_id) {
  const Json& stored = member_or_null(member_or_null(state, "preferences"), identity_id);
  Json view = stored.is_object() ? stored : Json::object();
  filter_chat_preferences(view);
  const Json& list = member_or_null(member_or_null(view, "safety"), "blocked_identity_ids");
  Json ids = Json::array();
  if (list.is_array() && !list.empty()) {
    const Json& participants = member_or_null(state, "participants");
    if (participants.is_object()) {
      for (const auto& [id, record] : participants.items()) {
        const Json& identity = member_or_null(record, "identity_id");
        for (const Json& entry : list) {
          if (support::json_equal(entry, identity)) {
            ids.push_back(id);
            // One match is enough; a repeated entry in the list must not show the participant
            // twice.
            break;
          }
        }
      }
    }
  }
  // Replaces "safety" as a whole, so neither the identity ids nor any other member of it reaches
  // the view.
  if (view.contains("safety")) view["safety"] = Json{{"blocked_participant_ids", std::move(ids)}};
  return view;
}

// True only if the first participant blocks the second; a caller that cares about either direction
// has to ask twice with the ids swapped. A participant without a record or identity gives false.
bool is_blocked_by(const Json& state, std::string_view blocker_participant_id, std::string_view other_participant_id) {
  const Json& participants = member_or_null(state, "participants");
  const std::string* blocker = string_member(member_or_null(participants, blocker_participant_id), "identity_id");
  if (blocker == nullptr) return false;
  // The other record is read only when the blocker blocks someone (hardly anyone does).
  const Json& list = blocked_identities(state, *blocker);
  if (!list.is_array() || list.empty()) return false;
  const std::string* other = string_member(member_or_null(participants, other_participant_id), "identity_id");
  if (other == nullptr) return false;
  for (const Json& entry : list) {
    const std::string* text = support::json_string(entry);
    if (text != nullptr && *text == *other) return true;
  }
  return false;
}

}  // namespace vornakel::domain
