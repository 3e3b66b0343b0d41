/*
 * Moves participants' bodies and characters' avatars in the shared JSON state and carries out the
 * release, possess, stow and place commands on them. A command first applies the body pose it
 * carries; apart from release, it then resolves the character it names and checks the actor's
 * right to it. Only then does it change a possession or a placement. While possession lasts, body
 * moves are copied to the character's avatar placement, so the avatar stays where its possessor
 * left it. Possessing and releasing both end in a pending teleport, during which body moves are
 * ignored.
 */
#include "domain/characters/character_avatars.hpp"

#include <cmath>

#include "domain/characters/character_privacy.hpp"
#include "domain/characters/character_selections.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/scenes/spawn_points.hpp"
#include "domain/session/counters.hpp"
#include "domain/leases/leases.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {

namespace {

// The finite check matters to is_valid_position: a NaN compares false with its upper bound and
// would otherwise pass.
std::optional<double> finite_number(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  const std::optional<double> number = support::json_number(value);
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return number;
}

// Gives null for a record that is not an object, where start_participant_teleport replaces it with
// an empty one.
Json* participant_entry(Json& state, std::string_view participant_id) {
  Json* record = existing_entry_for_write(state, "participants", participant_id);
  return record != nullptr && record->is_object() ? record : nullptr;
}

const Json& character_entry(const Json& state, std::string_view id) {
  return member_or_null(member_or_null(state, "characters"), id);
}

// No scene is written as an explicit null, so scene_id is present in what is stored even for an
// actor without a scene.
Json scene_value(const SceneId& scene) { return scene ? Json(*scene) : Json(nullptr); }

DomainError forbidden(const char* message) { return domain_error("FORBIDDEN", message); }

}  // namespace

bool is_valid_position(const Json& value) {
  if (!value.is_array() || value.size() != 3) return false;
  for (const Json& component : value) {
    const std::optional<double> number = finite_number(component);
    if (!number || std::fabs(*number) >= 100000.0) return false;
  }
  return true;
}

// The tolerance applies to the squared length: [0, 0.71, 0, 0.71] sums to 1.0082 and passes, [0,
// 0.72, 0, 0.72] sums to 1.0368 and is refused. A huge finite component whose square overflows to
// infinity is refused too. An accepted rotation is stored as given, not normalized.
bool is_valid_rotation(const Json& value) {
  if (!value.is_array() || value.size() != 4) return false;
  double length = 0.0;
  for (const Json& component : value) {
    const std::optional<double> number = finite_number(component);
    if (!number) return false;
    length += *number * *number;
  }
  return std::isfinite(length) && std::fabs(length - 1.0) < 0.02;
}

Json identity_rotation() { return Json::array({0, 0, 0, 1}); }

// Looser than the check in move_body, which refuses a command's body when its rotation is missing
// or null.
bool is_valid_body_pose(const Json& body) {
  if (!body.is_object() || !is_valid_position(member_or_null(body, "position"))) return false;
  const Json& rotation = member_or_null(body, "rotation");
  return rotation.is_null() || is_valid_rotation(rotation);
}

// A character that is not an object leaves each flag false and the scene empty, so usable() is
// false without a separate test by the caller.
CharacterAvatarFacts character_avatar_facts(const Json& character) {
  CharacterAvatarFacts facts;
  facts.exists = character.is_object();
  if (!facts.exists) return facts;
  const Json& placement = member_or_null(character, "avatar_placement");
  if (const std::string* scene = string_member(placement, "scene_id")) facts.placement_scene_id = *scene;
  facts.stowed = member_is_true(character, "stowed");
  const std::string* asset = string_member(character, "avatar_asset_id");
  facts.has_avatar = asset != nullptr && !asset->empty();
  // The scene is not part of this test: a valid position and rotation count as placed even when
  // scene_id is missing. Callers that care about the scene compare placement_scene_id themselves.
  facts.placed = placement.is_object() && is_valid_position(member_or_null(placement, "position")) &&
                 is_valid_rotation(member_or_null(placement, "rotation"));
  return facts;
}

