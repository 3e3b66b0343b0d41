// The host keeps each viewer's objects, messages page, participants and characters and each
// scene's lighting key between commands. Random runs of commands that move, hide and show objects,
// switch scenes, pick items up, post, roll in secret, edit and delete messages, rename members,
// close the chat to all but the game master and open it again, report poses, block and unblock
// members, make and close voice groups and make and change characters: after
// every step each viewer's reply, lighting key included, must be the one built afresh from a copy
// of the state.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "domain/browser_host/access_snapshot.hpp"
#include "domain/browser_host/area_membership.hpp"
#include "domain/browser_host/host_tick.hpp"
#include "domain/browser_host/physics_signature.hpp"
#include "domain/browser_host/physics_objects.hpp"
#include "domain/browser_host/presence.hpp"
#include "domain/browser_host/view_input_watch.hpp"
#include "domain/hosting/hosted_session.hpp"
#include "domain/participants/joining.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/objects/object_tree.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/projection/session_view.hpp"
#include "domain/scenes/lighting_bake.hpp"
#include "domain/session/state_access.hpp"
#include "domain/world/starter_world.hpp"
#include "domain/world/world_queries.hpp"
#include "session_fixture.hpp"
#include "support/json_kept_text.hpp"

namespace vornakel::domain::testing {
namespace {

constexpr const char* kViewers[] = {"local-author", "player-1", "watcher-1"};

// The starter world with a second scene, a crate whose box the lighting key counts, a part on
// top of the crate with a counted box on it, a part only the game master sees, a storable lamp with a wick in it and a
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
  // Hung on the shelf, the crate and what sits on it leave the first scene.
  Json shelf = group("object.shelf", document["root_object_id"]);
  shelf["scene_id"] = "scene.tower";
  document["objects"]["object.shelf"] = shelf;
  Json& declared = document["feature_declarations"];
  if (!declared.is_array()) declared = Json::array();
  declared.push_back("object.lifecycle");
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
  return document;
}

class KeptViewsRun {
 public:
  // `messages`: earlier chat lines the state starts with, so that the page is full.
  explicit KeptViewsRun(std::uint64_t seed, std::size_t messages = 0) : random_(seed), pick_(seed) {
    Json state = session_state_from_draft("local_preview_kept", "world_kept", "", "local-author", "試遊", kept_world(),
                                          random_);
    EXPECT_TRUE(join_session_participant(state, "local-author", "ゲームマスター", "gm", random_).has_value());
    auto host = open_browser_host(std::move(state), true);
    EXPECT_TRUE(host.has_value()) << host.error().message;
    host_ = std::move(*host);
    EXPECT_TRUE(join_browser_host_participant(host_, "player-1", "アリス", "pl", random_).has_value());
    EXPECT_TRUE(join_browser_host_participant(host_, "watcher-1", "観戦者", "spectator", random_).has_value());
    for (const char* who : kViewers) submit(who, "participant.ready", Json::object());
    if (messages == 0) return;
    submit("player-1", "chat.send", Json{{"text", "はじめまして"}});
    submit("local-author", "dice.request", Json{{"text", "2d6"}, {"secret", true}});
    Json filled = host_.read_state();
    const Json models = filled["messages"];
    filled["messages"] = Json::array();
    for (std::size_t i = 0; i < messages; ++i) {
      Json message = models[i % models.size()];
      message["id"] = "message.kept." + std::to_string(i);
      filled["messages"].push_back(std::move(message));
    }
    EXPECT_TRUE(replace_browser_host_state(host_, std::move(filled)).has_value());
  }

