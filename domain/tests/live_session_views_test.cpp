// Random command sequences through the browser host, as a live preview takes them: after every
// command each viewer's reply view must be, byte for byte, the view the projection builds from
// scratch of a fresh copy of the state, its message page the newest 100 of every message the
// viewer may see, and the host's access snapshot the one taken afresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "domain/browser_host/access_snapshot.hpp"
#include "domain/browser_host/physics_objects.hpp"
#include "domain/browser_host/view_input_watch.hpp"
#include "domain/hosting/hosted_session.hpp"
#include "domain/participants/joining.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/projection/chat_selections.hpp"
#include "domain/projection/session_view.hpp"
#include "domain/world/starter_world.hpp"
#include "session_fixture.hpp"

namespace vornakel::domain::testing {
namespace {

// Each step's end also compares whole what its notes did not name.
const bool checking_noted_members = (ViewInputWatch::check_noted_members(true), true);

constexpr const char* kViewers[] = {"local-author", "player-1", "player-2", "watcher-1"};

// The starter world with a second scene, a storable item and a manual gimmick that posts nothing
// but sets a session variable.
Json live_world() {
  Json document = build_starter_world_document();
  const std::string scene = document["scene_presets"].begin().key();
  add_tower_scene(document);
  document["objects"]["object.lamp"] =
      Json{{"id", "object.lamp"}, {"name", "ランプ"}, {"kind", "group"}, {"parent_id", document["root_object_id"]},
           {"scene_id", scene},
           {"transform", parse(R"({"position":[1,0,1],"rotation":[0,0,0,1],"scale":[1,1,1]})")},
           {"components", Json{{"interaction", Json{{"storable", true}}}}}};
  Json& declared = document["feature_declarations"];
  if (!declared.is_array()) declared = Json::array();
  declared.push_back("state.session");
  document["automations"]["gimmick.lamp"] = parse(R"({
    "id": "gimmick.lamp", "title": "灯り", "trigger": {"type": "manual.triggered"},
    "actions": [{"type": "state.set", "scope": "session", "key": "lit", "value": true}],
    "capabilities": {"actions": ["state.set"]}})");
  document["automations"]["gimmick.lamp"]["scene_id"] = scene;
  return document;
}

Json message_ids(const Json& entries, const Json& cursor) {
  Json ids = Json::array();
  for (const Json& entry : entries) ids.push_back(entry["id"]);
  return Json{{"cursor", cursor}, {"ids", std::move(ids)}};
}

// The newest 100 messages the viewer's list holds, each judged by itself from the newest back,
// and the cursor the page shows when an older one was left out.
Json newest_visible_ids(const Json& state, std::string_view identity) {
  const Json& viewer = **find_member_participant(state, identity);
  const DisplayNameTable names = participant_display_names(state);
  const Json& messages = state["messages"];
  std::vector<Json> newest_first;
  bool older = false;
  for (auto message = messages.rbegin(); message != messages.rend() && !older; ++message)
    if (auto entry = visible_message_entry(state, *message, viewer, names)) {
      if (newest_first.size() == 100)
        older = true;
      else
        newest_first.push_back(std::move(*entry));
    }
  const Json kept(std::vector<Json>(newest_first.rbegin(), newest_first.rend()));
  return message_ids(kept, older ? kept.front()["id"] : Json());
}

// Everything a physics object set holds, as one text.
std::string physics_set_text(const PhysicsObjectSet& set) {
  Json objects = Json::object();
  for (const auto& [id, object] : set.objects) objects[id] = object;
  Json drops;
  if (set.item_drop_state)
    drops = Json{{"fall_limit", set.item_drop_state->fall_limit},
                 {"carried", Json(std::vector<std::string>(set.item_drop_state->carried_object_ids.begin(),
                                                           set.item_drop_state->carried_object_ids.end()))}};
  return compact(Json{{"revision", set.revision},
                      {"scene_id", set.scene_id ? Json(*set.scene_id) : Json()},
                      {"physics", Json(std::vector<std::string>(set.physics_object_ids.begin(),
                                                                set.physics_object_ids.end()))},
                      {"simulated", Json(std::vector<std::string>(set.simulated_object_ids.begin(),
                                                                  set.simulated_object_ids.end()))},
                      {"drops", std::move(drops)},
                      {"objects", std::move(objects)}});
}

class LiveSession {
 public:
  explicit LiveSession(std::uint64_t seed) : random_(seed), pick_(seed) {
    Json state = session_state_from_draft("local_preview_live", "world_live", "", "local-author", "試遊", live_world(),
                                          random_);
    EXPECT_TRUE(join_session_participant(state, "local-author", "ゲームマスター", "gm", random_).has_value());
    // A character of the first player's with a portrait: lines spoken as it name an asset.
    state["characters"]["c1"] = parse(R"({"id": "c1", "name": "アリス", "owner": "player-1",
      "portrait_asset_id": "asset_portrait", "private_fields": [], "listed": true, "secret_profile": "",
      "statuses": [], "parameters": [], "expressions": []})");
    auto host = open_browser_host(std::move(state), true);
    EXPECT_TRUE(host.has_value()) << host.error().message;
    host_ = std::move(*host);
    EXPECT_TRUE(join_browser_host_participant(host_, "player-1", "アリス", "pl", random_).has_value());
    EXPECT_TRUE(join_browser_host_participant(host_, "player-2", "ボブ", "pl", random_).has_value());
    EXPECT_TRUE(join_browser_host_participant(host_, "watcher-1", "観戦者", "spectator", random_).has_value());
    submit("local-author", "channel.create", parse(R"({"name": "GM卓", "audience": {"scope": "gm"}})"));
    const Json& joined = host_.read_state();
    player_ids_ = {participant_id_of(joined, "player-1"), participant_id_of(joined, "player-2")};
    submit("local-author", "channel.create", Json{{"name", "密談"}, {"audience", audience(2)}});
    submit("local-author", "channel.create", Json{{"name", "内緒"}, {"audience", audience(3)}});
  }

