/*
 * Exercises edit leases on a draft: taking them, the refusals, how they hold back other
 * participants' edits, and how they are renewed, released or forced away. The lease commands go
 * through the fixture, which reads a payload the way admission does and hands it to the lease
 * handler together with one shared draft, so a lease taken by one call is seen by the next. The
 * edit checks then run on copies of that draft. Time is a plain argument, and a lease taken at t0
 * is over at t0 + 5000 unless renewed.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "domain/editing/edit_batch.hpp"
#include "domain/editing/edit_checks.hpp"
#include "domain/editing/edit_operations.hpp"
#include "domain/editing/lease_commands.hpp"
#include "editing_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::parse;
using testing::starter_draft;
using testing::t0;

class EditLeases : public ::testing::Test {
 protected:
  // The child hangs below object.light, which itself is under object.root, so a lease on the light
  // can be met from above and from below. The script main gives the text lease tests something
  // that exists.
  EditLeases() {
    state["document"]["objects"]["object.child"] = parse(
        R"({"id":"object.child","name":"c","kind":"group","parent_id":"object.light","order":0,"scene_id":"scene.start",
            "transform":{"position":[0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]}})");
    state["document"]["lua_scripts"]["main"] = parse(R"({"id":"main","source":"return 1"})");
  }
  // The command as admission reads it, to the lease handler.
  DomainResult<Json> lease(const Json& who, std::string_view type, std::string_view payload, std::int64_t now = t0) {
    const Json sent = parse(payload);
    const AdmittedCommand command = read_admitted_command(type, sent);
    // The handler writes into the fixture's own state, so each call sees what earlier ones left
    // behind. The operation id is the same "op" for every call.
    return handle_lease_command(CommandContext{state, who, type, "op", now, random}, command);
  }
  DomainResult<Json> acquire(const Json& who, std::string_view payload, std::int64_t now = t0) {
    return lease(who, "lease.acquire", payload, now);
  }

  Json state = starter_draft();
  // The fixed seed makes each run draw the same random values.
  support::SeededRandomSource random{5};
  Json a = draft_participant("a");
  Json b = draft_participant("b");
};

TEST_F(EditLeases, AcquireRefusals) {
  // 129 entries is one over the limit of 128. All name the same object, so the refusal shows that
  // repeated ids are counted before any merging. That object is also leased by then, yet the count
  // is what gets reported.
  std::string many = R"({"mode":"edit","object_ids":[)";
  for (int i = 0; i < 129; ++i) many += std::string(i ? "," : "") + "\"object.light\"";
  many += "]}";
  // The conflict rows below depend on this lease, and it has to be in place before the state is
  // copied for comparison.
  ASSERT_TRUE(acquire(a, R"({"mode":"edit","object_ids":["object.light"]})").has_value());
  struct Case {
    const Json* who;
    std::string payload;
    const char* code;
    const char* message;
  };
  const Json spectator = parse(R"({"id":"s","role":"spectator"})");
  // Several rows break more than one rule, and the expected message pins which check answers
  // first. With object_ids "x" and resource_ids 5, for instance, the complaint is about the object
  // ids.
  const Case cases[] = {
      {&b, R"({})", "invalid_command", "modeが必要です"},
      {&b, R"({"mode":"carry","object_ids":["object.floor"]})", "invalid_mode", "不正なlease modeです"},
      {&spectator, R"({"mode":"edit","object_ids":["object.floor"]})", "not_authorized", "制作編集権限が必要です"},
      {&b, R"({"mode":"edit","object_ids":"object.floor"})", "invalid_command", "Object IDが不正です"},
      {&b, R"({"mode":"edit","resource_ids":[{"collection":"lua_scripts"}]})", "invalid_command", "編集対象が不正です"},
      // the mode is judged before the rights, the rights before the targets
      {&b, R"({"mode":"","object_ids":5})", "invalid_command", "modeが必要です"},
      {&spectator, R"({"mode":"edit","object_ids":5})", "not_authorized", "制作編集権限が必要です"},
      {&b, R"({"mode":"edit","object_ids":["object.floor",""]})", "invalid_command", "Object IDが不正です"},
      {&b, R"({"mode":"edit","object_ids":[7]})", "invalid_command", "Object IDが不正です"},
      {&b, R"({"mode":"edit","object_ids":"x","resource_ids":5})", "invalid_command", "Object IDが不正です"},
      {&b, R"({"mode":"edit","resource_ids":[{"collection":"lua_scripts","id":""}]})", "invalid_command",
       "編集対象が不正です"},
      {&b, R"({"mode":"edit","resource_ids":[["lua_scripts","x"]]})", "invalid_command", "編集対象が不正です"},
      {&b, R"({"mode":"edit"})", "invalid_command", "操作対象は1件から128件です"},
      {&b, many, "invalid_command", "操作対象は1件から128件です"},
      {&b, R"({"mode":"edit","object_ids":["object.none"]})", "not_found", "物体がありません"},
      // Another lease on the object, its parent or its child: the caller's own leases count too.
      {&b, R"({"mode":"edit","object_ids":["object.child"]})", "conflict", "別の操作が進行しています"},
      {&b, R"({"mode":"edit","object_ids":["object.root"]})", "conflict", "別の操作が進行しています"},
      {&a, R"({"mode":"edit","object_ids":["object.light"]})", "conflict", "別の操作が進行しています"},
      {&b, R"({"mode":"grab","object_ids":["object.floor"]})", "not_authorized", "この物体は掴めません"},
      {&b, R"({"mode":"edit","resource_ids":[{"collection":"handouts","id":"h"}]})", "not_authorized",
       "本文leaseの対象ではありません"},
      {&b, R"({"mode":"edit","resource_ids":[{"collection":"lua_scripts","id":"other"}]})", "not_found",
       "編集対象がありません"},
  };
  // Copied after the first lease is taken, so the comparison also proves that a refusal leaves
  // that lease alone and that each row starts from the same state.
  const Json before = state;
  for (const Case& c : cases) {
    const DomainResult<Json> result = acquire(*c.who, c.payload);
    ASSERT_FALSE(result.has_value()) << c.payload;
    EXPECT_EQ(result.error().code, c.code) << c.payload;
    EXPECT_EQ(result.error().message, c.message) << c.payload;
    EXPECT_TRUE(support::json_equal(state, before)) << c.payload;
  }
  // A lapsed lease no longer blocks.
  EXPECT_TRUE(acquire(b, R"({"mode":"edit","object_ids":["object.child"]})", t0 + 5000).has_value());
}

TEST_F(EditLeases, ScriptLeasesBlockOtherEditors) {
  ASSERT_TRUE(acquire(a, R"({"mode":"edit","resource_ids":[{"collection":"lua_scripts","id":"main"}]})").has_value());
  // Holding the lease does not allow taking it again: even its owner is refused, with a message
  // different from the one for objects.
  EXPECT_EQ(acquire(a, R"({"mode":"edit","resource_ids":[{"collection":"lua_scripts","id":"main"}]})").error().message,
            "本文の編集権は取得済みです");
  const Json edit = parse(R"({"operations":[{"type":"lua.upsert","script_id":"main","value":{"source":"return 2"}}]})");
  // Each batch runs on a fresh copy, so an applied edit cannot influence the next attempt while
  // state keeps the lease.
  Json work = state;
  const DomainResult<Json> blocked = testing::apply_batch(work, "b", edit, b, t0, random);
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().code, "conflict");
  EXPECT_EQ(blocked.error().message, "他の編集者が本文を操作しています");
  work = state;
  // At t0 + 5000 the lease has run out and b may edit. Below, a edits at t0 while the lease is
  // live, because a holder is not blocked by its own lease.
  EXPECT_TRUE(testing::apply_batch(work, "b", edit, b, t0 + 5000, random).has_value());
  work = state;
  EXPECT_TRUE(testing::apply_batch(work, "a", edit, a, t0, random).has_value());
}

TEST_F(EditLeases, ObjectLeasesBlockOtherParticipantsUntilForced) {
  ASSERT_TRUE(acquire(a, R"({"mode":"edit","object_ids":["object.light"]})").has_value());
  struct Case {
    const char* type;
    const char* target;
    const char* operation;
    // The outcome expected for b. The holder a must pass on every row, whatever this says.
    bool blocked;
  };
  // A lease on object.light reaches its child and its ancestor, but not the unrelated floor. For
  // create and reparent the new parent is examined as well as the target. Only the JSON boolean
  // true counts as force: 1, "true" and false leave the edit blocked.
  const Case cases[] = {
      {"object.rename", "object.child", "{}", true},
      {"object.rename", "object.root", "{}", true},  // an ancestor of the leased object
      {"object.rename", "object.floor", "{}", false},
      {"object.create", "object.new", R"({"object":{"parent_id":"object.child"}})", true},
      {"object.create", "object.new", R"({"object":{}})", false},  // under the root, which is not leased
      {"object.reparent", "object.floor", R"({"parent_id":"object.light"})", true},
      {"object.rename", "object.child", R"({"force_release":1})", true},
      {"object.create", "object.new", R"({"object":{"parent_id":"object.child"},"force_release":"true"})", true},
      {"object.create", "object.new", R"({"object":{"parent_id":"object.child"},"force_release":false})", true},
  };
  // The check reads what an operation of the type says about the new parent and the force.
  const auto check = [&](Json& work, const Json& who, const char* target, const char* type, const char* sent) {
    Json operation = parse(sent);
    operation["type"] = type;
    return check_object_edit(work, who, target, type, object_edit_scope(read_edit_operation(operation)), t0);
  };
  for (const Case& c : cases) {
    Json work = state;
    const DomainResult<void> checked = check(work, b, c.target, c.type, c.operation);
    EXPECT_EQ(!checked.has_value(), c.blocked) << c.type << " " << c.target << " " << c.operation;
    if (!checked) {
      EXPECT_EQ(checked.error().message, "他の参加者が物体を操作しています");
    }
    // Without force the check only looks: neither a refusal nor a pass changes the draft.
    EXPECT_TRUE(support::json_equal(work, state));
    EXPECT_TRUE(check(work, a, c.target, c.type, c.operation).has_value());
  }
  // Force lets b through and drops the lease in the way. Neither request names object.light: one
  // targets its child, the other creates an object below that child, and still the whole lease
  // disappears.
  for (const auto& [type, target, forced] :
       {std::tuple{"object.rename", "object.child", R"({"force_release":true})"},
        std::tuple{"object.create", "object.new", R"({"object":{"parent_id":"object.child"},"force_release":true})"}}) {
    Json work = state;
    ASSERT_TRUE(check(work, b, target, type, forced)) << type;
    EXPECT_EQ(compact(work["leases"]), "{}") << type;
  }
}

TEST_F(EditLeases, RenewAndRelease) {
  const Json record = *acquire(a, R"({"mode":"edit","object_ids":["object.light"]})");
  EXPECT_EQ(record["lifetime"], "timed");
  const std::string token = record["token"].get<std::string>();
  EXPECT_TRUE(token.starts_with("lease_"));
  // Renewing and releasing identify a lease by token and generation together, so both are taken
  // from the acquired record.
  const std::string token_payload =
      R"({"token":")" + token + R"(","generation":)" + compact(record["generation"]) + "}";
  // The new end is counted from the moment of renewal, not from the old end: t0 + 4000 plus 5000
  // gives t0 + 9000.
  const DomainResult<Json> renewed = lease(a, "lease.renew", token_payload, t0 + 4000);
  ASSERT_TRUE(renewed.has_value());
  EXPECT_EQ(compact((*renewed)["expires_at"]), std::to_string(t0 + 9000));
  // One message answers a lease held by somebody else, a wrong generation, a lapsed lease and an
  // unknown token on renewal.
  const char* ended = "この操作は終了しています。もう一度選択してください";
  EXPECT_EQ(lease(b, "lease.release", token_payload).error().message, ended);
  EXPECT_EQ(lease(a, "lease.renew", R"({"token":")" + token + R"(","generation":99})").error().message, ended);
  // The end time is exclusive: at expires_at itself the lease is already over.
  EXPECT_EQ(lease(a, "lease.renew", token_payload, t0 + 9000).error().message, ended);
  EXPECT_EQ(lease(a, "lease.renew", R"({"token":"lease_none","generation":1})").error().message, ended);
  // Releasing a token that no lease has succeeds, even without a generation, whereas renewing such
  // a token is refused above.
  EXPECT_EQ(compact(*lease(b, "lease.release", R"({"token":"lease_none"})")), R"({"released":true})");
  EXPECT_EQ(compact(*lease(a, "lease.release", token_payload)), R"({"released":true})");
  EXPECT_EQ(compact(state["leases"]), "{}");
  EXPECT_EQ(lease(a, "lease.steal", "{}").error().message, "未対応lease操作です");
}

}  // namespace
}  // namespace vornakel::domain
