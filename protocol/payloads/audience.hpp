/*
 * Gives each audience scope a record of its own and joins the records into one tagged value that
 * the codec can read and write. The scope enum, the TaggedValue list and the variant table run in
 * the same order, so a new scope goes into all of them at the same place.
 */
#pragma once
// Who may see something: a value tagged by "scope". Every scope may say whether the game
// master is included; two scopes also name participants.
#include <optional>
#include <string>
#include <vector>

#include "protocol/codec/codec.hpp"

namespace vornakel::protocol {

struct AudienceAll {
  // Three states: no value means nothing was said about the game master, which is not the same as
  // false.
  std::optional<bool> include_gm;
};
VORNAKEL_RECORD_NAMED(AudienceAll, "Audience::All", struct_variant,
                      VORNAKEL_FIELD(include_gm, defaulted))

struct AudienceGm {
  std::optional<bool> include_gm;
};
VORNAKEL_RECORD_NAMED(AudienceGm, "Audience::Gm", struct_variant,
                      VORNAKEL_FIELD(include_gm, defaulted))

struct AudienceOwner {
  std::optional<bool> include_gm;
};
VORNAKEL_RECORD_NAMED(AudienceOwner, "Audience::Owner", struct_variant,
                      VORNAKEL_FIELD(include_gm, defaulted))

struct AudienceParticipants {
  // Not marked defaulted, unlike include_gm, so the key has to be present.
  std::vector<std::string> participant_ids;
  std::optional<bool> include_gm;
};
VORNAKEL_RECORD_NAMED(AudienceParticipants, "Audience::Participants", struct_variant,
                      VORNAKEL_FIELD(participant_ids), VORNAKEL_FIELD(include_gm, defaulted))

struct AudienceEveryoneExcept {
  std::vector<std::string> participant_ids;
  std::optional<bool> include_gm;
};
VORNAKEL_RECORD_NAMED(AudienceEveryoneExcept, "Audience::EveryoneExcept", struct_variant,
                      VORNAKEL_FIELD(participant_ids), VORNAKEL_FIELD(include_gm, defaulted))

enum class AudienceScope { all, gm, owner, participants, everyone_except };

struct Audience : codec::TaggedValue<AudienceScope, AudienceAll, AudienceGm, AudienceOwner,
                                     AudienceParticipants, AudienceEveryoneExcept> {};
// The order matters as well as the names: buffered content may give a variant's position as its
// tag, so moving an entry changes which scope such a value selects.
VORNAKEL_TAGGED(Audience, "scope", VORNAKEL_VARIANT("all", AudienceAll),
                VORNAKEL_VARIANT("gm", AudienceGm), VORNAKEL_VARIANT("owner", AudienceOwner),
                VORNAKEL_VARIANT("participants", AudienceParticipants),
                VORNAKEL_VARIANT("everyone_except", AudienceEveryoneExcept))

}  // namespace vornakel::protocol