// Possession is stored on the participant and not on the character, so finding the holder means
// scanning the participants. The first match is returned.
std::optional<std::string> find_character_possessor(const Json& state, std::string_view character_id) {
  const Json& participants = member_or_null(state, "participants");
  if (!participants.is_object()) return std::nullopt;
  for (const auto& [id, record] : participants.items())
    if (member_equals_text(member_or_null(record, "possession"), "character_id", character_id)) return id;
  return std::nullopt;
}

void remove_performance_cue_recipient(Json& state, std::string_view participant_id) {
  const Json& found = member_or_null(state, "performance_cues");
  const auto holds = [&](const Json& cue) {
    return support::json_member(member_or_null(cue, "recipients"), participant_id) != nullptr;
  };
  // Looks before asking for write access, so performance_cues stays untouched when no cue lists
  // the participant.
  if (!found.is_array() || std::none_of(found.begin(), found.end(), holds)) return;
  Json* cues = member_for_replace(state, "performance_cues");
  for (Json& cue : *cues)
    if (Json* recipients = support::json_member(cue, "recipients"); recipients && recipients->is_object())
      recipients->erase(std::string(participant_id));
}

// Puts the participant into the target scene at once but leaves body_position alone; the
// destination pose sits in pending_teleport. While that object exists, move_participant_body and
// sync_possessed_avatar_placement do nothing, and place_avatar refuses. A second call replaces the
// earlier pending teleport with one that has a new event id.
void start_participant_teleport(Json& state, std::string_view participant_id, const Json& scene, const Json& position,
                                const Json& rotation, std::string_view reason, support::RandomSource& random) {
  remove_performance_cue_recipient(state, participant_id);
  // A missing or malformed participants map is replaced by an empty object before the entry is
  // written.
  if (!state["participants"].is_object()) {
    member_for_replace(state, "participants");
    state["participants"] = Json::object();
  }
  // Write access is requested before the record changes, the same order the other writers of
  // participants and characters here follow.
  entry_for_write(state, "participants", participant_id);
  Json& record = state["participants"][std::string(participant_id)];
  if (!record.is_object()) record = Json::object();
  record["scene_id"] = scene;
  record["presence_generation"] = new_prefixed_id("presence", random);
  record["pending_teleport"] = Json{{"event_id", new_prefixed_id("teleport", random)},
                                    {"fade", true},
                                    {"notify", true},
                                    {"position", position},
                                    {"reason", std::string(reason)},
                                    {"require_ready", true},
                                    {"rotation", rotation},
                                    {"scene_id", scene}};
}

// Copies the stored body pose to the possessed character's placement. It must run while possession
// still names that character, so callers run it before they clear or switch the possession.
void sync_possessed_avatar_placement(Json& state, std::string_view participant_id) {
  const Json& stored = member_or_null(member_or_null(state, "participants"), participant_id);
  const Json* record = stored.is_object() ? &stored : nullptr;
  if (record == nullptr) return;
  const std::string* character_id = string_member(member_or_null(*record, "possession"), "character_id");
  if (character_id == nullptr) return;
  const CharacterAvatarFacts facts = character_avatar_facts(character_entry(state, *character_id));
  // With a teleport pending, scene_id already names the target scene while body_position may still
  // hold the old place. The scene comparison below could then match, and the avatar would be
  // dragged to coordinates from the previous scene. A character without a valid placement is left
  // unplaced.
  if (member_or_null(*record, "pending_teleport").is_object() || !facts.placed) return;
  if (participant_scene_id(state, *record) != facts.placement_scene_id) return;
  const Json& position = member_or_null(*record, "body_position");
  if (!is_valid_position(position)) return;
  entry_for_write(state, "characters", *character_id);
  Json& character = state["characters"][*character_id];
  const Json& old = character["avatar_placement"];
  const Json& body_rotation = member_or_null(*record, "body_rotation");
  // Built in full before it is assigned, because old refers to the very member being replaced. An
  // unusable body rotation keeps the avatar's previous one, which the placed test has already
  // found valid.
  Json placement{{"position", position},
                 {"rotation", is_valid_rotation(body_rotation) ? body_rotation : member_or_null(old, "rotation")},
                 {"scene_id", member_or_null(old, "scene_id")}};
  character["avatar_placement"] = std::move(placement);
}

