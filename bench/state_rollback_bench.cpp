// What putting a refused command back costs as a session grows: a work on a session state that
// appends a chat line and an audit record, moves one runtime object and expires an old chat
// receipt, then is refused, on states of 100, 5,000 and 10,000 messages (with as
// many receipts) and 100 or 10,000 runtime objects. Each row is printed beside its floor, the same
// work put back by hand (exactly what it changed: the line, the record, the object's entry, the
// receipt), measured in the same run, with their ratio, and with the ratio of the row's time to the same
// row after 100 messages on the same scene. A party of 100 participants, each with a character, plays
// on the 100-object scene too. Two works that change what is already there follow: an edit that
// renames one object of the document (on the 100- and 10,000-object scenes) and a chat edit of the
// message in the middle of the chat (after 100, 5,000 and 20,000 messages), each beside the same
// work put back by hand. Last, a gimmick's work on a session with timed playback (every timer a
// session may hold, `n` animations, effects, session variables and assets, a few presentations
// and timeline runs): a timer paused, an effect stopped with its fade, a variable set, an audit
// record, beside the same work put back by hand, for n of 100 and 1,000. Then a gimmick's work on
// a session whose automation logs are full (500 entries): a session variable set, a log appended
// (the oldest cut), an audit record, beside the same work put back by hand. Last, a command's
// work that stands (a character, a participant, a receipt and an operation revision written, in
// a party of 100) as the host's steps hear it, under three write notes: keeping every entry as it
// was ("heardall") and keeping only the entries their readers compare ("heard"), beside the same
// work with no notes. Times are the best of five rounds of 20 works.
// Run: build/bench/bench_state_rollback_bench
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "bench/bench_timing.hpp"
#include "domain/automation/automation_diagnostics.hpp"
#include "domain/automation/playback.hpp"
#include "domain/chat/chat_receipts.hpp"
#include "domain/participants/items.hpp"
#include "domain/session/services/audit_record.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/random.hpp"

