#include "protocol/payloads/command_payloads.hpp"

#include <array>

namespace vornakel::protocol {
namespace {

template <class T>
CommandPayloadCodec entry() {
  CommandPayloadCodec out;
  out.record = &codec::Codec<T>::record;
  out.read = [](codec::Input& in) -> codec::ReadResult<CommandPayload> {
    T record{};
    TRY(codec::Codec<T>::read(in, record));
    return CommandPayload(std::in_place_type<T>, std::move(record));
  };
  return out;
}

// In the order of CommandType.
const std::array<CommandPayloadCodec, 68>& table() {
  static const std::array<CommandPayloadCodec, 68> codecs{
      entry<Ready>(),                 // participant.ready
      entry<TeleportReady>(),         // participant.teleport_ready
      entry<Empty>(),                 // participant.leave
      entry<Block>(),                 // participant.block
      entry<ParticipantUpdate>(),     // participant.update
      entry<ParticipantUpdate>(),     // member.set_role
      entry<ParticipantRef>(),        // participant.kick
      entry<ParticipantRef>(),        // participant.ban
      entry<SessionSettings>(),       // session.settings
      entry<PreferencesUpdate>(),     // preferences.update
      entry<AvatarSet>(),             // avatar.set
      entry<MotionPlay>(),            // motion.play
      entry<MotionStop>(),            // motion.stop
      entry<Teleport>(),              // player.teleport
      entry<Empty>(),                 // player.return_to_spawn
      entry<IdRef>(),                 // action.timeline.stop
      entry<TimerStart>(),            // timer.start
      entry<TimerRef>(),              // timer.cancel
      entry<TimerRef>(),              // timer.pause
      entry<TimerRef>(),              // timer.resume
      entry<CharacterAvatarPlace>(),  // character.avatar.place
      entry<CharacterBodyCommand>(),  // character.avatar.stow
      entry<CharacterBodyCommand>(),  // character.possess
      entry<CharacterRelease>(),      // character.release
      entry<CharacterCreate>(),       // character.create
      entry<CharacterRef>(),          // character.duplicate
      entry<CharacterUpdate>(),       // character.update
      entry<CharacterRef>(),          // character.delete
      entry<CharacterStatus>(),       // character.status
      entry<HandoutCreate>(),         // handout.create
      entry<HandoutUpdate>(),         // handout.update
      entry<HandoutPublish>(),        // handout.publish
      entry<SceneActivate>(),         // scene.activate
      entry<SceneReorder>(),          // scene.reorder
      entry<AudioPlay>(),             // audio.play
      entry<AudioStop>(),             // audio.stop
      entry<AudioVolume>(),           // audio.set_volume
      entry<AudioLoop>(),             // audio.set_loop
      entry<IdRef>(),                 // effect.stop
      entry<Presentation>(),          // presentation.show
      entry<IdRef>(),                 // presentation.hide
      entry<ObjectGrabMove>(),        // object.grab_move
      entry<InteractionUse>(),        // interaction.use
      entry<InteractionPlace>(),      // interaction.place
      entry<ItemStore>(),             // item.store
      entry<ItemRetrieve>(),          // item.retrieve
      entry<ItemStore>(),             // item.reclaim
      entry<ItemStore>(),             // item.collect
      entry<ItemStore>(),             // item.reset
      entry<AutomationRun>(),         // automation.run
      entry<VoiceGroupCreate>(),      // voice.channel.create
      entry<VoiceGroupUpdate>(),      // voice.channel.update
      entry<ChannelRef>(),            // voice.channel.close
      entry<VoiceMute>(),             // voice.mute
      entry<ChannelCreate>(),         // channel.create
      entry<ChannelUpdate>(),         // channel.update
      entry<ChatSend>(),              // chat.send
      entry<ChatSend>(),              // dice.request
      entry<ChatEdit>(),              // chat.edit
      entry<MessageRef>(),            // chat.delete
      entry<ChatReveal>(),            // chat.reveal
      entry<DiceReveal>(),            // dice.reveal
      entry<EditBatch>(),             // edit.batch
      entry<Empty>(),                 // edit.undo
      entry<Empty>(),                 // edit.redo
      entry<LeaseAcquire>(),          // lease.acquire
      entry<LeaseToken>(),            // lease.renew
      entry<LeaseToken>(),            // lease.release
  };
  return codecs;
}

}  // namespace

const CommandPayloadCodec& command_payload_codec(CommandType type) {
  return table()[static_cast<std::size_t>(type)];
}

codec::ReadResult<CommandPayload> read_command_payload(CommandType type, codec::Input& payload) {
  return command_payload_codec(type).read(payload);
}

codec::ReadResult<CommandPayload> read_command_payload(CommandType type, const Json& payload,
                                                       codec::TreeMode mode) {
  codec::TreeInput input(payload, mode);
  return read_command_payload(type, input);
}

Json write_command_payload(const CommandPayload& payload) {
  return std::visit(
      [](const auto& record) {
        return codec::Codec<std::decay_t<decltype(record)>>::write(record);
      },
      payload);
}

CommandType command_type_of(DraftOperationType type) {
  switch (type) {
    case DraftOperationType::edit_batch: return CommandType::edit_batch;
    case DraftOperationType::edit_undo: return CommandType::edit_undo;
    case DraftOperationType::edit_redo: return CommandType::edit_redo;
    case DraftOperationType::lease_acquire: return CommandType::lease_acquire;
    case DraftOperationType::lease_renew: return CommandType::lease_renew;
    case DraftOperationType::lease_release: return CommandType::lease_release;
  }
  return CommandType::edit_batch;
}

}  // namespace vornakel::protocol
