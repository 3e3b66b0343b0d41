// A long hosted session: tens of thousands of commands of many kinds by several members while
// the clock runs on. Every member the session keeps bounded must stay within its bound
// throughout, and apart from the chat, the audit records and the receipts of operations other
// than chat, which grow with the session by design, the state and the host's own records must
// stop growing.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "domain/browser_host/host_tick.hpp"
#include "domain/browser_host/host_write_watch.hpp"
#include "domain/browser_host/presence.hpp"
#include "domain/hosting/hosted_session.hpp"
#include "domain/session/state_rollback.hpp"
#include "domain/world/starter_world.hpp"
#include "session_fixture.hpp"
#include "support/json.hpp"

namespace vornakel::domain::testing {
namespace {

using support::member_or_null;

constexpr const char* kMembers[] = {"local-author", "player-1", "player-2", "watcher-1"};

// The starter world with a second scene, a storable item, a manual gimmick and a trigger area in
// the first scene whose entering runs a gimmick.
Json long_world() {
  Json document = build_starter_world_document();
  const std::string scene = document["scene_presets"].begin().key();
  add_tower_scene(document);
  const Json root = document["root_object_id"];
  document["objects"]["object.lamp"] =
      Json{{"id", "object.lamp"}, {"name", "ランプ"}, {"kind", "group"}, {"parent_id", root}, {"scene_id", scene},
           {"transform", parse(R"({"position":[1,0,1],"rotation":[0,0,0,1],"scale":[1,1,1]})")},
           {"components", Json{{"interaction", Json{{"storable", true}}}}}};
  document["objects"]["object.gate"] =
      Json{{"id", "object.gate"}, {"name", "門"}, {"kind", "group"}, {"parent_id", root}, {"scene_id", scene},
           {"transform", parse(R"({"position":[20,1,20],"rotation":[0,0,0,1],"scale":[1,1,1]})")},
           {"components", parse(R"({"collision": {"shape": "box", "size": [2, 2, 2], "is_trigger": true}})")}};
  Json& declared = document["feature_declarations"];
  if (!declared.is_array()) declared = Json::array();
  declared.push_back("state.session");
  document["automations"]["gimmick.lamp"] = parse(R"({
    "id": "gimmick.lamp", "title": "灯り", "trigger": {"type": "manual.triggered"},
    "actions": [{"type": "state.set", "scope": "session", "key": "lit", "value": true}],
    "capabilities": {"actions": ["state.set"]}})");
  document["automations"]["gimmick.gate"] = parse(R"({
    "id": "gimmick.gate", "title": "門番", "trigger": {"type": "area.entered", "object_id": "object.gate"},
    "actions": [{"type": "state.set", "scope": "session", "key": "passed", "value": true}],
    "capabilities": {"actions": ["state.set"]}})");
  for (const char* id : {"gimmick.lamp", "gimmick.gate"}) document["automations"][id]["scene_id"] = scene;
  return document;
}

std::size_t text_size(const Json& value) { return compact(value).size(); }

// Chat receipts stored, live or not yet dropped.
std::size_t chat_receipts(const Json& state) {
  std::size_t count = 0;
  for (const auto& [key, receipt] : member_or_null(state, "operations").items())
    if (support::json_member(receipt, "chat_digest") != nullptr) ++count;
  return count;
}

class LongSession {
 public:
  explicit LongSession(std::uint64_t seed) : random_(seed), pick_(seed) {
    Json state = session_state_from_draft("local_preview_long", "world_long", "", "local-author", "試遊", long_world(),
                                          random_);
    EXPECT_TRUE(join_session_participant(state, "local-author", "ゲームマスター", "gm", random_).has_value());
    auto host = open_browser_host(std::move(state), true);
    EXPECT_TRUE(host.has_value()) << host.error().message;
    host_ = std::move(*host);
    EXPECT_TRUE(join_browser_host_participant(host_, "player-1", "アリス", "pl", random_).has_value());
    EXPECT_TRUE(join_browser_host_participant(host_, "player-2", "ボブ", "pl", random_).has_value());
    EXPECT_TRUE(join_browser_host_participant(host_, "watcher-1", "観戦者", "spectator", random_).has_value());
    // Everyone is in the page, ready, and reports where they stand.
    for (auto& [id, record] : host_.writable_state()["participants"].items()) {
      record["connected"] = true;
      record["ready"] = true;
      record["presence_generation"] = "presence_" + id;
    }
    submit("local-author", "channel.create", parse(R"({"name": "GM卓", "audience": {"scope": "gm"}})"));
  }

