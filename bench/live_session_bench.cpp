// What one command of a live local preview costs as its chat grows and on larger scenes, through
// the road the window takes (`local_api_request_text`, the answer's compact text), on the
// starter world with plain groups added up to 100, 1,000 and 10,000 objects and 0, 100, 1,000,
// 5,000 and 20,000 earlier messages:
//   post      a chat line            roll     a dice roll (2d6)
//   presence  the author's pose      pickup   the game master collects an item (put back untimed)
//   gimmick   a manual gimmick run   view     GET of the author's view
//   editpick  the game master collects the item just after renaming an object in the document
//             (the rename, and the item put back, untimed)
// A party of 16 (the author and 15 players, with a character each) plays on the 100-object scene
// too, and so does a session whose receipts grew with its chat: beside each earlier message one
// receipt, of which the newest (at most 600) are chat receipts still inside their window and the
// others the receipts of other commands, which are never dropped; and a session whose game
// master (the author) follows a full automation log: 500 entries, each a copy of a gimmick run's
// diagnostics entry naming a source message, spread over the chat from its oldest message to
// its newest (with an empty chat, messages that are not there); and a session whose scene plays
// many entries: 100 animations, 100 effects and 100 presentations, each naming a source message
// spread over the chat the same way; and a session whose gimmick also runs a world script, which
// sets a second variable and reads nothing of the session. In the party the local guest (one of the 15 players) takes
// part in three more rows, each timed with the author's view asked for after it, as the window
// asks:
//   join      the guest, who left, joins again    leave    the guest leaves
//   kick      the author removes the guest (the guest joins again after, untimed)
// and with the full log one more row calls the gimmick preview on the hosted state:
//   preview   a manual gimmick run tried and reported (its changes, its logs); the run changes
//             nothing the report lists, so its answer is a few bytes and its ratio says little:
//             its time beside the same row after 100 messages is what it shows
// Each row is printed under its run's name (plain, party, receipts, logs, plays, script) and beside its
// floor, writing the same answer (its compact text serialised from its value; for join and leave
// the guest's answer and the author's view) measured in the same run, with their ratio, and
// with the ratio of the row's time to the same row after 100 messages on the same scene. Times
// are the best of five rounds.
// Run: build/bench/bench_live_session_bench
// For a profile, `msgs=N` keeps only the runs after N earlier messages, `people=N` only the
// runs with N people, `run=NAME` only the runs so named (plain, party, receipts, logs, plays, script),
// and `rounds=N` times each row N times instead of five (all may repeat). `jobs=N` seeds N
// finished dice jobs (compact, finished within the last N seconds) beside the chat, which a
// roll's upkeep of the jobs then reads (from the host's index of them, read whole once after
// they were seeded): at 256 and more, each roll also drops the oldest.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_timing.hpp"
#include "bench/scratch_folder.hpp"
#include "domain/automation/automation_preview.hpp"
#include "domain/hosting/hosted_session.hpp"
#include "domain/participants/participant_record.hpp"
#include "local_authoring/api/local_api_request.hpp"
#include "local_authoring/api/local_preview.hpp"
#include "local_authoring/core/api_error.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "support/clock.hpp"
#include "support/random.hpp"
#include "support/json_text.hpp"

