/*
 * Works out who may see a handout and moves older states to the current sharing model, in which a
 * record's own "audience" says it. effective_handout_audience reads both models and narrows the
 * result by any "resource_acl" entry. upgrade_handout_sharing and update_handout_acl_after_edit
 * store that result in the record and then drop the entry, since it is already accounted for. The
 * model is chosen by "handout_sharing_version", so the version may be written only after the old
 * audiences have been derived.
 */
#include "domain/participants/handout_sharing.hpp"

#include <string>
#include <utility>
#include <vector>

#include "domain/participants/audience_selections.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {

namespace {

enum class ScopeClass { all, gm, owner, participants, other };

// A missing scope counts as `all`. The caller replaces a base without a scope beforehand, so for
// the base this default never widens anything.
ScopeClass scope_class(const Json& audience) {
  const std::string* scope = string_member(audience, "scope");
  if (scope == nullptr || *scope == "all") return ScopeClass::all;
  if (*scope == "gm") return ScopeClass::gm;
  if (*scope == "owner") return ScopeClass::owner;
  if (*scope == "participants") return ScopeClass::participants;
  return ScopeClass::other;
}

std::string acl_key(std::string_view handout_id) { return "handout:" + std::string(handout_id); }


// One matching publish record is enough, whatever the audit holds after it.
bool published_in_audit(const Json& state, std::string_view handout_id) {
  const Json& audit = member_or_null(state, "audit");
  if (!audit.is_array()) return false;
  for (const Json& record : audit)
    if (member_equals_text(record, "kind", "handout.publish") &&
        member_equals_text(member_or_null(record, "data"), "handout_id", handout_id))
      return true;
  return false;
}

// "base_document" is preferred over "document". The pointer leads into the state and must not be
// kept across a change to it.
const Json* document_handout(const Json& state, std::string_view handout_id) {
  for (const char* document : {"base_document", "document"}) {
    const Json& handouts = member_or_null(member_or_null(state, document), "handouts");
    if (handouts.is_object() && handouts.contains(handout_id)) return &handouts[std::string(handout_id)];
  }
  return nullptr;
}

// Older states: sharing was a publish audit record, an access entry, or an audience changed away
// from the one the document authored.
bool shared_in_older_model(const Json& state, const Json& record, std::string_view record_id) {
  if (published_in_audit(state, record_id)) return true;
  if (!member_or_null(member_or_null(state, "resource_acl"), acl_key(record_id)).is_null()) return true;
  const Json& audience = member_or_null(record, "audience");
  if (const Json* authored = document_handout(state, record_id)) {
    if (audience.is_null()) return false;
    const Json& authored_audience = member_or_null(*authored, "audience");
    // A handout authored with {"scope": "gm"} and still holding that is unshared; one now holding
    // {"scope": "all"} counts as shared. If the document gave no audience, any audience on the
    // record counts as a change.
    return authored_audience.is_null() || !support::json_equal(audience, authored_audience);
  }
  // For a handout in neither document there is nothing to compare with, so having a scope at all
  // counts as shared.
  return string_member(audience, "scope") != nullptr;
}

}  // namespace

// Only the integer 1 counts; a missing version, 1.0 or "1" means the older model.
bool current_sharing_model(const Json& state) {
  const Json& version = member_or_null(state, "handout_sharing_version");
  return version.is_number_integer() && support::json_equal(version, Json(std::uint64_t{1}));
}

Json gm_audience() { return Json{{"scope", "gm"}}; }

