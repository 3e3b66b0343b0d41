#include "domain/admission/game_command_table.hpp"

#include <string>

#include "domain/world/world_queries.hpp"
#include "domain/automation/automation_actions.hpp"
#include "domain/automation/automation_execution.hpp"
#include "domain/automation/manual_automation.hpp"
#include "domain/automation/session_timers.hpp"
#include "domain/characters/character_commands.hpp"
#include "domain/handouts/handout_commands.hpp"
#include "domain/participants/blocking.hpp"
#include "domain/participants/participant_updates.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/automation/playback.hpp"
#include "domain/lifecycle/lifecycle.hpp"
#include "domain/admission/member_settings.hpp"
#include "domain/admission/world_commands.hpp"
#include "domain/scenes/activation.hpp"

namespace vornakel::domain {

std::optional<DomainResult<Json>> run_game_command(const CommandContext& c, const AdmittedCommand& command) {
  if (!command.command_type) return std::nullopt;
  using Type = protocol::CommandType;
  Json& state = c.state;
  const Json& participant = c.participant;
  switch (*command.command_type) {
    case Type::avatar_set: return set_participant_avatar(state, participant, rule_reading<protocol::AvatarSet>(command));
    case Type::voice_mute: return mute_participant_voice(state, participant, rule_reading<protocol::VoiceMute>(command));
    case Type::session_settings:
      return update_session_settings(state, participant, rule_reading<protocol::SessionSettings>(command));
    case Type::preferences_update: return update_preferences(state, participant, rule_reading<protocol::PreferencesUpdate>(command));
    case Type::scene_reorder: return reorder_scenes(state, participant, rule_reading<protocol::SceneReorder>(command));
    case Type::interaction_use: return use_object(state, participant, rule_reading<protocol::InteractionUse>(command), c.now);
    case Type::interaction_place:
      return place_object(state, participant, rule_reading<protocol::InteractionPlace>(command), c.now);
    case Type::object_grab_move:
      return handle_object_grab_move(state, participant, rule_reading<protocol::ObjectGrabMove>(command), c.now);
    case Type::participant_ready: return mark_participant_ready(state, participant, c.now);
    case Type::player_teleport:
      return teleport_participant(state, participant, rule_reading<protocol::Teleport>(command), c.now);
    case Type::player_return_to_spawn: return return_to_spawn(state, participant, c.now);
    case Type::presentation_show: return show_presentation_command(c, rule_reading<protocol::Presentation>(command));
    case Type::presentation_hide: return hide_presentation_command(c, payload_record<protocol::IdRef>(command));
    case Type::effect_stop: return stop_effect(c, payload_record<protocol::IdRef>(command));
    case Type::action_timeline_stop: return stop_timeline_command(c, payload_record<protocol::IdRef>(command));
    case Type::participant_teleport_ready: return check_teleport_ready(state, participant, rule_reading<protocol::TeleportReady>(command));
    case Type::participant_update:
    case Type::member_set_role: return update_participant(state, participant, rule_reading<protocol::ParticipantUpdate>(command));
    case Type::participant_kick: return kick_participant(c, payload_record<protocol::ParticipantRef>(command), false);
    case Type::participant_ban: return kick_participant(c, payload_record<protocol::ParticipantRef>(command), true);
    case Type::participant_block: return block_participant(state, participant, rule_reading<protocol::Block>(command));
    case Type::participant_leave: {
      auto identity = require_string_field(participant, "identity_id");
      if (!identity) return std::unexpected(std::move(identity.error()));
      return leave_session(state, **identity, c.now, c.random);
    }
    case Type::character_create:
    case Type::character_update:
    case Type::character_delete:
    case Type::character_status:
    case Type::character_duplicate: return handle_character_command(c, command);
    case Type::character_release: return release_character(c, rule_reading<protocol::CharacterRelease>(command));
    case Type::character_possess:
    case Type::character_avatar_stow:
      return run_character_body_command(c, rule_reading<protocol::CharacterBodyCommand>(command));
    case Type::character_avatar_place:
      return place_character_avatar(c, rule_reading<protocol::CharacterAvatarPlace>(command));
    case Type::handout_create: return create_handout(c, rule_reading<protocol::HandoutCreate>(command));
    case Type::handout_update: return update_handout(c, rule_reading<protocol::HandoutUpdate>(command));
    case Type::handout_publish: return publish_handout(c, rule_reading<protocol::HandoutPublish>(command));
    case Type::motion_play:
    case Type::motion_stop: return run_motion_command(c, command);
    case Type::voice_channel_create: return create_voice_group(c, rule_reading<protocol::VoiceGroupCreate>(command));
    case Type::voice_channel_update: return update_voice_group(c, rule_reading<protocol::VoiceGroupUpdate>(command));
    case Type::voice_channel_close: return close_voice_group(c, rule_reading<protocol::ChannelRef>(command));
    case Type::audio_play: return audio_command(c, rule_reading<protocol::AudioPlay>(command));
    case Type::audio_stop: return audio_command(c, rule_reading<protocol::AudioStop>(command));
    case Type::audio_set_volume: return audio_command(c, rule_reading<protocol::AudioVolume>(command));
    case Type::audio_set_loop: return audio_command(c, rule_reading<protocol::AudioLoop>(command));
    case Type::timer_start: return start_timer_command(c, rule_reading<protocol::TimerStart>(command));
    case Type::timer_pause:
    case Type::timer_resume:
    case Type::timer_cancel: return change_timer_command(c, payload_record<protocol::TimerRef>(command));
    case Type::automation_run: return run_manual_automation(state, participant, rule_reading<protocol::AutomationRun>(command), c.now);
    case Type::scene_activate:
      return activate_scene_with_entry_automations(state, participant, rule_reading<protocol::SceneActivate>(command),
                                                   c.now);
    default: return std::nullopt;  // types other owners take
  }
}

}  // namespace vornakel::domain