namespace {

namespace fs = std::filesystem;
namespace la = vornakel::local_authoring;
namespace support = vornakel::support;
using vornakel::Json;

constexpr const char* kItem = "object.bench_item";
constexpr const char* kGimmick = "gimmick.bench";
// Finished dice jobs seeded beside the chat (`jobs=N`).
std::size_t finished_jobs = 0;

[[noreturn]] void fail(const std::string& what, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", what.c_str(), why.c_str());
  std::exit(1);
}

// The starter world's draft with plain groups up to `objects`, a storable item, a manual gimmick
// that sets a session variable (`scripted`: and runs a world script that sets another) and
// `characters` character templates.
void extend_document(Json& document, std::size_t objects, std::size_t characters, bool scripted) {
  for (std::size_t i = 0; i < characters; ++i) {
    const std::string id = "chara.bench" + std::to_string(i);
    document["character_templates"][id] = {{"id", id}, {"name", "キャラ" + std::to_string(i)}};
  }
  Json& dictionary = document["objects"];
  const Json scene = document["scene_presets"].begin().key();
  dictionary[kItem] = {{"id", kItem},
                       {"name", "ランプ"},
                       {"kind", "group"},
                       {"parent_id", document["root_object_id"]},
                       {"scene_id", scene},
                       {"transform",
                        {{"position", Json::array({1u, 0u, 1u})},
                         {"rotation", Json::array({0u, 0u, 0u, 1u})},
                         {"scale", Json::array({1u, 1u, 1u})}}},
                       {"components", {{"interaction", {{"storable", true}}}}}};
  for (std::size_t i = dictionary.size(); i < objects; ++i) {
    std::string digits = std::to_string(i);
    const std::string id = "object.g" + std::string(5 - digits.size(), '0') + digits;
    dictionary[id] = {{"id", id},
                      {"name", "g" + digits},
                      {"kind", "group"},
                      {"parent_id", document["root_object_id"]},
                      {"order", static_cast<std::uint64_t>(i)},
                      {"scene_id", scene},
                      {"transform",
                       {{"position", Json::array({static_cast<std::uint64_t>(i % 100), 0u, static_cast<std::uint64_t>(i / 100)})},
                        {"rotation", Json::array({0u, 0u, 0u, 1u})},
                        {"scale", Json::array({1u, 1u, 1u})}}}};
  }
  Json& declared = document["feature_declarations"];
  if (!declared.is_array()) declared = Json::array();
  declared.push_back("state.session");
  document["automations"][kGimmick] = {
      {"id", kGimmick},
      {"title", "仕掛け"},
      {"trigger", {{"type", "manual.triggered"}}},
      {"scene_id", scene},
      {"actions", Json::array({{{"type", "state.set"}, {"scope", "session"}, {"key", "lamp"}, {"value", true}}})},
      {"capabilities", {{"actions", Json::array({"state.set"})}}}};
  if (!scripted) return;
  declared.push_back("lua.execute");
  document["lua_scripts"]["script.bench"] = {
      {"id", "script.bench"},
      {"source", "emit.action({type = \"state.set\", scope = \"session\", key = \"door\", value = true})"},
      {"allowed_actions", Json::array({"state.set"})}};
  document["automations"][kGimmick]["script_id"] = "script.bench";
}

class Preview {
 public:
  // `people`: the participants, the author first, each but the author joined as a player (the
  // last of them the local guest); `receipts`: the messages leave their receipts too; `logs`:
  // the automation log is full; `playback`: the scene plays entries naming messages; `scripted`:
  // the gimmick runs a world script.
  Preview(std::size_t objects, std::size_t messages, std::size_t people, bool receipts, bool logs, bool playback,
          bool scripted) {
    folder_ = vornakel::bench::scratch_folder(nullptr, "vornakel-live-bench-");
    session_ = la::create_project_session(folder_ / "world", "bench").value();
    const std::string world = "/api/worlds/" + la::open_project_world_id(session_).value();
    const std::string draft_id = session_.state.active_draft_id;
    const std::string draft = world + "/drafts/" + draft_id;
    Json document = session_.state.drafts[draft_id]["document"];
    extend_document(document, objects, people > 1 ? people : 0, scripted);
    must("POST", draft + "/save",
         Json{{"operation_id", next_id("save")}, {"mode", "update"},
              {"expected_draft_revision", session_.state.drafts[draft_id]["draft_revision"]}, {"document", document}});
    must("POST", draft + "/preview-session", Json{{"draft_revision", session_.state.drafts[draft_id]["draft_revision"]}});
    must("POST", "/api/local-preview/commands", command("participant.ready", Json::object()));
    ready_id_ = last_id_;
    join_players(people);
    fill_chat(messages, receipts, logs, playback);
  }
  ~Preview() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  const Json& hosted() const { return session_.preview->read_state(); }
  // Chat lines and rolls carry the time they were sent in their ids; no other command may.
  std::string next_id(std::string_view type) {
    ++sent_;
    if (type == "chat.send" || type == "dice.request")
      last_id_ = "chat.bench" + std::to_string(sent_) + "." + std::to_string(support::now_unix_millis());
    else
      last_id_ = "bench-" + std::to_string(sent_);
    return last_id_;
  }
  Json command(std::string_view type, Json payload) {
    return Json{{"operation_id", next_id(type)}, {"type", type}, {"payload", std::move(payload)},
                {"expected_epoch", hosted()["state_epoch"]}};
  }
  std::string must_text(std::string_view method, const std::string& path, const Json& body) {
    auto reply = la::local_api_request_text(session_, method, path, body, std::nullopt);
    if (!reply) fail(std::string(method) + " " + path, reply.error().to_string());
    return std::move(*reply);
  }
  Json must(std::string_view method, const std::string& path, const Json& body) {
    return support::parse_json_text(must_text(method, path, body)).value();
  }
  Json pose() {
    const Json& author = *vornakel::domain::find_member_participant(hosted(), "local-author").value();
    const double x = static_cast<double>(++moves_ % 7);
    return Json{{"body", {{"position", {x, 0, 2}}, {"rotation", {0, 0, 0, 1}}}},
                {"head", {{"position", {x, 1.6, 2}}, {"rotation", {0, 0, 0, 1}}}},
                {"presence_generation", author["presence_generation"]},
                {"state_epoch", hosted()["state_epoch"]}};
  }