// The handout passed in supplies only its id; audience and owner come from the stored record.
// Whenever the id or the record is missing, the answer is GM only.
Json effective_handout_audience(const Json& state, const Json& handout) {
  const std::string* id = string_member(handout, "id");
  if (id == nullptr) return gm_audience();
  const Json& record = member_or_null(member_or_null(state, "handouts"), *id);
  if (record.is_null()) return gm_audience();
  const std::string* own_id = string_member(record, "id");
  const std::string record_id = own_id != nullptr ? *own_id : std::string();

  const bool current = current_sharing_model(state);
  // In the current model the stored audience is taken at its word; the older signs of sharing are
  // searched only otherwise.
  const bool shared = current || shared_in_older_model(state, record, record_id);
  const Json& audience = member_or_null(record, "audience");
  Json base;
  // Without a scope of its own, an older shared handout was shown to everybody.
  if (string_member(audience, "scope") == nullptr) base = !current && shared ? default_audience_all() : gm_audience();
  else base = shared ? audience : gm_audience();

  const Json& entry = member_or_null(member_or_null(state, "resource_acl"), acl_key(record_id));
  if (entry.is_null()) return base;
  const ScopeClass entry_class = scope_class(entry);
  const ScopeClass base_class = scope_class(base);
  // From here the narrower side wins: an entry open to all changes nothing, and "gm" on either
  // side gives GM only.
  if (entry_class == ScopeClass::all) return base;
  if (entry_class == ScopeClass::gm || base_class == ScopeClass::gm) return gm_audience();
  // Two limited audiences cannot be written as one scope, so their intersection is listed by id:
  // base ["a", "b"] with entry ["b", "c"] gives ["b"]. The list is fixed at the time of the call.
  if (base_class != ScopeClass::all) {
    Json ids = Json::array();
    for (Json& participant_id : collect_handout_audience_participant_ids(state, base, entry, record))
      ids.push_back(std::move(participant_id));
    return Json{{"participant_ids", std::move(ids)}, {"scope", "participants"}};
  }
  // The base is open to all here, so the entry alone sets the limit.
  return entry;
}

// Discards any audience the handouts came with, so all of them start out visible to the GM only.
void init_handout_sharing(Json& state) {
  if (Json* handouts = support::json_member(state, "handouts"); handouts && handouts->is_object()) {
    member_for_replace(state, "handouts");
    for (auto& [id, handout] : handouts->items())
      if (handout.is_object()) handout["audience"] = gm_audience();
  }
  member_for_write(state, "handout_sharing_version") = std::uint64_t{1};
}

void upgrade_handout_sharing(Json& state) {
  // Makes a second call harmless: audiences set under the current model are not derived again.
  if (current_sharing_model(state)) return;
  // Every audience is derived from the older state before any of them is written.
  std::vector<std::pair<std::string, Json>> derived;
  if (const Json& handouts = member_or_null(state, "handouts"); handouts.is_object())
    for (const auto& [id, record] : handouts.items())
      derived.emplace_back(id, effective_handout_audience(state, Json{{"id", id}}));
  // The derived audience already includes the access entry's limit. An entry left behind would go
  // on narrowing whatever audience is stored later.
  for (auto& [id, audience] : derived) {
    entry_for_write(state, "handouts", id);
    Json& record = state["handouts"][id];
    if (record.is_object()) record["audience"] = std::move(audience);
    remove_handout_acl_entry(state, id);
  }
  member_for_write(state, "handout_sharing_version") = std::uint64_t{1};
}

// A null `entry_after` deletes the handout together with its access entry. Otherwise the edit
// supplies the content, but "id", "owner" and "audience" are overwritten, so an edit cannot share
// a handout or change its owner.
void update_handout_acl_after_edit(Json& state, std::string_view handout_id, const Json& entry_after) {
  Json* handouts = support::json_member(state, "handouts");
  if (handouts == nullptr || !handouts->is_object()) return;
  const std::string id(handout_id);
  entry_for_write(state, "handouts", id);
  if (entry_after.is_null()) {
    handouts->erase(id);
    remove_handout_acl_entry(state, handout_id);
    return;
  }
  const Json& existing = member_or_null(*handouts, id);
  // Must be worked out before the record is replaced and the access entry removed, as it reads
  // both. A new handout starts as GM only and takes the state's owner.
  Json audience = existing.is_null() ? gm_audience() : effective_handout_audience(state, Json{{"id", id}});
  Json owner = existing.is_object() && existing.contains("owner") ? existing["owner"] : member_or_null(state, "owner");
  Json record = entry_after;
  if (record.is_object()) {
    record["id"] = id;
    record["owner"] = std::move(owner);
    record["audience"] = std::move(audience);
  }
  (*handouts)[id] = std::move(record);
  remove_handout_acl_entry(state, handout_id);
}

// Does nothing when there is no entry for the handout.
void remove_handout_acl_entry(Json& state, std::string_view handout_id) {
  if (existing_entry_for_write(state, "resource_acl", acl_key(handout_id)) != nullptr)
    state["resource_acl"].erase(acl_key(handout_id));
}

}  // namespace vornakel::domain
