/*
 * Exercises the receipts that admitted chat operations leave in a state's "operations" map, where
 * a key is a participant, a colon and an operation id whose last dotted part is a time stamp. The
 * fixture tests either admit whole operations and read the state back, or call receipt building,
 * expiry and quota checks directly. The later tests hold ChatReceiptIndex against a plain walk
 * over the same map, which acts as the reference. The index does not follow the state by itself
 * here: it is refreshed for a single changed key, rebuilt when the map is filled or replaced
 * whole, and then queried.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

#include "chat_fixture.hpp"
#include "domain/chat/chat_receipt_index.hpp"
#include "domain/chat/chat_receipts.hpp"
#include "domain/admission/admission.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::dump;
using testing::envelope;
using testing::parse;
using testing::t0;

// In milliseconds. The old edge is exclusive: at now = t0 the stamp t0 - 900000 is already
// expired, while t0 - 899999 is still live.
constexpr std::int64_t window = 900000;

class ChatReceiptsTest : public testing::ChatFixture {
 protected:
  // Works on the fixture's own state, so an accepted call leaves its receipt and its message
  // behind for the next call in the same test. Passing a later now replays against that same
  // state.
  DomainResult<Json> admit(std::string_view identity, const Json& op, std::int64_t now = t0) {
    return admit_session_operation_with_areas(state, identity, op, now, false, random);
  }
  // The stamp becomes part of the id and so decides where the operation falls in the window. Two
  // calls with one stamp and different texts give the same id with different contents.
  Json send(std::int64_t stamp, std::string_view text) {
    return envelope("chat.c." + std::to_string(stamp), "chat.send", Json{{"text", text}}, state);
  }
  // Writes the entries straight into the map, past admission, so neither the quota nor the
  // counters see them arrive. The stale ones sit exactly on the threshold for t0, the latest stamp
  // that is already expired.
  void fill_receipts(std::size_t live, std::size_t stale) {
    for (std::size_t i = 0; i < live + stale; ++i) {
      const std::int64_t stamp = i < live ? t0 - 10 : t0 - window;
      // The running number keeps the keys apart, since many entries share one stamp. The
      // "chat_digest" member is what marks the entry as a chat receipt.
      state["operations"][gm + ":chat.fill" + std::to_string(i) + "." + std::to_string(stamp)] =
          Json{{"ack", Json::object()}, {"chat_digest", "d"}};
    }
  }
};

// Checks both sides of each limit by one millisecond, first for the limit derived from now, then
// for the stored marker, which takes over when it is the later of the two.
TEST_F(ChatReceiptsTest, WindowBoundaries) {
  const DomainError expired{"operation_expired",
                            "操作の確認期限が切れました。ページを再読み込みして最新のチャット履歴を確認してください。"};
  EXPECT_EQ(admit("player-1", send(t0 - window, "a")).error(), expired);
  EXPECT_TRUE(admit("player-1", send(t0 - window + 1, "a")).has_value());
  // A stamp may also lie ahead of now: two minutes is still accepted.
  EXPECT_TRUE(admit("player-1", send(t0 + 120000, "b")).has_value());
  // A pass that dropped receipts moves the threshold, and it never goes back.
  state["chat_receipts_expired_through"] = t0 - 10;
  // The marker is inclusive like the window's edge: t0 - 10 is refused although it lies far inside
  // the window, and t0 - 9 is the first to pass.
  EXPECT_EQ(admit("player-1", send(t0 - 10, "c")).error(), expired);
  EXPECT_TRUE(admit("player-1", send(t0 - 9, "c")).has_value());
  // Ids without a usable stamp: a trailing letter, an empty middle part, no digits, and a number
  // too large for 64 bits. They are answered as expired, not with an error of their own.
  for (const char* id : {"chat.c.12x", "chat..5", "chat.c.", "chat.c.99999999999999999999"})
    EXPECT_EQ(find_chat_receipt(state, send(t0, "d"), id, t0).error(), expired) << id;

  // Channel commands are not chat operations: a chat id is refused, any other id gets the generic
  // receipt and no quota applies.
  EXPECT_EQ(admit("local-author", envelope("chat.c." + std::to_string(t0), "channel.create",
                                           Json{{"name", "卓"}}, state))
                .error(),
            (DomainError{"invalid_command", "この操作IDはチャット用です。"}));
  // 1024 live receipts are enough to refuse a chat.send, so the channel command getting through
  // shows that it does not ask the quota.
  fill_receipts(1024, 0);
  auto created = admit("local-author", envelope("op-channel", "channel.create", Json{{"name", "卓"}}, state));
  ASSERT_TRUE(created.has_value()) << created.error().message;
  // The two kinds of receipt are told apart by these members: a generic one keeps the command
  // itself, a chat one keeps a digest in its place.
  EXPECT_TRUE(state["operations"][gm + ":op-channel"].contains("command"));
  EXPECT_FALSE(state["operations"][gm + ":op-channel"].contains("chat_digest"));
}

// The same id with the same content returns the first answer and posts nothing more. The same id
// with other content is refused before anything is written.
TEST_F(ChatReceiptsTest, RetriesGetTheStoredReceipt) {
  const Json op = send(t0, "一度だけ");
  auto first = admit("player-1", op);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  // The message id is made during admission, so the expected receipt has to be put together from
  // the stored message.
  const std::string message_id = state["messages"].back()["id"].get<std::string>();
  EXPECT_EQ(compact(*first), R"({"operation_id":"chat.c.)" + std::to_string(t0) + R"(","operation_revision":1,)"
                             R"("result":{"message_id":")" + message_id + R"("},"state_epoch":)" +
                                 compact(state["state_epoch"]) + "}");
  const Json& entry = state["operations"][player + ":chat.c." + std::to_string(t0)];
  EXPECT_EQ(entry["chat_digest"].get<std::string>().size(), 64u);
  // The entry holds the very answer that was returned, which is what lets the retry below compare
  // equal to the first.
  EXPECT_TRUE(support::json_equal(entry["ack"], *first));

  auto again = admit("player-1", op, t0 + 1000);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(support::json_equal(*again, *first));
  EXPECT_EQ(state["messages"].size(), 1u);
  const std::string before = dump(state);
  // Same stamp, hence the same id, but another text. The digest gives the change away without the
  // text being kept in the receipt.
  EXPECT_EQ(admit("player-1", send(t0, "別の本文")).error(),
            (DomainError{"operation_mismatch", "同じ操作IDで内容を変更できません"}));
  EXPECT_EQ(dump(state), before);
}

// 1023 live and 5 stale make 1028 stored entries, yet one more post is admitted as the 1024th.
// Counting the stored entries instead of the live ones would refuse it.
TEST_F(ChatReceiptsTest, QuotaCountsLiveReceiptsOnly) {
  fill_receipts(1023, 5);
  ASSERT_TRUE(admit("player-1", send(t0, "1024番目")).has_value());
  const DomainError full{"quota_exceeded", "チャット操作が集中しています。少し待ってから操作してください。"};
  // The admitted operation dropped the stale ones; 1024 live receipts now.
  EXPECT_EQ(check_chat_receipt_quota(state, t0), DomainResult<void>(std::unexpected(full)));
  // The new stamp makes this a new operation and not a retry, so it needs a free place of its own.
  EXPECT_EQ(admit("player-1", send(t0 + 1, "満杯")).error(), full);
}

// A post admitted drops the chat receipts at or before its window's start, and no other entry.
TEST_F(ChatReceiptsTest, APostDropsTheReceiptsItsWindowLeftBehind) {
  // fill0 and fill1 are live at t0 - 10. fill2 to fill4 stand on the threshold and must go.
  fill_receipts(2, 3);
  Json& operations = state["operations"];
  // One millisecond inside the window, so this entry must survive the pass.
  const std::string edge = gm + ":chat.edge." + std::to_string(t0 - window + 1);
  operations[edge] = Json{{"ack", Json::object()}, {"chat_digest", "d"}};
  // A generic receipt carries no stamp to judge it by, and expiry has to leave it alone.
  operations[player + ":op-generic"] = Json{{"ack", 1}, {"command", Json{{"type", "participant.ready"}}}};
  ASSERT_TRUE(admit("player-1", send(t0, "新しい行")).has_value());
  std::vector<std::string> kept;
  for (const auto& [key, entry] : state["operations"].items()) kept.push_back(key);
  const std::string sent = player + ":chat.c." + std::to_string(t0);
  std::vector<std::string> expected = {gm + ":chat.fill0." + std::to_string(t0 - 10),
                                       gm + ":chat.fill1." + std::to_string(t0 - 10), edge, player + ":op-generic",
                                       sent};
  // The map hands its keys out in sorted order, while the list above is grouped by meaning, so it
  // is sorted before the comparison.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(kept, expected);
  // The threshold used for the drop is stored. An operation whose receipt is gone is then refused
  // as expired instead of being taken for a new one.
  EXPECT_EQ(compact(state["chat_receipts_expired_through"]), std::to_string(t0 - window));
}

// A participant's next revision continues from a counter that may be absent, in which case it is
// derived from the number of that participant's keys. The pass must therefore write the counter
// before it removes any key.
TEST_F(ChatReceiptsTest, ExpiryRepairsCountersFirst) {
  Json& operations = state["operations"];
  operations[player + ":chat.a." + std::to_string(t0 - window)] = Json{{"ack", 1}, {"chat_digest", "d"}};
  operations[player + ":chat.b." + std::to_string(t0 - window - 5)] = Json{{"ack", 1}, {"chat_digest", "d"}};
  operations[player + ":op-generic"] = Json{{"ack", 1}, {"command", Json{{"type", "participant.ready"}}}};
  // A chat command kept in the generic form has no digest and no stamp in its key. It counts as
  // stale under any threshold.
  operations[player + ":op-old-chat"] = Json{{"ack", 1}, {"command", Json{{"type", "chat.send"}}}};
  operations[gm + ":chat.c." + std::to_string(t0)] = Json{{"ack", 1}, {"chat_digest", "d"}};
  // Without a colon the key belongs to no participant: it adds to no counter, and it is not
  // dropped.
  operations["no-colon"] = Json{{"ack", 1}};
  state["participant_operation_revisions"] = Json{{gm, 7}};

  EXPECT_TRUE(expire_chat_receipts(state, t0));
  // The player had four keys before the drop, giving 4. The GM has one key but a stored counter of
  // 7, and the stored value stays.
  EXPECT_EQ(compact(state["participant_operation_revisions"]), R"({")" + gm + R"(":7,")" + player + R"(":4})");
  // Left are the player's generic receipt, the GM's receipt stamped t0 and the key without a
  // colon.
  EXPECT_EQ(operations.size(), 3u);
  EXPECT_TRUE(operations.contains(player + ":op-generic"));
  EXPECT_EQ(compact(state["chat_receipts_expired_through"]), std::to_string(t0 - window));
  // Nothing stale: nothing written, the marker kept.
  const std::string before = dump(state);
  // The earlier clock gives a threshold 100 below the stored marker, which must not be pulled back
  // to it.
  EXPECT_FALSE(expire_chat_receipts(state, t0 - 100));
  EXPECT_EQ(dump(state), before);

  auto next = admit("player-1", send(t0, "次"));
  ASSERT_TRUE(next.has_value()) << next.error().message;
  // One past the repaired 4. Counting after the drop would have found a single key for the player,
  // and revision numbers already handed out would have come round again.
  EXPECT_EQ(compact((*next)["operation_revision"]), "5");
}

// A receipt keeps a fixed choice of fields from a command's result, and a result that does not fit
// is refused whole. The table gives the stored result in compact form, with its keys sorted.
TEST_F(ChatReceiptsTest, ReceiptResults) {
  const std::string long_id(65, 'm');
  struct Case {
    const char* result;
    const char* receipt;  // empty: refused
  };
  // Shows what is cut: a dice job beside a message id goes, a dice job alone shrinks to its id,
  // and "changed" goes beside a status value. A scene entry keeps "participant_ids" when no
  // "scene_id" is there. Ids may hold dots, colons, dashes and underscores, but not a slash, and
  // may not be empty.
  const std::vector<Case> cases = {
      {R"({"message_id":"message_1","dice_job":{"id":"dice_1"}})", R"({"message_id":"message_1"})"},
      {R"({"dice_job":{"id":"dice_1.5","status":"pending"}})", R"({"dice_job":{"id":"dice_1.5"}})"},
      {R"({"expression_only":true})", R"({"expression_only":true})"},
      {R"({"value":7.5,"character_id":"c1","status_id":"hp","changed":true})",
       R"({"character_id":"c1","status_id":"hp","value":7.5})"},
      {R"({"scene_entry":true,"changed":false,"participant_ids":["p"],"scene_id":"s"})",
       R"({"changed":false,"scene_entry":true,"scene_id":"s"})"},
      {R"({"scene_entry":true,"changed":false,"participant_ids":[]})",
       R"({"changed":false,"participant_ids":[],"scene_entry":true})"},
      {R"({"message_ids":["a:b","c-d"]})", R"({"message_ids":["a:b","c-d"]})"},
      {R"({"scene_entry":true,"changed":"yes"})", ""},
      {R"({"message_id":"a/b"})", ""},
      {R"({"message_id":""})", ""},
      {R"({"expression_only":false})", ""},
      {R"({"channel_id":"channel_1"})", ""},
  };
  for (const Case& c : cases) {
    // The acknowledgement carries no operation id. The receipt takes it from the second argument.
    const Json ack{{"operation_revision", 2}, {"state_epoch", 1}, {"result", parse(c.result)}};
    auto receipt = build_chat_receipt(ack, "chat.c.1");
    if (*c.receipt == '\0') {
      EXPECT_EQ(receipt.error(), (DomainError{"invalid_command", "チャット操作の結果が不正です。"})) << c.result;
      continue;
    }
    ASSERT_TRUE(receipt.has_value()) << c.result;
    EXPECT_EQ(compact((*receipt)["result"]), c.receipt) << c.result;
    EXPECT_EQ(compact(*receipt), R"({"operation_id":"chat.c.1","operation_revision":2,"result":)" +
                                     std::string(c.receipt) + R"(,"state_epoch":1})");
  }
  // The result alone would be accepted, as the table shows. The negative epoch is what refuses it.
  EXPECT_FALSE(build_chat_receipt(Json{{"operation_revision", 2}, {"state_epoch", -1},
                                       {"result", Json{{"expression_only", true}}}},
                                  "x"));
  EXPECT_FALSE(build_chat_receipt(Json{{"operation_revision", 1}, {"state_epoch", 1},
                                       {"result", Json{{"message_id", long_id}}}},
                                  "x"));
  Json many = Json::array();
  for (int i = 0; i < 129; ++i) many.push_back("m");
  EXPECT_FALSE(build_chat_receipt(Json{{"operation_revision", 1}, {"state_epoch", 1},
                                       {"result", Json{{"message_ids", many}}}},
                                  "x"));
}

// The walk the index stands in for, over a state's receipts under a threshold.
struct Walked {
  std::size_t live = 0;
  // In the map's key order. The vectors are compared as they are, so the index must answer in that
  // order too.
  std::vector<std::string> stale;
  // Counts all of a participant's keys, stale and generic ones included, because the revision
  // counters are derived from them.
  std::map<std::string, std::uint64_t, std::less<>> keys_by_participant;
};

Walked walk(const Json& state, std::int64_t threshold) {
  Walked walked;
  const Json& operations = support::member_or_null(state, "operations");
  if (!operations.is_object()) return walked;
  for (const auto& [key, entry] : operations.items()) {
    // Staleness is asked first, since a stale receipt usually has a digest as well and would
    // otherwise be counted as live.
    if (is_stale_chat_entry(key, entry, threshold))
      walked.stale.push_back(key);
    else if (support::json_member(entry, "chat_digest"))
      ++walked.live;
    // The first colon ends the participant, so "p:3:op-1" counts for "p" and ":op-1" for the empty
    // name.
    if (const std::size_t colon = key.find(':'); colon != std::string::npos) ++walked.keys_by_participant[key.substr(0, colon)];
  }
  return walked;
}

// Random changes to a state's receipts: chat receipts on both sides of the threshold and at it,
// entries stale under any threshold, generic receipts, keys without ":" and values that are no
// receipt, now and then an expiry pass (with the index, as the host runs it) or the receipts
// replaced whole. After each change the index kept entry by entry is the one read afresh, and it
// answers as the walk at every threshold near the times it holds; an expiry pass with it leaves
// the state byte for byte as the pass that walks.
TEST(ChatReceiptIndex, AnswersAsTheWalkThroughRandomChanges) {
  // The fixed seed repeats the same run with the same standard library, so a reported step number
  // can be reached again.
  std::mt19937_64 pick(7);
  // Gives 0 to n - 1. n must be at least 1, because 0 would wrap round to the full 64-bit range.
  const auto draw = [&](std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(pick); };
  Json state{{"operations", Json::object()}, {"participant_operation_revisions", Json{{"p2", 3}}}};
  ChatReceiptIndex index;
  index.rebuild(state);
  std::int64_t now = t0;
  const auto stamp_near = [&]() -> std::int64_t {
    // Taken from the current now at each call, so the stamps move along with the clock and keep
    // falling on both sides of the threshold.
    const std::int64_t edges[] = {now - window - 1, now - window, now - window + 1, now - 5, now, now + 120000};
    return edges[draw(6)];
  };
  const auto random_key = [&]() {
    const char* participants[] = {"p1", "p2", "p:3", ""};
    // A small range of numbers, so keys come up again and existing entries get overwritten, not
    // just added.
    const std::string n = std::to_string(draw(40));
    std::string id;
    switch (draw(5)) {
      case 0:
      case 1: id = "chat.k" + n + "." + std::to_string(stamp_near()); break;
      case 2: id = draw(2) == 0 ? "chat.k" + n + "." : "chat.k" + n + ".12x"; break;
      default: id = "op-" + n;
    }
    const std::uint64_t who = draw(5);
    // Four draws pick a participant, the empty name among them. The fifth gives a key without a
    // colon.
    return who == 4 ? "bare-" + n : std::string(participants[who]) + ":" + id;
  };
  // Chosen independently of the key, so a chat digest can land under an "op-" id and a generic
  // receipt under a chat id. The first value stands twice to come up more often.
  const Json values[] = {
      parse(R"({"ack":1,"chat_digest":"d"})"),
      parse(R"({"ack":1,"chat_digest":"d"})"),
      parse(R"({"ack":1,"command":{"type":"participant.ready"},"at":1})"),
      parse(R"({"ack":1,"command":{"type":"chat.send"}})"),
      parse(R"({"chat_digest":"d","command":{"type":"dice.request"}})"),
      parse(R"({"ack":1,"command":"chat.send"})"),
      Json(5),
      parse(R"({"ack":1})"),
  };
  for (int step = 0; step < 3000; ++step) {
    const std::uint64_t change = draw(20);
    // Of twenty draws twelve write an entry, four erase one, three run an expiry pass and one
    // replaces the whole map.
    if (change < 12) {
      const std::string key = random_key();
      state["operations"][key] = values[draw(std::size(values))];
      index.refresh(state, key);
    } else if (change < 16) {
      Json& operations = state["operations"];
      if (!operations.empty()) {
        auto it = operations.begin();
        std::advance(it, static_cast<std::ptrdiff_t>(draw(operations.size())));
        // A copy, because the iterator's key lives in the element that erase destroys, and refresh
        // still needs the name.
        const std::string key = it.key();
        operations.erase(key);
        index.refresh(state, key);
      }
    } else if (change < 19) {
      // Moves by 0, 400000 or 800000, each less than the window, so receipts age out over several
      // passes and not all at once.
      now += static_cast<std::int64_t>(draw(3)) * 400000;
      if (draw(4) == 0) state["chat_receipts_expired_through"] = stamp_near();
      if (draw(8) == 0) state["participant_operation_revisions"] = draw(2) == 0 ? Json() : Json(7);
      // Has to exist before the pass, so that the pass's writes are noted. The keys noted under
      // "operations" are then the ones to refresh in the index.
      const StateWriteNotes notes;
      expire_chat_receipts(state, now, &index);
      if (const StateWriteNotes::Written* written = notes.on(state))
        if (const auto noted = written->entries.find("operations"); noted != written->entries.end())
          for (const auto& [key, before] : noted->second) index.refresh(state, key);
    } else {
      // The receipts replaced whole, or by something that is no map, and read again.
      Json kept = state["operations"];
      state["operations"] = draw(2) == 0 ? Json::array() : Json::object();
      index.rebuild(state);
      state["operations"] = std::move(kept);
      index.rebuild(state);
    }

    ChatReceiptIndex afresh;
    afresh.rebuild(state);
    ASSERT_TRUE(index == afresh) << "step " << step;
    // At the lowest possible threshold no stamp is old enough, which leaves the entries that are
    // stale whatever the threshold.
    std::vector<std::int64_t> thresholds = {std::numeric_limits<std::int64_t>::min(), now - window};
    for (int i = 0; i < 4; ++i) {
      const std::int64_t stamp = stamp_near();
      for (std::int64_t threshold : {stamp - 1, stamp, stamp + 1}) thresholds.push_back(threshold);
    }
    for (const std::int64_t threshold : thresholds) {
      const Walked walked = walk(state, threshold);
      ASSERT_EQ(index.live(threshold), walked.live) << "step " << step << " at " << threshold;
      ASSERT_EQ(index.stale(threshold), walked.stale) << "step " << step << " at " << threshold;
      ASSERT_EQ(index.any_stale(threshold), !walked.stale.empty()) << "step " << step;
      ASSERT_EQ(index.keys_by_participant(), walked.keys_by_participant) << "step " << step;
    }
    const std::int64_t later = now + static_cast<std::int64_t>(draw(3)) * 400000;
    // Both passes run on copies, so the random run goes on from a state they have not touched.
    Json indexed = state, walked = state;
    ASSERT_EQ(expire_chat_receipts(indexed, later, &index), expire_chat_receipts(walked, later)) << "step " << step;
    ASSERT_EQ(dump(indexed), dump(walked)) << "step " << step;
    ASSERT_EQ(chat_receipts_expire(state, later, &index), chat_receipts_expire(state, later)) << "step " << step;
  }
}

// The quota reads its count from the index as from the walk, at exactly the limit and with
// receipts at the threshold that are stored but do not count.
TEST_F(ChatReceiptsTest, TheIndexedQuotaIsTheWalkedOne) {
  const DomainError full{"quota_exceeded", "チャット操作が集中しています。少し待ってから操作してください。"};
  struct Case {
    std::size_t live;
    std::size_t at_threshold;
    bool refused;
  };
  for (const Case c : {Case{1023, 0, false}, Case{1023, 40, false}, Case{1024, 0, true}, Case{1024, 3, true}}) {
    state["operations"] = Json::object();
    for (std::size_t i = 0; i < c.live + c.at_threshold; ++i) {
      // The live receipts are as old as they can be, one millisecond inside the window, so the
      // check one millisecond later finds no live receipt left.
      const std::int64_t stamp = i < c.live ? t0 - window + 1 : t0 - window;
      state["operations"][gm + ":chat.fill" + std::to_string(i) + "." + std::to_string(stamp)] =
          Json{{"ack", Json::object()}, {"chat_digest", "d"}};
    }
    ChatReceiptIndex index;
    index.rebuild(state);
    const DomainResult<void> expected =
        c.refused ? DomainResult<void>(std::unexpected(full)) : DomainResult<void>();
    EXPECT_EQ(check_chat_receipt_quota(state, t0), expected) << c.live << " " << c.at_threshold;
    EXPECT_EQ(check_chat_receipt_quota(state, t0, &index), expected) << c.live << " " << c.at_threshold;
    // A millisecond later the oldest live ones stand at the threshold too.
    EXPECT_EQ(check_chat_receipt_quota(state, t0 + 1, &index), DomainResult<void>()) << c.live;
    EXPECT_EQ(check_chat_receipt_quota(state, t0 + 1), DomainResult<void>()) << c.live;
  }
}

}  // namespace
}  // namespace vornakel::domain
