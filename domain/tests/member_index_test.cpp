/*
 * Holds two shortcuts of a browser host, its index of participants by identity and its partial
 * voice upkeep, to the answers of the slower full computation. The index is compared with a walk
 * over the records and with an index rebuilt from the state after each write. The upkeep is
 * compared by sending the same steps to two hosts, one of which is made to run it whole each time,
 * and matching their full states. Steps run in table order on one state and lean on the ones
 * before them, so moving a row changes what later rows prove.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/browser_host/host_write_watch.hpp"
#include "domain/browser_host/hosted_members.hpp"
#include "domain/hosting/hosted_session.hpp"
#include "domain/participants/joining.hpp"
#include "domain/participants/member_index.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "domain/tests/session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::envelope;
using testing::parse;
using testing::participant_id_of;
using testing::t0;

// The walk over every record, with no keeper known on the thread.
std::string walked(const Json& state, std::string_view identity) {
  // A failed lookup gives its error code in place of an id, so finding a record and finding none
  // can be compared as one string.
  const auto found = find_member_participant(state, identity);
  return found ? *string_member(**found, "id") : found.error().code;
}

// The index answers as the walk does, records it cannot tell apart included: two active records
// of one identity (the first in id order), removed and banned records, an identity that is no
// text, a record that is no object.
TEST(MemberIndex, FindsTheRecordTheWalkFinds) {
  // The lookup for "7" asks with text while p-e holds the number 7. p-g spells its flags out as
  // false and null, where p-b leaves them out.
  const Json state = parse(R"({"participants": {
      "p-a": {"id": "p-a", "identity_id": "twice", "removed": true},
      "p-b": {"id": "p-b", "identity_id": "twice"},
      "p-c": {"id": "p-c", "identity_id": "twice"},
      "p-d": {"id": "p-d", "identity_id": "banned", "banned": true},
      "p-e": {"id": "p-e", "identity_id": 7},
      "p-f": "no record",
      "p-g": {"id": "p-g", "identity_id": "kept", "removed": false, "banned": null}}})");
  MemberIndex index;
  index.rebuild(state);
  for (const char* identity : {"twice", "banned", "7", "kept", "nobody"}) {
    const Json* record = index.find(state, identity);
    // A null record becomes "not_member", so the comparison also requires the walk to fail with
    // that very code.
    const std::string found = record != nullptr ? *string_member(*record, "id") : "not_member";
    EXPECT_EQ(found, walked(state, identity)) << identity;
  }
  // Where the record it names no longer answers (written without the index hearing of it), the
  // index names none and the caller walks.
  Json written = state;
  // Only the copy changes, after the rebuild, so the index still holds what it read for "kept".
  // The lookup has to check the record in the state it is given, not trust its own entry.
  written["participants"]["p-g"]["removed"] = true;
  EXPECT_EQ(index.find(written, "kept"), nullptr);
}

// A preview with its author and one player joined, room for more.
Json two_member_state(support::RandomSource& random) {
  Json state = testing::preview_state(random);
  // EXPECT is used because the fatal ASSERT macros need a function returning void, and this one
  // returns the state.
  EXPECT_TRUE(join_session_participant(state, "local-author", "作者", "gm", random).has_value());
  EXPECT_TRUE(join_session_participant(state, "player-1", "一", "pl", random).has_value());
  state["max_participants"] = 16;
  return state;
}

struct HostStep {
  const char* name;
  // Returns void so that the steps can use ASSERT inside their lambdas.
  std::function<void(BrowserHost&, support::RandomSource&)> write;
};

// Every road that writes the participants, one after another on one host: after each, the host's
// index equals one read afresh from the state, and finds each identity as the walk does.
TEST(MemberIndex, TheHostsIndexFollowsEveryWrite) {
  support::SeededRandomSource random(11);
  auto opened = open_browser_host(two_member_state(random), false);
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  BrowserHost& host = *opened;
  int sent = 0;
  // The envelope is built from the host's state at the moment of sending, and the counter gives
  // each submission an id of its own: the leave is op-1, the kick op-2, the refused update op-3.
  const auto submit = [&](std::string_view who, std::string_view type, Json payload) {
    return submit_browser_host_operation(host, who,
                                         envelope("op-" + std::to_string(++sent), type, std::move(payload),
                                                  host.read_state()),
                                         t0, false, random);
  };
  // The watch has to exist before the write and outlive it, so it is a named local declared first;
  // an unnamed temporary would be gone before the write began.
  const auto watched = [&](const std::function<void(Json&)>& write) {
    const HostWriteWatch watch(host);
    write(host.writable_state());
  };
  const std::vector<HostStep> steps = {
      {"join", [&](BrowserHost& h, support::RandomSource& r) {
         ASSERT_TRUE(join_browser_host_participant(h, "player-2", "二", "pl", r).has_value());
       }},
      {"leave", [&](BrowserHost&, support::RandomSource&) {
         ASSERT_TRUE(submit("player-1", "participant.leave", Json::object()).has_value());
       }},
      {"join again", [&](BrowserHost& h, support::RandomSource& r) {
         ASSERT_TRUE(join_browser_host_participant(h, "player-1", "一", "pl", r).has_value());
       }},
      {"kick", [&](BrowserHost& h, support::RandomSource&) {
         // Commands name their target by participant id, not identity, so the id is read from the
         // current state first.
         const std::string target = participant_id_of(h.read_state(), "player-2");
         ASSERT_TRUE(submit("local-author", "participant.kick", Json{{"participant_id", target}}).has_value());
       }},
      {"a refused command", [&](BrowserHost& h, support::RandomSource&) {
         const std::string own = participant_id_of(h.read_state(), "player-1");
         // A player asks for the "gm" role on their own record. The refusal has to leave the index
         // in agreement with the state just as an accepted command does.
         const auto refused = submit("player-1", "participant.update", Json{{"participant_id", own}, {"role", "gm"}});
         ASSERT_FALSE(refused.has_value());
       }},
      {"an identity changed", [&](BrowserHost& h, support::RandomSource&) {
         const std::string id = participant_id_of(h.read_state(), "player-1");
         // The record keeps its id and only its identity moves, from "player-1" to "player-9". An
         // index that only added the new name would still answer for the old one.
         watched([&](Json& state) { (*existing_entry_for_write(state, "participants", id))["identity_id"] = "player-9"; });
       }},
      {"the participants replaced", [&](BrowserHost& h, support::RandomSource&) {
         const std::string id = participant_id_of(h.read_state(), "local-author");
         // The author's record is copied into the new map while the old one is still in place. The
         // new map drops the other players and gives "local-author" a second record, so the index
         // has to forget some entries and choose between two. member_for_replace is called ahead
         // of the assignment, as with the other replacements below.
         watched([&](Json& state) {
           Json participants = Json::object();
           participants[id] = state["participants"][id];
           participants["participant_0"] = {{"id", "participant_0"}, {"identity_id", "local-author"}};
           member_for_replace(state, "participants");
           state["participants"] = std::move(participants);
         });
       }},
      {"a write no watch heard", [&](BrowserHost& h, support::RandomSource&) {
         // Nothing announces this write, yet the index asked for after it must still match a fresh
         // one.
         h.writable_state()["participants"]["participant_0"]["banned"] = true;
       }},
  };
  // "player-9" belongs to nobody until the identity step, so the earlier rounds also compare a
  // lookup that finds no one.
  const std::vector<std::string> identities = {"local-author", "player-1", "player-2", "player-9"};
  for (const HostStep& step : steps) {
    step.write(host, random);
    // An ASSERT failing inside a step returns only from that lambda. Without this line the loop
    // would go on with a host whose step was not finished.
    ASSERT_FALSE(::testing::Test::HasFatalFailure()) << step.name;
    MemberIndex fresh;
    fresh.rebuild(host.read_state());
    // Comparing whole indexes catches wrong entries for identities that are not in the list; the
    // lookups after it check the answers callers receive.
    ASSERT_TRUE(hosted_members(host) == fresh) << step.name;
    for (const std::string& identity : identities) {
      const auto found = hosted_member_participant(host, identity);
      EXPECT_EQ(found ? *string_member(**found, "id") : found.error().code, walked(host.read_state(), identity))
          << step.name << " " << identity;
    }
  }
}

// The voice upkeep of a host's commands brings in step only what was heard written since the last
// one ran: after every step, a host doing so holds the state of one that runs the whole upkeep
// each time (told before each of its steps that anything may have been written).
TEST(HostedVoiceUpkeep, HoldsWhatTheWholeUpkeepWouldHold) {
  support::SeededRandomSource seed(3);
  const Json start = two_member_state(seed);
  auto followed = open_browser_host(start, false);
  auto whole = open_browser_host(start, false);
  ASSERT_TRUE(followed.has_value() && whole.has_value());
  // Both hosts draw from equal seeds, so whatever is generated at random, such as for the join,
  // comes out the same on each. The comparison of full states depends on it.
  support::SeededRandomSource followed_random(9);
  support::SeededRandomSource whole_random(9);
  int sent = 0;
  using Step = std::function<DomainResult<Json>(BrowserHost&, support::RandomSource&, const std::string&)>;
  // The returned step outlives this call, so it keeps its own strings instead of the views. The
  // payload is a function because participant ids have to be read from the host when the step
  // runs.
  const auto command = [](std::string_view who, std::string_view type, std::function<Json(const Json&)> payload) {
    return Step([who = std::string(who), type = std::string(type), payload](BrowserHost& host,
                                                                             support::RandomSource& random,
                                                                             const std::string& op) {
      return submit_browser_host_operation(host, who, envelope(op, type, payload(host.read_state()), host.read_state()),
                                           t0, false, random);
    });
  };
  const auto line = command("local-author", "participant.ready", [](const Json&) { return Json::object(); });
  // No command is sent here. The write stays as it is until the row after it submits one, which is
  // when the upkeep has something to catch up with.
  const auto watched = [](std::function<void(Json&)> write) {
    return Step([write](BrowserHost& host, support::RandomSource&, const std::string&) -> DomainResult<Json> {
      const HostWriteWatch watch(host);
      write(host.writable_state());
      return Json();
    });
  };
  const auto channel_of = [](std::string identity, std::string channel) {
    return [identity, channel](Json& state) {
      const std::string id = participant_id_of(state, identity);
      (*existing_entry_for_write(state, "participants", id))["voice_channel"] = channel;
    };
  };
  // Nearly each direct write is followed by a plain command, so a write the partial upkeep missed
  // shows up as a difference at once, under the name of that row.
  const std::vector<std::pair<const char*, Step>> steps = {
      {"a command", line},
      {"a channel written", watched(channel_of("player-1", "stale"))},
      {"a command after it", line},
      {"a record without a channel", watched([](Json& state) {
         // The entry is asked for before it is written. The new record has no "voice_channel",
         // unlike the rows that overwrite one.
         entry_for_write(state, "participants", "participant_z");
         state["participants"]["participant_z"] = {{"id", "participant_z"}, {"identity_id", "player-z"}};
       })},
      {"a command after it", line},
      {"the mode written", watched([](Json& state) {
         (*entry_for_write(state, "settings", "voice_mode"))["voice_mode"] = "loud";
       })},
      {"a command after it", line},
      {"a group", watched([](Json& state) {
         const std::string id = participant_id_of(state, "player-1");
         member_for_replace(state, "voice_channels");
         // The group holds player-1 only. It is taken away again two rows later, so both the
         // coming and the going of a group have to be followed.
         state["voice_channels"] = {{"g", {{"kind", "group"}, {"participant_ids", Json::array({id})}}}};
       })},
      {"a command after it", line},
      {"the group gone", watched([](Json& state) {
         member_for_replace(state, "voice_channels");
         state["voice_channels"] = Json::object();
       })},
      {"a command after it", line},
      {"a channel written", watched(channel_of("player-1", "stale"))},
      {"a refused command", command("player-1", "participant.update", [](const Json& state) {
         // A channel was written just before this refusal. If the refused command dropped what had
         // been heard, the next accepted one would leave the stale channel on the first host only.
         return Json{{"participant_id", participant_id_of(state, "player-1")}, {"role", "gm"}};
       })},
      {"a command after it", line},
      {"a join", [](BrowserHost& host, support::RandomSource& random, const std::string&) {
         return join_browser_host_participant(host, "player-2", "二", "pl", random);
       }},
      {"a command after it", line},
      {"a leave", command("player-2", "participant.leave", [](const Json&) { return Json::object(); })},
      {"a kick", command("local-author", "participant.kick", [](const Json& state) {
         return Json{{"participant_id", participant_id_of(state, "player-1")}};
       })},
      {"a write outside the steps", [&](BrowserHost& host, support::RandomSource&, const std::string&) {
         // The same write as in the watched rows, but with no watch alive, so the host has to
         // notice it some other way.
         channel_of("local-author", "stale")(host.writable_state());
         return DomainResult<Json>(Json());
       }},
      {"a command after it", line},
  };
  for (const auto& [name, step] : steps) {
    // One id serves both hosts, since differing ids could make their states differ.
    const std::string op = "op-" + std::to_string(++sent);
    const DomainResult<Json> a = step(*followed, followed_random, op);
    // Only the second host is reset. Resetting the first as well would have both run the whole
    // upkeep, and their agreement would prove nothing about the partial one.
    whole->voice_writes = HeardWrites{};
    const DomainResult<Json> b = step(*whole, whole_random, op);
    // The expected outcome is tied to the row's name: only the row called exactly "a refused
    // command" may fail, so renaming it breaks this line.
    ASSERT_EQ(a.has_value(), std::string_view(name) != "a refused command") << name;
    ASSERT_EQ(a.has_value(), b.has_value()) << name;
    if (!a) {
      EXPECT_EQ(a.error(), b.error()) << name;
    }
    ASSERT_EQ(testing::compact(followed->read_state()), testing::compact(whole->read_state())) << name;
  }
  // "loud" was written halfway through, so finding "off" shows that the upkeep did its work, and
  // not merely that two idle hosts agree.
  EXPECT_EQ(followed->read_state()["settings"]["voice_mode"], "off");
}

}  // namespace
}  // namespace vornakel::domain
