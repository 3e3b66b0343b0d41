/*
 * Maps a dotted command type to the domain function that carries it out. run_game_command_row
 * packs its arguments into a Call, finds the row whose name equals the type and returns what that
 * row's handler gives, a result or a refusal. The rows hold almost no logic: they choose which
 * arguments a function gets, and where one function serves several names they pass the type on or,
 * for kick and ban, a flag. "participant.update" and "member.set_role" run the same function with
 * the same arguments, so it cannot tell them apart.
 */
#include "domain/session/game_command_table.hpp"

#include <array>
#include <string>

#include "domain/authoring/world_queries.hpp"
#include "domain/automation/automation_actions.hpp"
#include "domain/automation/automation_events.hpp"
#include "domain/characters/character_commands.hpp"
#include "domain/handouts/handout_commands.hpp"
#include "domain/participants/blocking.hpp"
#include "domain/participants/participant_updates.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/projection/playback.hpp"
#include "domain/session/lifecycle.hpp"
#include "domain/session/member_settings.hpp"
#include "domain/session/world_commands.hpp"

namespace vornakel::domain {

namespace {

// The arguments of one command, bundled so that all handlers share one signature. It holds
// references and a view into the caller's values, so a handler must not keep it past its return. A
// const Call still lets a handler change the state, because constness does not reach through the
// reference.
struct Call {
  Json& state;
  const Json& participant;
  // Needed by functions that serve several rows: handle_timer_command, for instance, learns only
  // from this whether to start, pause, resume or cancel.
  std::string_view type;
  const Json& payload;
  // The caller's time for the whole command. No row reads a clock, so whatever a command stamps
  // with this value agrees.
  std::int64_t now;
};

using Handler = DomainResult<Json> (*)(const Call&);

// One command name and the code it runs. The handler is a plain function pointer, so a row's
// lambda must capture nothing and takes all it needs from the Call. The array's size is written
// out: a new row needs a larger size, and a size larger than the rows written would leave entries
// with an empty name and a null handler.
struct Row {
  std::string_view type;
  Handler handler;
};

// clang-format off
constexpr std::array<Row, 49> rows{{
  {"avatar.set", [](const Call& c) { return set_participant_avatar(c.state, c.participant, c.payload); }},
  {"voice.mute", [](const Call& c) { return mute_participant_voice(c.state, c.participant, c.payload); }},
  {"session.settings", [](const Call& c) { return update_session_settings(c.state, c.participant, c.payload); }},
  {"preferences.update", [](const Call& c) { return update_preferences(c.state, c.participant, c.payload); }},
  {"scene.reorder", [](const Call& c) { return reorder_scenes(c.state, c.participant, c.payload); }},
  {"interaction.use", [](const Call& c) { return use_object(c.state, c.participant, c.payload, c.now); }},
  {"interaction.place", [](const Call& c) { return place_object(c.state, c.participant, c.payload, c.now); }},
  {"object.grab_move", [](const Call& c) { return handle_object_grab_move(c.state, c.participant, c.payload, c.now); }},
  {"participant.ready", [](const Call& c) { return mark_participant_ready(c.state, c.participant, c.now); }},
  {"player.teleport", [](const Call& c) { return teleport_participant(c.state, c.participant, c.payload, c.now); }},
  {"player.return_to_spawn", [](const Call& c) { return return_to_spawn(c.state, c.participant, c.now); }},
  {"presentation.show", [](const Call& c) { return show_presentation_command(c.state, c.participant, c.payload, c.now); }},
  {"presentation.hide", [](const Call& c) { return hide_presentation_command(c.state, c.participant, c.payload, c.now); }},
  {"effect.stop", [](const Call& c) { return stop_effect(c.state, c.participant, c.payload, c.now); }},
  {"action.timeline.stop", [](const Call& c) { return stop_timeline_command(c.state, c.participant, c.payload); }},
  {"participant.teleport_ready", [](const Call& c) { return check_teleport_ready(c.state, c.participant, c.payload); }},
  {"participant.update", [](const Call& c) { return update_participant(c.state, c.participant, c.payload); }},
  {"member.set_role", [](const Call& c) { return update_participant(c.state, c.participant, c.payload); }},
  {"participant.kick", [](const Call& c) { return kick_participant(c.state, c.participant, c.payload, false); }},
  {"participant.ban", [](const Call& c) { return kick_participant(c.state, c.participant, c.payload, true); }},
  {"participant.block", [](const Call& c) { return block_participant(c.state, c.participant, c.payload); }},
  {"participant.leave", [](const Call& c) -> DomainResult<Json> {
     // A missing or empty identity_id ends the row here, before the state is touched. The text is
     // copied because require_string_field gives a pointer into the participant record, and the
     // copy stays valid even if that record is part of the state leave_session changes.
     const std::string identity = *TRY(require_string_field(c.participant, "identity_id"));
     return leave_session(c.state, identity, c.now);
   }},
  {"character.create", [](const Call& c) { return handle_character_command(c.state, c.participant, c.type, c.payload, c.now); }},
  {"character.update", [](const Call& c) { return handle_character_command(c.state, c.participant, c.type, c.payload, c.now); }},
  {"character.delete", [](const Call& c) { return handle_character_command(c.state, c.participant, c.type, c.payload, c.now); }},
  {"character.status", [](const Call& c) { return handle_character_command(c.state, c.participant, c.type, c.payload, c.now); }},
  {"character.duplicate", [](const Call& c) { return handle_character_command(c.state, c.participant, c.type, c.payload, c.now); }},
  {"character.possess", [](const Call& c) { return handle_character_avatar_command(c.state, c.participant, c.type, c.payload); }},
  {"character.release", [](const Call& c) { return handle_character_avatar_command(c.state, c.participant, c.type, c.payload); }},
  {"character.avatar.place", [](const Call& c) { return handle_character_avatar_command(c.state, c.participant, c.type, c.payload); }},
  {"character.avatar.stow", [](const Call& c) { return handle_character_avatar_command(c.state, c.participant, c.type, c.payload); }},
  {"handout.create", [](const Call& c) { return handle_handout_command(c.state, c.participant, c.type, c.payload, c.now); }},
  {"handout.update", [](const Call& c) { return handle_handout_command(c.state, c.participant, c.type, c.payload, c.now); }},
  {"handout.publish", [](const Call& c) { return handle_handout_command(c.state, c.participant, c.type, c.payload, c.now); }},
  {"motion.play", [](const Call& c) { return handle_motion_command(c.state, c.participant, c.type, c.payload, c.now); }},
  {"motion.stop", [](const Call& c) { return handle_motion_command(c.state, c.participant, c.type, c.payload, c.now); }},
  {"voice.channel.create", [](const Call& c) { return handle_voice_channel_command(c.state, c.participant, c.type, c.payload); }},
  {"voice.channel.update", [](const Call& c) { return handle_voice_channel_command(c.state, c.participant, c.type, c.payload); }},
  {"voice.channel.close", [](const Call& c) { return handle_voice_channel_command(c.state, c.participant, c.type, c.payload); }},
  {"audio.play", [](const Call& c) { return apply_audio_command(c.state, c.type, c.payload, c.now, participant_scene_id(c.state, c.participant)); }},
  {"audio.stop", [](const Call& c) { return apply_audio_command(c.state, c.type, c.payload, c.now, participant_scene_id(c.state, c.participant)); }},
  {"audio.set_volume", [](const Call& c) { return apply_audio_command(c.state, c.type, c.payload, c.now, participant_scene_id(c.state, c.participant)); }},
  {"audio.set_loop", [](const Call& c) { return apply_audio_command(c.state, c.type, c.payload, c.now, participant_scene_id(c.state, c.participant)); }},
  {"timer.start", [](const Call& c) { return handle_timer_command(c.state, c.participant, c.type, c.payload, c.now); }},
  {"timer.pause", [](const Call& c) { return handle_timer_command(c.state, c.participant, c.type, c.payload, c.now); }},
  {"timer.resume", [](const Call& c) { return handle_timer_command(c.state, c.participant, c.type, c.payload, c.now); }},
  {"timer.cancel", [](const Call& c) { return handle_timer_command(c.state, c.participant, c.type, c.payload, c.now); }},
  {"automation.run", [](const Call& c) { return run_manual_automation(c.state, c.participant, c.payload, c.now); }},
  {"scene.activate", [](const Call& c) -> DomainResult<Json> {
     // Only a refusal is passed on from the activation. Success answers with a null Json, which
     // still counts as a result: the optional returned is filled, so the caller does not take the
     // command for an unknown one.
     TRY(activate_scene_with_entry_automations(c.state, c.participant, c.payload, {c.now}));
     return Json();
   }},
}};
// clang-format on

}  // namespace

// The answer has two layers: the outer optional tells whether a row exists, the inner result
// whether its handler refused. "timer.go" has 8 bytes and is turned away by the length test, while
// "timer.stop" has 10, passes it and is turned away after the scan. A new row with a shorter or
// longer name is unreachable until the bounds are widened.
std::optional<DomainResult<Json>> run_game_command_row(Json& state, const Json& participant, std::string_view type,
                                                       const Json& payload, std::int64_t now) {
  // Every name of the table is 10 to 26 bytes long.
  if (type.size() < 10 || type.size() > 26) return std::nullopt;
  // The names are compared exactly, case included, and the first match ends the scan, so a second
  // row with the same name would never run.
  for (const Row& row : rows)
    if (row.type == type) return row.handler(Call{state, participant, type, payload, now});
  return std::nullopt;
}

}  // namespace vornakel::domain