namespace {

using vornakel::Json;
namespace domain = vornakel::domain;

constexpr std::int64_t now = 1'800'000'000'000;
constexpr int works_per_round = 20;

std::string numbered(const char* prefix, std::size_t i) {
  std::string digits = std::to_string(i);
  return prefix + std::string(5 - std::min<std::size_t>(5, digits.size()), '0') + digits;
}

// A session after `messages` chat lines (each with its receipt, the oldest expired by now) with
// `objects` runtime objects, `people` participants (three at least), a character for each but the
// first three, and the members a session keeps besides.
Json session(std::size_t messages, std::size_t objects, std::size_t people) {
  Json state = Json::object();
  state["status"] = "open";
  state["state_epoch"] = 1u;
  state["participants"] = Json::object();
  state["characters"] = Json::object();
  for (std::size_t i = 0; i < std::max<std::size_t>(people, 3); ++i) {
    const std::string id = "p" + std::to_string(i + 1);
    state["participants"][id] =
        Json{{"id", id}, {"identity_id", "identity." + id}, {"role", "pl"}, {"connected", true},
             {"ready", true}, {"display_name", "プレイヤー" + id}, {"capabilities", Json::array()},
             {"scene_id", "scene.start"}, {"voice_channel", "proximity"},
             {"presence_generation", "presence_" + std::string(32, 'a')},
             {"motion_target_generation", "motion_target_" + std::string(32, 'b')}, {"motion_intent_seq", 0u},
             {"body_position", Json::array({1.5, 0, 2.25})}, {"body_rotation", Json::array({0, 0, 0, 1})}};
    if (i < 3) continue;
    const std::string character = numbered("chara.c", i);
    state["characters"][character] =
        Json{{"id", character}, {"name", "キャラ" + id}, {"owner", "identity." + id},
             {"statuses", Json::array({Json{{"id", "hp"}, {"label", "HP"}, {"value", 10}, {"max", 10}},
                                       Json{{"id", "mp"}, {"label", "MP"}, {"value", 5}, {"max", 5}}})},
             {"memo", "メモ"}, {"stowed", true}};
  }
  state["settings"] = Json{{"voice_mode", "off"}};
  state["document"] = Json{{"objects", Json::object()}};
  state["base_document"] = Json{{"objects", Json::object()}};
  state["audit"] = Json::array();
  state["messages"] = Json::array();
  state["operations"] = Json::object();
  for (std::size_t i = 0; i < messages; ++i) {
    // The first line's receipt is a month old; the others are a minute old.
    const std::int64_t sent = i == 0 ? now - 30 * 86'400'000LL : now - 60'000 + static_cast<std::int64_t>(i);
    const std::string id = numbered("chat.m", i) + "." + std::to_string(sent);
    state["messages"].push_back(Json{{"id", id}, {"channel_id", "main"}, {"sender", "p1"},
                                     {"text", "こんにちは、みなさん"}, {"created_at", sent}});
    state["operations"]["p1:" + id] = Json{{"ack", {{"operation_id", id}, {"operation_revision", i + 1}}},
                                           {"chat_digest", std::string(64, 'a')}};
  }
  state["runtime_objects"] = Json::object();
  for (std::size_t i = 0; i < objects; ++i) {
    const std::string id = numbered("object.g", i);
    state["runtime_objects"][id] =
        Json{{"velocity", Json::array({0, 0, 0})}, {"sleeping", true}, {"transform", {{"position", Json::array({i, 0, 0})}}}};
    state["document"]["objects"][id] = Json{{"id", id}, {"kind", "group"}, {"name", "グループ" + std::to_string(i)},
                                            {"transform", {{"position", Json::array({i, 0, 0})}}}};
  }
  return state;
}

// The work of one command: a chat line, an audit record, one object moved, old receipts gone.
void work(Json& state, vornakel::support::RandomSource& random) {
  state["messages"].push_back(Json{{"id", "chat.new"}, {"channel_id", "main"}, {"sender", "p1"}, {"text", "こんばんは"}});
  domain::append_audit_record(state, state["participants"]["p1"], "object.moved", Json::object(), now, random);
  domain::runtime_object_entry_for_write(state, "object.g00001")["sleeping"] = false;
  domain::expire_chat_receipts(state, now);
}

// The work of a chat edit: the message in the middle of the chat changed, an audit record.
void chat_edit(Json& state, vornakel::support::RandomSource& random) {
  Json& message = *domain::message_for_edit(state, state["messages"].size() / 2);
  message["text"] = "なおしました";
  message["edited_at"] = now;
  domain::append_audit_record(state, state["participants"]["p1"], "chat.edit", Json::object(), now, random);
}

// The work of an edit: one object of the document renamed, its runtime entry moved.
void document_edit(Json& state) {
  Json& document = state["document"];
  domain::document_entry_for_write(document, "objects", "object.g00001");
  document["objects"]["object.g00001"]["name"] = "なおしたグループ";
  domain::runtime_object_entry_for_write(state, "object.g00001")["sleeping"] = false;
}

// The session above with timed playback, variables and assets: 128 timers, `n` animations,
// effects, session variables and assets, 16 presentations and 16 timeline runs of 20 steps.
Json timed_session(std::size_t n) {
  Json state = session(100, 100, 3);
  const Json running = Json{{"remaining_ms", 60'000}, {"due_at", now + 60'000}, {"started_at", now}, {"paused", false},
                            {"epoch", 1u}, {"scene_id", "scene.start"}, {"actor", "identity.p1"}};
  for (std::size_t i = 0; i < 128; ++i) {
    Json timer = running;
    timer["id"] = numbered("timer.t", i);
    timer["name"] = "タイマー" + std::to_string(i);
    state["timers"][numbered("timer.t", i)] = std::move(timer);
  }
  for (std::size_t i = 0; i < n; ++i) {
    Json animation = running;
    animation["kind"] = "transform";
    animation["target_object_id"] = numbered("object.g", i % 100);
    animation["to"] = Json{{"position", Json::array({i, 1, 0})}};
    state["animations"][numbered("animation.a", i)] = std::move(animation);
    Json effect = running;
    effect["id"] = numbered("effect.e", i);
    effect["asset_id"] = "asset.fx";
    effect["fade_out_ms"] = 300;
    effect["audience"] = Json{{"scope", "all"}};
    state["effects"][numbered("effect.e", i)] = std::move(effect);
    state["variables"]["session"][numbered("v", i)] = i;
    state["assets"][numbered("asset.a", i)] =
        Json{{"id", numbered("asset.a", i)}, {"kind", "image"}, {"status", "ready"}, {"url", "/assets/" + numbered("a", i)}};
  }
  state["variables"]["scene"] = Json::object();
  for (std::size_t i = 0; i < 16; ++i) {
    Json presentation = running;
    presentation["text"] = "ようこそ";
    state["presentations"][numbered("slot.s", i)] = std::move(presentation);
    Json run = running;
    run["run_id"] = numbered("timeline_run.r", i);
    run["next_index"] = 0u;
    for (std::size_t step = 0; step < 20; ++step)
      run["steps"].push_back(Json{{"at_ms", step * 1000}, {"action", {{"type", "effect.play"}, {"asset_id", "asset.fx"}}}});
    state["timelines"][numbered("timeline.l", i)] = std::move(run);
  }
  return state;
}

// The work of a gimmick there: a timer paused, an effect stopped with its fade, a session variable
// set, an audit record.
void timed_work(Json& state, vornakel::support::RandomSource& random) {
  Json& timer = (*domain::entry_for_write(state, "timers", "timer.t00064"))["timer.t00064"];
  timer["paused"] = true;
  timer["due_at"] = nullptr;
  (void)domain::stop_playback_entry(state, "effects", "effect.e00050", now);
  (*domain::variables_for_write(state, "session", "lamp"))["lamp"] = true;
  domain::append_audit_record(state, state["participants"]["p1"], "automation.run", Json::object(), now, random);
}

// A log entry as a gimmick's run leaves it.
Json log_entry(std::size_t i) {
  return Json{{"id", numbered("automation_log.", i)}, {"automation_id", "gimmick.lamp"}, {"created_at", now},
              {"event", {{"type", "manual.triggered"}, {"participant_id", "p1"}}},
              {"diagnostics", {{"elapsed_ms", 0.25}, {"budget", {{"actions", 3}, {"lua_calls", 0}}}, {"wall_time_warning", false}}}};
}

// The work of a gimmick on full logs: a session variable set, a log appended, an audit record.
void logged_work(Json& state, vornakel::support::RandomSource& random) {
  (*domain::variables_for_write(state, "session", "lamp"))["lamp"] = true;
  domain::append_automation_logs(state, log_entry(9999));
  domain::append_audit_record(state, state["participants"]["p1"], "automation.run", Json::object(), now, random);
}

struct Row {
  double refused_ms;
  double floor_ms;
};

// The work of a command that stands, as the host's steps hear it: a character's memo and a
// participant's readiness written, the receipt stored and the operation revision raised.
void noted_work(Json& state) {
  (*domain::existing_entry_for_write(state, "characters", "chara.c00050"))["chara.c00050"]["memo"] = "なおしたメモ";
  (*domain::existing_entry_for_write(state, "participants", "p50"))["p50"]["ready"] = false;
  (*domain::entry_for_write(state, "operations", "p50:op"))["p50:op"] = Json{{"ack", {{"operation_id", "op"}}}};
  (*domain::entry_for_write(state, "participant_operation_revisions", "p50"))["p50"] = 7u;
}

// The maps whose entries the host's three watches read as they were (the view watch, the host
// write watch, the physics signature watch).
constexpr std::string_view view_valued[] = {"participants", "runtime_objects", "entity_revisions", "items"};
constexpr std::string_view host_valued[] = {"items"};
constexpr std::string_view physics_valued[] = {"entity_revisions", "animations", "leases", "resource_acl"};

// A refused chat edit (`edit_document` false) or document edit, beside the same work put back by hand.
Row measure_edit(std::size_t messages, std::size_t objects, bool edit_document) {
  vornakel::support::SeededRandomSource random(7);
  Json state = session(messages, objects, 3);
  const Json found = state;
  Row row{};
  row.refused_ms = vornakel::bench::best_ms([&] {
                     for (int i = 0; i < works_per_round; ++i) {
                       domain::StateRollback rollback(state, !edit_document, false);
                       if (edit_document)
                         document_edit(state);
                       else
                         chat_edit(state, random);
                     }
                   }) / works_per_round;
  if (state != found) {
    std::fprintf(stderr, "a refused edit left the state changed\n");
    std::exit(1);
  }
  const std::size_t middle = state["messages"].size() / 2;
  row.floor_ms = vornakel::bench::best_ms([&] {
                   for (int i = 0; i < works_per_round; ++i) {
                     if (edit_document) {
                       Json object = state["document"]["objects"]["object.g00001"];
                       Json entry = state["runtime_objects"]["object.g00001"];
                       document_edit(state);
                       state["document"]["objects"]["object.g00001"] = std::move(object);
                       state["runtime_objects"]["object.g00001"] = std::move(entry);
                     } else {
                       Json message = state["messages"][middle];
                       chat_edit(state, random);
                       state["messages"][middle] = std::move(message);
                       state["audit"].erase(state["audit"].size() - 1);
                     }
                   }
                 }) / works_per_round;
  if (state != found) {
    std::fprintf(stderr, "the edit's floor left the state changed\n");
    std::exit(1);
  }
  return row;
}

Row measure(std::size_t messages, std::size_t objects, std::size_t people) {
  vornakel::support::SeededRandomSource random(7);
  Json state = session(messages, objects, people);
  const Json found = state;
  Row row{};
  row.refused_ms = vornakel::bench::best_ms([&] {
                     for (int i = 0; i < works_per_round; ++i) {
                       domain::StateRollback rollback(state, true, false);
                       work(state, random);
                     }
                   }) / works_per_round;
  if (state != found) {
    std::fprintf(stderr, "a refused work left the state changed\n");
    std::exit(1);
  }
  // The work expires the oldest receipt, as the command it stands for would.
  Json once = found;
  work(once, random);
  if (messages > 0 && once["operations"].size() + 1 != found["operations"].size()) {
    std::fprintf(stderr, "the work expired no receipt\n");
    std::exit(1);
  }
  // The floor: the same work put back by hand, exactly what it changed.
  const std::string oldest = found["operations"].empty() ? std::string() : found["operations"].begin().key();
  row.floor_ms = vornakel::bench::best_ms([&] {
                   for (int i = 0; i < works_per_round; ++i) {
                     Json entry = state["runtime_objects"]["object.g00001"];
                     Json receipt = oldest.empty() ? Json() : state["operations"][oldest];
                     work(state, random);
                     state["messages"].erase(state["messages"].size() - 1);
                     state["audit"].erase(state["audit"].size() - 1);
                     state["runtime_objects"]["object.g00001"] = std::move(entry);
                     if (!oldest.empty()) state["operations"][oldest] = std::move(receipt);
                     state.erase("chat_receipts_expired_through");
                     state.erase("participant_operation_revisions");
                   }
                 }) / works_per_round;
  if (state != found) {
    std::fprintf(stderr, "the floor left the state changed\n");
    std::exit(1);
  }
  return row;
}

Row measure_timed(std::size_t n) {
  vornakel::support::SeededRandomSource random(7);
  Json state = timed_session(n);
  const Json found = state;
  Row row{};
  row.refused_ms = vornakel::bench::best_ms([&] {
                     for (int i = 0; i < works_per_round; ++i) {
                       domain::StateRollback rollback(state, true, true);
                       timed_work(state, random);
                     }
                   }) / works_per_round;
  if (state != found) {
    std::fprintf(stderr, "a refused timed work left the state changed\n");
    std::exit(1);
  }
  Json once = found;
  timed_work(once, random);
  if (!once["effects"]["effect.e00050"].value("stopping", false)) {
    std::fprintf(stderr, "the timed work stopped no effect\n");
    std::exit(1);
  }
  row.floor_ms = vornakel::bench::best_ms([&] {
                   for (int i = 0; i < works_per_round; ++i) {
                     Json timer = state["timers"]["timer.t00064"];
                     Json effect = state["effects"]["effect.e00050"];
                     timed_work(state, random);
                     state["timers"]["timer.t00064"] = std::move(timer);
                     state["effects"]["effect.e00050"] = std::move(effect);
                     state["variables"]["session"].erase("lamp");
                     state["audit"].erase(state["audit"].size() - 1);
                   }
                 }) / works_per_round;
  if (state != found) {
    std::fprintf(stderr, "the timed work's floor left the state changed\n");
    std::exit(1);
  }
  return row;
}

Row measure_logged() {
  vornakel::support::SeededRandomSource random(7);
  Json state = session(100, 100, 3);
  state["variables"] = Json{{"scene", Json::object()}, {"session", Json::object()}};
  for (std::size_t i = 0; i < 100; ++i) state["variables"]["session"][numbered("v", i)] = i;
  for (std::size_t i = 0; i < 500; ++i) state["automation_logs"].push_back(log_entry(i));
  const Json found = state;
  Row row{};
  row.refused_ms = vornakel::bench::best_ms([&] {
                     for (int i = 0; i < works_per_round; ++i) {
                       domain::StateRollback rollback(state, true, true);
                       logged_work(state, random);
                     }
                   }) / works_per_round;
  if (state != found) {
    std::fprintf(stderr, "a refused logged work left the state changed\n");
    std::exit(1);
  }
  row.floor_ms = vornakel::bench::best_ms([&] {
                   for (int i = 0; i < works_per_round; ++i) {
                     Json& logs = state["automation_logs"];
                     Json oldest = logs[0];
                     logged_work(state, random);
                     logs.erase(logs.size() - 1);
                     logs.insert(logs.begin(), std::move(oldest));
                     state["variables"]["session"].erase("lamp");
                     state["audit"].erase(state["audit"].size() - 1);
                   }
                 }) / works_per_round;
  if (state != found) {
    std::fprintf(stderr, "the logged work's floor left the state changed\n");
    std::exit(1);
  }
  return row;
}

// The settled noted work under three notes that keep every entry as it was (`all`) or under the
// host's three watches' notes, beside the same work with no notes.
Row measure_noted(bool all) {
  Json state = session(100, 100, 100);
  noted_work(state);
  Row row{};
  row.refused_ms = vornakel::bench::best_ms([&] {
                     for (int i = 0; i < works_per_round; ++i) {
                       if (all) {
                         const domain::StateWriteNotes view, host, physics;
                         domain::StateRollback work(state, true, false);
                         noted_work(state);
                         work.settle();
                       } else {
                         const domain::StateWriteNotes view(view_valued), host(host_valued), physics(physics_valued);
                         domain::StateRollback work(state, true, false);
                         noted_work(state);
                         work.settle();
                       }
                     }
                   }) / works_per_round;
  row.floor_ms = vornakel::bench::best_ms([&] {
                   for (int i = 0; i < works_per_round; ++i) {
                     domain::StateRollback work(state, true, false);
                     noted_work(state);
                     work.settle();
                   }
                 }) / works_per_round;
  return row;
}

}  // namespace

