#pragma once
// What is shown and played to the participants: a presentation, an effect or animation
// performance, and the id that hides or stops one. Every field of the two long records may be
// left out, so no array form of theirs is too short.
#include <cstdint>
#include <optional>
#include <string>

#include "protocol/codec/codec.hpp"
#include "protocol/codec/field_rules.hpp"
#include "protocol/payloads/unit_enums.hpp"
#include "protocol/payloads/audience.hpp"
#include "protocol/world/transform.hpp"

namespace vornakel::protocol {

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
  // Normalised and stored by the session as it was sent.
  codec::AsSent<std::optional<Audience>> audience;
};
VORNAKEL_RECORD(Presentation, ignore_unknown_keys, VORNAKEL_FIELD(id, defaulted),
                VORNAKEL_FIELD(cutin_id, defaulted), VORNAKEL_FIELD(text, defaulted),
                VORNAKEL_FIELD(title, defaulted), VORNAKEL_FIELD(body, defaulted),
                VORNAKEL_FIELD(subtitle, defaulted), VORNAKEL_FIELD(image_asset_id, defaulted),
                VORNAKEL_FIELD(audio_asset_id, defaulted), VORNAKEL_FIELD(asset_id, defaulted),
                VORNAKEL_FIELD(volume, defaulted), VORNAKEL_FIELD(persistent, defaulted),
                VORNAKEL_FIELD(one_shot, defaulted), VORNAKEL_FIELD(duration_ms, defaulted),
                VORNAKEL_FIELD(opacity, defaulted), VORNAKEL_FIELD(fade_in_ms, defaulted),
                VORNAKEL_FIELD(fade_out_ms, defaulted), VORNAKEL_FIELD(scene_id, defaulted),
                VORNAKEL_FIELD(audience, defaulted))
// The presentation rules judge a "presentation.show" payload (or an action of that type) whole
// by the presentation value rules first; what they let through is read here, and the payload is
// stored as sent. A value of another kind counts as not given; the audience is kept as sent, to
// be normalised.
VORNAKEL_RULES(Presentation, payload_rule().kept_whole())

// `scale` is one number (a magnification), not a triple.
struct Performance {
  std::optional<std::string> id;
  std::optional<std::string> target_object_id;
  std::optional<std::string> asset_id;
  std::optional<std::string> clip;
  std::optional<std::string> preset;
  std::optional<std::string> kind;
  std::optional<codec::JsonObject> parameters;
  std::optional<Transform> transform;
  std::optional<std::uint64_t> duration_ms;
  std::optional<bool> loop;
  std::optional<std::string> scene_id;
  std::optional<StateScope> scope;
  std::optional<double> opacity;
  std::optional<std::uint64_t> fade_in_ms;
  std::optional<std::uint64_t> fade_out_ms;
  std::optional<double> scale;
  std::optional<Audience> audience;
};
VORNAKEL_RECORD(Performance, ignore_unknown_keys, VORNAKEL_FIELD(id, defaulted),
                VORNAKEL_FIELD(target_object_id, defaulted), VORNAKEL_FIELD(asset_id, defaulted),
                VORNAKEL_FIELD(clip, defaulted), VORNAKEL_FIELD(preset, defaulted),
                VORNAKEL_FIELD(kind, defaulted), VORNAKEL_FIELD(parameters, defaulted),
                VORNAKEL_FIELD(transform, defaulted), VORNAKEL_FIELD(duration_ms, defaulted),
                VORNAKEL_FIELD(loop, defaulted), VORNAKEL_FIELD(scene_id, defaulted),
                VORNAKEL_FIELD(scope, defaulted), VORNAKEL_FIELD(opacity, defaulted),
                VORNAKEL_FIELD(fade_in_ms, defaulted), VORNAKEL_FIELD(fade_out_ms, defaulted),
                VORNAKEL_FIELD(scale, defaulted), VORNAKEL_FIELD(audience, defaulted))

struct IdRef {
  std::string id;
};
VORNAKEL_RECORD(IdRef, ignore_unknown_keys, VORNAKEL_FIELD(id))

}  // namespace vornakel::protocol