void release_participant_leases(Json& state, std::string_view participant_id) {
  remove_leases_of_participant(state, participant_id);
}

// False covers an invalid pose, a missing record and a pending teleport as well as an unchanged
// pose, so it cannot tell a caller that the move was refused.
bool move_participant_body(Json& state, std::string_view participant_id, const Json& body) {
  if (!is_valid_body_pose(body)) return false;
  Json* record = participant_entry(state, participant_id);
  if (record == nullptr || member_or_null(*record, "pending_teleport").is_object()) return false;
  const Json& given = member_or_null(body, "rotation");
  // A pose without a rotation keeps the stored one, so sending just a new position neither turns
  // the body nor counts as a turn in the comparison below.
  const Json rotation = given.is_null() ? member_or_null(*record, "body_rotation") : given;
  const Json& position = member_or_null(body, "position");
  // Compared before the writes, after which both sides would be equal.
  const bool changed = !support::json_equal(member_or_null(*record, "body_position"), position) ||
                       !support::json_equal(member_or_null(*record, "body_rotation"), rotation);
  (*record)["body_position"] = position;
  if (rotation.is_array()) (*record)["body_rotation"] = rotation;
  // Runs after the writes because it reads the pose back from the stored record.
  sync_possessed_avatar_placement(state, participant_id);
  return changed;
}

// Without a possession the state is left as it was. Otherwise the steps are ordered: leave the
// avatar at the body's last pose, clear the possession, choose the return pose, drop the leases,
// then start the teleport.
bool release_possession_and_return(Json& state, std::string_view participant_id, support::RandomSource& random) {
  const Json& record = member_or_null(member_or_null(state, "participants"), participant_id);
  // A copy, since the stored possession is set to null below while its return scene, position and
  // rotation are still needed.
  const Json possession = member_or_null(record, "possession");
  const std::string* return_scene = string_member(possession, "return_scene_id");
  // True only when a return scene is named but is no longer among the document's scene_presets. A
  // possession with no return scene is not missing; it returns to a null scene.
  const bool scene_missing =
      return_scene != nullptr &&
      member_or_null(member_or_null(member_or_null(state, "document"), "scene_presets"), *return_scene).is_null();
  const bool inactive = !member_is_true(record, "connected") || !member_is_true(record, "ready");
  const bool position_usable = is_valid_position(member_or_null(possession, "return_position"));
  const bool rotation_usable = is_valid_rotation(member_or_null(possession, "return_rotation"));
  if (!possession.is_object()) return false;

  sync_possessed_avatar_placement(state, participant_id);
  entry_for_write(state, "participants", participant_id);
  Json& stored = state["participants"][std::string(participant_id)];
  stored["possession"] = nullptr;
  // If the return scene has gone, the participant goes to the active scene instead. The saved
  // position belongs to the lost scene and is dropped for a spawn point, while a valid saved
  // rotation is still used.
  const Json scene = scene_missing ? member_or_null(state, "active_scene_id") : member_or_null(possession, "return_scene_id");
  Json position;
  if (position_usable && !scene_missing) {
    position = possession["return_position"];
  } else {
    const SceneId target = scene.is_string() ? SceneId(*support::json_string(scene)) : std::nullopt;
    auto spawn = spawn_point_position(state, target);
    // A failed spawn lookup falls back to a fixed point, so the release still completes;
    // place_avatar and possess pass that failure on instead.
    position = spawn ? *std::move(spawn) : Json::array({0, 0, 2});
  }
  const Json rotation = rotation_usable ? possession["return_rotation"] : identity_rotation();
  // Unlike possess, a release stores the destination pose in the body right away, so the pose is
  // correct even when the pending teleport is removed below.
  stored["body_position"] = position;
  stored["body_rotation"] = rotation;
  release_participant_leases(state, participant_id);
  start_participant_teleport(state, participant_id, scene, position, rotation, "character_release", random);
  // A participant who is not both connected and ready keeps the new scene, pose and
  // presence_generation but is left with no pending teleport. Erasing must follow
  // start_participant_teleport, which writes it.
  if (inactive) {
    entry_for_write(state, "participants", participant_id);
    state["participants"][std::string(participant_id)].erase("pending_teleport");
  }
  return true;
}

