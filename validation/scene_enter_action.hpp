#pragma once
// The typed reading of a scene's enter actions and of the audiences they carry. The reading
// tests shape and value kinds only; ranges and references are later rules over the same JSON.
// Its messages are the record reader's English texts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/codec/codec.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::validation {

struct AudienceAll {
  std::optional<bool> include_gm;
};
VORNAKEL_RECORD_NAMED(AudienceAll, "Audience::All", struct_variant, VORNAKEL_FIELD(include_gm, defaulted))

struct AudienceGm {
  std::optional<bool> include_gm;
};
VORNAKEL_RECORD_NAMED(AudienceGm, "Audience::Gm", struct_variant, VORNAKEL_FIELD(include_gm, defaulted))

struct AudienceOwner {
  std::optional<bool> include_gm;
};
VORNAKEL_RECORD_NAMED(AudienceOwner, "Audience::Owner", struct_variant, VORNAKEL_FIELD(include_gm, defaulted))

struct AudienceParticipants {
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

struct Audience : protocol::codec::TaggedValue<AudienceScope, AudienceAll, AudienceGm, AudienceOwner,
                                               AudienceParticipants, AudienceEveryoneExcept> {};
VORNAKEL_TAGGED(Audience, "scope", VORNAKEL_VARIANT("all", AudienceAll), VORNAKEL_VARIANT("gm", AudienceGm),
                VORNAKEL_VARIANT("owner", AudienceOwner), VORNAKEL_VARIANT("participants", AudienceParticipants),
                VORNAKEL_VARIANT("everyone_except", AudienceEveryoneExcept))

struct Presentation {
  std::optional<std::string> id;
  std::optional<std::string> cutin_id;
  std::optional<std::string> text;
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<std::string> subtitle;
  std::optional<std::string> image_asset_id;
  std::optional<std::string> audio_asset_id;
  std::optional<std::string> asset_id;
  std::optional<double> volume;
  std::optional<bool> persistent;
  std::optional<bool> one_shot;
  std::optional<std::uint64_t> duration_ms;
  std::optional<double> opacity;
  std::optional<std::uint64_t> fade_in_ms;
  std::optional<std::uint64_t> fade_out_ms;
  std::optional<std::string> scene_id;
  std::optional<Audience> audience;
};
VORNAKEL_RECORD(Presentation, ignore_unknown_keys, VORNAKEL_FIELD(id, defaulted), VORNAKEL_FIELD(cutin_id, defaulted),
                VORNAKEL_FIELD(text, defaulted), VORNAKEL_FIELD(title, defaulted), VORNAKEL_FIELD(body, defaulted),
                VORNAKEL_FIELD(subtitle, defaulted), VORNAKEL_FIELD(image_asset_id, defaulted),
                VORNAKEL_FIELD(audio_asset_id, defaulted), VORNAKEL_FIELD(asset_id, defaulted),
                VORNAKEL_FIELD(volume, defaulted), VORNAKEL_FIELD(persistent, defaulted),
                VORNAKEL_FIELD(one_shot, defaulted), VORNAKEL_FIELD(duration_ms, defaulted),
                VORNAKEL_FIELD(opacity, defaulted), VORNAKEL_FIELD(fade_in_ms, defaulted),
                VORNAKEL_FIELD(fade_out_ms, defaulted), VORNAKEL_FIELD(scene_id, defaulted),
                VORNAKEL_FIELD(audience, defaulted))

enum class SceneEnterActionType { presentation_show };

struct SceneEnterAction : protocol::codec::TaggedValue<SceneEnterActionType, Presentation> {};
VORNAKEL_TAGGED(SceneEnterAction, "type", VORNAKEL_VARIANT("presentation.show", Presentation))

// One entry of `enter_actions`; the message is the reader's text.
Result<SceneEnterAction, std::string> scene_enter_action_from_value(const Json& value);
// The value of an `audience` field, read as content held below a tag (a scope may be given by
// its index).
Result<Audience, std::string> audience_from_buffered_value(const Json& value);

}  // namespace vornakel::validation
