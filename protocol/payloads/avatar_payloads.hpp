#pragma once
// Payloads of choosing an avatar, playing and stopping its motions and teleporting oneself,
// and the body pose that the character control commands carry. Shape only: ids, ranges and
// sequence numbers are judged where the command is carried out.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "protocol/codec/codec.hpp"
#include "protocol/codec/field_rules.hpp"

namespace vornakel::protocol {

// The asset is stored as sent; motions are judged as sent.
struct AvatarSet {
  codec::AsSent<std::optional<std::string>> asset_id;
  std::optional<std::string> preset;
  std::optional<double> height;
  std::optional<std::string> set_id;
  std::optional<std::uint64_t> set_revision;
  codec::AsSent<std::optional<codec::JsonObject>> motions;
  std::optional<double> rotation_y;
  std::optional<double> eye_height;
};
VORNAKEL_RECORD(AvatarSet, ignore_unknown_keys, VORNAKEL_FIELD(asset_id, defaulted),
                VORNAKEL_FIELD(preset, defaulted), VORNAKEL_FIELD(height, defaulted),
                VORNAKEL_FIELD(set_id, defaulted), VORNAKEL_FIELD(set_revision, defaulted),
                VORNAKEL_FIELD(motions, defaulted), VORNAKEL_FIELD(rotation_y, defaulted),
                VORNAKEL_FIELD(eye_height, defaulted))
// The avatar choice refuses nothing by itself: a value of another kind counts as not given.
VORNAKEL_RULES(AvatarSet)

namespace motion_rules {
inline Refusal stale_target() {
  return refusal("STALE_MOTION_TARGET", "操作するアバターが変わりました。もう一度選択してください");
}
inline Refusal invalid_intent() {
  return refusal("INVALID_MOTION_INTENT", "モーション操作の順序が不正です");
}
// A target or sequence that does not read is the rules' own refusal.
inline codec::FieldRule target() {
  return codec::rule()
      .when_missing(stale_target())
      .null_is_wrong_kind()
      .when_wrong_kind(stale_target());
}
inline codec::FieldRule intent() {
  return codec::rule()
      .when_missing(invalid_intent())
      .null_is_wrong_kind()
      .when_wrong_kind(invalid_intent())
      .within(1, 9007199254740991.0, invalid_intent());  // 2^53 - 1: exact in every client
}
}  // namespace motion_rules

// `avatar_asset_id` may be left out of the object form only; it is written as null when absent,
// so the written form always has the array form's fourth place filled.
// The session compares the avatar and the possessed character named with its own as they were
// sent (absent is null).
struct MotionPlay {
  std::string motion_asset_id;
  bool loop = false;
  std::string motion_target_generation;
  codec::AsSent<std::optional<std::string>> avatar_asset_id;
  std::uint64_t intent_seq = 0;
  codec::AsSent<std::optional<std::string>> possession_character_id;
};
// In the motion rules' order; the avatar, possession and playback named are compared as sent
// (absent is null); a loop of another kind is no loop.
VORNAKEL_RECORD(MotionPlay, ignore_unknown_keys, VORNAKEL_FIELD(motion_asset_id, rule().at(3).required_text()),
                VORNAKEL_FIELD(loop), VORNAKEL_FIELD(motion_target_generation, motion_rules::target().at(1)),
                VORNAKEL_FIELD(avatar_asset_id, optional, write_null_when_absent),
                VORNAKEL_FIELD(intent_seq, motion_rules::intent().at(2)),
                VORNAKEL_FIELD(possession_character_id, defaulted))
VORNAKEL_RULES(MotionPlay)

struct MotionStop {
  std::string motion_target_generation;
  std::uint64_t intent_seq = 0;
  codec::AsSent<std::optional<std::string>> playback_id;  // compared as sent
};
VORNAKEL_RECORD(MotionStop, ignore_unknown_keys, VORNAKEL_FIELD(motion_target_generation, motion_rules::target()),
                VORNAKEL_FIELD(intent_seq, motion_rules::intent()), VORNAKEL_FIELD(playback_id, defaulted))
VORNAKEL_RULES(MotionStop)

// Kept as sent for the teleport's own checks.
struct Teleport {
  codec::AsSent<std::array<double, 3>> position;
  codec::AsSent<std::optional<std::array<double, 4>>> rotation;
};
VORNAKEL_RECORD(Teleport, ignore_unknown_keys, VORNAKEL_FIELD(position),
                VORNAKEL_FIELD(rotation, defaulted))
VORNAKEL_RULES(Teleport)

// `tracked` absent is not the same as false.
struct PoseTransform {
  std::array<double, 3> position{};
  std::array<double, 4> rotation{};
  std::optional<bool> tracked;
};
VORNAKEL_RECORD(PoseTransform, ignore_unknown_keys, VORNAKEL_FIELD(position),
                VORNAKEL_FIELD(rotation), VORNAKEL_FIELD(tracked, defaulted))

}  // namespace vornakel::protocol