  // One random command by a random member; refusals are part of the run. A chatty run posts
  // to the main channel every other step besides.
  std::string step(bool chatty) {
    if (chatty && pick(2) == 0) return submit(kViewers[pick(2)], "chat.send", spoken("雑談", "main"));
    const std::string who = kViewers[pick(4)];
    switch (pick(14)) {
      case 0:
      case 1: return submit(who, "chat.send", spoken("こんにちは" + std::to_string(pick(100)), channel()));
      case 2: return submit(who, "chat.send", Json{{"text", "秘密の話"}, {"channel_id", channel()}, {"secret", true}});
      case 3: {
        const char* lines[] = {"2d6", "S2d6", "x2 1d6", "1d100<=50", "abc"};
        return submit(who, "dice.request", Json{{"text", lines[pick(5)]}, {"channel_id", channel()}});
      }
      case 4: return submit(who, "chat.edit", Json{{"message_id", message_id()}, {"text", "書き直し"}});
      case 5: return submit(who, "chat.delete", Json{{"message_id", message_id()}});
      case 6: {
        // Mostly a sealed post in its own channel, one or two messages.
        const Json* message = pick(4) != 0 ? some_message("visibility", "sealed") : some_message();
        Json ids = Json::array({id_of(message)});
        if (const std::string other = message_id(); pick(2) == 0 && other != ids[0]) ids.push_back(other);
        const Json own = message != nullptr ? support::member_or_null(*message, "channel_id") : Json();
        return submit(who, "chat.reveal",
                      Json{{"channel_id", own.is_string() && pick(4) != 0 ? own : channel()}, {"message_ids", ids}});
      }
      case 7: {
        // Mostly a roll's result.
        Json payload{{"message_id", pick(4) != 0 ? id_of(some_message("kind", "dice")) : message_id()}};
        if (pick(2) == 0) payload["audience"] = audience(pick(4));
        return submit(who, "dice.reveal", std::move(payload));
      }
      case 8:
        return submit(who, "chat.send", Json{{"text", pick(2) == 0 ? "/scene scene.tower" : "/scene scene.start"}});
      case 9: return submit(who, "automation.run", Json{{"automation_id", "gimmick.lamp"}});
      case 10: return submit(who, pick(2) == 0 ? "item.collect" : "item.reset", Json{{"object_id", "object.lamp"}});
      case 11:
        // Who a channel speaks to changes under the messages already in it.
        return submit(who, "channel.update", Json{{"channel_id", channel()}, {"audience", audience(pick(4))}});
      case 12: {
        // A roll asked for in a line of chat, sealed or not.
        const char* lines[] = {"1d6", "s:1d20", "S3d6 攻撃"};
        return submit(who, "chat.send", Json{{"text", lines[pick(3)]}, {"channel_id", channel()}, {"kind", "dice"}});
      }
      default: {
        // A stale epoch is refused before anything runs.
        Json operation = envelope(next_id("chat.send"), "chat.send", Json{{"text", "遅れた"}}, host_.read_state());
        operation["expected_epoch"] = 999;
        return shown(who, "chat.send(stale)", submit_browser_host_operation(host_, who, operation, now_, false, random_));
      }
    }
  }