 private:
  void join_players(std::size_t people) {
    if (people <= 1) return;
    Json state = hosted();
    state["max_participants"] = static_cast<std::uint64_t>(people);
    if (auto replaced = vornakel::domain::replace_browser_host_state(*session_.preview, std::move(state)); !replaced)
      fail("raising the participant limit", replaced.error().message);
    support::SeededRandomSource random(5);
    for (std::size_t i = 1; i + 1 < people; ++i)
      if (auto joined = vornakel::domain::join_browser_host_participant(
              *session_.preview, "player-" + std::to_string(i), "プレイヤー" + std::to_string(i), "pl", random);
          !joined)
        fail("joining a player", joined.error().message);
    join_guest();
  }

 public:
  // The local guest joins (again) as a player; the answer's text.
  std::string join_guest() {
    const la::PreviewViewsAsText as_text;
    auto joined = la::join_local_preview_guest(session_, la::kLocalGuest, "pl", "旅人");
    if (!joined) fail("joining the guest", joined.error().message);
    return support::to_compact_json(*joined);
  }
  std::string leave_guest() {
    const la::PreviewViewsAsText as_text;
    auto left = la::leave_local_preview_guest(session_, la::kLocalGuest);
    if (!left) fail("the guest leaving", left.error().message);
    return support::to_compact_json(*left);
  }
  std::string guest_id() const {
    return vornakel::domain::find_member_participant(hosted(), la::kLocalGuest).value()->at("id").get<std::string>();
  }
  // The gimmick preview on the hosted state as it stands (which it leaves as it was).
  std::string preview_gimmick() {
    Json& state = preview_state_;
    if (state.is_null()) state = hosted();
    auto report = vornakel::domain::preview_automation_event(
        state, "local-author", Json{{"type", "manual.triggered"}, {"payload", {{"automation_id", kGimmick}}}},
        support::now_unix_millis());
    if (!report) fail("the gimmick preview", report.error().message);
    return support::to_compact_json(*report);
  }

 private:

  // `count` messages: copies of one chat line and one dice result as the session stored them,
  // alternately, each under its own id; with `receipts`, as many receipts: copies of the chat
  // line's receipt, sent a second apart up to now, for the newest, and of the readiness report's
  // for the others.
  void fill_chat(std::size_t count, bool receipts, bool logs, bool playback) {
    if (count == 0 && !logs && !playback && finished_jobs == 0) return;
    const std::string author =
        vornakel::domain::find_member_participant(hosted(), "local-author").value()->at("id").get<std::string>() + ":";
    const std::string ready_key = author + ready_id_;
    must("POST", "/api/local-preview/commands", command("chat.send", {{"text", "こんにちは、みなさん"}}));
    const std::string chat_key = author + last_id_;
    must("POST", "/api/local-preview/commands", command("dice.request", {{"text", "2d6"}}));
    if (logs) must("POST", "/api/local-preview/commands", command("automation.run", {{"automation_id", kGimmick}}));
    Json state = hosted();
    if (logs) {
      const Json model = state["automation_logs"].back();
      Json& entries = state["automation_logs"];
      entries = Json::array();
      for (std::size_t i = 0; i < 500; ++i) {
        Json entry = model;
        entry["trigger"] = "dice.resolved";
        entry["source_message_id"] =
            count > 0 ? "message.bench." + std::to_string(count * i / 500) : "message.bench.absent";
        entries.push_back(std::move(entry));
      }
    }
    if (playback) {
      const auto source = [&](std::size_t i) {
        return count > 0 ? "message.bench." + std::to_string(count * i / 100) : std::string("message.bench.absent");
      };
      for (const char* kind : {"animations", "effects", "presentations"}) {
        Json& entries = state[kind];
        if (!entries.is_object()) entries = Json::object();
        for (std::size_t i = 0; i < 100; ++i) {
          const std::string id = std::string(kind) + ".bench" + std::to_string(i);
          entries[id] = {{"id", id}, {"type", "pulse"}, {"started_at", 0}, {"source_message_id", source(i)}};
        }
      }
    }
    const std::int64_t seeded_at = support::now_unix_millis();
    for (std::size_t i = 0; i < finished_jobs; ++i) {
      const std::string id = "dice_bench" + std::to_string(i) + "." + std::to_string(seeded_at);
      state["dice_jobs"][id] = {{"finished_at", seeded_at - static_cast<std::int64_t>(finished_jobs - i) * 1000},
                                {"message_id", "message.bench.job" + std::to_string(i)},
                                {"status", "resolved"}};
    }
    Json& messages = state["messages"];
    const Json models = messages;
    messages = Json::array();
    for (std::size_t i = 0; i < count; ++i) {
      Json message = models[i % models.size()];
      message["id"] = "message.bench." + std::to_string(i);
      messages.push_back(std::move(message));
    }
    if (receipts) {
      Json& operations = state["operations"];
      const Json generic = operations.at(ready_key);
      const Json chat = operations.at(chat_key);
      const std::size_t live = std::min<std::size_t>(count, 600);
      const std::int64_t now = support::now_unix_millis();
      for (std::size_t i = 0; i < count; ++i) {
        if (i < count - live) {
          operations[author + "bench-old-" + std::to_string(i)] = generic;
          continue;
        }
        const std::int64_t sent = now - static_cast<std::int64_t>(count - i) * 1000;
        operations[author + "chat.old" + std::to_string(i) + "." + std::to_string(sent)] = chat;
      }
    }
    if (auto replaced = vornakel::domain::replace_browser_host_state(*session_.preview, std::move(state)); !replaced)
      fail("filling the chat", replaced.error().message);
  }