  // One random step by a random member; whether it stood.
  bool step() {
    const std::string who = kViewers[pick(3)];
    const std::uint64_t kind = pick(18);
    last_step_ = kind == 7 ? Step::pose : kind == 8 ? Step::tick : Step::command;
    switch (kind) {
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
      case 13:
        return submit("local-author", "channel.update",
                      Json{{"channel_id", "main"}, {"audience", Json{{"scope", pick(2) == 0 ? "gm" : "all"}}}});
      case 12:
        return submit("local-author", "participant.update",
                      Json{{"participant_id", participant_id(kViewers[pick(3)])},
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
                      Json{{"participant_id", participant_id(kViewers[pick(3)])}, {"blocked", pick(2) == 0}});
      case 16: {
        // A voice group of the game master and the player, or one closed.
        const Json& groups = member_or_null(host_.read_state(), "voice_channels");
        if (groups.is_object() && !groups.empty() && pick(2) == 0)
          return submit("local-author", "voice.channel.close", Json{{"channel_id", groups.begin().key()}});
        return submit("local-author", "voice.channel.create",
                      Json{{"name", "卓"},
                           {"participant_ids", Json::array({participant_id("local-author"), participant_id(kViewers[1 + pick(2)])})}});
      }
      case 17: {
        // A character made, or the first one renamed or shown in the list or taken out of it.
        const Json& characters = member_or_null(host_.read_state(), "characters");
        if (!characters.is_object() || characters.empty() || pick(3) == 0)
          return submit(who, "character.create", Json{{"name", "キャラ" + std::to_string(pick(3))}});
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
      auto text_reply = physics_view_for_participant(
          host_, viewer, now_, ViewParts{.asset_list = false, .objects_as_text = true}, random_);
      auto text_oracle = project_session_for_participant(fresh, viewer, ViewParts{.asset_list = false});
      ASSERT_EQ(text_reply.has_value(), text_oracle.has_value()) << context << " " << viewer;
      if (text_reply) {
        text_reply->erase("physics");
        text_reply->erase("lighting_bake_key");
        ASSERT_EQ(compact(*text_reply), compact(*text_oracle)) << context << " " << viewer << " (as text)";
      }
      auto reply = physics_view_for_participant(host_, viewer, now_, random_);
      auto oracle = project_session_for_participant(fresh, viewer);
      ASSERT_EQ(reply.has_value(), oracle.has_value()) << context << " " << viewer;
      if (!reply) continue;
      Json view = std::move(*reply);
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
    for (const char* id : {"object.crate", "object.lamp", "object.lid", "object.wick", "object.none",
                           support::json_string_member(member_or_null(state, "document"), "root_object_id")->c_str()})
      ASSERT_EQ(EffectiveParentWalk(state).subtree(id), collect_object_descendants(effective, id)) << context << " " << id;
  }

  const BrowserHost& host() const { return host_; }

 private:
  std::uint64_t pick(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(pick_); }

  bool submit(const std::string& who, std::string_view type, Json payload) {
    now_ += 1000;
    // Chat lines and rolls carry the time they were sent in their ids; no other command may.
    const bool chat = type.starts_with("chat.") || type.starts_with("dice.");
    const std::string id = chat ? "chat.kept" + std::to_string(++sent_) + "." + std::to_string(now_)
                                : "kept-" + std::to_string(++sent_);
    const Json operation = envelope(id, type, std::move(payload), host_.read_state());
    return submit_browser_host_operation(host_, who, operation, now_, false, random_).has_value();
  }

  std::string participant_id(const std::string& who) const {
    const Json& record = **find_member_participant(host_.read_state(), who);
    return *support::json_string_member(record, "id");
  }

  bool report_pose(const std::string& who) {
    const Json& state = host_.read_state();
    const Json& record = **find_member_participant(state, who);
    const double x = static_cast<double>(pick(5));
    const Json report{{"body", {{"position", {x, 0, 2}}, {"rotation", {0, 0, 0, 1}}}},
                      {"head", {{"position", {x, 1.6, 2}}, {"rotation", {0, 0, 0, 1}}}},
                      {"presence_generation", support::member_or_null(record, "presence_generation")},
                      {"state_epoch", support::member_or_null(state, "state_epoch")}};
    now_ += 100;
    return update_participant_presence(host_, who, report, now_).has_value();
  }

  enum class Step { command, pose, tick };

  support::SeededRandomSource random_;
  std::mt19937_64 pick_;
  BrowserHost host_;
  Step last_step_ = Step::command;
  std::int64_t now_ = t0;
  std::uint64_t sent_ = 0;
};

TEST(KeptViews, EveryReplyAndLightingKeyIsTheOneBuiltAfresh) {
  std::size_t stood = 0, steps = 0, keyed = 0, kept_people = 0;
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    KeptViewsRun run(seed);
    run.expect_replies_fresh("seed " + std::to_string(seed) + " start");
    for (int i = 0; i < 40; ++i) {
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
  }
  // Both roads are taken, and the lighting key is there to keep (the first scene has none while
  // the crate hangs on the shelf).
  EXPECT_GT(stood, steps / 3);
  EXPECT_LT(stood, steps);
  EXPECT_GT(keyed, steps / 3);
  // The people parts outlive many steps, so the replies take them as kept.
  EXPECT_GT(kept_people, steps / 2);
}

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
      for (const auto& [viewer, page] : run.host().kept_message_pages) {
        if (page.text.is_null()) continue;
        Json entries = Json::array();
        for (const KeptMessagePage::Entry& entry : page.entries) entries.push_back(entry.value);
        ASSERT_TRUE(support::json_compact_kept_text(page.text).has_value()) << viewer;
        ASSERT_EQ(*support::json_compact_kept_text(page.text), support::to_compact_json(entries)) << viewer;
        ++texts;
      }
    }
  }
  EXPECT_GT(texts, 0u);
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

}  // namespace
}  // namespace vornakel::domain::testing