  // Every viewer's reply against the view built from scratch of a copy of the state.
  void expect_views_match(const std::string& context) {
    const Json fresh = host_.read_state();
    // The access snapshot the host keeps up to date is the one taken afresh.
    ASSERT_EQ(compact(host_.access_snapshot), compact(access_snapshot_of_state(fresh))) << context;
    for (const char* viewer : kViewers) {
      // The reply the preview writes: small members as text, the rest from kept texts, joined.
      ViewTextMembers members;
      auto text_reply = physics_view_for_participant(
          host_, viewer, now_, ViewParts{.asset_list = false, .objects_as_text = true, .text = &members}, random_);
      auto reply = physics_view_for_participant(host_, viewer, now_, random_);
      auto oracle = project_session_for_participant(fresh, viewer);
      ASSERT_EQ(text_reply.has_value(), oracle.has_value()) << context << " " << viewer;
      ASSERT_EQ(reply.has_value(), oracle.has_value()) << context << " " << viewer;
      if (!reply) continue;
      Json view = std::move(*reply);
      const Json physics = view["physics"];
      view.erase("physics");
      view.erase("lighting_bake_key");
      ASSERT_EQ(compact(view), compact(*oracle)) << context << " " << viewer;
      // The physics set the host kept is the one built afresh, and the reply tells its revision.
      const SceneId scene = participant_scene_id(fresh, **find_member_participant(fresh, viewer));
      BrowserPhysics none;
      const auto kept = physics_objects_of_scene(host_.physics, fresh, scene, now_);
      const auto built = physics_objects_of_scene(none, fresh, scene, now_);
      ASSERT_EQ(physics_set_text(*kept), physics_set_text(*built)) << context << " " << viewer;
      ASSERT_EQ(physics["revision"], built->revision) << context << " " << viewer;
      // A view without its asset list differs from the whole view in "assets" alone.
      auto listless = project_session_for_participant(fresh, viewer, ViewParts{.asset_list = false});
      ASSERT_TRUE(listless.has_value()) << context << " " << viewer;
      ASSERT_EQ(compact((*listless)["assets"]), "{}") << context << " " << viewer;
      // Answered as text, the physics member is the text of the one in the tree.
      ASSERT_EQ(compact((*text_reply)["physics"]), compact(physics)) << context << " " << viewer << " (as text)";
      text_reply->erase("physics");
      text_reply->erase("lighting_bake_key");
      const std::vector<std::uint8_t> joined = members.join(*text_reply);
      ASSERT_EQ(std::string(joined.begin(), joined.end()), compact(*listless)) << context << " " << viewer << " (as text)";
      (*listless)["assets"] = (*oracle)["assets"];
      ASSERT_TRUE(support::json_equal(*listless, *oracle))
          << context << " " << viewer << "\n" << compact(*listless) << "\n" << compact(*oracle);
      if (!(*oracle)["messages_cursor"].is_null()) ++paged_views_;
      ASSERT_EQ(compact(message_ids((*oracle)["messages"], (*oracle)["messages_cursor"])),
                compact(newest_visible_ids(fresh, viewer)))
          << context << " " << viewer;
    }
  }

  const BrowserHost& host() const { return host_; }
  // How many views checked left older messages out of their page.
  std::size_t paged_views() const { return paged_views_; }