namespace {

// Read back from the state so that a command's result carries the same event id as the stored
// teleport; null when none is pending.
Json stored_teleport(const Json& state, std::string_view actor_id) {
  return member_or_null(member_or_null(member_or_null(state, "participants"), actor_id), "pending_teleport");
}

// Sets a character's avatar down at the given position, or in front of the actor's body. The
// holder check refuses any possessor, the actor included, because later body moves would overwrite
// the new placement.
DomainResult<Json> place_avatar(Json& state, const Json& actor, const std::string& actor_id, const std::string& id,
                                const PayloadReading<protocol::CharacterAvatarPlace>& payload,
                                const CharacterAvatarFacts& facts,
                                const SceneId& actor_scene) {
  if (!member_is_true(actor, "ready") || !member_is_true(actor, "connected"))
    return std::unexpected(forbidden("入室してから操作してください"));
  if (member_or_null(actor, "pending_teleport").is_object())
    return std::unexpected(forbidden("移動が完了してから操作してください"));
  if (!facts.has_avatar) return std::unexpected(forbidden("アバターを設定してください"));
  if (find_character_possessor(state, id)) return std::unexpected(forbidden("操作中のキャラクターは配置し直せません"));
  // The pose is read from the state, where move_body has just stored the one sent with this
  // command.
  const Json& stored = member_or_null(member_or_null(state, "participants"), actor_id);
  Json base = member_or_null(stored, "body_position");
  // Resolved even when the payload brings its own position, so a failed spawn lookup refuses the
  // command in both cases.
  if (!is_valid_position(base)) base = TRY(spawn_point_position(state, actor_scene));
  const Json& body_rotation = member_or_null(stored, "body_rotation");
  // A rotation given in the payload gets no fallback: if it is invalid the command is refused
  // below. The identity stands in just for an unusable stored body rotation.
  const Json rotation = payload.given<&protocol::CharacterAvatarPlace::rotation>()              ? payload.record.rotation.value
                        : is_valid_rotation(body_rotation)     ? body_rotation
                                                               : identity_rotation();
  if (!is_valid_rotation(rotation)) return std::unexpected(forbidden("向きが不正です"));
  Json position;
  if (payload.given<&protocol::CharacterAvatarPlace::position>()) {
    position = payload.record.position.value;
  } else {
    // The point 1.5 in front: (0, 0, -1.5) turned by the rotation, kept on the base's height.
    const double x = *support::json_number(rotation[0]), y = *support::json_number(rotation[1]);
    const double z = *support::json_number(rotation[2]), w = *support::json_number(rotation[3]);
    const std::optional<double> bx = support::json_number(base[0]);
    const std::optional<double> bz = support::json_number(base[2]);
    // With u = (x, y, z) and v = (0, 0, -1.5), the turned vector is 2(u·v)u + (w² - u·u)v +
    // 2w(u×v); s is the middle factor and d is 2(u·v). The identity gives s = 1 and d = 0, so the
    // point is base z - 1.5. A quarter turn about the vertical, y = w = 0.7071, gives s = 0 and
    // moves x by -1.5 instead.
    const double s = w * w - ((x * x + y * y) + z * z);
    const double d = 2.0 * (z * -1.5);
    const double new_x = ((y * -1.5) * (2.0 * w) + x * d) + bx.value_or(NAN);
    const double new_z = (z * d + s * -1.5) + bz.value_or(NAN);
    // A result that is not finite becomes null, which the position check below then refuses.
    auto number = [](double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); };
    position = Json::array({number(new_x), base[1], number(new_z)});
  }
  if (!is_valid_position(position)) return std::unexpected(forbidden("配置先の座標が不正です"));
  entry_for_write(state, "characters", id);
  Json& character = state["characters"][id];
  // Placing also takes a stowed character out, as usable() requires stowed to be false.
  character["stowed"] = false;
  character["avatar_placement"] = Json{{"position", position}, {"rotation", rotation}, {"scene_id", scene_value(actor_scene)}};
  bump_entity_revision(state, "character", id);
  return Json{{"character_id", id}};
}