  // One random command (or a presence report, or a tick) by a random member at a time a little
  // later than the last; refusals are part of the run.
  std::string step() {
    now_ += static_cast<std::int64_t>(pick(100));
    const std::string who = kMembers[pick(4)];
    const std::uint64_t kind = pick(24);
    if (kind >= 20) {
      auto ticked = browser_host_tick(host_, now_, false, random_);
      return std::string("tick ") + (ticked ? "ok" : ticked.error().code);
    }
    if (kind >= 12) return report_presence(who);
    switch (kind) {
      case 0:
      case 1:
      case 2: return submit(who, "chat.send", Json{{"text", "こんにちは" + std::to_string(pick(100))}, {"channel_id", channel()}});
      case 3: return submit(who, "chat.send", Json{{"text", "秘密の話"}, {"channel_id", channel()}, {"secret", true}});
      case 4: {
        const char* lines[] = {"2d6", "S2d6", "x2 1d6", "1d100<=50", "abc"};
        return submit(who, "dice.request", Json{{"text", lines[pick(5)]}, {"channel_id", channel()}});
      }
      case 5:
        // Changes to posted messages, rarer than posts.
        switch (pick(6)) {
          case 0: return submit(who, "chat.edit", Json{{"message_id", message_id()}, {"text", "書き直し"}});
          case 1: return submit(who, "chat.delete", Json{{"message_id", message_id()}});
          case 2: return submit(who, "dice.reveal", Json{{"message_id", message_id()}});
          default: return submit(who, "chat.send", Json{{"text", "どうも"}, {"channel_id", channel()}});
        }
      case 6: return submit(who, "channel.update", Json{{"channel_id", channel()}, {"name", "卓" + std::to_string(pick(3))}});
      case 7: return submit(who, "chat.send", Json{{"text", "s:1d20"}, {"channel_id", channel()}, {"kind", "dice"}});
      case 8: return submit(who, "chat.send", Json{{"text", pick(2) == 0 ? "/scene scene.tower" : "/scene scene.start"}});
      case 9: return submit(who, "automation.run", Json{{"automation_id", "gimmick.lamp"}});
      case 10: return submit(who, pick(2) == 0 ? "item.collect" : "item.reset", Json{{"object_id", "object.lamp"}});
      default: return submit(who, "participant.ready", Json::object());
    }
  }

  // Now and then the clock jumps, as when the page slept.
  void jump(std::int64_t ms) { now_ += ms; }
  const BrowserHost& host() const { return host_; }
  // The host's index of the receipts, brought up to date, is the one read from its state afresh.
  bool receipt_index_is_fresh() {
    ChatReceiptIndex afresh;
    afresh.rebuild(host_.read_state());
    return hosted_chat_receipts(host_) == afresh;
  }

 private:
  // The member's page tells where its avatar stands: in the gate or away from it.
  std::string report_presence(const std::string& who) {
    const double x = pick(2) == 0 ? 20.0 : 0.0;
    Json report{{"body", Json{{"position", Json::array({x, 0.0, x})}, {"rotation", Json::array({0, 0, 0, 1})}}},
                {"head", Json{{"position", Json::array({x, 1.6, x})}, {"rotation", Json::array({0, 0, 0, 1})}}},
                {"presence_generation", presence_generation(who)},
                {"state_epoch", host_.read_state()["state_epoch"]}};
    auto pose = update_participant_presence(host_, who, report, now_);
    return who + " presence " + (!pose ? pose.error().code : pose->is_null() ? "ignored" : "ok");
  }
  // The generation the member's page was last told.
  Json presence_generation(const std::string& who) const {
    const Json& state = host_.read_state();
    return member_or_null(state["participants"][participant_id_of(state, who)], "presence_generation");
  }
  std::uint64_t pick(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(pick_); }
  Json channel() {
    const Json& channels = host_.read_state()["channels"];
    std::vector<std::string> ids{"missing"};
    for (const auto& [id, ignored] : channels.items()) ids.push_back(id);
    return ids[pick(ids.size())];
  }
  // One of the newest messages, now and then none.
  std::string message_id() {
    const Json& messages = host_.read_state()["messages"];
    if (messages.empty() || pick(8) == 0) return "message.none";
    const std::size_t span = std::min<std::size_t>(messages.size(), 50);
    const std::string* id = support::json_string_member(messages[messages.size() - 1 - pick(span)], "id");
    return id != nullptr ? *id : "message.none";
  }
  std::string submit(const std::string& who, std::string_view type, Json payload) {
    const bool chat = type.starts_with("chat.") || type.starts_with("dice.");
    const std::string id = (chat ? "chat.long" : "long-") + std::to_string(++sent_) + (chat ? "." + std::to_string(now_) : "");
    auto result = submit_browser_host_operation(host_, who, envelope(id, type, std::move(payload), host_.read_state()),
                                                now_, false, random_);
    return who + " " + std::string(type) + " " + (result ? "ok" : result.error().code);
  }

  support::SeededRandomSource random_;
  std::mt19937_64 pick_;
  BrowserHost host_;
  std::int64_t now_ = t0;
  std::uint64_t sent_ = 0;
};

// What a member of the state (or of the host's records) may do over a long session.
enum class Growth { with_the_session, bounded_by_count, settled };

Growth growth_of(std::string_view key) {
  // The chat, the audit records and the receipts of operations other than chat are kept whole.
  if (key == "messages" || key == "audit" || key == "operations") return Growth::with_the_session;
  // Bounded by their number of entries, checked one by one.
  if (key == "dice_jobs" || key == "automation_logs" || key == "external_events") return Growth::bounded_by_count;
  return Growth::settled;
}

