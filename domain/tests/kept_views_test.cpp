// The host keeps each viewer's objects, messages page, participants and characters and each
// scene's lighting key between commands. Random runs of commands by a game master, two players and
// a spectator that move, hide and show objects, switch scenes, pick items up, post, roll in secret,
// edit and delete messages, rename members, close the chat to all but the game master and open it
// again, report poses, block and unblock members, make and close voice groups, make and change
// characters, make channels for all, for the game masters or for a few members and change or close
// them, post and seal posts in them and reveal them, reveal rolls, run gimmicks that count,
// roll and move, and speak and change statuses as characters whose name or statuses are made
// private or public or which are deleted; members leave, are removed or banned and join again,
// and a second spectator joins late; many of them are refused by the rules, by the sender's role, or by an operation
// counter that runs out after the command wrote: after every step each viewer's reply, lighting
// key included, must be the one built afresh from a copy of the state, and a viewer who is not
// a member must be refused as the projection refuses them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "domain/automation/automation_diagnostics.hpp"
#include "domain/browser_host/access_snapshot.hpp"
#include "domain/browser_host/area_membership.hpp"
#include "domain/browser_host/host_write_watch.hpp"
#include "domain/browser_host/host_tick.hpp"
#include "domain/browser_host/physics_signature.hpp"
#include "domain/browser_host/physics_objects.hpp"
#include "domain/browser_host/presence.hpp"
#include "domain/browser_host/view_input_watch.hpp"
#include "domain/hosting/hosted_session.hpp"
#include "domain/participants/joining.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/objects/object_children_index.hpp"
#include "domain/objects/object_tree.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/projection/kept_object_view.hpp"
#include "domain/projection/chat_selections.hpp"
#include "domain/projection/kept_page_text.hpp"
#include "domain/projection/session_view.hpp"
#include "domain/projection/view_steps.hpp"
#include "domain/projection/view_text.hpp"
#include "domain/scenes/lighting_bake.hpp"
#include "domain/scenes/spawn_points.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "domain/world/starter_world.hpp"
#include "domain/world/world_queries.hpp"
#include "session_fixture.hpp"
#include "support/json_kept_text.hpp"

namespace vornakel::domain::testing {
namespace {

// Each step's end also compares whole what its notes did not name.
const bool checking_noted_members = (ViewInputWatch::check_noted_members(true), true);

// The first four are in the session from the start; the last joins only when a step lets them.
constexpr const char* kViewers[] = {"local-author", "player-1", "player-2", "watcher-1", "watcher-2"};
constexpr std::uint64_t kViewerCount = std::size(kViewers);
constexpr std::uint64_t kStartingViewers = 4;

// The starter world with a second scene, a crate whose box the lighting key counts and on which
// a spawn point rides, a part on top of the crate with a counted box on it, a part only the game master sees, a storable lamp with a wick in it and a
// shade on the wick, a shelf in the second scene, and gimmicks that move, hide and show the crate,
// one of them moving it when a roll's result is known, and hang it on the shelf and back, and
// gimmicks that lift the part on top of the crate and lower it again.
Json kept_world() {
  Json document = build_starter_world_document();
  const std::string scene = document["scene_presets"].begin().key();
  add_tower_scene(document);
  add_starter_object(document, "object.crate", "木箱", "mesh", {2.0, 0.5, 0.0}, {1.0, 1.0, 1.0}, "#886644");
  document["objects"]["object.crate"]["scene_id"] = scene;
  const auto group = [&](const std::string& id, const std::string& parent) {
    return Json{{"id", id}, {"name", id}, {"kind", "group"}, {"parent_id", parent}, {"scene_id", scene},
                {"transform", parse(R"({"position":[0,1,0],"rotation":[0,0,0,1],"scale":[1,1,1]})")}};
  };
  document["objects"]["object.lid"] = group("object.lid", "object.crate");
  // A box the lighting key counts on the lid, which moves it without being counted itself.
  add_starter_object(document, "object.lid_box", "蓋の箱", "mesh", {0.0, 0.5, 0.0}, {0.5, 0.5, 0.5}, "#664422");
  document["objects"]["object.lid_box"]["parent_id"] = "object.lid";
  document["objects"]["object.lid_box"]["scene_id"] = scene;
  Json secret = group("object.secret", "object.crate");
  secret["components"] = parse(R"({"visibility":{"audience":{"scope":"gm"}}})");
  document["objects"]["object.secret"] = secret;
  Json lamp = group("object.lamp", document["root_object_id"]);
  lamp["components"] = Json{{"interaction", Json{{"storable", true}}}};
  document["objects"]["object.lamp"] = lamp;
  // Stored with the lamp, and shown again when it is put back.
  document["objects"]["object.wick"] = group("object.wick", "object.lamp");
  document["objects"]["object.shade"] = group("object.shade", "object.wick");
  // A spawn point that rides on the crate: hidden, moved or hung on the shelf with it, the game
  // master's spawn points change with no change to the spawn objects' own entries.
  Json perch = group("object.perch", "object.crate");
  perch["kind"] = "spawn";
  document["objects"]["object.perch"] = perch;
  // Hung on the shelf, the crate and what sits on it leave the first scene.
  Json shelf = group("object.shelf", document["root_object_id"]);
  shelf["scene_id"] = "scene.tower";
  document["objects"]["object.shelf"] = shelf;
  Json& declared = document["feature_declarations"];
  if (!declared.is_array()) declared = Json::array();
  for (const char* feature : {"object.lifecycle", "dice.roll", "state.session"}) declared.push_back(feature);
  const auto gimmick = [&](const std::string& id, Json action, const char* trigger = "manual.triggered") {
    document["automations"][id] = Json{{"id", id},
                                       {"title", id},
                                       {"scene_id", scene},
                                       {"trigger", Json{{"type", trigger}}},
                                       {"actions", Json::array({action})},
                                       {"capabilities", Json{{"actions", Json::array({action["type"]})},
                                                             {"objects", Json::array({"object.crate", "object.shelf", "object.lid"})}}}};
  };
  gimmick("gimmick.push", parse(R"({"type": "object.set_transform", "target_object_id": "object.crate",
    "transform": {"position": [3, 0.5, 1], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]}})"));
  gimmick("gimmick.back", parse(R"({"type": "object.set_transform", "target_object_id": "object.crate",
    "transform": {"position": [2, 0.5, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]}})"));
  gimmick("gimmick.lift", parse(R"({"type": "object.set_transform", "target_object_id": "object.lid",
    "transform": {"position": [0, 2, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]}})"));
  gimmick("gimmick.lower", parse(R"({"type": "object.set_transform", "target_object_id": "object.lid",
    "transform": {"position": [0, 1, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]}})"));
  gimmick("gimmick.hide",
          parse(R"({"type": "object.set_visible", "target_object_id": "object.crate", "visible": false})"));
  gimmick("gimmick.show",
          parse(R"({"type": "object.set_visible", "target_object_id": "object.crate", "visible": true})"));
  gimmick("gimmick.rolled", parse(R"({"type": "object.set_transform", "target_object_id": "object.crate",
    "transform": {"position": [1, 0.5, 2], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]}})"), "dice.resolved");
  gimmick("gimmick.attach",
          parse(R"({"type": "object.attach", "target_object_id": "object.crate", "parent_id": "object.shelf"})"));
  gimmick("gimmick.detach", parse(R"({"type": "object.detach", "target_object_id": "object.crate"})"));
  const auto gimmick_of = [&](const std::string& id, Json actions, Json condition = Json()) {
    Json declared = Json::array();
    for (const Json& action : actions) declared.push_back(action["type"]);
    Json& entry = document["automations"][id] = Json{{"id", id},
                                                     {"title", id},
                                                     {"scene_id", scene},
                                                     {"trigger", Json{{"type", "manual.triggered"}}},
                                                     {"actions", std::move(actions)},
                                                     {"capabilities", Json{{"actions", std::move(declared)},
                                                                           {"objects", Json::array({"object.crate"})}}}};
    if (!condition.is_null()) entry["condition"] = std::move(condition);
  };
  // Counts, rolls in the open (the roll posts its result) and moves the crate.
  gimmick_of("gimmick.tally", parse(R"([{"type": "state.increment", "scope": "session", "key": "tally", "value": 1},
    {"type": "dice.request", "text": "1d6"},
    {"type": "object.set_transform", "target_object_id": "object.crate",
     "transform": {"position": [2.5, 0.5, 0.5], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]}}])"));
  gimmick_of("gimmick.arm", parse(R"([{"type": "state.set", "scope": "session", "key": "armed", "value": true}])"));
  gimmick_of("gimmick.disarm", parse(R"([{"type": "state.set", "scope": "session", "key": "armed", "value": false}])"));
  // Runs only while armed: a secret roll, and the crate shown.
  gimmick_of("gimmick.guarded", parse(R"([{"type": "dice.request", "text": "1d6", "secret": true},
    {"type": "object.set_visible", "target_object_id": "object.crate", "visible": true}])"),
             parse(R"({"scope": "session", "key": "armed", "value": true})"));
  // Moves the crate, then fails on a value no variable may hold.
  gimmick_of("gimmick.broken", parse(R"([{"type": "object.set_transform", "target_object_id": "object.crate",
    "transform": {"position": [4, 0.5, 4], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]}},
    {"type": "state.set", "scope": "session", "key": "broken", "value": [1]}])"));
  return document;
}