// Gathers the facts for check_possession_request, whose answer is either a refusal code or an
// acceptance. Taking over another character while already holding one is a switch: the old avatar
// stays at the body's pose and the original return pose is kept.
DomainResult<Json> possess(Json& state, const Json& actor, const std::string& actor_id, const std::string& id,
                           const CharacterAvatarFacts& facts, const SceneId& actor_scene,
                           support::RandomSource& random) {
  const std::optional<std::string> holder = find_character_possessor(state, id);
  const auto checked = check_possession_request(PossessionFacts{
      .ready = member_is_true(actor, "ready"),
      .connected = member_is_true(actor, "connected"),
      .pending_teleport = member_or_null(actor, "pending_teleport").is_object(),
      .participant_scene = actor_scene,
      .character_is_object = facts.exists,
      .stowed = facts.stowed,
      .has_avatar_asset = facts.has_avatar,
      .placement_valid = facts.placed,
      .placement_scene = facts.placement_scene_id,
      .holder = !holder                 ? PossessionHolder::nobody
                : *holder == actor_id   ? PossessionHolder::actor
                                        : PossessionHolder::other,
      .actor_holds_possession =
          member_or_null(member_or_null(member_or_null(state, "participants"), actor_id), "possession").is_object(),
  });
  if (const int* code = std::get_if<int>(&checked)) return std::unexpected(possession_refusal(*code));
  const PossessionAccepted accepted = std::get<PossessionAccepted>(checked);
  // An accepted request that is not a new possession ends here, with no teleport and no leases
  // released.
  if (!accepted.new_possession) return Json{{"character_id", id}};

  // Copied out, so the teleport target does not depend on the writes to the state that follow.
  const Json placement = member_or_null(character_entry(state, id), "avatar_placement");
  const Json target_scene = member_or_null(placement, "scene_id");
  const Json target_position = member_or_null(placement, "position");
  const Json target_rotation = member_or_null(placement, "rotation");
  const bool first = !accepted.actor_holds_possession;
  // Must come before character_id is overwritten below; afterwards the pose would go to the new
  // character and not to the one being left.
  sync_possessed_avatar_placement(state, actor_id);
  entry_for_write(state, "participants", actor_id);
  Json& stored = state["participants"][actor_id];
  // The return pose is saved on the first possession only. Going from character A to B and then
  // releasing brings the participant back to where its own body stood before A, not to A's place.
  if (first) {
    const SceneId scene = participant_scene_id(state, stored);
    Json position = member_or_null(stored, "body_position");
    if (!is_valid_position(position)) position = TRY(spawn_point_position(state, scene));
    const Json& rotation = member_or_null(stored, "body_rotation");
    stored["possession"] = Json{{"return_position", std::move(position)},
                                {"return_rotation", is_valid_rotation(rotation) ? rotation : identity_rotation()},
                                {"return_scene_id", scene_value(scene)}};
  }
  stored["possession"]["character_id"] = id;
  release_participant_leases(state, actor_id);
  start_participant_teleport(state, actor_id, target_scene, target_position, target_rotation, "character_possess",
                             random);
  return Json{{"character_id", id}, {"pending_teleport", stored_teleport(state, actor_id)}};
}

// The body pose any avatar command may carry: judged, then moved to, before anything else.
DomainResult<void> move_body(Json& state, const std::string& actor_id, bool given, const Json& body) {
  // A command without a body skips the move and carries on from the stored pose.
  if (!given) return {};
  if (!body.is_object() || !is_valid_position(member_or_null(body, "position")) ||
      !is_valid_rotation(member_or_null(body, "rotation")))
    return std::unexpected(forbidden("身体の座標が不正です"));
  // The result is not used: during a pending teleport the pose is dropped and the command still
  // goes on to its own checks.
  move_participant_body(state, actor_id, body);
  return {};
}

// The character an avatar command names, once the actor may move its avatar.
struct NamedCharacter {
  std::string id;
  // A copy taken after the body move, as are the facts derived from it; later writes to the state
  // do not show in either.
  Json record;
  CharacterAvatarFacts facts;
  SceneId actor_scene;
};

