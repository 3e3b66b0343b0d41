// The payload record of every command type, reached through the lookup by tag, and the
// written forms that the receipt digests depend on.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/payloads/command_payloads.hpp"
#include "protocol/payloads/session_view_records.hpp"
#include "support/json_text.hpp"

namespace vornakel::protocol {
namespace {

// Turns a tag into its enumerator by its position in the codec's name list, so the names must
// stand in enumerator order, counted from zero.
CommandType command_type(std::string_view name) {
  auto index = codec::Codec<CommandType>::unit_enum()->find(name);
  EXPECT_TRUE(index.has_value()) << name;
  // The expectation above does not stop the test, so an unknown name goes on as enumerator 0. The
  // failure is recorded with the name, and later failures for that row may only follow from it.
  return static_cast<CommandType>(index.value_or(0));
}

// Rows are filled by position, so a new field belongs at the end unless every row is changed with
// it.
struct Row {
  std::string type;
  // The name held by the record's codec. Several tags may share one record: timer.cancel,
  // timer.pause and timer.resume all expect TimerRef.
  std::string record;
  std::string payload;  // a minimal payload
  // The comparison is on text, so a payload that stands for its own written form must be compact,
  // with its keys in alphabetical order and its floats spelled as floats, such as 0.0.
  std::string written;  // "" when it is written as given
};

// Follows each tag through the lookup to its record, then reads and writes a small payload with
// that record in both tree modes. A new command type needs a row here at its declared position.
TEST(PayloadCommandTable, EveryCommandTypeSelectsItsRecord) {
  // Three rows give a separate written form. participant.leave drops an unknown key,
  // player.return_to_spawn turns [] into {}, and motion.play turns its array into named fields:
  // the null in fourth place is avatar_asset_id, which stays in the output as null, and the 1
  // after it is intent_seq.
  const std::vector<Row> rows = {
      {"participant.ready", "Ready", "{}", ""},
      {"participant.teleport_ready", "TeleportReady", R"({"event_id":"e"})", ""},
      {"participant.leave", "Empty", R"({"ignored":1})", "{}"},
      {"participant.block", "Block", R"({"blocked":true,"participant_id":"p"})", ""},
      {"participant.update", "ParticipantUpdate", R"({"participant_id":"p"})", ""},
      {"member.set_role", "ParticipantUpdate", R"({"participant_id":"p","role":"gm"})", ""},
      {"participant.kick", "ParticipantRef", R"({"participant_id":"p"})", ""},
      {"participant.ban", "ParticipantRef", R"({"participant_id":"p"})", ""},
      {"session.settings", "SessionSettings", "{}", ""},
      {"preferences.update", "PreferencesUpdate", "{}", ""},
      {"avatar.set", "AvatarSet", "{}", ""},
      {"motion.play", "MotionPlay", R"(["m",true,"g",null,1])",
       R"({"avatar_asset_id":null,"intent_seq":1,"loop":true,"motion_asset_id":"m","motion_target_generation":"g"})"},
      {"motion.stop", "MotionStop", R"({"intent_seq":1,"motion_target_generation":"g"})", ""},
      {"player.teleport", "Teleport", R"({"position":[0.0,0.0,0.0]})", ""},
      {"player.return_to_spawn", "Empty", "[]", "{}"},
      {"action.timeline.stop", "IdRef", R"({"id":"t"})", ""},
      {"timer.start", "TimerStart", R"({"duration_ms":1000})", ""},
      {"timer.cancel", "TimerRef", R"({"timer_id":"t"})", ""},
      {"timer.pause", "TimerRef", R"({"timer_id":"t"})", ""},
      {"timer.resume", "TimerRef", R"({"timer_id":"t"})", ""},
      {"character.avatar.place", "CharacterAvatarPlace", R"({"character_id":"c"})", ""},
      {"character.avatar.stow", "CharacterBodyCommand", R"({"character_id":"c"})", ""},
      {"character.possess", "CharacterBodyCommand", R"({"character_id":"c"})", ""},
      {"character.release", "CharacterRelease", "{}", ""},
      {"character.create", "CharacterCreate", R"({"name":"n"})", ""},
      {"character.duplicate", "CharacterRef", R"({"character_id":"c"})", ""},
      {"character.update", "CharacterUpdate", R"({"changes":{},"character_id":"c"})", ""},
      {"character.delete", "CharacterRef", R"({"character_id":"c"})", ""},
      {"character.status", "CharacterStatus", R"({"character_id":"c","status_id":"s","value":1.0})", ""},
      {"handout.create", "HandoutCreate", R"({"title":"t"})", ""},
      {"handout.update", "HandoutUpdate", R"({"changes":{},"handout_id":"h"})", ""},
      {"handout.publish", "HandoutPublish", R"({"handout_id":"h"})", ""},
      {"scene.activate", "SceneActivate", R"({"scene_id":"s"})", ""},
      {"scene.reorder", "SceneReorder", R"({"expected_revision":1,"scene_ids":[]})", ""},
      {"audio.play", "AudioPlay", R"({"asset_id":"a"})", ""},
      {"audio.stop", "AudioStop", "{}", ""},
      {"audio.set_volume", "AudioVolume", R"({"volume":0.5})", ""},
      {"audio.set_loop", "AudioLoop", R"({"loop":true})", ""},
      {"effect.stop", "IdRef", R"({"id":"e"})", ""},
      {"presentation.show", "Presentation", "{}", ""},
      {"presentation.hide", "IdRef", R"({"id":"p"})", ""},
      {"object.grab_move", "ObjectGrabMove",
       R"({"generation":1,"object_id":"o","token":"t","transform":{"position":[0.0,0.0,0.0],"rotation":[0.0,0.0,0.0,1.0],"scale":[1.0,1.0,1.0]}})",
       ""},
      {"interaction.use", "InteractionUse", R"({"object_id":"o"})", ""},
      {"interaction.place", "InteractionPlace", R"({"generation":1,"object_id":"o","token":"t"})", ""},
      {"item.store", "ItemStore", R"({"object_id":"o"})", ""},
      {"item.retrieve", "ItemRetrieve", R"({"object_id":"o","position":[0.0,0.0,0.0]})", ""},
      {"item.reclaim", "ItemStore", R"({"object_id":"o"})", ""},
      {"item.collect", "ItemStore", R"({"object_id":"o"})", ""},
      {"item.reset", "ItemStore", R"({"object_id":"o"})", ""},
      {"automation.run", "AutomationRun", R"({"automation_id":"a"})", ""},
      {"voice.channel.create", "VoiceGroupCreate", R"({"name":"n","participant_ids":[]})", ""},
      {"voice.channel.update", "VoiceGroupUpdate", R"({"channel_id":"v"})", ""},
      {"voice.channel.close", "ChannelRef", R"({"channel_id":"v"})", ""},
      {"voice.mute", "VoiceMute", R"({"participant_id":"p"})", ""},
      {"channel.create", "ChannelCreate", R"({"name":"n"})", ""},
      {"channel.update", "ChannelUpdate", R"({"channel_id":"c"})", ""},
      {"chat.send", "ChatSend", R"({"text":"hi"})", ""},
      {"dice.request", "ChatSend", R"({"command":"2d6"})", ""},
      {"chat.edit", "ChatEdit", R"({"message_id":"m","text":"t"})", ""},
      {"chat.delete", "MessageRef", R"({"message_id":"m"})", ""},
      {"chat.reveal", "ChatReveal", R"({"channel_id":"c","message_ids":["m"]})", ""},
      {"dice.reveal", "DiceReveal", R"({"message_id":"m"})", ""},
      {"edit.batch", "EditBatch", R"({"operations":[]})", ""},
      {"edit.undo", "Empty", "{}", ""},
      {"edit.redo", "Empty", "{}", ""},
      {"lease.acquire", "LeaseAcquire", "{}", ""},
      {"lease.renew", "LeaseToken", R"({"generation":1,"token":"t"})", ""},
      {"lease.release", "LeaseToken", R"({"generation":1,"token":"t"})", ""},
  };
  // This must stop the test on a mismatch, because the loop uses the row index on the name list;
  // with more rows than names it would read past the end.
  ASSERT_EQ(rows.size(), codec::Codec<CommandType>::unit_enum()->names.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    // In declared order, so the table cannot skip or repeat a type.
    EXPECT_EQ(codec::Codec<CommandType>::unit_enum()->names[i], row.type);
    CommandType type = command_type(row.type);
    // Checks the record by name before any payload is read, since two records could accept the
    // same small payload and write it alike: {} alone would not tell Ready from AudioStop.
    EXPECT_EQ(command_payload_codec(type).record()->name, row.record) << row.type;
    auto tree = support::parse_json_text(row.payload);
    ASSERT_TRUE(tree.has_value()) << row.payload;
    // Both modes start from the same parsed tree and must write the same text.
    for (auto mode : {codec::TreeMode::buffered, codec::TreeMode::direct}) {
      auto payload = read_command_payload(type, *tree, mode);
      ASSERT_TRUE(payload.has_value()) << row.type << ": " << payload.error().to_string();
      // Comparing text rather than trees also keeps number kinds apart: the 1.0 in
      // character.status must not come back as 1.
      EXPECT_EQ(support::to_compact_json(write_command_payload(*payload)),
                row.written.empty() ? row.payload : row.written)
          << row.type;
    }
  }
  // A record's refusal comes through the lookup unchanged.
  auto refused = read_command_payload(command_type("session.settings"),
                                      *support::parse_json_text(R"({"x":1})"),
                                      codec::TreeMode::buffered);
  ASSERT_FALSE(refused.has_value());
  // SessionSettings refuses an unknown key and lists the ones it knows, whereas the Empty record
  // above drops one. The full text is compared, so anything the lookup added to the message would
  // show here.
  EXPECT_EQ(refused.error().to_string(),
            "unknown field `x`, expected one of `dice_system`, `voice_mode`, `show_nameplates`");
}

// Checks that each draft operation maps to the command with the same tag. Together with the table
// above, which ties every command tag to a record, this fixes the record a draft operation
// carries.
TEST(PayloadCommandTable, DraftOperationsCarryTheRecordsOfTheirCommands) {
  const auto& draft_names = codec::Codec<DraftOperationType>::unit_enum()->names;
  const auto& command_names = codec::Codec<CommandType>::unit_enum()->names;
  for (std::size_t i = 0; i < draft_names.size(); ++i) {
    // The two enums are numbered separately, so the draft's index cannot be used as a command
    // index; the mapping function has to translate it, and only the names are compared.
    CommandType type = command_type_of(static_cast<DraftOperationType>(i));
    EXPECT_EQ(command_names[static_cast<std::size_t>(type)], draft_names[i]);
  }
}

// The written form feeds the receipt digests: number kinds follow the field, an absent field is
// left out (the motion's avatar is written as null), a float that is not finite becomes null.
TEST(PayloadWriter, NumberKindsAbsentFieldsAndNonFiniteFloats) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Holds the tree after writing, so that records of unrelated types can share one table.
  struct Written {
    Json tree;
    std::string expected;
  };
  // NaN sits in a required number and becomes null, while the mode is set and is written by name.
  // In the next record the mode is absent and its key disappears, and 5.0 keeps its fraction.
  CharacterStatus status{"c", "hp", nan, StatusMode::max};
  CharacterStatus whole{"c", "hp", 5.0, std::nullopt};
  // Only the element that is not finite changes: the array keeps its length and becomes
  // [1.0,null,3.0].
  Teleport teleport{std::array<double, 3>{1.0, nan, 3.0}, std::nullopt};
  AvatarSet avatar;
  // An infinite height is present, so its key is written with null; a height that was never set
  // leaves no key at all.
  avatar.height = inf;
  TimerStart negative{-5, std::nullopt, std::nullopt};
  TimerStart positive{5, "t", std::nullopt};
  SceneActivate activate;
  activate.scene_id = "s";
  // Copied before the list is set, so the two differ in that alone. An absent list is left out and
  // an empty one is written as [], which gives two different digest inputs.
  SceneActivate with_list = activate;
  with_list.participant_ids = std::vector<std::string>{};
  // Two fields are empty here and are treated differently: the avatar in fourth place is written
  // as null, the last one is left out.
  MotionPlay play{"m", false, "g", std::nullopt, 2, std::nullopt};
  // The character can be given nested and flat at once. The top-level fields are written beside
  // the character key, not under a key of their own, and neither name replaces the other.
  CharacterCreate both;
  CharacterInput nested;
  nested.fields.name = "nested";
  both.character = nested;
  both.top_level.fields.name = "flat";
  both.top_level.id = "c1";
  LeaseAcquire acquire;
  acquire.resource_ids = std::vector<LeaseResource>{{Collection::cutins, "x"}, {Collection::scene_presets, "a"}};
  AudioPlay audience_all;
  audience_all.asset_id = "a";
  audience_all.audience.emplace();
  // The scope and its payload are set separately and must agree: the type supplies the written
  // scope, the payload its remaining fields. AudienceAll adds none, so only the scope appears.
  audience_all.audience->type = AudienceScope::all;
  audience_all.audience->payload = AudienceAll{};
  // Values go in by declared position but come out by key, so the closing -20 is started_at. Of
  // the four empty fields the avatar is written as null and the other three are left out.
  AvatarMotionPlayback playback{"pb", "m", "h", "p", "g", 3, std::nullopt, 1, 0, 500,
                                true, true, std::nullopt, std::nullopt, std::nullopt, -20};
  // An empty description is still a value and is written as "", unlike the two absent fields. In
  // the next record can_reset is written although it is false.
  ProjectedItem item{"o", std::nullopt, "key", "", std::nullopt};
  GmItem gm_item{"o", "key", ItemLocation::out_of_bounds, false, std::nullopt};
  AudioStop audience_list;
  audience_list.audience.emplace();
  audience_list.audience->type = AudienceScope::participants;
  // An empty participant list and a false include_gm are both written, because they were set.
  audience_list.audience->payload = AudienceParticipants{{}, false};
  const std::vector<Written> cases = {
      {codec::write_value(status), R"({"character_id":"c","mode":"max","status_id":"hp","value":null})"},
      {codec::write_value(whole), R"({"character_id":"c","status_id":"hp","value":5.0})"},
      {codec::write_value(teleport), R"({"position":[1.0,null,3.0]})"},
      {codec::write_value(avatar), R"({"height":null})"},
      {codec::write_value(negative), R"({"duration_ms":-5})"},
      {codec::write_value(positive), R"({"duration_ms":5,"name":"t"})"},
      {codec::write_value(activate), R"({"scene_id":"s"})"},
      {codec::write_value(with_list), R"({"participant_ids":[],"scene_id":"s"})"},
      {codec::write_value(play),
       R"({"avatar_asset_id":null,"intent_seq":2,"loop":false,"motion_asset_id":"m","motion_target_generation":"g"})"},
      {codec::write_value(both), R"({"character":{"name":"nested"},"id":"c1","name":"flat"})"},
      {codec::write_value(acquire),
       R"({"resource_ids":[{"collection":"cutins","id":"x"},{"collection":"scene_presets","id":"a"}]})"},
      {codec::write_value(audience_all), R"({"asset_id":"a","audience":{"scope":"all"}})"},
      {codec::write_value(audience_list),
       R"({"audience":{"include_gm":false,"participant_ids":[],"scope":"participants"}})"},
      {codec::write_value(playback),
       R"({"asset_content_hash":"h","avatar_asset_id":null,"duration_ms":500,"elapsed_ms":0,"intent_seq":3,"loop":true,"motion_asset_id":"m","motion_target_generation":"g","participant_id":"p","playback_id":"pb","playing":true,"started_at":-20,"state_epoch":1})"},
      {codec::write_value(AvatarMotionRenderRef{"m", "op", "granted"}),
       R"({"motion_asset_id":"m","operator_participant_id":"op","permission":"granted"})"},
      {codec::write_value(item), R"({"description":"","name":"key","object_id":"o"})"},
      {codec::write_value(gm_item),
       R"({"can_reset":false,"location":"out_of_bounds","name":"key","object_id":"o"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(support::to_compact_json(c.tree), c.expected);
  // Checks the kind in the tree itself, which the text above shows only through its spelling.
  EXPECT_TRUE(codec::write_value(whole)["value"].is_number_float());
  // The field can hold -5, yet a value that is not negative is stored as an unsigned integer.
  EXPECT_TRUE(codec::write_value(positive)["duration_ms"].is_number_unsigned());
  // What a non-finite float turned into reads back as absent where the field may be absent, and
  // fails where a number is required.
  auto height = codec::read_value<AvatarSet>(codec::write_value(avatar));
  ASSERT_TRUE(height.has_value());
  // The written null reads as absent, so this value does not survive a round trip: writing the
  // result again would give {} instead of {"height":null}.
  EXPECT_FALSE(height->height.has_value());
  auto value = codec::read_value<CharacterStatus>(codec::write_value(status));
  ASSERT_FALSE(value.has_value());
  // The same null is refused here because value is required, so a status written from NaN cannot
  // be read back.
  EXPECT_EQ(value.error().to_string(), "invalid type: null, expected f64");
  // A value the record keeps as it was sent is written as the kind it reads as: the digest form of
  // a body pose does not depend on how its numbers were spelled or what else it held.
  auto released = codec::read_value<CharacterRelease>(
      support::parse_json_text(R"({"body":{"position":[1,2,3],"rotation":[0,0,0,1],"pose":"x"}})").value());
  ASSERT_TRUE(released.has_value());
  // The integers 1, 2 and 3 come out as 1.0, 2.0 and 3.0, and pose is gone, so a body sent with
  // floats and without pose gives the same text.
  EXPECT_EQ(support::to_compact_json(codec::write_value(*released)),
            R"({"body":{"position":[1.0,2.0,3.0],"rotation":[0.0,0.0,0.0,1.0]}})");
}

}  // namespace
}  // namespace vornakel::protocol
