#pragma once
// Records of the session's views that are only ever written: a running avatar motion and the
// motion shown for an operator (kept in the session state), an item as a participant sees it,
// and the game master's entry of an item.
#include <cstdint>
#include <optional>
#include <string>

#include "protocol/codec/codec.hpp"

namespace vornakel::protocol {

// `avatar_asset_id` is written as null when absent; the later optional fields are left out.
struct AvatarMotionPlayback {
  std::string playback_id;
  std::string motion_asset_id;
  std::string asset_content_hash;
  std::string participant_id;
  std::string motion_target_generation;
  std::uint64_t intent_seq = 0;
  std::optional<std::string> avatar_asset_id;
  std::uint64_t state_epoch = 0;
  std::uint64_t elapsed_ms = 0;
  std::uint64_t duration_ms = 0;
  bool loop = false;
  bool playing = false;
  std::optional<std::string> scene_id;
  std::optional<std::string> presence_generation;
  std::optional<std::string> possession_character_id;
  std::optional<std::int64_t> started_at;
};
VORNAKEL_RECORD(AvatarMotionPlayback, ignore_unknown_keys, VORNAKEL_FIELD(playback_id),
                VORNAKEL_FIELD(motion_asset_id), VORNAKEL_FIELD(asset_content_hash),
                VORNAKEL_FIELD(participant_id), VORNAKEL_FIELD(motion_target_generation),
                VORNAKEL_FIELD(intent_seq),
                VORNAKEL_FIELD(avatar_asset_id, optional, write_null_when_absent),
                VORNAKEL_FIELD(state_epoch), VORNAKEL_FIELD(elapsed_ms),
                VORNAKEL_FIELD(duration_ms), VORNAKEL_FIELD(loop), VORNAKEL_FIELD(playing),
                VORNAKEL_FIELD(scene_id, defaulted), VORNAKEL_FIELD(presence_generation, defaulted),
                VORNAKEL_FIELD(possession_character_id, defaulted),
                VORNAKEL_FIELD(started_at, defaulted))

struct AvatarMotionRenderRef {
  std::string motion_asset_id;
  std::string operator_participant_id;
  std::string permission;
};
VORNAKEL_RECORD(AvatarMotionRenderRef, ignore_unknown_keys, VORNAKEL_FIELD(motion_asset_id),
                VORNAKEL_FIELD(operator_participant_id), VORNAKEL_FIELD(permission))

// `description` is always written, the empty text included.
struct ProjectedItem {
  std::string object_id;
  std::optional<std::string> owner_participant_id;
  std::string name;
  std::string description;
  std::optional<std::int64_t> stored_at;
};
VORNAKEL_RECORD(ProjectedItem, ignore_unknown_keys, VORNAKEL_FIELD(object_id),
                VORNAKEL_FIELD(owner_participant_id, optional), VORNAKEL_FIELD(name),
                VORNAKEL_FIELD(description), VORNAKEL_FIELD(stored_at, defaulted))

enum class ItemLocation { world, stored, out_of_bounds };
VORNAKEL_UNIT_ENUM(ItemLocation, "world", "stored", "out_of_bounds")

// The game master's view of an item.
struct GmItem {
  std::string object_id;
  std::string name;
  ItemLocation location = ItemLocation::world;
  bool can_reset = false;
  std::optional<std::string> owner_participant_id;
};
VORNAKEL_RECORD(GmItem, ignore_unknown_keys, VORNAKEL_FIELD(object_id), VORNAKEL_FIELD(name),
                VORNAKEL_FIELD(location), VORNAKEL_FIELD(can_reset),
                VORNAKEL_FIELD(owner_participant_id, defaulted))

}  // namespace vornakel::protocol
