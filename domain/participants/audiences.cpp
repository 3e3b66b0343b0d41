/*
 * Decides whether a participant may see something, and prepares audience values for storage. A
 * visibility question goes from resource_visible_to_participant either to the handout sharing
 * rules or to audience_and_access_admit. Both paths end in audience_includes_participant, which
 * has parse_audience_scope reduce the scope, "include_gm" and the viewer's GM standing to one
 * effective scope. normalize_audience serves the writing side, and a few checks of vectors, voice
 * modes and avatar sets stand beside it.
 */
#include "domain/participants/audiences.hpp"

#include <cmath>
#include <string>

#include "domain/participants/audience_selections.hpp"
#include "domain/participants/handout_sharing.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/session/services/asset_choice.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/state_access.hpp"
#include "protocol/payloads/participant_payloads.hpp"
#include "validation/value_rules.hpp"

namespace vornakel::domain {

// AudienceScope::all here means that this viewer is admitted, not that the audience is open to
// everybody. A null scope reads as "all"; a scope of another type or with an unknown name falls
// back to gm.
AudienceScope parse_audience_scope(const Json& scope, const Json& include_gm, bool viewer_is_gm) {
  enum class Named { all, gm, owner, participants, unknown } named = Named::unknown;
  if (scope.is_null()) {
    named = Named::all;
  } else if (const std::string* text = support::json_string(scope)) {
    if (*text == "all") named = Named::all;
    else if (*text == "gm") named = Named::gm;
    else if (*text == "owner") named = Named::owner;
    else if (*text == "participants") named = Named::participants;
  }
  const bool with_gm = include_gm.is_boolean() && include_gm.get<bool>();
  // "include_gm" lets a GM through whatever the scope says. Without it a GM passes the scopes "gm"
  // and "all" but is otherwise judged like anyone else: under "participants" the GM's id must be
  // in the list.
  if (with_gm && viewer_is_gm) return AudienceScope::all;
  if (!with_gm && viewer_is_gm && named == Named::gm) return AudienceScope::all;
  switch (named) {
    case Named::all: return AudienceScope::all;
    case Named::gm: return AudienceScope::gm;
    case Named::owner: return AudienceScope::owner;
    case Named::participants: return AudienceScope::participants;
    case Named::unknown: return AudienceScope::gm;
  }
  return AudienceScope::gm;
}

bool audience_is_all(const Json& audience) {
  if (!audience.is_object() || !audience.contains("scope")) return true;
  return member_equals_text(audience, "scope", "all");
}

// A null audience admits everyone, while a value that is neither null nor an object admits nobody.
bool audience_includes_participant(const Json& audience, const Json& participant, const Json& owner) {
  if (audience.is_null()) return true;
  if (!audience.is_object()) return false;
  const AudienceScope scope = parse_audience_scope(member_or_null(audience, "scope"),
                                                   member_or_null(audience, "include_gm"),
                                                   participant_is_gm(participant));
  switch (scope) {
    case AudienceScope::all: return true;
    // A GM viewer of a "gm" audience was already turned into AudienceScope::all, so whoever
    // arrives here is refused. That includes a GM facing an unknown scope without "include_gm".
    case AudienceScope::gm: return false;
    case AudienceScope::owner:
      // The owner is an identity id, or for older records the participant id.
      return !owner.is_null() && (support::json_equal(owner, member_or_null(participant, "identity_id")) ||
                                  support::json_equal(owner, member_or_null(participant, "id")));
    case AudienceScope::participants: {
      const Json& ids = member_or_null(audience, "participant_ids");
      const Json& id = member_or_null(participant, "id");
      // Without a string id the participant cannot be matched, so a null in the list never admits
      // a record that lacks an id.
      if (!ids.is_array() || !id.is_string()) return false;
      for (const Json& listed : ids)
        if (support::json_equal(listed, id)) return true;
      return false;
    }
  }
  return false;
}

bool resource_visible_to_participant(const Json& state, std::string_view kind, std::string_view id,
                                     const Json& resource, const Json& participant) {
  // Handouts take their audience from effective_handout_audience, which reads the record stored in
  // the state; the "audience" of the resource passed in is not consulted. GMs see any handout that
  // is not null.
  if (kind == "handout") {
    if (resource.is_null()) return false;
    if (participant_is_gm(participant)) return true;
    // Works on a copy so that an id can be filled in for the lookup; a resource that already has
    // an "id" keeps it.
    Json named = resource.is_object() ? resource : Json::object();
    if (!named.contains("id")) named["id"] = std::string(id);
    return audience_includes_participant(effective_handout_audience(state, named), participant,
                                         member_or_null(resource, "owner"));
  }
  return audience_and_access_admit(state, kind, id, member_or_null(resource, "audience"),
                                   member_or_null(resource, "owner"), participant);
}

// The entry can only narrow access, since the resource's own audience is still asked afterwards.
// For kind "token" and id "t1" the entry is looked up under "token:t1".
bool audience_and_access_admit(const Json& state, std::string_view kind, std::string_view id, const Json& audience,
                               const Json& owner, const Json& participant) {
  if (const Json& acl = member_or_null(state, "resource_acl"); acl.is_object() && !acl.empty())
    if (const Json& entry = member_or_null(acl, std::string(kind) + ":" + std::string(id)); !entry.is_null()) {
      const Json& entry_owner = member_or_null(entry, "owner");
      // An entry is either a wrapper with an "audience" member or an audience itself.
      const Json& admitted =
          entry.is_object() && entry.contains("audience") ? member_or_null(entry, "audience") : entry;
      // An owner named by the entry applies to the entry's audience only; the resource's own
      // audience below is matched against the resource's owner.
      if (!audience_includes_participant(admitted, participant, entry_owner.is_null() ? owner : entry_owner))
        return false;
    }
  return audience_includes_participant(audience, participant, owner);
}

bool resource_visible_to_participant(const Json& state, std::string_view kind, const Json& resource,
                                     const Json& participant) {
  const std::string* id = string_member(resource, "id");
  return resource_visible_to_participant(state, kind, id != nullptr ? std::string_view(*id) : std::string_view(),
                                         resource, participant);
}

DomainResult<Json> normalize_audience(const Json& state, const Json& audience) {
  // Handled before validation and resolved to a fixed list: with a, b and c active and ["b"]
  // excluded, a and c are stored. Someone who joins later is therefore not in it. GMs are listed
  // like others, because "include_gm" is false and would not let them in.
  if (audience.is_object() && member_equals_text(audience, "scope", "everyone_except")) {
    Json ids = Json::array();
    for (Json& id : collect_audience_participant_ids(state, member_or_null(audience, "participant_ids")))
      ids.push_back(std::move(id));
    return Json{{"scope", "participants"}, {"participant_ids", std::move(ids)}, {"include_gm", false}};
  }
  if (auto valid = validation::validate_audience_value(audience); !valid)
    return std::unexpected(domain_error("INVALID_AUDIENCE", valid.error()));
  // Reached only once the rule has accepted the value, so a valid null becomes the default and
  // other accepted values are stored unchanged.
  if (audience.is_null()) return default_audience_all();
  return audience;
}

DomainResult<Json> normalize_audience(const Json& state, const std::optional<protocol::Audience>& audience) {
  return normalize_audience(state, audience ? protocol::codec::write_value(*audience) : Json());
}

// [1, 2, 3] is accepted; a shorter or longer array, a member that is no number, or an infinity or
// NaN gives nullopt, never a partly filled vector.
std::optional<std::array<double, 3>> as_finite_vec3(const Json& value) {
  if (!value.is_array() || value.size() != 3) return std::nullopt;
  std::array<double, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::optional<double> n = support::json_number(value[i]);
    if (!n || !std::isfinite(*n)) return std::nullopt;
    out[i] = *n;
  }
  return out;
}