// The role is tested before the character's existence, so a spectator gets the same refusal
// whether or not the id exists. Beyond the gm or pl role, the actor must be able to see the
// character's private side.
template <class R>
DomainResult<NamedCharacter> named_character(const Json& state, const Json& actor, const PayloadReading<R>& payload) {
  TRY(payload.template check_through<&R::character_id>());
  NamedCharacter named{payload.record.character_id, Json(), {}, participant_scene_id(state, actor)};
  named.record = character_entry(state, named.id);
  named.facts = character_avatar_facts(named.record);
  const Json& role = member_or_null(actor, "role");
  if (role != "gm" && role != "pl") return std::unexpected(forbidden("観戦者は状態変更できません"));
  if (!named.facts.exists) return std::unexpected(forbidden("このキャラクターを閲覧できません"));
  if (!character_viewer_access(named.record, actor).sees_private)
    return std::unexpected(forbidden("このキャラクターを操作できません"));
  return named;
}

}  // namespace

// Acts on whatever the actor possesses, without looking up a named character or testing the role.
// Having nothing to release is a success with released set to false.
DomainResult<Json> release_character(const CommandContext& context,
                                     const PayloadReading<protocol::CharacterRelease>& payload) {
  Json& state = context.state;
  const std::string actor_id = *TRY(require_string_field(context.participant, "id"));
  TRY(move_body(state, actor_id, payload.given<&protocol::CharacterRelease::body>(), payload.record.body.value));
  // Done in its own statement so that the teleport read for the result below is the one this
  // release has stored.
  const bool released = release_possession_and_return(state, actor_id, context.random);
  return Json{{"pending_teleport", stored_teleport(state, actor_id)}, {"released", released}};
}

// Any type other than the stow command is handled as a possession, so another command bound to
// this handler would possess the character.
DomainResult<Json> run_character_body_command(const CommandContext& context,
                                              const PayloadReading<protocol::CharacterBodyCommand>& payload) {
  Json& state = context.state;
  const Json& actor = context.participant;
  const std::string actor_id = *TRY(require_string_field(actor, "id"));
  TRY(move_body(state, actor_id, payload.given<&protocol::CharacterBodyCommand::body>(), payload.record.body.value));
  const NamedCharacter named = TRY(named_character(state, actor, payload));
  if (context.type == "character.avatar.stow") {
    // Whoever holds the character is released first, even if that is not the actor, and is sent
    // back to its own return pose. The placement that release syncs is then cleared.
    if (const auto holder = find_character_possessor(state, named.id))
      release_possession_and_return(state, *holder, context.random);
    entry_for_write(state, "characters", named.id);
    // Clearing the placement is what makes the avatar unusable here, since placed becomes false;
    // the stowed flag is not written.
    state["characters"][named.id]["avatar_placement"] = nullptr;
    bump_entity_revision(state, "character", named.id);
    return Json{{"character_id", named.id}};
  }
  return possess(state, actor, actor_id, named.id, named.facts, named.actor_scene, context.random);
}

DomainResult<Json> place_character_avatar(const CommandContext& context,
                                          const PayloadReading<protocol::CharacterAvatarPlace>& payload) {
  Json& state = context.state;
  const Json& actor = context.participant;
  const std::string actor_id = *TRY(require_string_field(actor, "id"));
  // The body is looked up by name here, not through a record member. Moving first means the
  // default spot 1.5 in front is measured from the pose just sent.
  TRY(move_body(state, actor_id, payload.given("body"), payload.unheld("body")));
  const NamedCharacter named = TRY(named_character(state, actor, payload));
  return place_avatar(state, actor, actor_id, named.id, payload, named.facts, named.actor_scene);
}

// Worked out from the current state on each call, so stowing or unplacing the character turns the
// answer to null with nothing else to update.
Json character_avatar_placement_view(const Json& state, const Json& participant) {
  const Json& possession = member_or_null(participant, "possession");
  const std::string* character_id = string_member(possession, "character_id");
  if (!possession.is_object() || character_id == nullptr) return nullptr;
  if (!character_avatar_facts(member_or_null(member_or_null(state, "characters"), *character_id)).usable())
    return nullptr;
  return Json{{"character_id", *character_id}};
}

}  // namespace vornakel::domain