class KeptViewsRun {
 public:
  // `messages`: earlier chat lines the state starts with, so that the page is full; `logs`:
  // automation log entries it starts with (naming those lines, sealed posts of the player and
  // messages that are not there, or for the player alone), so that the log is full; `playback`:
  // animations, effects, presentations and performance cues of each kind it starts with, naming
  // the newest of those lines (sealed posts among them), older ones, or messages that are not there.
  explicit KeptViewsRun(std::uint64_t seed, std::size_t messages = 0, std::size_t logs = 0, std::size_t playback = 0)
      : random_(seed), pick_(seed) {
    Json state = session_state_from_draft("local_preview_kept", "world_kept", "", "local-author", "試遊", kept_world(),
                                          random_);
    EXPECT_TRUE(join_session_participant(state, "local-author", "ゲームマスター", "gm", random_).has_value());
    auto host = open_browser_host(std::move(state), true);
    EXPECT_TRUE(host.has_value()) << host.error().message;
    host_ = std::move(*host);
    EXPECT_TRUE(join_browser_host_participant(host_, "player-1", "アリス", "pl", random_).has_value());
    EXPECT_TRUE(join_browser_host_participant(host_, "player-2", "ボブ", "pl", random_).has_value());
    EXPECT_TRUE(join_browser_host_participant(host_, "watcher-1", "観戦者", "spectator", random_).has_value());
    for (std::uint64_t i = 0; i < kStartingViewers; ++i) submit(kViewers[i], "participant.ready", Json::object());
    // A character of the first player's and one of the game master's to speak as.
    for (const char* who : {"player-1", "local-author"})
      submit(who, "character.create",
             Json{{"name", std::string(who) == "player-1" ? "アリスの騎士" : "案内人"},
                  {"statuses", parse(R"([{"id": "hp", "name": "HP", "value": 10, "private": false},
                                         {"id": "san", "name": "SAN", "value": 50, "private": true}])")}});
    // In some runs an operation counter runs out within a few commands: every later command of
    // its member writes and is then refused. The second player's does in every other run, the
    // game master's, whose gimmick runs and scene switches write the most, in one run of six.
    Json limited = host_.read_state();
    Json& counters = limited["participant_operation_revisions"];
    if (seed % 2 == 0) counters[participant_id("player-2")] = std::numeric_limits<std::uint64_t>::max() - seed % 7;
    if (seed % 6 == 3) counters[participant_id("local-author")] = std::numeric_limits<std::uint64_t>::max() - 8 - seed % 5;
    if (seed % 2 == 0 || seed % 6 == 3) {
      EXPECT_TRUE(replace_browser_host_state(host_, std::move(limited)).has_value());
    }
    if (messages == 0) return;
    submit("player-1", "chat.send", Json{{"text", "はじめまして"}});
    submit("local-author", "dice.request", Json{{"text", "2d6"}, {"secret", true}});
    submit("player-1", "chat.send", Json{{"text", "ないしょ"}, {"secret", true}});
    Json filled = host_.read_state();
    const Json models = filled["messages"];
    filled["messages"] = Json::array();
    for (std::size_t i = 0; i < messages; ++i) {
      Json message = models[i % models.size()];
      message["id"] = "message.kept." + std::to_string(i);
      filled["messages"].push_back(std::move(message));
    }
    filled["automation_logs"] = Json::array();
    for (std::size_t i = 0; i < logs; ++i) {
      Json entry{{"event", "custom.kept"}, {"message", "記録" + std::to_string(i)}, {"at", t0 + static_cast<std::int64_t>(i)},
                 {"audience", Json{{"scope", "gm"}}}, {"owner", "local-author"}};
      if (i % 5 == 1 || i % 5 == 4)
        entry["source_message_id"] = "message.kept." + std::to_string((i * 7) % std::max<std::size_t>(messages, 1));
      if (i % 5 == 2) entry["source_message_id"] = "message.absent." + std::to_string(i);
      if (i % 5 == 3) entry["audience"] = Json{{"scope", "owner"}};
      if (i % 5 == 3) entry["owner"] = "player-1";
      filled["automation_logs"].push_back(std::move(entry));
    }
    const auto source = [&](std::size_t i) {
      if (i % 4 == 3) return "message.absent." + std::to_string(i);
      const std::size_t back = i % 4 == 2 ? 40 + i : 2 * i;
      return "message.kept." + std::to_string(messages - 1 - std::min(back, messages - 1));
    };
    const std::string scene = filled["active_scene_id"].is_string() ? filled["active_scene_id"].get<std::string>() : "";
    for (std::size_t i = 0; i < playback; ++i) {
      for (const char* kind : {"animations", "effects", "presentations"}) {
        const std::string id = std::string(kind) + ".kept" + std::to_string(i);
        Json entry{{"id", id}, {"type", "pulse"}, {"source_message_id", source(i)}};
        if (i % 5 == 1) entry["target_object_id"] = "object.crate";
        filled[kind][id] = std::move(entry);
      }
      Json recipients = Json::object();
      for (const auto& [id, record] : filled["participants"].items()) recipients[id] = scene;
      filled["performance_cues"].push_back(Json{{"epoch", filled["state_epoch"]}, {"run_id", "run.kept"},
                                                {"at_ms", 0}, {"step_index", i}, {"recipients", std::move(recipients)},
                                                {"effect", Json{{"id", "effect.cue" + std::to_string(i)},
                                                                {"source_message_id", source(i)}}}});
    }
    EXPECT_TRUE(replace_browser_host_state(host_, std::move(filled)).has_value());
  }

  static constexpr std::uint64_t kKinds = 31;
  // The kinds of step that reach the chat's audiences, sealed posts, reveals, the gimmicks that
  // post, count and move, and lines spoken as characters whose privacy changes: each must both
  // stand and be refused in a run.
  static constexpr std::array<std::uint64_t, 9> kAudienceKinds = {18, 19, 20, 21, 22, 23, 24, 25, 26};
  // Leaving, joining again (or late) and being removed or banned: each must both stand and be
  // refused in a range of runs.
  static constexpr const char* kMembershipSteps[] = {"leave", "join", "kick", "ban"};

  // One random step by a random member; whether it stood.
  bool step() {
    last_kind_ = pick(kKinds);
    const bool ok = step_of_kind(last_kind_);
    (ok ? stood_by_kind_ : refused_by_kind_)[last_kind_]++;
    return ok;
  }

  bool step_of_kind(std::uint64_t kind) {
    // The late spectator steps once they have joined; before, only to join or leave.
    const bool late_joined = find_participant_record(kViewers[kStartingViewers]) != nullptr;
    const std::string who =
        kViewers[pick(late_joined || kind == 27 || kind == 28 ? kViewerCount : kStartingViewers)];
    last_step_ = kind == 7 ? Step::pose : kind == 8 ? Step::tick : Step::command;
    switch (kind) {
      case 27: {
        // Whoever steps leaves; one who is not a member is refused.
        return membership_step("leave", submit(who, "participant.leave", Json::object()));
      }
      case 28: {
        // Whoever steps joins (again): a member who left is connected anew, a removed one comes
        // back with the role they had, the late spectator joins for the first time, a banned one
        // is refused, and so is a role the session does not know. One who came back reports ready,
        // which resumes a session paused when its last member left.
        const std::string_view role = pick(8) == 0 ? "GM"
                                      : who == "local-author" ? "gm"
                                      : who.starts_with("watcher") ? "spectator"
                                                                   : "pl";
        const bool late = find_participant_record(who) == nullptr;
        auto joined = join_browser_host_participant(host_, who, "戻った" + who, role, random_);
        if (!joined) ++refusals_[joined.error().code];
        if (joined && late) ++membership_["late join"].first;
        if (joined) submit(who, "participant.ready", Json::object());
        return membership_step("join", joined.has_value());
      }
      case 29: {
        // Mostly the game master removes or bans some member, the owner and one never seen among
        // them; now and then whoever steps tries.
        const bool ban = pick(2) == 0;
        const std::string sender = pick(3) == 0 ? who : std::string("local-author");
        return membership_step(ban ? "ban" : "kick",
                               submit(sender, ban ? "participant.ban" : "participant.kick",
                                      Json{{"participant_id", participant_id(kViewers[pick(kViewerCount)])}}));
      }
      case 18: {
        // A channel for an audience: a whisper to some members, the game masters' table, or all;
        // or one of them given another audience, closed or opened again.
        const Json& channels = member_or_null(host_.read_state(), "channels");
        if (channels.is_object() && channels.size() >= 4 && pick(3) != 0) {
          Json update{{"channel_id", some_channel()}};
          if (pick(2) == 0)
            update["archived"] = pick(2) == 0;
          else
            update["audience"] = some_audience();
          return submit(who, "channel.update", update);
        }
        return submit(who, "channel.create", Json{{"name", "卓" + std::to_string(pick(3))}, {"audience", some_audience()}});
      }
      case 19: {
        // A line, a sealed post, or a line the chat refuses, in some channel.
        Json send{{"channel_id", some_channel()}};
        switch (pick(5)) {
          case 0: send["text"] = "内緒の話"; send["secret"] = true; break;
          case 1: send["text"] = "s: 封をした話"; break;
          case 2: {
            constexpr const char* refused[] = {"/dance", "s: /scene scene.tower", "s:  "};
            send["text"] = refused[pick(std::size(refused))];
            break;
          }
          default: send["text"] = "小声で"; break;
        }
        return submit(who, "chat.send", send);
      }
      case 20: {
        // Sealed posts of one channel revealed: one or two of the newest, perhaps in the wrong
        // channel or another's.
        const std::vector<const Json*> sealed = newest_messages([](const Json& message) {
          return message.contains("visibility");
        });
        if (sealed.empty()) return submit(who, "chat.reveal", Json{{"channel_id", "main"}, {"message_ids", Json::array({"message_none"})}});
        const Json& first = *sealed[pick(sealed.size())];
        Json ids = Json::array({member_or_null(first, "id")});
        const Json& second = *sealed[pick(sealed.size())];
        if (!support::json_equal(member_or_null(second, "id"), ids[0]) && pick(2) == 0) ids.push_back(member_or_null(second, "id"));
        const Json channel = pick(5) == 0 ? Json(some_channel()) : member_or_null(first, "channel_id");
        // Half the time by the first post's author, whose reveal may stand.
        const std::string* author = support::json_string_member(first, "owner");
        const std::string revealer = author != nullptr && pick(2) == 0 ? *author : who;
        return submit(revealer, "chat.reveal", Json{{"channel_id", channel}, {"message_ids", ids}});
      }
      case 21: {
        // A roll shown: a secret one to its channel, or an open one to some audience.
        const std::vector<const Json*> rolls = newest_messages([](const Json& message) {
          return support::member_equals_text(message, "kind", "dice");
        });
        if (rolls.empty()) return submit(who, "dice.request", Json{{"text", "s1d6"}, {"channel_id", some_channel()}});
        Json reveal{{"message_id", member_or_null(*rolls[pick(rolls.size())], "id")}};
        if (pick(2) == 0) reveal["audience"] = some_audience();
        return submit(who, "dice.reveal", reveal);
      }
      case 22:
        // A secret roll in some channel: none is made where no game master sees the channel.
        return submit(who, "dice.request", Json{{"text", pick(2) == 0 ? "S2d6" : "1d6"}, {"channel_id", some_channel()}});
      case 23: {
        constexpr const char* gimmicks[] = {"gimmick.tally", "gimmick.arm", "gimmick.disarm", "gimmick.guarded",
                                            "gimmick.broken"};
        // Mostly by the game master, who alone may run them.
        return submit(pick(3) == 0 ? who : std::string("local-author"), "automation.run",
                      Json{{"automation_id", gimmicks[pick(std::size(gimmicks))]}});
      }
      case 25: {
        // A line, a status line, a line that reads a status, or a sealed post, spoken as some
        // character in some channel.
        constexpr const char* lines[] = {"名乗り", ":HP+1", ":SAN-1", "HP {HP}", "s: 名義の封"};
        const std::string character = some_character();
        return submit(speaker_for(character, who), "chat.send", Json{{"text", lines[pick(std::size(lines))]},
                                             {"character_id", character},
                                             {"channel_id", pick(2) == 0 ? std::string("main") : some_channel()}});
      }
      case 26: {
        // Some character's name or sanity made private or public again, or the character deleted:
        // the lines spoken as it are shown anew.
        const std::string character = some_character();
        const std::string speaker = speaker_for(character, who);
        if (pick(6) == 0) return submit(speaker, "character.delete", Json{{"character_id", character}});
        Json changes = Json::object();
        if (pick(2) == 0) {
          changes["private_fields"] = pick(2) == 0 ? Json::array({"name"}) : Json::array();
        } else {
          changes["statuses"] = parse(R"([{"id": "hp", "name": "HP", "value": 10, "private": false},
                                          {"id": "san", "name": "SAN", "value": 50, "private": false}])");
          changes["statuses"][1]["private"] = pick(2) == 0;
        }
        return submit(speaker, "character.update", Json{{"character_id", character}, {"changes", changes}});
      }
      case 24: {
        // A sealed post of one's own edited, or another's line edited or deleted.
        const std::vector<const Json*> texts = newest_messages([](const Json& message) {
          return support::member_equals_text(message, "kind", "text");
        });
        if (texts.empty()) return false;
        const Json ref{{"message_id", member_or_null(*texts[pick(texts.size())], "id")}};
        if (pick(3) == 0) return submit(who, "chat.delete", ref);
        Json edit = ref;
        edit["text"] = pick(4) == 0 ? ":封を変える" : "封の中身";
        return submit(who, "chat.edit", edit);
      }
      case 9: return submit(who, "dice.request", Json{{"text", "1d6"}, {"secret", true}});
      case 10:
      case 11: {
        // The newest message, or one further back, edited or deleted by whoever steps.
        const Json& messages = member_or_null(host_.read_state(), "messages");
        if (!messages.is_array() || messages.empty()) return false;
        const Json& message = messages[messages.size() - 1 - pick(std::min<std::size_t>(messages.size(), 3))];
        const Json ref{{"message_id", member_or_null(message, "id")}};
        if (kind == 11) return submit(who, "chat.delete", ref);
        Json edit = ref;
        edit["text"] = "書き直し";
        return submit(who, "chat.edit", edit);
      }
      case 13: {
        // The chat closed to all but the game master, or to all but the player, or opened again.
        const std::uint64_t scope = pick(3);
        Json audience{{"scope", scope == 0 ? "gm" : scope == 1 ? "participants" : "all"}};
        if (scope == 1) audience["participant_ids"] = Json::array({participant_id("player-1")});
        return submit("local-author", "channel.update", Json{{"channel_id", "main"}, {"audience", audience}});
      }
      case 30:
        return submit(who, "automation.run", Json{{"automation_id", "gimmick.push"}});
      case 12:
        return submit("local-author", "participant.update",
                      Json{{"participant_id", participant_id(kViewers[pick(kViewerCount)])},
                           {"display_name", "名前" + std::to_string(pick(3))}});
      case 0: {
        const char* gimmicks[] = {"gimmick.push", "gimmick.back", "gimmick.lift", "gimmick.lower"};
        return submit(who, "automation.run", Json{{"automation_id", gimmicks[pick(4)]}});
      }
      case 1: return submit(who, "automation.run", Json{{"automation_id", pick(2) == 0 ? "gimmick.hide" : "gimmick.show"}});
      case 2: return submit(who, pick(2) == 0 ? "item.collect" : "item.reset", Json{{"object_id", "object.lamp"}});
      case 3: return submit(who, "chat.send", Json{{"text", pick(2) == 0 ? "/scene scene.tower" : "/scene scene.start"}});
      case 4: return submit(who, "chat.send", Json{{"text", "こんにちは"}});
      case 5: return submit(who, "dice.request", Json{{"text", "2d6"}});
      case 6: {
        Json operation = envelope("kept-" + std::to_string(++sent_), "edit.batch",
                                  parse(R"({"operations": [{"type": "object.set_transform",
                                    "target_object_id": "object.lid", "transform": {"position": [0, 2, 0],
                                    "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]}}]})"),
                                  host_.read_state());
        now_ += 1000;
        return submit_browser_host_operation(host_, who, operation, now_, false, random_).has_value();
      }
      case 7: return report_pose(who);
      case 14: return submit(who, "automation.run", Json{{"automation_id", pick(2) == 0 ? "gimmick.attach" : "gimmick.detach"}});
      case 15:
        return submit(who, "participant.block",
                      Json{{"participant_id", participant_id(kViewers[pick(kViewerCount)])}, {"blocked", pick(2) == 0}});
      case 16: {
        // A voice group of the game master and the player, or one closed.
        const Json& groups = member_or_null(host_.read_state(), "voice_channels");
        if (groups.is_object() && !groups.empty() && pick(2) == 0)
          return submit("local-author", "voice.channel.close", Json{{"channel_id", groups.begin().key()}});
        return submit("local-author", "voice.channel.create",
                      Json{{"name", "卓"},
                           {"participant_ids", Json::array({participant_id("local-author"), participant_id(kViewers[1 + pick(kViewerCount - 1)])})}});
      }
      case 17: {
        // A character made, or the first one renamed or shown in the list or taken out of it.
        const Json& characters = member_or_null(host_.read_state(), "characters");
        if (!characters.is_object() || characters.empty() || pick(3) == 0)
          return submit(who, "character.create",
                        Json{{"name", "キャラ" + std::to_string(pick(3))},
                             {"statuses", parse(R"([{"id": "hp", "name": "HP", "value": 10, "private": false},
                                                    {"id": "san", "name": "SAN", "value": 50, "private": true}])")}});
        return submit(who, "character.update",
                      Json{{"character_id", characters.begin().key()},
                           {"changes", Json{{"name", "改名" + std::to_string(pick(3))}, {"listed", pick(2) == 0}}}});
      }
      default: {
        now_ += 1000;
        return browser_host_tick(host_, now_, false).has_value();
      }
    }
  }

  void expect_replies_fresh(const std::string& context) {
    const Json fresh = host_.read_state();
    for (const char* viewer : kViewers) {
      // The road that answers with kept texts first, so that each step's changes reach them.
      // Its small members are written as text beside the tree, joined as the reply is.
      ViewTextMembers members;
      auto text_reply = physics_view_for_participant(
          host_, viewer, now_, ViewParts{.asset_list = false, .objects_as_text = true, .text = &members}, random_);
      auto text_oracle = project_session_for_participant(fresh, viewer, ViewParts{.asset_list = false});
      ASSERT_EQ(text_reply.has_value(), text_oracle.has_value()) << context << " " << viewer;
      // Only a member is shown the session, and one who is not is refused as the projection
      // refuses them.
      ASSERT_EQ(text_oracle.has_value(), find_member_participant(fresh, viewer).has_value()) << context << " " << viewer;
      if (!text_reply) {
        ASSERT_EQ(text_reply.error().code, text_oracle.error().code) << context << " " << viewer;
        ASSERT_EQ(text_reply.error().message, text_oracle.error().message) << context << " " << viewer;
      }
      if (text_reply) {
        text_reply->erase("physics");
        text_reply->erase("lighting_bake_key");
        const std::vector<std::uint8_t> joined = members.join(*text_reply);
        ASSERT_EQ(std::string(joined.begin(), joined.end()), compact(*text_oracle))
            << context << " " << viewer << " (as text)";
      }
      auto reply = physics_view_for_participant(host_, viewer, now_, random_);
      auto oracle = project_session_for_participant(fresh, viewer);
      ASSERT_EQ(reply.has_value(), oracle.has_value()) << context << " " << viewer;
      // The logs viewed alone, with the chat's ids filed or not, are those of the whole view, and
      // a view without the chat is the whole view without it.
      KeptMessageIds filed;
      for (KeptMessageIds* ids : {static_cast<KeptMessageIds*>(nullptr), &filed}) {
        auto logs = project_automation_logs_for_participant(fresh, viewer, ids);
        ASSERT_EQ(logs.has_value(), oracle.has_value()) << context << " " << viewer;
        if (logs) {
          const Json* whole = support::json_member(*oracle, "automation_logs");
          ASSERT_EQ(compact(*logs), compact(whole != nullptr ? *whole : Json::array())) << context << " " << viewer;
        } else {
          ASSERT_EQ(logs.error(), oracle.error()) << context << " " << viewer;
        }
      }
      if (oracle) {
        auto chatless = project_session_for_participant(fresh, viewer, ViewParts{.messages = false});
        ASSERT_TRUE(chatless.has_value()) << context << " " << viewer;
        Json expected = *oracle;
        expected["messages"] = Json::array();
        expected.erase("messages_cursor");
        ASSERT_EQ(compact(*chatless), compact(expected)) << context << " " << viewer << " (without the chat)";
      }
      if (!reply) {
        ASSERT_EQ(reply.error().code, "not_member") << context << " " << viewer;
        ASSERT_EQ(reply.error().message, oracle.error().message) << context << " " << viewer;
        ++gone_views_;
        continue;
      }
      Json view = std::move(*reply);
      // The physics revision signed once stands while what it signs is the same.
      const Json* record = *find_member_participant(fresh, viewer);
      const Json signed_afresh = json_sha256_hex_for_physics(
          scene_physics_revision_input(fresh, participant_scene_id(fresh, *record), now_));
      ASSERT_EQ(compact(view["physics"]["revision"]), compact(signed_afresh)) << context << " " << viewer;
      view.erase("physics");
      const Json key = view.contains("lighting_bake_key") ? view["lighting_bake_key"] : Json();
      view.erase("lighting_bake_key");
      ASSERT_EQ(compact(view), compact(*oracle)) << context << " " << viewer;
      const std::string* active = support::json_string_member(*oracle, "active_scene_id");
      const auto fresh_key = compute_lighting_bake_key(fresh, active != nullptr ? *active : std::string());
      ASSERT_EQ(compact(key), compact(fresh_key ? Json(*fresh_key) : Json())) << context << " " << viewer;
    }
  }

  // What the host derives from the state's large members as it heard them written: the access
  // snapshot after a command that stood, the physics revision raised by a command or tick exactly
  // when the physics signature changed, and the subtrees of the effective document.
  void expect_heard_writes_followed(const Json& signature_before, const Json& revision_before, bool stood,
                                    const std::string& context) {
    const Json& state = host_.read_state();
    if (last_step_ == Step::command && stood) {
      ASSERT_EQ(compact(host_.access_snapshot), compact(access_snapshot_of_state(state))) << context;
    }
    if (last_step_ != Step::pose) {
      const bool raised = !support::json_equal(member_or_null(state, "_browser_physics_revision"), revision_before);
      ASSERT_EQ(raised, !support::json_equal(browser_physics_signature(state), signature_before)) << context;
    }
    // What the area step found of the document holds while no write to it was heard.
    if (host_.document_has_areas && !host_.area_writes.all && !host_.area_writes.document) {
      ASSERT_EQ(*host_.document_has_areas, document_holds_areas(state)) << context;
    }
    const Json effective = effective_world_document(state);
    // The host's index of the objects' children, brought up to date with what was heard (on a
    // copy, so that the run goes on as it would), is the one read afresh.
    ObjectChildrenIndex children = host_.object_children;
    ObjectParentWrites heard = host_.object_parent_writes;
    heard.apply(children, state);
    ObjectChildrenIndex afresh;
    afresh.rebuild(state);
    ASSERT_TRUE(children == afresh) << context;
    for (const char* id : {"object.crate", "object.lamp", "object.lid", "object.wick", "object.none",
                           support::json_string_member(member_or_null(state, "document"), "root_object_id")->c_str()}) {
      ASSERT_EQ(EffectiveParentWalk(state).subtree(id), collect_object_descendants(effective, id)) << context << " " << id;
      ASSERT_EQ(children.subtree(id), collect_object_descendants(effective, id)) << context << " " << id;
    }
  }

  const BrowserHost& host() const { return host_; }
  std::int64_t now() const { return now_; }
  const std::map<std::uint64_t, std::size_t>& stood_by_kind() const { return stood_by_kind_; }
  const std::map<std::uint64_t, std::size_t>& refused_by_kind() const { return refused_by_kind_; }
  // The commands refused, by the code of their refusal.
  const std::map<std::string, std::size_t>& refusals() const { return refusals_; }
  // Of each membership step, how often it stood and how often it was refused.
  const std::map<std::string, std::pair<std::size_t, std::size_t>>& membership() const { return membership_; }
  // Views asked for by one who was not a member.
  std::size_t gone_views() const { return gone_views_; }
  // A command by `who` as the steps send them, and whether it stood; a member's participant id.
  bool command(const std::string& who, std::string_view type, Json payload) { return submit(who, type, std::move(payload)); }
  std::string member_id(const std::string& who) const { return participant_id(who); }
  bool join(const std::string& who, const char* name, const char* role) {
    return join_browser_host_participant(host_, who, name, role, random_).has_value();
  }

 private:
  std::uint64_t pick(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(pick_); }

  bool submit(const std::string& who, std::string_view type, Json payload) {
    now_ += 1000;
    // Chat lines and rolls carry the time they were sent in their ids; no other command may.
    const bool chat = type.starts_with("chat.") || type.starts_with("dice.");
    const std::string id = chat ? "chat.kept" + std::to_string(++sent_) + "." + std::to_string(now_)
                                : "kept-" + std::to_string(++sent_);
    const Json operation = envelope(id, type, std::move(payload), host_.read_state());
    auto ack = submit_browser_host_operation(host_, who, operation, now_, false, random_);
    if (!ack) ++refusals_[ack.error().code];
    return ack.has_value();
  }

  // Some key of one of the state's maps, or now and then `missing`, which is not there.
  std::string some_key(const char* member, const char* missing) {
    const Json& entries = member_or_null(host_.read_state(), member);
    if (!entries.is_object() || entries.empty() || pick(12) == 0) return missing;
    auto it = entries.begin();
    std::advance(it, static_cast<std::ptrdiff_t>(pick(entries.size())));
    return it.key();
  }

  // A channel of the session, "main" among them, or now and then one that is not there.
  std::string some_channel() { return some_key("channels", "channel_none"); }

  // Some character of the session, or now and then one that is not there.
  std::string some_character() { return some_key("characters", "character_none"); }

  // Mostly the character's owner, else the game master, and now and then whoever steps.
  std::string speaker_for(const std::string& character, const std::string& who) {
    if (pick(4) == 0) return who;
    const std::string* owner =
        support::json_string_member(member_or_null(member_or_null(host_.read_state(), "characters"), character), "owner");
    return owner != nullptr && pick(3) != 0 ? *owner : std::string("local-author");
  }

  // All, the game masters, or some members by participant id (the game master among them or not).
  Json some_audience() {
    switch (pick(4)) {
      case 0: return Json{{"scope", "all"}};
      case 1: return Json{{"scope", "gm"}};
      default: {
        Json ids = Json::array();
        for (const char* member : kViewers)
          if (find_participant_record(member) != nullptr && pick(2) == 0) ids.push_back(participant_id(member));
        return Json{{"scope", "participants"}, {"participant_ids", ids}};
      }
    }
  }

  // The newest few messages that pass the test, newest first.
  template <typename Test>
  std::vector<const Json*> newest_messages(const Test& test) const {
    std::vector<const Json*> found;
    const Json& messages = member_or_null(host_.read_state(), "messages");
    if (!messages.is_array()) return found;
    for (std::size_t i = messages.size(); i-- > 0 && found.size() < 4;)
      if (test(messages[i])) found.push_back(&messages[i]);
    return found;
  }

  bool membership_step(const char* name, bool stood) {
    auto& [stood_count, refused_count] = membership_[name];
    ++(stood ? stood_count : refused_count);
    return stood;
  }

  // The identity's record, whether it is a member still or was removed or banned; none when it
  // never joined.
  const Json* find_participant_record(std::string_view who) const {
    const Json& participants = member_or_null(host_.read_state(), "participants");
    if (!participants.is_object()) return nullptr;
    for (const auto& [id, record] : participants.items())
      if (const std::string* identity = support::json_string_member(record, "identity_id"); identity && *identity == who)
        return &record;
    return nullptr;
  }

  std::string participant_id(const std::string& who) const {
    const Json* record = find_participant_record(who);
    const std::string* id = record != nullptr ? support::json_string_member(*record, "id") : nullptr;
    return id != nullptr ? *id : std::string("participant_none");
  }

  bool report_pose(const std::string& who) {
    const Json& state = host_.read_state();
    // One who is not a member reports as they last did, and is refused.
    const Json* record = find_participant_record(who);
    const double x = static_cast<double>(pick(5));
    const Json report{{"body", {{"position", {x, 0, 2}}, {"rotation", {0, 0, 0, 1}}}},
                      {"head", {{"position", {x, 1.6, 2}}, {"rotation", {0, 0, 0, 1}}}},
                      {"presence_generation", record != nullptr ? support::member_or_null(*record, "presence_generation") : Json()},
                      {"state_epoch", support::member_or_null(state, "state_epoch")}};
    now_ += 100;
    return update_participant_presence(host_, who, report, now_).has_value();
  }

  enum class Step { command, pose, tick };

  support::SeededRandomSource random_;
  std::mt19937_64 pick_;
  BrowserHost host_;
  Step last_step_ = Step::command;
  std::uint64_t last_kind_ = 0;
  std::map<std::uint64_t, std::size_t> stood_by_kind_, refused_by_kind_;
  std::map<std::string, std::size_t> refusals_;
  std::map<std::string, std::pair<std::size_t, std::size_t>> membership_;
  std::size_t gone_views_ = 0;
  std::int64_t now_ = t0;
  std::uint64_t sent_ = 0;
};

// Each instance runs its own range of seeds, so that the ranges run side by side.
class KeptViewsOverSeeds : public ::testing::TestWithParam<std::uint64_t> {};

constexpr std::uint64_t kSeedsPerRange = 30;
constexpr int kStepsPerRun = 40;

TEST_P(KeptViewsOverSeeds, EveryReplyAndLightingKeyIsTheOneBuiltAfresh) {
  std::size_t stood = 0, steps = 0, keyed = 0, kept_people = 0;
  std::map<std::uint64_t, std::size_t> stood_by_kind, refused_by_kind;
  std::map<std::string, std::size_t> refusals;
  std::map<std::string, std::pair<std::size_t, std::size_t>> membership;
  std::size_t gone_views = 0;
  for (std::uint64_t seed = GetParam(); seed < GetParam() + kSeedsPerRange; ++seed) {
    KeptViewsRun run(seed);
    run.expect_replies_fresh("seed " + std::to_string(seed) + " start");
    for (int i = 0; i < kStepsPerRun; ++i) {
      const Json signature = browser_physics_signature(run.host().read_state());
      const Json revision = member_or_null(run.host().read_state(), "_browser_physics_revision");
      const bool ok = run.step();
      stood += ok ? 1 : 0;
      ++steps;
      for (const auto& [viewer, people] : run.host().kept_people) kept_people += people.built ? 1 : 0;
      run.expect_replies_fresh("seed " + std::to_string(seed) + " step " + std::to_string(i));
      run.expect_heard_writes_followed(signature, revision, ok,
                                       "seed " + std::to_string(seed) + " step " + std::to_string(i));
      if (::testing::Test::HasFatalFailure()) return;
      for (const auto& [scene, key] : run.host().lighting_key_cache) keyed += key ? 1 : 0;
    }
    for (const auto& [kind, n] : run.stood_by_kind()) stood_by_kind[kind] += n;
    for (const auto& [kind, n] : run.refused_by_kind()) refused_by_kind[kind] += n;
    for (const auto& [code, n] : run.refusals()) refusals[code] += n;
    for (const auto& [name, counts] : run.membership()) {
      membership[name].first += counts.first;
      membership[name].second += counts.second;
    }
    gone_views += run.gone_views();
  }
  // Both roads are taken, and the lighting key is there to keep (the first scene has none while
  // the crate hangs on the shelf).
  EXPECT_GT(stood, steps / 3);
  EXPECT_LT(stood, steps);
  EXPECT_GT(keyed, steps / 3);
  // The people parts outlive many steps, so the replies take them as kept.
  EXPECT_GT(kept_people, steps / 2);
  // Channels, sealed posts, reveals and gimmick runs both stand and are refused.
  for (const std::uint64_t kind : KeptViewsRun::kAudienceKinds) {
    EXPECT_GT(stood_by_kind[kind], 0u) << "kind " << kind;
    EXPECT_GT(refused_by_kind[kind], 0u) << "kind " << kind;
  }
  // Members leave, come back, are removed and banned, and are refused each of these; the second
  // spectator joins late; and the views of those who are not members are asked for.
  for (const char* name : KeptViewsRun::kMembershipSteps) {
    EXPECT_GT(membership[name].first, 0u) << name;
    EXPECT_GT(membership[name].second, 0u) << name;
  }
  EXPECT_GT(membership["late join"].first, 0u);
  EXPECT_GT(gone_views, 0u);
  // Refused by the sender's role, by the rules of the chat and the gimmicks, and by a counter
  // that ran out after the command wrote.
  for (const char* code : {"not_authorized", "not_found", "limit_exceeded"}) EXPECT_GT(refusals[code], 0u) << code;
  EXPECT_GT(refusals["unknown_command"] + refusals["secret_command"] + refusals["invalid_command"], 0u);
  EXPECT_GT(refusals["automation_error"] + refusals["invalid_value"], 0u);
}

INSTANTIATE_TEST_SUITE_P(SeedRanges, KeptViewsOverSeeds, ::testing::Values(1, 31, 61, 91),
                         [](const ::testing::TestParamInfo<std::uint64_t>& info) {
                           return "From" + std::to_string(info.param);
                         });

// A full page moves on as lines, secret rolls, edits and deletions arrive, its cursor with it;
// its kept text is the one the compact writer writes for its entries.
TEST(KeptViews, AFullMessagesPageFollowsTheHistory) {
  std::size_t texts = 0;
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    KeptViewsRun run(seed, 103);
    run.expect_replies_fresh("seed " + std::to_string(seed) + " start");
    for (int i = 0; i < 30; ++i) {
      run.step();
      run.expect_replies_fresh("seed " + std::to_string(seed) + " step " + std::to_string(i));
      if (::testing::Test::HasFatalFailure()) return;
      for (auto& [viewer, page] : const_cast<BrowserHost&>(run.host()).kept_message_pages) {
        if (!page.built) continue;
        Json entries = Json::array();
        for (KeptMessagePage::Entry& entry : page.entries) entries.push_back(kept_message_entry_value(entry));
        const Json text = joined_page_text(page);
        ASSERT_TRUE(support::json_compact_kept_text(text).has_value()) << viewer;
        ASSERT_EQ(*support::json_compact_kept_text(text), support::to_compact_json(entries)) << viewer;
        ++texts;
      }
    }
  }
  EXPECT_GT(texts, 0u);
}

// A full automation log moves on as gimmick runs and rolls add entries and cut its oldest, while
// the messages its entries name are posted, sealed, revealed, edited and hidden with the chat:
// the game master's log page is the one built afresh, and is kept over most steps.
TEST(KeptViews, AFullAutomationLogFollowsItsEntriesAndTheirSources) {
  std::size_t steps = 0, kept = 0, cut = 0;
  for (std::uint64_t seed = 1; seed <= 10; ++seed) {
    KeptViewsRun run(seed, 103, 499);
    run.expect_replies_fresh("seed " + std::to_string(seed) + " start");
    for (int i = 0; i < 40; ++i) {
      const std::size_t before = run.host().read_state()["automation_logs"].size();
      const Json first = run.host().read_state()["automation_logs"][0];
      // Every fourth step a gimmick run, which adds to the log, among the random steps.
      if (i % 4 == 3)
        run.step_of_kind(30);
      else
        run.step();
      ++steps;
      const auto page = run.host().kept_log_pages.find("local-author");
      kept += page != run.host().kept_log_pages.end() && page->second.built && !page->second.entries.empty() ? 1 : 0;
      cut += before == 500 && !support::json_equal(run.host().read_state()["automation_logs"][0], first) ? 1 : 0;
      run.expect_replies_fresh("seed " + std::to_string(seed) + " step " + std::to_string(i));
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  EXPECT_GT(kept, steps / 2);
  EXPECT_GT(cut, steps / 20);
}

// A member joining, leaving, removed or banned changes who is listed and who hears whom, but not
// the others' objects, messages pages or people parts, which the host keeps (the people parts
// build the entries and characters of that member again), and every reply is the one built
// afresh.
TEST(KeptViews, MembersComingAndGoingKeepTheObjectsAndPagesOfTheOthers) {
  KeptViewsRun run(4, 103);
  run.expect_replies_fresh("start");
  const std::string kicked = run.member_id("player-2");
  const std::string banned = run.member_id("watcher-1");
  const struct {
    const char* name;
    std::function<bool()> step;
  } steps[] = {
      {"a late join", [&] { return run.join("watcher-2", "遅れた観戦者", "spectator"); }},
      {"a kick", [&] { return run.command("local-author", "participant.kick", Json{{"participant_id", kicked}}); }},
      {"a join again", [&] { return run.join("player-2", "戻ったボブ", "pl"); }},
      {"a leave", [&] { return run.command("player-2", "participant.leave", Json::object()); }},
      {"a ban", [&] { return run.command("local-author", "participant.ban", Json{{"participant_id", banned}}); }}};
  for (const auto& [name, step] : steps) {
    ASSERT_TRUE(step()) << name;
    for (const char* viewer : {"local-author", "player-1"}) {
      const auto objects = run.host().kept_object_views.find(viewer);
      EXPECT_TRUE(objects != run.host().kept_object_views.end() && !objects->second.viewer_key.empty())
          << name << " " << viewer;
      const auto page = run.host().kept_message_pages.find(viewer);
      EXPECT_TRUE(page != run.host().kept_message_pages.end() && page->second.built) << name << " " << viewer;
      const auto people = run.host().kept_people.find(viewer);
      EXPECT_TRUE(people != run.host().kept_people.end() && people->second.built) << name << " " << viewer;
    }
    run.expect_replies_fresh(name);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// A member removed, banned, leaving, coming back or given another role keeps every people part,
// their own too: a removed or banned member is refused a view, and one who comes back as the same
// viewer takes the kept part with their own entry and characters built again (another role is
// another viewer, for whom a view builds it afresh). Every member's reply is the one built
// afresh after each step.
TEST(KeptViews, AMemberRemovedOrBackKeepsEveryPeoplePart) {
  KeptViewsRun run(13, 103);
  run.expect_replies_fresh("start");
  const auto role = [&](const char* who, const char* to) {
    return run.command("local-author", "participant.update", Json{{"participant_id", run.member_id(who)}, {"role", to}});
  };
  const auto remove = [&](const char* type, const char* who) {
    return run.command("local-author", type, Json{{"participant_id", run.member_id(who)}});
  };
  const struct {
    const char* name;
    std::function<bool()> step;
    bool stands;
  } steps[] = {
      {"a player kicked", [&] { return remove("participant.kick", "player-2"); }, true},
      {"the player back", [&] { return run.join("player-2", "戻ったボブ", "pl"); }, true},
      {"the player leaving", [&] { return run.command("player-2", "participant.leave", Json::object()); }, true},
      {"the player back again", [&] { return run.join("player-2", "ボブ", "pl"); }, true},
      {"the player made a spectator", [&] { return role("player-2", "spectator"); }, true},
      {"and a player again", [&] { return role("player-2", "pl"); }, true},
      {"the character owner kicked", [&] { return remove("participant.kick", "player-1"); }, true},
      {"the character owner back", [&] { return run.join("player-1", "戻ったアリス", "pl"); }, true},
      {"a spectator banned", [&] { return remove("participant.ban", "watcher-1"); }, true},
      {"the banned spectator refused", [&] { return run.join("watcher-1", "観戦者", "spectator"); }, false}};
  for (const auto& [name, step, stands] : steps) {
    std::vector<std::string> built;
    for (const auto& [viewer, people] : run.host().kept_people)
      if (people.built) built.push_back(viewer);
    ASSERT_EQ(step(), stands) << name;
    for (const std::string& viewer : built) {
      const auto people = run.host().kept_people.find(viewer);
      EXPECT_TRUE(people != run.host().kept_people.end() && people->second.built) << name << " " << viewer;
    }
    run.expect_replies_fresh(name);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// A newcomer's record has no "removed" flag until the member first comes back, which writes it
// false: read as whether it is true, that flag keeps the member's own people and playback parts
// (its own entry alone is built again), on the first return as on the later ones, and every
// reply is the one built afresh.
TEST(KeptViews, AReturnAfterALeaveKeepsTheReturningMembersParts) {
  KeptViewsRun run(5, 103, 0, 12);
  ASSERT_TRUE(run.join("watcher-2", "遅れた観戦者", "spectator"));
  run.expect_replies_fresh("a late join");
  for (const char* member : {"watcher-2", "player-1"}) {
    ASSERT_FALSE(member_or_null(member_or_null(member_or_null(run.host().read_state(), "participants"),
                                               run.member_id(member)),
                                "removed")
                     .is_boolean())
        << member;
    for (int round = 1; round <= 2; ++round) {
      const std::string name = std::string(member) + " round " + std::to_string(round);
      ASSERT_TRUE(run.command(member, "participant.leave", Json::object())) << name;
      run.expect_replies_fresh(name + ": left");
      if (::testing::Test::HasFatalFailure()) return;
      ASSERT_TRUE(run.join(member, "戻った参加者", std::string(member) == "player-1" ? "pl" : "spectator")) << name;
      for (const char* viewer : {member, "local-author"}) {
        const auto people = run.host().kept_people.find(viewer);
        EXPECT_TRUE(people != run.host().kept_people.end() && people->second.built) << name << " " << viewer;
        const auto playback = run.host().kept_playback.find(viewer);
        EXPECT_TRUE(playback != run.host().kept_playback.end() && playback->second.built) << name << " " << viewer;
      }
      run.expect_replies_fresh(name + ": back");
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// The voice groups reach the people parts even when a step writes them alone: the game master is
// shown the group a player was put in.
TEST(KeptViews, AVoiceGroupWrittenAloneReachesThePeopleParts) {
  KeptViewsRun run(6);
  BrowserHost& host = const_cast<BrowserHost&>(run.host());
  run.expect_replies_fresh("start");
  {
    const ViewInputWatch watch(host);
    Json& state = host.writable_state();
    *member_for_replace(state, "voice_channels") = Json{
        {"voice.kept", Json{{"kind", "group"}, {"name", "密談"}, {"participant_ids", Json::array({run.member_id("player-1")})}}}};
  }
  EXPECT_TRUE(host.kept_object_views.contains("local-author"));
  run.expect_replies_fresh("a group written alone");
  // The groups gone as a member, then back: a member the state did not hold before the step.
  {
    const ViewInputWatch watch(host);
    host.writable_state().erase("voice_channels");
  }
  run.expect_replies_fresh("the groups gone");
  {
    const ViewInputWatch watch(host);
    host.writable_state()["voice_channels"] = Json{
        {"voice.kept", Json{{"kind", "group"}, {"name", "密談"}, {"participant_ids", Json::array({run.member_id("player-2")})}}}};
  }
  run.expect_replies_fresh("the groups back");
  auto view = physics_view_for_participant(host, "local-author", t0);
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(compact((*view)["participants"][run.member_id("player-2")]["voice_channel"]), R"("voice.kept")");
}

// A chat line, a sealed post, a roll and a line spoken as a character (no status line, which
// changes the character) write no participant's record that a view shows: every member's people
// part stands through them, and every reply is still the one built afresh.
TEST(KeptViews, ChatLinesAndRollsKeepThePeopleParts) {
  KeptViewsRun run(7, 103);
  run.expect_replies_fresh("start");
  std::string character;
  for (const auto& [id, entry] : member_or_null(run.host().read_state(), "characters").items())
    if (compact(member_or_null(entry, "name")) == R"("アリスの騎士")") character = id;
  ASSERT_FALSE(character.empty());
  const struct {
    const char* name;
    const char* who;
    const char* type;
    Json payload;
  } steps[] = {
      {"a line of the game master's", "local-author", "chat.send", Json{{"text", "こんばんは"}}},
      {"a line of a player's", "player-2", "chat.send", Json{{"text", "よろしく"}}},
      {"a sealed post", "player-1", "chat.send", Json{{"text", "ないしょ"}, {"secret", true}}},
      {"a line spoken as a character", "player-1", "chat.send", Json{{"text", "名乗り"}, {"character_id", character}}},
      {"a roll", "player-2", "dice.request", Json{{"text", "2d6"}}},
      {"a spectator's line", "watcher-1", "chat.send", Json{{"text", "観戦中"}}}};
  for (const auto& step : steps) {
    ASSERT_TRUE(run.command(step.who, step.type, step.payload)) << step.name;
    for (std::uint64_t i = 0; i < kStartingViewers; ++i) {
      const auto people = run.host().kept_people.find(kViewers[i]);
      EXPECT_TRUE(people != run.host().kept_people.end() && people->second.built) << step.name << " " << kViewers[i];
    }
    run.expect_replies_fresh(step.name);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// The chat written in each way a host may write it, while every member keeps a full page, the
// game master a full log and each member playback entries, some of them naming messages not
// there: lines appended keep every page, and each other write (in place without an edit count,
// replaced whole at the same length, cut at its head and filled up again, put back by a refusal,
// written outside the steps, a state of the same length put in), each bringing in a message an
// entry left out names, leaves every reply the one built afresh. So does a view asked for within
// a step whose appended line a refusal then puts back, and the chat edited, cut or replaced by
// each writer that hands it out.
TEST(KeptViews, TheChatsReadersFollowItOnlyWhileItWasAppendedTo) {
  KeptViewsRun run(11, 103, 499, 12);
  BrowserHost& host = const_cast<BrowserHost&>(run.host());
  // A first watched step takes what the run wrote unwatched as it stands.
  { const ViewInputWatch settle(host); }
  run.expect_replies_fresh("start");
  // The chat's newest message again under another id and text: as visible as the one it copies.
  const auto like_last = [](const Json& state, const std::string& id, const char* text) {
    Json message = state["messages"].back();
    message["id"] = id;
    message["text"] = text;
    return message;
  };
  const auto watched = [&host](const std::function<void(Json&)>& write) {
    const ViewInputWatch watch(host);
    write(host.writable_state());
  };
  const struct {
    const char* name;
    std::function<void()> step;
    bool pages_stand;
  } steps[] = {
      {"a line posted", [&] { ASSERT_TRUE(run.command("player-1", "chat.send", Json{{"text", "追加の行"}})); }, true},
      {"a line appended within a step",
       [&] { watched([&](Json& state) { state["messages"].push_back(like_last(state, "message.appended", "足した行")); }); },
       true},
      {"the newest line written in place",
       [&] {
         watched([](Json& state) {
           const std::size_t last = state["messages"].size() - 1;
           (*list_element_for_edit(state, "messages", last))["id"] = "message.absent.7";
         });
       },
       false},
      {"the chat replaced whole at the same length",
       [&] {
         watched([&](Json& state) {
           Json messages = state["messages"];
           messages.back() = like_last(state, "message.absent.11", "差し替えた行");
           *member_for_replace(state, "messages") = std::move(messages);
         });
       },
       false},
      {"the oldest line cut and one appended",
       [&] {
         watched([&](Json& state) {
           Json line = like_last(state, "message.absent.2", "切った後の行");
           cut_list_head_for_write(state, "messages", 1);
           state["messages"].push_back(std::move(line));
         });
       },
       false},
      {"a line appended and put back by a refusal, then another posted",
       [&] {
         watched([&](Json& state) {
           StateRollback refused(state, true, true);
           state["messages"].push_back(like_last(state, "message.refused", "取り消される行"));
         });
         ASSERT_TRUE(run.command("player-2", "chat.send", Json{{"text", "その次の行"}}));
       },
       true},
      {"a line appended and viewed within a step, put back by a refusal, then another posted and the "
       "channels handed out",
       [&] {
         {
           const ViewInputWatch watch(host);
           StateRollback refused(host.writable_state(), true, true);
           Json& state = host.writable_state();
           state["messages"].push_back(like_last(state, "message.absent.7", "取り消される名指しの行"));
           for (const char* viewer : kViewers) (void)physics_view_for_participant(host, viewer, run.now());
         }
         ASSERT_TRUE(run.command("player-2", "chat.send", Json{{"text", "名指しされない行"}}));
         watched([](Json& state) { entry_for_write(state, "channels", "main"); });
       },
       false},
      {"a line in the middle given another id by the editor of one message",
       [&] {
         watched([](Json& state) {
           (*message_for_edit(state, state["messages"].size() - 5))["id"] = "message.absent.17";
         });
       },
       false},
      {"the two newest lines handed out from their place, the newer given another id",
       [&] {
         watched([](Json& state) {
           const std::size_t from = state["messages"].size() - 2;
           (*messages_from_for_edit(state, from))[from + 1]["id"] = "message.absent.22";
         });
       },
       false},
      {"the second newest line removed from the chat handed out whole, and one appended",
       [&] {
         watched([&](Json& state) {
           Json line = like_last(state, "message.absent.27", "消した後の行");
           Json& messages = *messages_for_edit(state);
           messages.erase(messages.size() - 2);
           messages.push_back(std::move(line));
         });
       },
       false},
      {"the chat taken away, then put back with its newest line under another id",
       [&] {
         watched([&](Json& state) {
           Json messages = state["messages"];
           messages.back()["id"] = "message.absent.32";
           erase_member_for_write(state, "messages");
           member_for_write(state, "messages") = std::move(messages);
         });
       },
       false},
      {"the newest line written outside the steps",
       [&] { host.writable_state()["messages"].back()["id"] = "message.absent.3"; }, false},
      {"a state of the same length put in",
       [&] {
         Json state = host.read_state();
         state["messages"].back() = like_last(state, "message.absent.12", "入れ替えた状態の行");
         ASSERT_TRUE(replace_browser_host_state(host, std::move(state)).has_value());
       },
       false}};
  for (const auto& step : steps) {
    step.step();
    if (::testing::Test::HasFatalFailure()) return;
    if (step.pages_stand) {
      for (std::uint64_t i = 0; i < kStartingViewers; ++i) {
        const auto page = host.kept_message_pages.find(kViewers[i]);
        EXPECT_TRUE(page != host.kept_message_pages.end() && page->second.built) << step.name << " " << kViewers[i];
      }
    }
    run.expect_replies_fresh(step.name);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// The viewers' pages share the texts of lines' entries, each written once for the first viewer
// who sees it so: the texts stand while lines are appended, and while the pages go for anything
// else their entries read (the host's index of the chat keeps them), and start again with a
// write of the chat the index cannot follow; a member who joins shares them too. Every reply is still the one built
// afresh, and a text is shared only by viewers whose entries are alike (the owner of a line is
// shown to the game master and to the owner alone; another's sealed post is a placeholder, not
// shared; a secret roll is for the game master).
TEST(KeptViews, ViewersWhoSeeALineAlikeShareItsText) {
  KeptViewsRun run(5);
  BrowserHost& host = const_cast<BrowserHost&>(run.host());
  run.expect_replies_fresh("start");
  const auto cache = [&] {
    const auto& pages = host.kept_message_pages;
    std::shared_ptr<EntryTextCache> shared = pages.empty() ? nullptr : pages.begin()->second.shared_texts;
    for (const auto& [viewer, page] : pages) EXPECT_EQ(page.shared_texts, shared) << viewer;
    return shared;
  };
  const auto newest_texts = [&](const EntryTextCache& texts) {
    const std::size_t newest = host.read_state()["messages"].size() - 1;
    std::size_t count = 0;
    for (const auto& [key, text] : texts.texts) count += key.first == newest ? 1 : 0;
    return count;
  };
  const auto newest_id = [&] { return host.read_state()["messages"].back()["id"]; };
  const struct {
    const char* name;
    std::function<bool()> step;
    bool stands;
    std::size_t newest_texts;
  } steps[] = {
      {"a line posted", [&] { return run.command("player-1", "chat.send", Json{{"text", "やあ"}}); }, true, 2},
      {"the line edited",
       [&] { return run.command("player-1", "chat.edit", Json{{"message_id", newest_id()}, {"text", "直した"}}); },
       false, 2},
      {"a line of the game master's posted",
       [&] { return run.command("local-author", "chat.send", Json{{"text", "皆さん"}}); }, true, 2},
      {"the line deleted",
       [&] { return run.command("local-author", "chat.delete", Json{{"message_id", newest_id()}}); }, false, 2},
      {"the chat closed to all but the first player",
       [&] {
         return run.command("local-author", "channel.update",
                            Json{{"channel_id", "main"},
                                 {"audience", Json{{"scope", "participants"},
                                                   {"participant_ids", Json::array({run.member_id("player-1")})}}}});
       },
       true, 2},
      {"the chat opened again",
       [&] {
         return run.command("local-author", "channel.update",
                            Json{{"channel_id", "main"}, {"audience", Json{{"scope", "all"}}}});
       },
       true, 2},
      {"an item collected",
       [&] { return run.command("local-author", "item.collect", Json{{"object_id", "object.lamp"}}); }, true, 2},
      {"a sealed post", [&] { return run.command("player-1", "chat.send", Json{{"text", "封"}, {"secret", true}}); },
       true, 1},
      {"a secret roll", [&] { return run.command("local-author", "dice.request", Json{{"text", "2d6"}, {"secret", true}}); },
       true, 1},
      {"a member joining", [&] { return run.join("watcher-2", "二人目", "spectator"); }, true, 1},
      {"a line posted after the join", [&] { return run.command("player-2", "chat.send", Json{{"text", "よろしく"}}); },
       true, 2},
  };
  std::weak_ptr<EntryTextCache> before = cache();
  ASSERT_FALSE(before.expired());
  for (const auto& step : steps) {
    ASSERT_TRUE(step.step()) << step.name;
    run.expect_replies_fresh(step.name);
    if (::testing::Test::HasFatalFailure()) return;
    const std::shared_ptr<EntryTextCache> now = cache();
    ASSERT_NE(now, nullptr) << step.name;
    EXPECT_EQ(!before.expired() && before.lock() == now, step.stands) << step.name;
    EXPECT_EQ(newest_texts(*now), step.newest_texts) << step.name;
    before = now;
  }
}

// A participant's record written alone, in what its own entry shows to some viewers or to none:
// every member's people part stands (only that entry is built again), and every reply is still
// the one built afresh. The messages pages stand too, and take the speakers' new names.
TEST(KeptViews, ARecordChangedInWhatItsOwnEntryShowsKeepsThePeopleParts) {
  KeptViewsRun run(8, 103);
  BrowserHost& host = const_cast<BrowserHost&>(run.host());
  ASSERT_TRUE(run.command("player-2", "chat.send", Json{{"text", "名前の入る行"}}));
  run.expect_replies_fresh("start");
  const struct {
    const char* name;
    const char* who;
    const char* key;
    Json value;
  } steps[] = {
      {"a player's body moved (shown in the scene)", "player-1", "body_position", Json::array({4.0, 0.0, -1.0})},
      {"a player's body turned (shown to the player alone)", "player-1", "body_rotation", Json::array({0, 1, 0, 0})},
      {"the game master's motion target renewed", "local-author", "motion_target_generation", "motion_target.kept"},
      {"a spectator gone away", "watcher-1", "connected", false},
      {"a player muted", "player-2", "server_muted", true},
      {"a player renamed", "player-2", "display_name", "改名したボブ"},
      {"a player renamed to blanks", "player-2", "display_name", "   "},
      {"a teleport pending for the game master", "local-author", "pending_teleport",
       Json{{"position", Json::array({0, 0, 0})}, {"scene_id", nullptr}, {"token", "t"}}},
      {"a key no entry shows", "player-1", "kept_note", "メモ"}};
  for (const auto& step : steps) {
    {
      const ViewInputWatch watch(host);
      Json* record = existing_entry_for_write(host.writable_state(), "participants", run.member_id(step.who));
      ASSERT_NE(record, nullptr) << step.name;
      (*record)[step.key] = step.value;
    }
    for (std::uint64_t i = 0; i < kStartingViewers; ++i) {
      EXPECT_TRUE(host.kept_people.contains(kViewers[i])) << step.name << " " << kViewers[i];
      EXPECT_TRUE(host.kept_message_pages.contains(kViewers[i])) << step.name << " " << kViewers[i];
    }
    run.expect_replies_fresh(step.name);
    if (::testing::Test::HasFatalFailure()) return;
    // The participants' text, joined from the entries' texts, is the compact writer's text of them.
    for (const auto& [viewer, people] : host.kept_people) {
      if (!people.built) continue;
      const auto text = support::json_compact_kept_text(people.participants_text);
      ASSERT_TRUE(text.has_value()) << step.name << " " << viewer;
      EXPECT_EQ(*text, support::to_compact_json(people.participants)) << step.name << " " << viewer;
    }
  }
  // Whether a record is still a member reaches the characters it owns and whom its identity's
  // view is of: every people part, that identity's too (its view is refused now), builds the
  // entry and those characters again.
  {
    const ViewInputWatch watch(host);
    (*existing_entry_for_write(host.writable_state(), "participants", run.member_id("watcher-1")))["banned"] = true;
  }
  for (std::uint64_t i = 0; i < kStartingViewers; ++i) EXPECT_TRUE(host.kept_people.contains(kViewers[i])) << kViewers[i];
  run.expect_replies_fresh("a spectator banned");
}

// Participants' records written one at a time, in whom they are, whether they are still members
// and what only their own entries or their own views read: after each, the playback part of
// every member whose view may be of the record written is built afresh, every other member's
// stands, every people part stands (building the record's entry and its characters again, or
// built afresh by a view for another viewer), and every reply is the one built afresh. Characters owned by identity
// and, as older records are, by participant id show whose they are through the records.
TEST(KeptViews, PeopleAndPlaybackPartsFollowTheRecordsWritten) {
  KeptViewsRun run(10, 103, 0, 12);
  BrowserHost& host = const_cast<BrowserHost&>(run.host());
  std::string knight;
  for (const auto& [id, entry] : member_or_null(host.read_state(), "characters").items())
    if (compact(member_or_null(entry, "name")) == R"("アリスの騎士")") knight = id;
  ASSERT_FALSE(knight.empty());
  const std::string alice = run.member_id("player-1");
  const std::string bob = run.member_id("player-2");
  const std::string watcher = run.member_id("watcher-1");
  // Sorted before every member, so that its identity's view and characters find it first.
  const std::string early = "participant_" + std::string(32, '0');
  const auto record_of = [&](Json& state, const std::string& id) -> Json& {
    return *existing_entry_for_write(state, "participants", id);
  };
  const auto set = [&](const std::string& id, const char* key, Json value) {
    return [&record_of, id, key, value](Json& state) { record_of(state, id)[key] = value; };
  };
  const auto newcomer = [](const std::string& id, const char* identity) {
    return [id, identity](Json& state) {
      object_entry_for_write(state, "participants", id) =
          Json{{"id", id}, {"identity_id", identity}, {"display_name", "新顔"}, {"role", "pl"}, {"connected", true}};
    };
  };
  const auto gone = [](const std::string& id) { return [id](Json& state) { erase_entry_for_write(state, "participants", id); }; };
  // The knight named by its owner's participant id, as older records name it.
  const auto owned_by_id = [&](Json& state) { (*existing_entry_for_write(state, "characters", knight))["owner"] = alice; };
  using Viewers = std::vector<std::string>;
  const struct {
    const char* name;
    std::function<void(Json&)> before;  // a write that drops every part, then built again
    std::function<void(Json&)> write;
    Viewers playback_gone;
  } cases[] = {
      {"a player renamed", nullptr, set(bob, "display_name", "改名"), {}},
      {"a player gone to another scene", nullptr, set(bob, "scene_id", "scene.tower"), {"player-2"}},
      {"a player back in the active scene", nullptr,
       [&](Json& state) { record_of(state, bob).erase("scene_id"); }, {"player-2"}},
      {"a player put in no scene", nullptr, set(bob, "scene_id", nullptr), {"player-2"}},
      {"a player back in the active scene again", nullptr,
       [&](Json& state) { record_of(state, bob).erase("scene_id"); }, {"player-2"}},
      {"a player made a spectator", nullptr, set(bob, "role", "spectator"), {"player-2"}},
      {"a player's record given a removed flag of false", nullptr, set(bob, "removed", false), {}},
      {"and a banned flag of false", nullptr, set(bob, "banned", false), {}},
      {"the flags taken away again", nullptr,
       [&](Json& state) {
         record_of(state, bob).erase("removed");
         record_of(state, bob).erase("banned");
       }, {}},
      {"the character owner removed", nullptr, set(alice, "removed", true), {"player-1"}},
      {"the character owner back", nullptr, set(alice, "removed", false), {"player-1"}},
      {"a spectator banned", nullptr, set(watcher, "banned", true), {"watcher-1"}},
      {"a player's record given another identity", nullptr, set(bob, "identity_id", "player-9"), {"player-2"}},
      {"a player's record given its identity back", nullptr, set(bob, "identity_id", "player-2"), {}},
      {"a player's record given another id", nullptr, set(bob, "id", "participant_moved"), {"player-2"}},
      {"a record added", nullptr, newcomer(early, "watcher-2"), {}},
      {"the record taken away", nullptr, gone(early), {"watcher-2"}},
      {"a second record of the character owner's identity added", nullptr, newcomer(early, "player-1"),
       {"player-1"}},
      {"that record taken away", nullptr, gone(early), {"player-1"}},
      {"an owner named by participant id given another identity", owned_by_id, set(alice, "identity_id", "player-7"),
       {"player-1"}},
      {"a second record of the identity of an owner named by participant id", nullptr,
       newcomer(early, "player-7"), {}},
      {"that record taken away again", nullptr, gone(early), {}},
      {"an owner named by participant id gone", nullptr, gone(alice), {}}};
  // A first watched step takes what the run wrote unwatched as it stands.
  { const ViewInputWatch settle(host); }
  run.expect_replies_fresh("start");
  for (const auto& c : cases) {
    if (c.before) {
      {
        const ViewInputWatch watch(host);
        c.before(host.writable_state());
      }
      run.expect_replies_fresh(std::string(c.name) + ", before");
    }
    std::map<std::string, bool> people_built, playback_built;
    for (const char* viewer : kViewers) {
      people_built[viewer] = host.kept_people.contains(viewer) && host.kept_people.at(viewer).built;
      playback_built[viewer] = host.kept_playback.contains(viewer) && host.kept_playback.at(viewer).built;
    }
    {
      const ViewInputWatch watch(host);
      c.write(host.writable_state());
    }
    for (const char* viewer : kViewers) {
      const bool playback_gone = std::ranges::find(c.playback_gone, viewer) != c.playback_gone.end();
      const bool people = host.kept_people.contains(viewer) && host.kept_people.at(viewer).built;
      const bool playback = host.kept_playback.contains(viewer) && host.kept_playback.at(viewer).built;
      // Whomever the record is, every people part follows it.
      EXPECT_EQ(people, people_built[viewer]) << c.name << " " << viewer;
      EXPECT_EQ(playback, playback_built[viewer] && !playback_gone) << c.name << " " << viewer;
    }
    run.expect_replies_fresh(c.name);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// A gimmick that sets a session variable for the first time writes a member no view shows: the
// kept objects parts, messages pages and people parts all stand.
TEST(KeptViews, AVariableSetKeepsTheViews) {
  KeptViewsRun run(9, 103);
  run.expect_replies_fresh("start");
  ASSERT_TRUE(member_or_null(member_or_null(member_or_null(run.host().read_state(), "variables"), "session"), "armed")
                  .is_null());
  ASSERT_TRUE(run.command("local-author", "automation.run", Json{{"automation_id", "gimmick.arm"}}));
  ASSERT_FALSE(member_or_null(member_or_null(member_or_null(run.host().read_state(), "variables"), "session"), "armed")
                   .is_null());
  for (std::uint64_t i = 0; i < kStartingViewers; ++i) {
    const auto objects = run.host().kept_object_views.find(kViewers[i]);
    EXPECT_TRUE(objects != run.host().kept_object_views.end() && !objects->second.viewer_key.empty()) << kViewers[i];
    EXPECT_TRUE(run.host().kept_message_pages.contains(kViewers[i])) << kViewers[i];
    EXPECT_TRUE(run.host().kept_people.contains(kViewers[i])) << kViewers[i];
  }
  run.expect_replies_fresh("a variable set");
}

// Each member's small view members (items, preferences, settings, controls, the initial scene,
// timers, cutins, voice groups, handouts, channels, avatar motions, and the session's and the
// viewer's own fields beside the counters) are kept as text through steps that write only the
// state's bookkeeping (the chat, the receipts, the logs, the dice jobs, the variables), and
// written afresh after any step or edit that writes anything else: every reply is the one built
// afresh either way.
TEST(KeptViews, SmallMembersStandWhileOnlyTheBookkeepingIsWritten) {
  KeptViewsRun run(13, 103);
  BrowserHost& host = const_cast<BrowserHost&>(run.host());
  run.expect_replies_fresh("start");
  // Written within a step that hands nothing out for it, or outside the steps.
  const auto within_step = [&](const char* key, Json value) {
    return [&host, key, value] {
      const ViewInputWatch watch(host);
      host.writable_state()[key] = value;
      return true;
    };
  };
  const auto settings_edit = [&] {
    host.writable_state()["settings"]["dice_system"] = "Cthulhu";
    return true;
  };
  // Player-1's own render ref of `motion`, written within a step.
  const auto motion_refs = [&](const char* motion) {
    Json ref{{"motion_asset_id", motion}, {"operator_participant_id", run.member_id("player-1")},
             {"permission", "render_only"}};
    return within_step("avatar_motion_render_refs", Json{{run.member_id("player-1"), Json{{motion, std::move(ref)}}}});
  };
  const struct {
    const char* name;
    std::function<bool()> step;
    bool kept;
  } steps[] = {
      {"a chat line", [&] { return run.command("local-author", "chat.send", Json{{"text", "こんばんは"}}); }, true},
      {"a sealed post", [&] { return run.command("player-1", "chat.send", Json{{"text", "ないしょ"}, {"secret", true}}); },
       true},
      {"a variable set by a gimmick",
       [&] { return run.command("local-author", "automation.run", Json{{"automation_id", "gimmick.arm"}}); }, true},
      {"the settings changed", [&] { return run.command("local-author", "session.settings", Json{{"voice_mode", "group"}}); },
       false},
      {"a line after the settings", [&] { return run.command("player-2", "chat.send", Json{{"text", "よろしく"}}); }, true},
      {"a timer started",
       [&] { return run.command("local-author", "timer.start", Json{{"duration_ms", 60000}, {"name", "砂時計"}}); }, false},
      {"preferences written",
       [&] { return run.command("player-1", "preferences.update", parse(R"({"ui":{"a":3}})")); }, false},
      {"an item collected", [&] { return run.command("local-author", "item.collect", Json{{"object_id", "object.lamp"}}); },
       false},
      {"a member blocked",
       [&] {
         return run.command("player-1", "participant.block",
                            Json{{"participant_id", run.member_id("player-2")}, {"blocked", true}});
       },
       false},
      {"a voice group made",
       [&] {
         return run.command("local-author", "voice.channel.create",
                            Json{{"name", "卓"},
                                 {"participant_ids", Json::array({run.member_id("local-author"), run.member_id("player-1")})}});
       },
       false},
      {"a channel made for the game masters",
       [&] {
         return run.command("local-author", "channel.create",
                            Json{{"name", "密談"}, {"audience", Json{{"scope", "gm"}}}});
       },
       false},
      {"a line after the group", [&] { return run.command("player-1", "chat.send", Json{{"text", "了解"}}); }, true},
      // The first makes the refs' motion usable, so player-1's own ref is shown from the second.
      {"a motion made usable", within_step("avatar_motion_sources", parse(R"({"m_std":{"builtin":true,
          "duration_ms":3000,"asset_content_hash":"h2"}})")), false},
      {"a motion ref written", motion_refs("m_std"), false},
      {"a line after the ref", [&] { return run.command("player-2", "chat.send", Json{{"text", "おっ"}}); }, true},
      {"the ref taken back", motion_refs("m_gone"), false},
      {"a timeline running", within_step("timelines", parse(R"({"timeline.kept":{"name":"演出","next_index":1,
          "elapsed_ms":500,"steps":[{},{}],"scene_id":null}})")), false},
      {"the session renamed in a step", within_step("name", Json("改名")), false},
      {"a line after the rename", [&] { return run.command("local-author", "chat.send", Json{{"text", "新しい名前"}}); },
       true},
      {"a scene put first",
       [&] {
         return run.command("local-author", "edit.batch",
                            Json{{"operations", parse(R"([{"type":"scene.upsert","scene_id":"scene.kept_first",
                                "value":{"title":"幕開け","order":-1,"audience":{"scope":"all"},"object_overrides":{}}}])")}});
       },
       false},
      {"a line after the scene", [&] { return run.command("player-2", "chat.send", Json{{"text", "はじまり"}}); }, true},
      // Its result moves the crate, through a gimmick.
      {"a roll", [&] { return run.command("player-2", "dice.request", Json{{"text", "1d6"}}); }, false},
      {"a variable written in a step", within_step("variables", parse(R"({"session":{"seen":1}})")), true},
      {"the settings written in a step", within_step("settings", parse(R"({"show_nameplates":false})")), false},
      {"the settings edited outside the steps", settings_edit, false}};
  for (const auto& step : steps) {
    ASSERT_TRUE(step.step()) << step.name;
    for (std::uint64_t i = 0; i < kStartingViewers; ++i) {
      // Read as the next view finds them: a write outside the steps leaves none standing.
      const auto kept = host.kept_view_members.find(kViewers[i]);
      const bool standing = !host.unwatched_write && kept != host.kept_view_members.end() && !kept->second.texts.empty();
      EXPECT_EQ(standing, step.kept) << step.name << " " << kViewers[i];
    }
    run.expect_replies_fresh(step.name);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Playback entries and performance cues that name messages as their sources are shown only to
// those who may read the messages, while these are posted, sealed, revealed (which moves them to
// the chat's end), edited and hidden, and members come and go: every reply is the one built
// afresh, the sources found from the host's index of the chat.
TEST(KeptViews, PlaybackFollowsTheMessagesItNames) {
  std::size_t filed = 0, shown = 0;
  for (std::uint64_t seed = 1; seed <= 8; ++seed) {
    KeptViewsRun run(seed, 103, 0, 12);
    run.expect_replies_fresh("seed " + std::to_string(seed) + " start");
    for (int i = 0; i < 40; ++i) {
      run.step();
      run.expect_replies_fresh("seed " + std::to_string(seed) + " step " + std::to_string(i));
      if (::testing::Test::HasFatalFailure()) return;
      filed += run.host().kept_message_ids.built ? 1 : 0;
      auto view = project_session_for_participant(Json(run.host().read_state()), "player-1");
      shown += view && !(*view)["effects"].empty() ? 1 : 0;
    }
  }
  EXPECT_GT(filed, 0u);
  EXPECT_GT(shown, 0u);
}

// The index of the chat's ids follows appends, and is filed afresh where the chat was written in
// another way: reordered in place (its last message where it was), cut back (as a refusal puts
// back what a command appended), cut back and written again to the same length, or replaced.
TEST(KeptViews, TheIndexOfMessageIdsFollowsTheChat) {
  const auto chat = [](std::initializer_list<const char*> ids) {
    Json messages = Json::array();
    for (const char* id : ids) messages.push_back(Json{{"id", id}, {"text", id}});
    return messages;
  };
  const auto places = [](const KeptMessageIds& kept) {
    std::map<std::string, std::vector<std::size_t>> sorted(kept.at.begin(), kept.at.end());
    return sorted;
  };
  using Places = std::map<std::string, std::vector<std::size_t>>;
  KeptMessageIds kept;
  Json state{{"messages", chat({"a", "b", "c"})}};
  refresh_message_ids(kept, state["messages"]);
  EXPECT_EQ(places(kept), (Places{{"a", {0}}, {"b", {1}}, {"c", {2}}}));
  state["messages"].push_back(Json{{"id", "a"}});
  state["messages"].push_back(Json{{"text", "no id"}});
  refresh_message_ids(kept, state["messages"]);
  EXPECT_EQ(places(kept), (Places{{"a", {0, 3}}, {"b", {1}}, {"c", {2}}}));
  // Two swapped in place; the last message stays where it was.
  std::swap((*messages_from_for_edit(state, 1))[1], state["messages"][2]);
  refresh_message_ids(kept, state["messages"]);
  EXPECT_EQ(places(kept), (Places{{"a", {0, 3}}, {"b", {2}}, {"c", {1}}}));
  // Cut back, then cut back and written again to the same length, with no edit counted.
  state["messages"].erase(4);
  refresh_message_ids(kept, state["messages"]);
  state["messages"].erase(3);
  refresh_message_ids(kept, state["messages"]);
  EXPECT_EQ(places(kept), (Places{{"b", {2}}, {"c", {1}}, {"a", {0}}}));
  state["messages"].erase(2);
  state["messages"].push_back(Json{{"id", "d"}});
  refresh_message_ids(kept, state["messages"]);
  EXPECT_EQ(places(kept), (Places{{"a", {0}}, {"c", {1}}, {"d", {2}}}));
  refresh_message_ids(kept, Json());
  EXPECT_TRUE(kept.at.empty());
}

// The log page is read afresh where a watched step leaves it unable to follow: the log written
// otherwise than by appending and cutting its head (a refusal bringing back what it cut, the log
// replaced whole), or a message appended that an entry left out names as its source.
TEST(KeptViews, ALogPageIsReadAfreshWhereItCannotFollow) {
  const auto entry = [](int i) {
    return Json{{"event", "custom.again"}, {"message", "再" + std::to_string(i)}, {"audience", Json{{"scope", "gm"}}}};
  };
  struct Case {
    const char* name;
    std::function<void(Json&)> before;
    std::function<void(Json&)> write;
  };
  const Case cases[] = {
      {"a refusal brings back what it cut", [](Json&) {},
       [&](Json& state) {
         {
           StateRollback refused(state, true, true);
           append_automation_logs(state, entry(0));
         }
         append_automation_logs(state, entry(1));
       }},
      {"the log replaced whole", [](Json&) {},
       [&](Json& state) {
         Json logs = Json::array();
         for (int i = 0; i < 500; ++i) logs.push_back(entry(i));
         member_for_write(state, "automation_logs") = std::move(logs);
       }},
      {"the source of an entry left out arrives",
       [&](Json& state) {
         Json named = entry(2);
         named["source_message_id"] = "message.later";
         append_automation_logs(state, std::move(named));
       },
       [](Json& state) {
         Json message = state["messages"][0];
         message["id"] = "message.later";
         state["messages"].push_back(std::move(message));
       }},
      {"the source of an entry left out takes the last message's place",
       [&](Json& state) {
         Json named = entry(3);
         named["source_message_id"] = "message.in.place";
         append_automation_logs(state, std::move(named));
       },
       [](Json& state) {
         Json message = state["messages"][0];
         message["id"] = "message.in.place";
         *list_element_for_edit(state, "messages", state["messages"].size() - 1) = std::move(message);
       }}};
  for (const Case& c : cases) {
    KeptViewsRun run(5, 103, 500);
    BrowserHost& host = const_cast<BrowserHost&>(run.host());
    {
      const ViewInputWatch watch(host);
      c.before(host.writable_state());
    }
    run.expect_replies_fresh(std::string(c.name) + ", before");
    {
      const ViewInputWatch watch(host);
      c.write(host.writable_state());
    }
    run.expect_replies_fresh(c.name);
  }
}

// The kept playback entries and leases are built afresh where a watched step leaves them unable
// to stand: a message appended, or put in the last one's place, that an entry left out names as
// its source; an object a lease or an effect names going out of the view while the entries
// stay the same. `shown` holds of the player's fresh view after the write and not before it, so
// that each case changes what the kept part shows.
TEST(KeptViews, KeptPlaybackIsBuiltAfreshWhereItCannotStand) {
  const auto hide_crate = [](Json& state) {
    entry_for_write(state, "runtime_objects", "object.crate");
    state["runtime_objects"]["object.crate"]["deleted"] = true;
  };
  const auto with_id = [](Json message, const char* id) {
    message["id"] = id;
    return message;
  };
  struct Case {
    const char* name;
    std::function<void(Json&, const std::string&)> before;
    std::function<void(Json&)> write;
    std::function<bool(const Json&)> shown;
  };
  const Case cases[] = {
      {"a source left out arrives", [](Json&, const std::string&) {},
       [&](Json& state) { state["messages"].push_back(with_id(state["messages"].back(), "message.absent.3")); },
       [](const Json& view) { return view["effects"].contains("effects.kept3"); }},
      {"a source left out takes the last message's place", [](Json&, const std::string&) {},
       [&](Json& state) {
         *list_element_for_edit(state, "messages", state["messages"].size() - 1) =
             with_id(state["messages"].back(), "message.absent.7");
       },
       [](const Json& view) { return view["animations"].contains("animations.kept7"); }},
      {"an object a lease names leaves the view",
       [](Json& state, const std::string& holder) {
         // Only the lease looks for the crate.
         for (const char* kind : {"animations", "effects", "presentations"})
           for (auto& [id, entry] : member_for_write(state, kind).items()) entry.erase("target_object_id");
         member_for_write(state, "leases") =
             Json{{"lease.kept", Json{{"holder", holder}, {"generation", 1}, {"token", "t"},
                                      {"object_ids", Json::array({"object.crate"})}, {"resource_ids", Json::array()}}}};
       },
       hide_crate, [](const Json& view) { return view["leases"].empty(); }},
      {"an object an effect names leaves the view", [](Json&, const std::string&) {}, hide_crate,
       [](const Json& view) {
         for (const auto& [id, effect] : view["effects"].items())
           if (support::member_equals_text(effect, "target_object_id", "object.crate")) return false;
         return true;
       }}};
  for (const Case& c : cases) {
    KeptViewsRun run(5, 103, 0, 12);
    BrowserHost& host = const_cast<BrowserHost&>(run.host());
    {
      const ViewInputWatch watch(host);
      c.before(host.writable_state(), run.member_id("player-1"));
    }
    run.expect_replies_fresh(std::string(c.name) + ", before");
    auto fresh = project_session_for_participant(Json(host.read_state()), "player-1");
    ASSERT_TRUE(fresh.has_value());
    EXPECT_FALSE(c.shown(*fresh)) << c.name;
    {
      const ViewInputWatch watch(host);
      c.write(host.writable_state());
    }
    fresh = project_session_for_participant(Json(host.read_state()), "player-1");
    ASSERT_TRUE(fresh.has_value());
    EXPECT_TRUE(c.shown(*fresh)) << c.name;
    run.expect_replies_fresh(c.name);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// The playback entries and the characters are compared when a step ends only where the steps
// were heard writing them, and each entry that changed is kept as it stands. A write they did not
// hear (outside every step, or before a step begun inside a write watch) or a map replaced whole
// has the next step compare the map whole: a later step that puts an entry back as it was before
// such a write changes what the views show.
TEST(KeptViews, PlaybackAndCharactersFollowTheEntriesTheStepsWrote) {
  using Write = std::function<void(BrowserHost&)>;
  // As the host's commands run: watched for the views and heard by a write watch.
  const auto step = [](std::function<void(Json&)> write) -> Write {
    return [write](BrowserHost& host) {
      const ViewInputWatch views(host);
      const HostWriteWatch heard(host);
      write(host.writable_state());
    };
  };
  const auto unheard = [](std::function<void(Json&)> write) -> Write {
    return [write](BrowserHost& host) { write(host.writable_state()); };
  };
  const auto inside_write_watch = [](std::function<void(Json&)> write) -> Write {
    return [write](BrowserHost& host) {
      const HostWriteWatch heard(host);
      write(host.writable_state());
      const ViewInputWatch views(host);
    };
  };
  const Json extra{{"id", "animations.extra"}, {"type", "pulse"}};
  const auto add = [&](Json& state) { (*entry_for_write(state, "animations", "animations.extra"))["animations.extra"] = extra; };
  const auto add_unnoticed = [&](Json& state) { state["animations"]["animations.extra"] = extra; };
  const auto take = [](Json& state) { erase_entry_for_write(state, "animations", "animations.extra"); };
  const auto replace_adding = [&](Json& state) {
    Json animations = state["animations"];
    animations["animations.extra"] = extra;
    *member_for_replace(state, "animations") = std::move(animations);
  };
  const auto rename = [](const char* name) {
    return [name](Json& state) {
      const std::string id = state["characters"].begin().key();
      (*existing_entry_for_write(state, "characters", id))["name"] = name;
    };
  };
  struct Case {
    const char* name;
    std::vector<Write> writes;
  };
  const Case cases[] = {
      {"an entry added and taken back by steps", {step(add), step(take)}},
      {"an entry added outside the steps and taken back by one", {unheard(add_unnoticed), step(take)}},
      {"an entry added before a step begun inside a write watch, taken back after", {inside_write_watch(add), step(take)}},
      {"a map replaced whole by a step, then an entry taken back", {step(replace_adding), step(take)}},
      {"a character renamed and named back", {step(rename("改名")), step(rename("アリスの騎士"))}},
  };
  for (const Case& c : cases) {
    KeptViewsRun run(5, 103, 0, 12);
    BrowserHost& host = const_cast<BrowserHost&>(run.host());
    // The state was put in, so the first step compares whole; the writes follow it.
    step([](Json&) {})(host);
    run.expect_replies_fresh(std::string(c.name) + ", before");
    for (std::size_t i = 0; i < c.writes.size(); ++i) {
      const Json shown_before = *project_session_for_participant(Json(host.read_state()), "local-author");
      c.writes[i](host);
      // Each write changes what the game master is shown.
      EXPECT_NE(compact(shown_before), compact(*project_session_for_participant(Json(host.read_state()), "local-author")))
          << c.name << ", write " << i;
      run.expect_replies_fresh(std::string(c.name) + ", write " + std::to_string(i));
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// A write outside a watched step leaves nothing of the kept objects trusted.
TEST(KeptViews, AWriteOutsideTheHostStepsRebuildsTheObjects) {
  KeptViewsRun run(7);
  BrowserHost& host = const_cast<BrowserHost&>(run.host());
  ASSERT_TRUE(physics_view_for_participant(host, "player-1", t0).has_value());
  host.writable_state()["runtime_objects"]["object.crate"] = parse(R"({"deleted": true})");
  auto reply = physics_view_for_participant(host, "player-1", t0);
  ASSERT_TRUE(reply.has_value());
  EXPECT_FALSE((*reply)["objects"].contains("object.crate"));
  EXPECT_EQ(compact((*reply)["objects"]),
            compact((*project_session_for_participant(Json(host.read_state()), "player-1"))["objects"]));
}

// A transform written through a watched step names its object stale and keeps the rest.
TEST(KeptViews, AMoveRebuildsTheMovedObjectOnly) {
  KeptViewsRun run(3);
  BrowserHost& host = const_cast<BrowserHost&>(run.host());
  ASSERT_TRUE(physics_view_for_participant(host, "player-1", t0).has_value());
  {
    const ViewInputWatch watch(host);
    Json& state = host.writable_state();
    entry_for_write(state, "runtime_objects", "object.crate");
    state["runtime_objects"]["object.crate"]["transform"] =
        parse(R"({"position":[5,0.5,0],"rotation":[0,0,0,1],"scale":[1,1,1]})");
  }
  const KeptObjectView& kept = host.kept_object_views.at("player-1");
  EXPECT_FALSE(kept.viewer_key.empty());
  EXPECT_EQ(kept.stale, (std::set<std::string, std::less<>>{"object.crate"}));
  EXPECT_TRUE(host.lighting_key_cache.empty());
  auto reply = physics_view_for_participant(host, "player-1", t0);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(compact((*reply)["objects"]["object.crate"]["transform"]["position"]), "[5,0.5,0]");
  EXPECT_TRUE(host.kept_object_views.at("player-1").stale.empty());
}

// Writes to one object's runtime entry, one after another, bring its kept entry to the one built
// afresh for a player and for the game master: members laid over the stored ones and taken off
// again, components changed, added, dropped, kept from the client or redacted. A member no step
// writes is kept where it stood rather than copied again.
TEST(KeptViews, AnObjectWrittenAgainKeepsWhatDidNotChange) {
  struct Step {
    const char* name;
    std::function<void(Json&)> write;  // the crate's runtime entry
  };
  const auto components = [](Json& entry) -> Json& {
    if (!entry.contains("components"))
      entry["components"] = parse(R"({"geometry":{"primitive":"box","size":[1,1,1]},
          "visibility":{"render_enabled":true,"audience":{"scope":"all"}},"interaction":{"grabbable":false}})");
    return entry["components"];
  };
  const Step steps[] = {
      {"a move", [](Json& e) { e["transform"] = parse(R"({"position":[5,0.5,0],"rotation":[0,0,0,1],"scale":[1,1,1]})"); }},
      {"a name laid over the stored one", [](Json& e) { e["name"] = "重い木箱"; }},
      {"components laid over the stored ones", [&](Json& e) { components(e); }},
      {"a component changed", [&](Json& e) { components(e)["geometry"]["size"] = parse("[2,1,1]"); }},
      {"a component the client is not shown", [&](Json& e) { components(e)["lua"] = Json{{"code", "x"}}; }},
      {"a model and a panel of a missing handout",
       [&](Json& e) {
         components(e)["model"] = parse(R"({"asset_id":"asset.box","lod_levels":[1]})");
         components(e)["panel"] = Json{{"handout_id", "handout.none"}};
       }},
      {"the item made storable", [&](Json& e) { components(e)["interaction"] = Json{{"storable", true}}; }},
      {"a component dropped", [&](Json& e) { components(e).erase("geometry"); }},
      {"a member the server keeps", [](Json& e) { e["secret"] = "s"; }},
      {"a number", [](Json& e) { e["mass"] = 0.0; }},
      {"a member after all the others", [](Json& e) { e["zone"] = "north"; }},
      {"that last member taken off", [](Json& e) { e.erase("zone"); }},
      {"the name taken off", [](Json& e) { e.erase("name"); }},
      {"the components taken off", [](Json& e) { e.erase("components"); }},
  };
  KeptViewsRun run(3);
  BrowserHost& host = const_cast<BrowserHost&>(run.host());
  const std::array<const char*, 2> viewers = {"player-1", "local-author"};
  for (const char* who : viewers) ASSERT_TRUE(physics_view_for_participant(host, who, t0).has_value());
  const auto kind_of = [&](const char* who) -> const Json* {
    const Json* crate = support::json_member(host.kept_object_views.at(who).objects, "object.crate");
    return crate != nullptr ? support::json_member(*crate, "kind") : nullptr;
  };
  std::array<const Json*, 2> kinds = {kind_of(viewers[0]), kind_of(viewers[1])};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    {
      const ViewInputWatch watch(host);
      Json& state = host.writable_state();
      entry_for_write(state, "runtime_objects", "object.crate");
      step.write(state["runtime_objects"]["object.crate"]);
    }
    for (std::size_t v = 0; v < viewers.size(); ++v) {
      SCOPED_TRACE(viewers[v]);
      const KeptObjectView& kept = host.kept_object_views.at(viewers[v]);
      EXPECT_FALSE(kept.viewer_key.empty());
      EXPECT_TRUE(kept.stale.contains("object.crate") || kept.moved.contains("object.crate"));
      auto reply = physics_view_for_participant(host, viewers[v], t0);
      ASSERT_TRUE(reply.has_value());
      auto fresh = project_session_for_participant(Json(host.read_state()), viewers[v]);
      ASSERT_TRUE(fresh.has_value());
      EXPECT_EQ(compact((*reply)["objects"]), compact((*fresh)["objects"]));
      EXPECT_EQ(compact(member_or_null(*reply, "gm_items")), compact(member_or_null(*fresh, "gm_items")));
      ASSERT_NE(kinds[v], nullptr);
      EXPECT_EQ(kind_of(viewers[v]), kinds[v]);
    }
  }
}

// A set of objects a step walked and found closed stands for their subtree only while it is the
// set the step moved and the step wrote no other object's runtime entry; otherwise the watch
// walks again. The lid's box hangs below the lid throughout, so it is always moved with it.
TEST(KeptViews, AWalkedSubtreeStandsOnlyWhileNothingElseCameBelowIt) {
  using Ids = std::set<std::string, std::less<>>;
  struct Case {
    const char* name;
    Ids held;       // the objects the item lists (the lid itself always)
    Ids noted;      // the set the step says it walked
    bool on_copy;   // walked on a copy of the state rather than on the state
    bool box_away;  // the box's parent is taken away while the set is walked (then put back)
  };
  const Case cases[] = {
      {"the whole subtree", {"object.lid", "object.lid_box"}, {"object.lid", "object.lid_box"}, false, false},
      {"a set walked while the box hung elsewhere", {"object.lid"}, {"object.lid"}, false, true},
      {"a set larger than what was moved", {"object.lid"}, {"object.lid", "object.lid_box"}, false, false},
      {"a set walked on another state", {"object.lid"}, {"object.lid"}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeptViewsRun run(5);
    BrowserHost& host = const_cast<BrowserHost&>(run.host());
    ASSERT_TRUE(physics_view_for_participant(host, "player-1", t0).has_value());
    {
      const ViewInputWatch watch(host);
      Json& state = host.writable_state();
      Json copy = c.on_copy ? state : Json();
      Json& walked = c.on_copy ? copy : state;
      Json box;
      if (c.box_away) {
        Json& runtime = *entry_for_write(walked, "runtime_objects", "object.lid_box");
        if (runtime.contains("object.lid_box")) box = runtime["object.lid_box"];
        runtime["object.lid_box"]["parent_id"] = nullptr;
      }
      ASSERT_EQ(EffectiveParentWalk(walked).subtree(*c.held.begin()).size(), c.box_away ? 1u : 2u);
      note_closed_subtree(walked, c.noted);
      if (c.box_away && box.is_null())
        walked["runtime_objects"].erase("object.lid_box");
      else if (c.box_away)
        walked["runtime_objects"]["object.lid_box"] = box;
      Json ids = Json::array();
      for (const std::string& id : c.held) {
        ids.push_back(id);
        entry_for_write(state, "runtime_objects", id);
        state["runtime_objects"][id]["sleeping"] = true;
      }
      entry_for_write(state, "items", "object.lid");
      state["items"]["object.lid"] = Json{{"object_id", "object.lid"}, {"object_ids", ids}};
    }
    const Ids& moved = host.kept_object_views.at("player-1").moved;
    EXPECT_TRUE(moved.contains("object.lid"));
    EXPECT_TRUE(moved.contains("object.lid_box"));
    auto reply = physics_view_for_participant(host, "player-1", t0);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(compact((*reply)["objects"]),
              compact((*project_session_for_participant(Json(host.read_state()), "player-1"))["objects"]));
  }
}

// A kept objects text written again member by member is the text of its members as they stand,
// and each member's span in it is that member's text: members grown and shrunk, the first and
// the last, several side by side, one forgotten but unchanged, added and removed.
TEST(KeptViews, AKeptObjectsTextIsTheTextOfItsMembersAfterEachChange) {
  struct Step {
    const char* name;
    std::function<void(Json&)> change;
    std::vector<std::string> forgotten;
  };
  const Step steps[] = {
      {"the first text", [](Json&) {}, {}},
      {"one grown", [](Json& e) { e["b"]["name"] = "a much longer name"; }, {"b"}},
      {"the first shrunk, the last grown", [](Json& e) { e["a"] = 1; e["e"] = Json{{"k", "value"}}; }, {"a", "e"}},
      {"three side by side", [](Json& e) { e["b"] = 2; e["c"] = Json::array(); e["d"] = "d"; }, {"b", "c", "d"}},
      {"one forgotten but unchanged", [](Json&) {}, {"c"}},
      {"one added", [](Json& e) { e["bb"] = true; }, {"bb"}},
      {"one removed, another changed", [](Json& e) { e.erase("a"); e["d"] = "again"; }, {"a", "d"}},
      {"one added without being forgotten", [](Json& e) { e["f"] = 1; e["b"] = 3; }, {"b"}},
      {"then one changed", [](Json& e) { e["c"] = Json::array({9}); }, {"c"}},
      {"a key written escaped", [](Json& e) { e["c\"q"] = "\\"; }, {"c\"q"}},
      {"then the last one changed", [](Json& e) { e["f"] = "far"; }, {"f"}},
      {"two written at their old lengths", [](Json& e) { e["b"] = 4; e["f"] = "fat"; }, {"b", "f"}},
      {"one shrunk before others", [](Json& e) { e["c"] = 1; }, {"c"}},
      {"one grown before others, again", [](Json& e) { e["bb"] = "a long one"; }, {"bb"}},
      {"the last one removed", [](Json& e) { e.erase("f"); }, {"f"}},
      {"one put in after the last", [](Json& e) { e["z"] = 1; }, {"z"}},
      {"one put in first, one taken from the middle", [](Json& e) { e["0"] = {1, 2}; e.erase("c"); }, {"0", "c"}},
      {"two put in side by side", [](Json& e) { e["d1"] = 1; e["d2"] = 2; }, {"d1", "d2"}},
      {"all but one taken out", [](Json& e) { e = Json{{"d", e["d"]}}; }, {"0", "b", "bb", "c\"q", "d1", "d2", "e", "z"}},
      {"the only one taken out", [](Json& e) { e.erase("d"); }, {"d"}},
      {"one put in where none are", [](Json& e) { e["m"] = "m"; }, {"m"}},
      {"one taken out, one put in, another put in unforgotten",
       [](Json& e) { e.erase("m"); e["n"] = 1; e["o"] = 2; }, {"m", "n"}},
  };
  Json entries = parse(R"({"a": {"x": 1}, "b": {"name": "bee"}, "c": [1, 2], "d": "dee", "e": null})");
  KeptMemberTexts texts;
  // A copy holds keys of its own: the texts go on as the copy of a copy, the others dropped.
  const auto expect_own_keys = [](const KeptMemberTexts& copy, const KeptMemberTexts& original) {
    ASSERT_EQ(copy.entries().size(), original.entries().size());
    for (std::size_t i = 0; i < copy.entries().size(); ++i) {
      EXPECT_EQ(copy.entries()[i].key, original.entries()[i].key);
      EXPECT_NE(copy.entries()[i].key.data(), original.entries()[i].key.data()) << copy.entries()[i].key;
    }
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(entries);
    for (const std::string& key : step.forgotten) texts.forget(key);
    const std::string text = texts.join(entries);
    EXPECT_EQ(text, compact(entries));
    for (const KeptMemberTexts::Entry& entry : texts.entries()) {
      const std::string member = compact(Json{{entry.key, entries[entry.key]}});
      EXPECT_EQ(text.substr(entry.begin, entry.end - entry.begin), member.substr(1, member.size() - 2)) << entry.key;
    }
    KeptMemberTexts copy(texts);
    expect_own_keys(copy, texts);
    KeptMemberTexts assigned;
    assigned = copy;
    expect_own_keys(assigned, copy);
    texts = std::move(assigned);
  }
}

// Objects lent to a view go back with their item summaries, and the view is left holding what
// a tree of it would: its objects and summaries, and its other revisions merged with the objects'
// ones in key order (the view's winning on a key both hold), written as text or put in the view,
// again when the same kept part is lent a second time.
TEST(KeptViews, LentObjectsGoBackAndLeaveTheViewItsWholeRevisions) {
  struct Case {
    const char* name;
    const char* others;  // none: the view holds no revisions of its own
  };
  const Case cases[] = {
      {"none", "{}"},
      {"no member", nullptr},
      {"all before the objects' ones", R"({"character:a": 1, "document:initial_scene_id": 2})"},
      {"all after them", R"({"participant:p": 3, "zone": 4})"},
      {"between them, one of a kept key", R"({"object:b": 7, "object:bb": 5, "object:d": 6})"},
      {"before, between and after", R"({"a": 1, "object:a0": 2, "object:c": 8.5, "object:cc": 0, "p": 9})"},
      {"one not a number", R"({"object:bb": "x", "participant:p": 1})"},
  };
  const Json objects = parse(R"({"a": {"id": "a"}, "b": {"id": "b"}, "c": {"id": "c"}, "d": {"id": "d"}})");
  const Json revisions = parse(R"({"object:a": 1, "object:b": 2, "object:c": 3, "object:d": 4})");
  const Json items = parse(R"({"b": {"name": "bee"}})");
  for (const Case& c : cases)
    for (const bool as_text : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (as_text ? " (as text)" : " (in the view)"));
      KeptObjectView kept;
      kept.revisions = revisions;
      for (int lent = 0; lent < 2; ++lent) {
        Json view{{"root_object_id", "root"}, {"objects", objects}, {"gm_items", items}};
        if (c.others != nullptr) view["entity_revisions"] = parse(c.others);
        Json expected = view;
        Json merged = revisions;
        if (c.others != nullptr) {
          const Json others = parse(c.others);
          for (const auto& [key, revision] : others.items()) merged[key] = revision;
        }
        expected["entity_revisions"] = merged;
        kept.objects = Json();
        kept.gm_items = Json();
        kept.lent = true;
        ViewTextMembers members;
        project_objects_text(kept, view, as_text ? &members : nullptr);
        std::string text = compact(view);
        if (as_text) {
          const std::vector<std::uint8_t> joined = members.join(view);
          text.assign(joined.begin(), joined.end());
        }
        EXPECT_EQ(text, compact(expected)) << "lent " << lent + 1;
        EXPECT_FALSE(kept.lent);
        EXPECT_EQ(kept.objects, objects);
        EXPECT_EQ(kept.gm_items, items);
      }
    }
}

// A game master's item summaries keep their text past writes that leave every summary as it
// was (a write no view reads, an object that is no item changed) and have it written again after
// one that changes a summary (the item collected, put back or renamed); each reply, as text or
// as a tree, is the one built afresh.
TEST(KeptViews, TheItemSummariesKeepTheirTextUntilOneChanges) {
  KeptViewsRun run(11);
  BrowserHost& host = const_cast<BrowserHost&>(run.host());
  run.expect_replies_fresh("start");
  if (::testing::Test::HasFatalFailure()) return;
  const auto command = [&run](const char* type, Json payload) {
    return [&run, type, payload] { return run.command("local-author", type, payload); };
  };
  const auto rename = [&](const char* id, const char* name) {
    return command("edit.batch", Json{{"operations", Json::array({Json{{"type", "object.rename"},
                                                                        {"target_object_id", id},
                                                                        {"name", name}}})}});
  };
  const struct {
    const char* name;
    std::function<bool()> step;
    bool kept;
  } steps[] = {
      {"a chat line", command("chat.send", Json{{"text", "こんばんは"}}), true},
      {"an object that is no item renamed", rename("object.crate", "箱"), true},
      {"the lamp collected", command("item.collect", Json{{"object_id", "object.lamp"}}), false},
      {"a chat line while it is held", command("chat.send", Json{{"text", "拾った"}}), true},
      {"the lamp put back", command("item.reset", Json{{"object_id", "object.lamp"}}), false},
      {"the lamp renamed", rename("object.lamp", "灯"), false},
      {"the crate renamed again", rename("object.crate", "大箱"), true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_TRUE(step.step());
    // A view put in the tree writes no text.
    ASSERT_TRUE(physics_view_for_participant(host, "local-author", run.now()).has_value());
    const KeptObjectView& kept = host.kept_object_views.at("local-author");
    ASSERT_FALSE(kept.gm_items.empty());
    EXPECT_EQ(kept.gm_items_written, step.kept);
    run.expect_replies_fresh(step.name);
    if (::testing::Test::HasFatalFailure()) return;
    const KeptObjectView& after = host.kept_object_views.at("local-author");
    EXPECT_TRUE(after.gm_items_written);
    EXPECT_EQ(after.gm_items_text, compact(after.gm_items));
  }
}

// A lighting key is kept past writes to objects it did not read, and not past an object it did
// not read made a box it counts.
TEST(KeptViews, ALightingKeyStandsUntilAnObjectItCountsChanges) {
  KeptViewsRun run(3);
  BrowserHost& host = const_cast<BrowserHost&>(run.host());
  const auto key_of = [&] {
    auto reply = physics_view_for_participant(host, "local-author", t0);
    EXPECT_TRUE(reply.has_value());
    return reply ? member_or_null(*reply, "lighting_bake_key") : Json();
  };
  const auto write_entry = [&](const std::string& id, const Json& entry) {
    const ViewInputWatch watch(host);
    Json& state = host.writable_state();
    entry_for_write(state, "runtime_objects", id);
    state["runtime_objects"][id] = entry;
  };
  const Json before = key_of();
  ASSERT_TRUE(before.is_string());
  write_entry("object.wick", parse(R"({"transform":{"position":[0,3,0],"rotation":[0,0,0,1],"scale":[1,1,1]}})"));
  EXPECT_EQ(host.lighting_key_cache.size(), 1u);
  EXPECT_EQ(key_of(), before);
  Json box = host.read_state()["document"]["objects"]["object.crate"];
  write_entry("object.shade", Json{{"kind", "mesh"}, {"components", box["components"]}});
  EXPECT_TRUE(host.lighting_key_cache.empty());
  const Json after = key_of();
  EXPECT_NE(after, before);
  const std::string* active = support::json_string_member(host.read_state(), "active_scene_id");
  ASSERT_NE(active, nullptr);
  EXPECT_EQ(after, Json(*compute_lighting_bake_key(Json(host.read_state()), *active)));
}

// An edit of the document keeps the scene's lighting key unless it wrote what the key reads of
// the objects it named (or the scenes); every reply after it, key included, is the one built
// afresh. The starter light is made a point light first, so that the key reads it.
TEST(KeptViews, AnEditKeepsTheLightingKeyUnlessItWroteWhatTheKeyReads) {
  struct Case {
    const char* name;
    const char* operations;
    bool kept;
  };
  const auto light = [](const char* value) {
    return std::string(R"([{"type":"object.set_component","target_object_id":"object.light","component":"light",
        "value":)") + value + "}]";
  };
  const std::string colour = light(R"({"type":"point","color":"#ff2200","intensity":2,"distance":8})");
  const std::string brighter = light(R"({"type":"point","color":"#fff4df","intensity":5,"distance":8})");
  const std::string reach = light(R"({"type":"point","color":"#fff4df","intensity":2,"distance":3})");
  const std::string out = light(R"({"type":"point","color":"#fff4df","intensity":0,"distance":8})");
  const Case cases[] = {
      {"a counted box renamed", R"([{"type":"object.rename","target_object_id":"object.crate","name":"箱"}])", true},
      {"a point light's colour", colour.c_str(), true},
      {"a point light's intensity, still lit", brighter.c_str(), true},
      {"a point light's reach", reach.c_str(), false},
      {"a point light put out", out.c_str(), false},
      {"a counted box moved", R"([{"type":"object.set_transform","target_object_id":"object.crate",
          "transform":{"position":[3,0.5,0],"rotation":[0,0,0,1],"scale":[1,1,1]}}])", false},
      {"the part a counted box sits on moved", R"([{"type":"object.set_transform","target_object_id":"object.lid",
          "transform":{"position":[0,2,0],"rotation":[0,0,0,1],"scale":[1,1,1]}}])", false},
      {"a group nothing counted sits on moved", R"([{"type":"object.set_transform","target_object_id":"object.wick",
          "transform":{"position":[0,2,0],"rotation":[0,0,0,1],"scale":[1,1,1]}}])", true},
      {"a counted box hidden", R"([{"type":"object.set_component","target_object_id":"object.crate",
          "component":"visibility","value":{"render_enabled":false,"audience":{"scope":"all"}}}])", false},
      {"a component set on a group nothing counted sits on", R"([{"type":"object.set_component",
          "target_object_id":"object.shade","component":"visibility","value":{"audience":{"scope":"gm"}}}])", true},
      {"the part a counted box sits on hung on the shelf",
       R"([{"type":"object.reparent","target_object_id":"object.lid","parent_id":"object.shelf"}])", false},
      {"a group nothing counted sits on hung on the shelf",
       R"([{"type":"object.reparent","target_object_id":"object.wick","parent_id":"object.shelf"}])", true},
      {"a counted box deleted", R"([{"type":"object.delete","target_object_id":"object.lid_box"}])", false},
      {"a group deleted", R"([{"type":"object.delete","target_object_id":"object.shade"}])", true},
      {"a group made", R"([{"type":"object.create","object":{"id":"object.fresh","name":"新しい組","kind":"group"}}])",
       true},
      {"a box made", R"([{"type":"object.create","object":{"id":"object.fresh","name":"新しい箱","kind":"mesh",
          "components":{"geometry":{"primitive":"box","size":[1,1,1]}}}}])", false},
      {"a scene added", R"([{"type":"scene.upsert","scene_id":"scene.kept_new","value":{"title":"新しい場面","order":9,
          "audience":{"scope":"all"},"object_overrides":{}}}])", false},
  };
  const std::string lit = light(R"({"type":"point","color":"#fff4df","intensity":2,"distance":8})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeptViewsRun run(3);
    ASSERT_TRUE(run.command("local-author", "edit.batch", Json{{"operations", parse(lit)}}));
    run.expect_replies_fresh("before");
    if (::testing::Test::HasFatalFailure()) return;
    const BrowserHost& host = run.host();
    const std::string* active = support::json_string_member(host.read_state(), "active_scene_id");
    ASSERT_NE(active, nullptr);
    const auto kept_key = host.lighting_key_cache.find(*active);
    ASSERT_NE(kept_key, host.lighting_key_cache.end());
    ASSERT_TRUE(kept_key->second.has_value());
    const std::string key_before = *kept_key->second;
    ASSERT_TRUE(run.command("local-author", "edit.batch", Json{{"operations", parse(c.operations)}}));
    EXPECT_EQ(host.lighting_key_cache.contains(*active), c.kept);
    run.expect_replies_fresh(c.name);
    if (::testing::Test::HasFatalFailure()) return;
    if (c.kept) {
      EXPECT_EQ(host.lighting_key_cache.at(*active), key_before);
    }
  }
}

// An edit of the document's objects keeps every viewer's kept objects and rebuilds only those it
// named, each with the objects below it; an edit that may reach further (another collection of the
// document, a kind that makes a spawn point) rebuilds them whole. Each reply is the one built
// afresh, and a game master's spawn points follow a spawn point moved.
TEST(KeptViews, AnEditOfStoredObjectsRebuildsTheNamedOnesOnly) {
  using Ids = std::set<std::string, std::less<>>;
  struct Case {
    const char* name;
    const char* operations;
    std::optional<Ids> moved;  // none: rebuilt whole
  };
  const Case cases[] = {
      {"a rename", R"([{"type":"object.rename","target_object_id":"object.wick","name":"芯"}])",
       Ids{"object.wick", "object.shade"}},
      {"a part hung on the shelf", R"([{"type":"object.reparent","target_object_id":"object.lid","parent_id":"object.shelf"}])",
       Ids{"object.lid", "object.lid_box"}},
      {"the spawn point hung on the shelf",
       R"([{"type":"object.reparent","target_object_id":"object.perch","parent_id":"object.shelf"}])", Ids{"object.perch"}},
      {"the crate hidden from the players",
       R"([{"type":"object.set_component","target_object_id":"object.crate","component":"visibility",
            "value":{"audience":{"scope":"gm"}}}])",
       Ids{"object.crate", "object.lid", "object.lid_box", "object.perch", "object.secret"}},
      {"an object made and another deleted",
       R"([{"type":"object.create","object":{"id":"object.fresh","name":"新しい箱","kind":"group",
            "parent_id":"object.crate"}}, {"type":"object.delete","target_object_id":"object.shade"}])",
       Ids{"object.fresh", "object.shade"}},
      {"a spawn point made",
       R"([{"type":"object.create","object":{"id":"object.gate","name":"門","kind":"spawn"}}])", std::nullopt},
      {"a scene added beside a rename",
       R"([{"type":"object.rename","target_object_id":"object.wick","name":"芯"},
           {"type":"scene.upsert","scene_id":"scene.kept_new","value":{"title":"新しい場面","order":9,
            "audience":{"scope":"all"},"object_overrides":{}}}])",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeptViewsRun run(3);
    run.expect_replies_fresh("before");
    if (::testing::Test::HasFatalFailure()) return;
    const BrowserHost& host = run.host();
    const auto spawn_points = [&] {
      auto reply = physics_view_for_participant(const_cast<BrowserHost&>(host), "local-author", run.now());
      return reply ? compact(member_or_null(*reply, "scene_spawn_points")) : std::string();
    };
    const std::string points_before = spawn_points();
    ASSERT_TRUE(run.command("local-author", "edit.batch", Json{{"operations", parse(c.operations)}}));
    if (c.moved) {
      ASSERT_FALSE(host.kept_object_views.empty());
      for (const auto& [viewer, kept] : host.kept_object_views) EXPECT_EQ(kept.moved, *c.moved) << viewer;
    } else {
      EXPECT_TRUE(host.kept_object_views.empty());
    }
    if (std::string_view(c.name).starts_with("the spawn point")) {
      EXPECT_NE(spawn_points(), points_before);
    }
    run.expect_replies_fresh(c.name);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// The spawn points a game master's view keeps follow an object made a spawn point at run time.
TEST(KeptViews, AKindWrittenAtRunTimeReachesTheSpawnPoints) {
  KeptViewsRun run(5);
  BrowserHost& host = const_cast<BrowserHost&>(run.host());
  auto before = physics_view_for_participant(host, "local-author", t0);
  ASSERT_TRUE(before.has_value());
  {
    const ViewInputWatch watch(host);
    Json& state = host.writable_state();
    entry_for_write(state, "runtime_objects", "object.crate");
    state["runtime_objects"]["object.crate"]["kind"] = "spawn";
  }
  auto reply = physics_view_for_participant(host, "local-author", t0);
  auto fresh = project_session_for_participant(Json(host.read_state()), "local-author");
  ASSERT_TRUE(reply.has_value() && fresh.has_value());
  EXPECT_NE(compact((*fresh)["scene_spawn_points"]), compact((*before)["scene_spawn_points"]));
  EXPECT_EQ(compact((*reply)["scene_spawn_points"]), compact((*fresh)["scene_spawn_points"]));
}

// An edit of stored objects alone (with the authoring counter beside it) keeps every messages
// page, people part and playback part, which read no object; one that writes more of the document
// drops the people and playback parts. Each reply is the one built afresh.
TEST(KeptViews, AnEditOfObjectsKeepsThePagesAndThePeopleParts) {
  const struct {
    const char* name;
    const char* operations;
    bool parts_stand;
  } cases[] = {
      {"a rename", R"([{"type":"object.rename","target_object_id":"object.wick","name":"芯"}])", true},
      {"an object made and another deleted",
       R"([{"type":"object.create","object":{"id":"object.fresh","name":"新しい箱","kind":"group",
            "parent_id":"object.crate"}}, {"type":"object.delete","target_object_id":"object.shade"}])",
       true},
      {"a scene added",
       R"([{"type":"scene.upsert","scene_id":"scene.kept_new","value":{"title":"新しい場面","order":9,
            "audience":{"scope":"all"},"object_overrides":{}}}])",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeptViewsRun run(3);
    run.expect_replies_fresh("before");
    if (::testing::Test::HasFatalFailure()) return;
    const BrowserHost& host = run.host();
    const std::size_t pages = host.kept_message_pages.size();
    const std::size_t people = host.kept_people.size();
    const std::size_t playback = host.kept_playback.size();
    ASSERT_GT(pages * people * playback, 0u);
    ASSERT_TRUE(run.command("local-author", "edit.batch", Json{{"operations", parse(c.operations)}}));
    EXPECT_EQ(host.kept_message_pages.size(), pages);
    EXPECT_EQ(host.kept_people.size(), c.parts_stand ? people : 0u);
    EXPECT_EQ(host.kept_playback.size(), c.parts_stand ? playback : 0u);
    run.expect_replies_fresh(c.name);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// The spawn points a game master's view keeps are the list read afresh after each write that