 private:
  // A line, every other one spoken as the character (refused for all but its owner).
  Json spoken(const std::string& text, Json channel) {
    Json payload{{"text", text}, {"channel_id", std::move(channel)}};
    if (pick(2) == 0) payload["character_id"] = "c1";
    return payload;
  }
  // Everyone, the game masters, the first player alone, or everyone but the second player.
  Json audience(std::uint64_t form) const {
    switch (form) {
      case 0: return parse(R"({"scope": "all"})");
      case 1: return parse(R"({"scope": "gm"})");
      case 2: return Json{{"scope", "participants"}, {"participant_ids", Json::array({player_ids_[0]})}};
      default: return Json{{"scope", "everyone_except"}, {"participant_ids", Json::array({player_ids_[1]})}};
    }
  }
  std::uint64_t pick(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(pick_); }
  Json channel() {
    const Json& channels = host_.read_state()["channels"];
    std::vector<std::string> ids{"missing"};
    for (const auto& [id, ignored] : channels.items()) ids.push_back(id);
    return ids[pick(ids.size())];
  }
  // A message of the chat (one whose `key` holds `value`, when asked and there is one), now and
  // then none.
  const Json* some_message(std::string_view key = {}, std::string_view value = {}) {
    const Json& messages = host_.read_state()["messages"];
    if (messages.empty() || pick(8) == 0) return nullptr;
    std::vector<const Json*> posts;
    if (!key.empty())
      for (const Json& message : messages)
        if (support::member_equals_text(message, key, value)) posts.push_back(&message);
    if (!posts.empty()) return posts[pick(posts.size())];
    return &messages[pick(messages.size())];
  }
  static std::string id_of(const Json* message) {
    const std::string* id = message != nullptr ? support::json_string_member(*message, "id") : nullptr;
    return id != nullptr ? *id : "message.none";
  }
  std::string message_id() { return id_of(some_message()); }
  std::string next_id(std::string_view type) {
    now_ += 1000;
    const bool chat = type.starts_with("chat.") || type.starts_with("dice.");
    return (chat ? "chat.live" : "live-") + std::to_string(++sent_) + (chat ? "." + std::to_string(now_) : "");
  }
  std::string submit(const std::string& who, std::string_view type, Json payload) {
    const Json operation = envelope(next_id(type), type, std::move(payload), host_.read_state());
    const std::string before = compact(host_.read_state());
    auto result = submit_browser_host_operation(host_, who, operation, now_, false, random_);
    // A refusal leaves nothing behind.
    if (!result) {
      EXPECT_EQ(compact(host_.read_state()), before) << who << " " << type;
    }
    return shown(who, type, result);
  }
  static std::string shown(const std::string& who, std::string_view type, const DomainResult<Json>& result) {
    return who + " " + std::string(type) + " " + (result ? "ok" : result.error().code + " " + result.error().message);
  }

  support::SeededRandomSource random_;
  std::mt19937_64 pick_;
  BrowserHost host_;
  std::int64_t now_ = t0;
  std::uint64_t sent_ = 0;
  std::vector<std::string> player_ids_;
  std::size_t paged_views_ = 0;
};

// The seeds are dealt out in blocks, each block a test of its own, so the blocks run side by side.
constexpr std::uint64_t sequences = 300;
constexpr std::uint64_t blocks = 10;

class LiveSessionViews : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(LiveSessionViews, EveryReplyIsTheViewBuiltFromScratch) {
  std::size_t refused = 0, messages = 0, paged = 0, naming_assets = 0;
  std::set<std::string> stood, scenes;
  const std::uint64_t first = GetParam() * sequences + 1;
  for (std::uint64_t seed = first; seed < first + sequences; ++seed) {
    // Every hundredth sequence runs long enough for the chat to outgrow the page.
    const int length = seed % 100 == 0 ? 260 : 10;
    LiveSession session(seed);
    session.expect_views_match("seed " + std::to_string(seed) + " start");
    for (int i = 0; i < length; ++i) {
      const std::string done = session.step(length > 10);
      if (!done.ends_with(" ok")) ++refused;
      else stood.insert(done.substr(done.find(' ') + 1));
      scenes.insert(compact(support::member_or_null(session.host().read_state(), "active_scene_id")));
      session.expect_views_match("seed " + std::to_string(seed) + " step " + std::to_string(i) + ": " + done);
      if (::testing::Test::HasFatalFailure()) return;
    }
    messages += session.host().read_state()["messages"].size();
    paged += session.paged_views();
    naming_assets = std::max(naming_assets, session.host().access_snapshot["messages"].size());
  }
  // The runs reach both roads: commands that stand and commands refused, and a chat that grew.
  EXPECT_GT(refused, sequences);
  EXPECT_GT(messages, sequences * 2);
  EXPECT_GT(paged, 100u) << "views of a chat longer than the page";
  EXPECT_GT(naming_assets, 20u) << "lines that name an asset";
  for (const char* kind : {"chat.send ok", "chat.edit ok", "chat.delete ok", "chat.reveal ok", "dice.request ok",
                           "dice.reveal ok", "channel.update ok", "automation.run ok", "item.collect ok", "item.reset ok"})
    EXPECT_TRUE(stood.contains(kind)) << kind;
  EXPECT_EQ(scenes.size(), 2u) << "scene switches";
}

INSTANTIATE_TEST_SUITE_P(Seeds, LiveSessionViews, ::testing::Range<std::uint64_t>(0, blocks));

}  // namespace
}  // namespace vornakel::domain::testing