  fs::path folder_;
  la::ProjectSession session_;
  std::uint64_t sent_ = 0;
  std::uint64_t moves_ = 0;
  std::string last_id_;
  std::string ready_id_;
  Json preview_state_;
};

template <class Run>
double elapsed_ms(Run run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Row {
  double request_ms = 0;
  double floor_ms = 0;
  std::size_t bytes = 0;
};

int rounds = 5;

// Best of `rounds` (five unless told): the request answered as text (after `prepare`, untimed), then writing the same
// answer from its value; `restore` (untimed) undoes what the round left where it must.
template <class Request, class Restore>
Row measure(Request request, Restore restore) {
  Row row{1e300, 1e300, 0};
  for (int round = 0; round < rounds; ++round) {
    vornakel::bench::settle_heap();
    std::string text;
    const double took = elapsed_ms([&] { text = request(); });
    const Json answer = support::parse_json_text(text).value();
    vornakel::bench::settle_heap();
    std::string written;
    const double floor = elapsed_ms([&] { written = support::to_compact_json(answer); });
    if (written != text) fail("answer", "the written answer differs from the request's text");
    row.request_ms = std::min(row.request_ms, took);
    row.floor_ms = std::min(row.floor_ms, floor);
    row.bytes = text.size();
    restore();
  }
  return row;
}

const char* const kRows[] = {"post",  "roll",  "presence", "pickup", "editpick", "gimmick",
                             "view",  "join",  "leave",    "kick",   "preview"};

// The rows named in `only` (every row when it is empty); the guest's rows in a party, the
// preview with a full log.
std::map<std::string, Row> measure_rows(Preview& p, const std::vector<std::string>& only, bool party, bool logs) {
  std::map<std::string, Row> rows;
  const auto none = [] {};
  const auto wanted = [&](const char* name) { return only.empty() || std::find(only.begin(), only.end(), name) != only.end(); };
  const auto send = [&](std::string_view type, Json payload) {
    return [&p, type = std::string(type), payload = std::move(payload)] {
      return p.must_text("POST", "/api/local-preview/commands", p.command(type, payload));
    };
  };
  if (wanted("post")) rows["post"] = measure(send("chat.send", {{"text", "こんばんは"}}), none);
  if (wanted("roll")) rows["roll"] = measure(send("dice.request", {{"text", "2d6"}}), none);
  if (wanted("presence")) rows["presence"] = measure([&] { return p.must_text("POST", "/api/local-preview/presence", p.pose()); }, none);
  if (wanted("pickup")) rows["pickup"] = measure(send("item.collect", {{"object_id", kItem}}), [&] {
    p.must("POST", "/api/local-preview/commands", p.command("item.reset", {{"object_id", kItem}}));
  });
  if (wanted("editpick")) {
    // The last plain group of the scene, renamed each time.
    std::string renamed;
    for (const auto& [id, object] : p.hosted()["document"]["objects"].items())
      if (id.starts_with("object.g")) renamed = id;
    if (renamed.empty()) fail("editpick", "the scene holds no plain group");
    std::size_t renames = 0;
    const auto rename = [&] {
      const Json operation = {{"type", "object.rename"}, {"target_object_id", renamed}, {"name", "r" + std::to_string(++renames)}};
      p.must("POST", "/api/local-preview/commands", p.command("edit.batch", {{"operations", Json::array({operation})}}));
    };
    rename();
    rows["editpick"] = measure(send("item.collect", {{"object_id", kItem}}), [&] {
      p.must("POST", "/api/local-preview/commands", p.command("item.reset", {{"object_id", kItem}}));
      rename();
    });
  }
  if (wanted("gimmick")) rows["gimmick"] = measure(send("automation.run", {{"automation_id", kGimmick}}), none);
  if (wanted("view")) rows["view"] = measure([&] { return p.must_text("GET", "/api/local-preview", nullptr); }, none);
  const auto with_view = [&](std::string answer) {
    return "[" + answer + "," + p.must_text("GET", "/api/local-preview", nullptr) + "]";
  };
  const auto join = [&] { p.join_guest(); };
  const auto leave = [&] { p.leave_guest(); };
  if (party && wanted("join")) {
    p.leave_guest();
    rows["join"] = measure([&] { return with_view(p.join_guest()); }, leave);
    p.join_guest();
  }
  if (party && wanted("leave")) rows["leave"] = measure([&] { return with_view(p.leave_guest()); }, join);
  if (party && wanted("kick"))
    rows["kick"] = measure(send("participant.kick", {{"participant_id", p.guest_id()}}), join);
  if (logs && wanted("preview")) rows["preview"] = measure([&] { return p.preview_gimmick(); }, none);
  return rows;
}

}  // namespace

// Arguments, if any, are the scene sizes to run (100, 1000, 10000) and the rows to run (e.g.
// pickup), so a profile can take one.
int main(int argc, char** argv) {
  std::vector<std::size_t> scenes;
  std::vector<std::string> only;
  std::vector<std::size_t> only_chats;
  std::vector<std::size_t> only_people;
  std::vector<std::string> only_runs;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const auto number_after = [&](std::string_view prefix) -> std::optional<std::size_t> {
      if (!argument.starts_with(prefix)) return std::nullopt;
      return static_cast<std::size_t>(std::strtoull(argument.c_str() + prefix.size(), nullptr, 10));
    };
    if (const auto n = number_after("msgs=")) {
      only_chats.push_back(*n);
    } else if (const auto n = number_after("people=")) {
      only_people.push_back(*n);
    } else if (argument.starts_with("run=")) {
      only_runs.push_back(argument.substr(4));
    } else if (const auto n = number_after("jobs=")) {
      finished_jobs = *n;
    } else if (const auto n = number_after("rounds=")) {
      rounds = std::max(1, static_cast<int>(*n));
    } else if (!argument.empty() && std::isdigit(static_cast<unsigned char>(argument[0])))
      scenes.push_back(static_cast<std::size_t>(std::strtoull(argv[i], nullptr, 10)));
    else if (std::find(std::begin(kRows), std::end(kRows), argument) != std::end(kRows))
      only.push_back(argument);
    else
      fail(argument, "neither a scene size nor a row");
  }
  if (scenes.empty()) scenes = {100, 1'000, 10'000};
  const std::size_t chats[] = {0, 100, 1'000, 5'000, 20'000};
  std::printf("%-8s %-8s %7s %6s %7s %8s %5s %5s %10s %10s %9s %7s %9s\n", "run", "command", "objects", "people", "msgs", "receipts",
              "logs", "plays", "ms", "write_ms", "bytes", "ratio", "vs_100");
  struct Run {
    std::size_t objects;
    std::size_t people;
    bool receipts;
    bool logs;
    bool playback;
    bool scripted;
  };
  std::vector<Run> runs;
  for (std::size_t objects : scenes) runs.push_back({objects, 1, false, false, false, false});
  if (std::find(scenes.begin(), scenes.end(), 100u) != scenes.end()) {
    runs.push_back({100, 16, false, false, false, false});
    runs.push_back({100, 1, true, false, false, false});
    runs.push_back({100, 1, false, true, false, false});
    runs.push_back({100, 1, false, false, true, false});
    runs.push_back({100, 1, false, false, false, true});
  }
  const auto kept = [](const std::vector<std::size_t>& only_these, std::size_t n) {
    return only_these.empty() || std::find(only_these.begin(), only_these.end(), n) != only_these.end();
  };
  for (const auto& [objects, people, receipts, logs, playback, scripted] : runs) {
    if (!kept(only_people, people)) continue;
    const char* run_name = people > 1  ? "party"
                           : receipts  ? "receipts"
                           : logs      ? "logs"
                           : playback  ? "plays"
                           : scripted  ? "script"
                                       : "plain";
    if (!only_runs.empty() && std::find(only_runs.begin(), only_runs.end(), run_name) == only_runs.end()) continue;
    std::map<std::string, Row> at_100;
    for (std::size_t messages : chats) {
      if (!kept(only_chats, messages)) continue;
      Preview preview(objects, messages, people, receipts, logs, playback, scripted);
      const auto logged = preview.hosted().find("automation_logs");
      const std::size_t stored_logs = logged != preview.hosted().end() && logged->is_array() ? logged->size() : 0;
      const std::size_t stored_receipts = preview.hosted()["operations"].size();
      const std::map<std::string, Row> rows = measure_rows(preview, only, people > 1, logs);
      if (messages == 100) at_100 = rows;
      for (const char* name : kRows) {
        if (!rows.contains(name)) continue;
        const Row& row = rows.at(name);
        const double ratio = row.floor_ms > 0 ? row.request_ms / row.floor_ms : 0.0;
        const auto base = at_100.find(name);
        const double versus = base != at_100.end() && base->second.request_ms > 0
                                  ? row.request_ms / base->second.request_ms
                                  : 0.0;
        std::printf("%-8s %-8s %7zu %6zu %7zu %8zu %5zu %5d %10.3f %10.3f %9zu %7.1f %9.2f\n", run_name, name, objects, people,
                    messages, stored_receipts, stored_logs, playback ? 300 : 0, row.request_ms, row.floor_ms, row.bytes, ratio, versus);
      }
      std::fflush(stdout);
    }
  }
  return 0;
}