// The size of every member that should have settled, by name.
std::map<std::string, std::size_t> settled_sizes(const Json& object) {
  std::map<std::string, std::size_t> sizes;
  for (const auto& [key, member] : object.items())
    if (growth_of(key) == Growth::settled) sizes[key] = text_size(member);
  return sizes;
}

// Settled members may change a little (counters gain digits, an item is taken and put back) but
// not grow.
void expect_no_growth(const std::map<std::string, std::size_t>& before, const std::map<std::string, std::size_t>& after,
                      std::string_view where) {
  for (const auto& [key, size] : after) {
    const auto earlier = before.find(key);
    const std::size_t allowed = earlier == before.end() ? 1024 : earlier->second + earlier->second / 10 + 1024;
    EXPECT_LE(size, allowed) << where << " " << key << " keeps growing";
  }
}

void expect_within_bounds(const BrowserHost& host, std::string_view when) {
  const Json& state = host.read_state();
  // Each chat operation drops the stale receipts before the quota lets it add its own.
  EXPECT_LE(chat_receipts(state), 1024u) << when;
  // Finished rolls are compacted by the upkeep of the next request, so only those finished since
  // (at most as many as may be pending) are still whole.
  std::size_t pending = 0, compact_finished = 0, whole_finished = 0;
  for (const auto& [id, job] : member_or_null(state, "dice_jobs").items()) {
    if (support::member_equals_text(job, "status", "pending")) {
      ++pending;
      continue;
    }
    bool whole = false;
    for (const auto& [key, ignored] : job.items())
      whole = whole || !(key == "status" || key == "finished_at" || key == "message_id" || key == "error");
    ++(whole ? whole_finished : compact_finished);
  }
  EXPECT_LE(pending, 64u) << when;
  EXPECT_LE(compact_finished, 256u) << when;
  EXPECT_LE(whole_finished, 64u) << when;
  EXPECT_LE(member_or_null(state, "automation_logs").size(), 500u) << when;
  EXPECT_LE(member_or_null(state, "external_events").size(), 4096u) << when;
  // The host keeps one sample and one readiness report per participant and one entry per scene.
  EXPECT_LE(host.pose_samples.size(), 4u) << when;
  EXPECT_LE(host.physics.readiness_reports.size(), 4u) << when;
  EXPECT_LE(host.physics.authorities.size(), 3u) << when;
  EXPECT_LE(host.physics.set_cache.size(), 3u) << when;
  EXPECT_LE(host.lighting_key_cache.size(), 3u) << when;
}

TEST(LongSession, BoundedMembersStayWithinTheirBoundsAndNothingElseKeepsGrowing) {
  // Each command keeps no whole copy of the state here: a long chat would make that the cost.
  StateRollback::check_notices(false);
  LongSession session(11);
  std::map<std::string, std::size_t> outcomes;
  constexpr int commands = 20000;
  std::map<std::string, std::size_t> state_halfway, snapshot_halfway;
  for (int i = 1; i <= commands; ++i) {
    const std::string done = session.step();
    ++outcomes[done.substr(done.find(' ') + 1)];
    // Now and then no page asks anything for longer than the receipts live.
    if (i % 10000 == 0) session.jump(20 * 60 * 1000);
    if (i % 500 != 0) continue;
    const std::string when = "after " + std::to_string(i) + " commands";
    expect_within_bounds(session.host(), when);
    EXPECT_TRUE(session.receipt_index_is_fresh()) << when;
    if (::testing::Test::HasFailure()) break;
    Json snapshot = session.host().access_snapshot;
    // The snapshot's lines that name an asset follow the chat.
    snapshot.erase("messages");
    if (i == commands / 2) {
      state_halfway = settled_sizes(session.host().read_state());
      snapshot_halfway = settled_sizes(snapshot);
    } else if (i > commands / 2) {
      expect_no_growth(state_halfway, settled_sizes(session.host().read_state()), when);
      expect_no_growth(snapshot_halfway, settled_sizes(snapshot), when + " access snapshot");
    }
  }
  // The other tests of this program run with the checks on.
  StateRollback::check_notices(true);
  const Json& state = session.host().read_state();
  // The run reached the bounds that a session of this length can reach, and every road of it.
  EXPECT_EQ(member_or_null(state, "automation_logs").size(), 500u);
  EXPECT_GE(member_or_null(state, "dice_jobs").size(), 256u);
  EXPECT_GT(member_or_null(state, "external_events").size(), 500u);
  EXPECT_GT(state["messages"].size(), 1500u);
  for (const char* outcome : {"chat.send ok", "chat.edit ok", "chat.delete ok", "dice.request ok", "dice.reveal ok",
                              "automation.run ok", "item.collect ok", "channel.update ok", "presence ok",
                              "chat.send not_authorized", "chat.send not_found", "chat.send quota_exceeded"})
    EXPECT_GT(outcomes[outcome], 0u) << outcome;
}

}  // namespace
}  // namespace vornakel::domain::testing