int main() {
  std::printf("%-8s %7s %6s %7s %10s %10s %7s %9s\n", "work", "objects", "people", "msgs", "ms", "floor_ms", "ratio",
              "vs_100");
  const std::pair<std::size_t, std::size_t> scenes[] = {{100, 3}, {10'000, 3}, {100, 100}};
  for (const auto& [objects, people] : scenes) {
    double at_100 = 0;
    for (std::size_t messages : {100u, 5'000u, 10'000u}) {
      const Row row = measure(messages, objects, people);
      if (messages == 100) at_100 = row.refused_ms;
      std::printf("%-8s %7zu %6zu %7zu %10.4f %10.4f %7.1f %9.2f\n", "refused", objects, people, messages,
                  row.refused_ms, row.floor_ms, row.floor_ms > 0 ? row.refused_ms / row.floor_ms : 0.0,
                  at_100 > 0 ? row.refused_ms / at_100 : 0.0);
      std::fflush(stdout);
    }
  }
  for (std::size_t objects : {100u, 10'000u}) {
    const Row row = measure_edit(100, objects, true);
    std::printf("%-8s %7zu %6d %7d %10.4f %10.4f %7.1f %9s\n", "edit", objects, 3, 100, row.refused_ms, row.floor_ms,
                row.floor_ms > 0 ? row.refused_ms / row.floor_ms : 0.0, "-");
    std::fflush(stdout);
  }
  double at_100 = 0;
  for (std::size_t messages : {100u, 5'000u, 20'000u}) {
    const Row row = measure_edit(messages, 100, false);
    if (messages == 100) at_100 = row.refused_ms;
    std::printf("%-8s %7d %6d %7zu %10.4f %10.4f %7.1f %9.2f\n", "chatedit", 100, 3, messages, row.refused_ms,
                row.floor_ms, row.floor_ms > 0 ? row.refused_ms / row.floor_ms : 0.0,
                at_100 > 0 ? row.refused_ms / at_100 : 0.0);
    std::fflush(stdout);
  }
  for (std::size_t n : {100u, 1'000u}) {
    const Row row = measure_timed(n);
    std::printf("%-8s %7d %6d %7d %10.4f %10.4f %7.1f %9s  n=%zu\n", "timed", 100, 3, 100, row.refused_ms, row.floor_ms,
                row.floor_ms > 0 ? row.refused_ms / row.floor_ms : 0.0, "-", n);
    std::fflush(stdout);
  }
  const Row logged = measure_logged();
  std::printf("%-8s %7d %6d %7d %10.4f %10.4f %7.1f %9s  logs=500\n", "logged", 100, 3, 100, logged.refused_ms,
              logged.floor_ms, logged.floor_ms > 0 ? logged.refused_ms / logged.floor_ms : 0.0, "-");
  for (const bool all : {true, false}) {
    const Row noted = measure_noted(all);
    std::printf("%-8s %7d %6d %7d %10.4f %10.4f %7.1f %9s  %s\n", all ? "heardall" : "heard", 100, 100, 100,
                noted.refused_ms, noted.floor_ms, noted.floor_ms > 0 ? noted.refused_ms / noted.floor_ms : 0.0, "-",
                all ? "notes keep every entry" : "notes as the host's watches ask");
  }
  return 0;
}