std::optional<DomainError> invalid_voice_mode_error(const Json& value) {
  if (const std::string* text = support::json_string(value))
    if (*text == "off" || *text == "proximity" || *text == "group") return std::nullopt;
  return protocol::settings_rules::voice_mode();
}

// Without an identity only the presence of the avatar is checked; availability and ownership
// matter only when one is given.
DomainResult<Json> check_avatar_set_use(const Json& state, std::string_view set_id,
                                        const std::optional<std::string>& identity_id) {
  const Json& source = member_or_null(member_or_null(state, "_avatar_set_sources"), set_id);
  const Json& avatar = member_or_null(source, "avatar");
  // A set the session holds no avatar for can only be confirmed by the server.
  if (!avatar.is_object()) return std::unexpected(asset_choice_error(AssetChoiceRefusal::avatar_set_needs_server));
  if (identity_id) {
    // Only an explicit false refuses, so a source without "available" passes. A source without an
    // owner, by contrast, is refused below.
    if (member_is_false(source, "available"))
      return std::unexpected(asset_choice_error(AssetChoiceRefusal::avatar_set_model_unavailable));
    const std::string* owner = string_member(source, "owner_identity_id");
    if (owner == nullptr || *owner != *identity_id)
      return std::unexpected(asset_choice_error(AssetChoiceRefusal::avatar_set_not_own));
  }
  return avatar;
}

}  // namespace vornakel::domain