// reaches an object's kind: the spawn point deleted and brought back at run time, each followed by
// an edit of another stored object, and an edit that makes a spawn point. Each reply is the one
// built afresh.
TEST(KeptViews, KeptSpawnPointsAreTheListReadAfresh) {
  KeptViewsRun run(5);
  BrowserHost& host = const_cast<BrowserHost&>(run.host());
  const auto watched = [&host](const std::function<void(Json&)>& write) {
    const ViewInputWatch watch(host);
    write(host.writable_state());
  };
  const auto rename = [&run](const char* name) {
    ASSERT_TRUE(run.command("local-author", "edit.batch",
                            Json{{"operations", Json::array({Json{{"type", "object.rename"},
                                                                   {"target_object_id", "object.wick"},
                                                                   {"name", name}}})}}));
  };
  const struct {
    const char* name;
    std::function<void()> write;
  } steps[] = {
      {"the spawn point deleted at run time",
       [&] { watched([](Json& state) { (*entry_for_write(state, "runtime_objects", "object.perch"))["object.perch"]["deleted"] = true; }); }},
      {"another object renamed", [&] { rename("芯"); }},
      {"the spawn point brought back at run time",
       [&] { watched([](Json& state) { erase_entry_for_write(state, "runtime_objects", "object.perch"); }); }},
      {"another object renamed again", [&] { rename("灯芯"); }},
      {"a spawn point made",
       [&] {
         ASSERT_TRUE(run.command("local-author", "edit.batch",
                                 Json{{"operations", parse(R"([{"type":"object.create","object":{"id":"object.gate",
                                       "name":"門","kind":"spawn"}}])")}}));
       }},
  };
  ASSERT_TRUE(physics_view_for_participant(host, "local-author", run.now()).has_value());
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.write();
    if (::testing::Test::HasFatalFailure()) return;
    const std::vector<std::string> fresh = spawn_object_ids(host.read_state());
    for (const auto& [viewer, kept] : host.kept_object_views)
      if (kept.spawn_ids) {
        EXPECT_EQ(*kept.spawn_ids, fresh) << viewer;
      }
    ASSERT_TRUE(physics_view_for_participant(host, "local-author", run.now()).has_value());
    run.expect_replies_fresh(step.name);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace vornakel::domain::testing
