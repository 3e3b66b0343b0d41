/*
 * Pins down how a browser-hosted session signs its physics inputs, elects the client that
 * simulates them and ticks its host. The tests start from one JSON session state, change a member
 * or two and compare the outcome with the unchanged state or with a digest worked out separately.
 * The signature decides when the state's physics counter rises. That counter goes into the scene
 * revision, and readiness reports must quote the revision before their sender can become a
 * candidate and win the election. The host tests add copy-on-write of the shared state and the
 * once-a-minute expiry run. Times are plain integers handed in by the caller, so each boundary is
 * tested at its exact value.
 */
#include <gtest/gtest.h>

#include <string>

#include "domain/browser_host/host_tick.hpp"
#include "domain/browser_host/physics_election.hpp"
#include "domain/browser_host/physics_signature.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {
namespace {

using support::json_equal;

// The baseline leaves out members that tests add later: there is no physics counter, access map,
// active scene or participant scene. Its two leases end at 4000 and 5000, so a test picks how many
// still count through the time it passes: both at 3999, one at 4000, none at 6000.
Json hosted_state() {
  return Json::parse(R"({
    "status": "open", "state_epoch": 3, "authoring_revision": 7, "entity_revisions": {"object:door": 2},
    "runtime_spawned": {"crate_2": {"kind": "prop"}, "crate_1": {"kind": "prop"}},
    "runtime_objects": {"crate_1": {"transform": {"position": [0, 1, 0]}}},
    "leases": {
      "lease_b": {"lifetime": "timed", "expires_at": 5000, "mode": "grab", "holder": "p1"},
      "lease_a": {"lifetime": "timed", "expires_at": 4000, "mode": "grab", "holder": "p1"}},
    "document": {"objects": {"door": {"kind": "prop"}}},
    "participants": {
      "p1": {"id": "p1", "identity_id": "alice", "role": "gm", "capabilities": ["moderator"], "ready": true,
             "connected": true, "presence_generation": 4, "body_position": [0, 0, 0]},
      "p2": {"id": "p2", "identity_id": "bob", "role": "player", "ready": true, "connected": true,
             "presence_generation": 1}}})");
}

TEST(PhysicsSignature, StableUnderKeyOrderAndBlindToBodies) {
  const Json state = hosted_state();
  // The same state written with its keys in another order.
  const Json text_reordered = Json::parse(R"({"participants": {"p2": {"presence_generation": 1, "connected": true,
      "ready": true, "role": "player", "identity_id": "bob", "id": "p2"}, "p1": {"body_position": [0, 0, 0],
      "presence_generation": 4, "connected": true, "ready": true, "capabilities": ["moderator"], "role": "gm",
      "identity_id": "alice", "id": "p1"}}, "document": {"objects": {"door": {"kind": "prop"}}},
      "leases": {"lease_a": {"holder": "p1", "mode": "grab", "expires_at": 4000, "lifetime": "timed"},
                 "lease_b": {"holder": "p1", "mode": "grab", "expires_at": 5000, "lifetime": "timed"}},
      "runtime_objects": {"crate_1": {"transform": {"position": [0, 1, 0]}}},
      "runtime_spawned": {"crate_1": {"kind": "prop"}, "crate_2": {"kind": "prop"}},
      "entity_revisions": {"object:door": 2}, "authoring_revision": 7, "state_epoch": 3, "status": "open"})");
  // Compares meaning and not text, so a client or a reload that writes keys in another order
  // doesn't make the physics look changed.
  EXPECT_TRUE(json_equal(browser_physics_signature(text_reordered), browser_physics_signature(state)));
  EXPECT_EQ(scene_physics_revision(text_reordered, "hall", 1000), scene_physics_revision(state, "hall", 1000));
  // The state is written with crate_2 first, yet the signature lists the spawned ids in sorted
  // order. Without a fixed order, two equal states could sign differently.
  EXPECT_TRUE(json_equal(browser_physics_signature(state)["spawned"], Json::parse(R"(["crate_1", "crate_2"])")));

  const Json before = browser_physics_signature(state);
  // Three writes the signature must not notice: an object's position, a participant's body
  // position and the content of a spawned object, of which the id alone is signed. If movement
  // were signed, each pose would advance the revision and make earlier readiness reports stale.
  for (auto change : {+[](Json& s) { s["runtime_objects"]["crate_1"]["transform"]["position"] = {5, 5, 5}; },
                      +[](Json& s) { s["participants"]["p1"]["body_position"] = {1, 0, 0}; },
                      +[](Json& s) { s["runtime_spawned"]["crate_1"]["kind"] = "ball"; }}) {
    Json changed = state;
    change(changed);
    EXPECT_TRUE(json_equal(browser_physics_signature(changed), before));
  }
  // A state with no members still signs to an empty container of the right kind, an object for
  // participants and an array for spawned ids, so readers need no special case.
  EXPECT_TRUE(json_equal(browser_physics_signature(Json::object())["participants"], Json::object()));
  EXPECT_TRUE(json_equal(browser_physics_signature(Json::object())["spawned"], Json::array()));
}

TEST(PhysicsSignature, SignedMembersAdvanceTheRevision) {
  // p2 starts without some of these members, such as scene_id and banned, so the loop covers both
  // a member that changes and one that appears.
  const char* participant_members[] = {"role", "capabilities", "ready", "connected", "scene_id",
                                       "presence_generation", "pending_teleport", "removed", "banned"};
  for (const char* member : participant_members) {
    Json state = hosted_state();
    const Json before = browser_physics_signature(state);
    // The string differs from whatever p2 held before, whatever kind of value that was, so the
    // signature is bound to move if the member is signed.
    state["participants"]["p2"][member] = "changed";
    // The caller takes the signature before it writes and hands it in afterwards; the bump signs
    // the state again and raises the counter if the two differ. A missing counter counts as zero,
    // so the first change gives 1.
    bump_browser_physics_revision(state, before);
    EXPECT_TRUE(json_equal(state["_browser_physics_revision"], 1)) << member;
  }
  // Here the change is a new key in a map: a spawned id, an entity revision, and an access map
  // that wasn't there. The null access entry shows that the key counts even without a value.
  for (auto change : {+[](Json& s) { s["runtime_spawned"]["crate_3"] = Json::object(); },
                      +[](Json& s) { s["entity_revisions"]["character:x"] = 1; },
                      +[](Json& s) { s["resource_acl"] = {{"object:door", nullptr}}; }}) {
    Json state = hosted_state();
    // Starting at 41 shows that the bump adds one to the stored number and doesn't start again at
    // 1.
    state["_browser_physics_revision"] = 41;
    const Json before = browser_physics_signature(state);
    change(state);
    bump_browser_physics_revision(state, before);
    EXPECT_TRUE(json_equal(state["_browser_physics_revision"], 42));
  }
  Json untouched = hosted_state();
  // Equal signatures leave the state untouched: the counter isn't even created with a value of
  // zero.
  bump_browser_physics_revision(untouched, browser_physics_signature(untouched));
  EXPECT_FALSE(untouched.contains("_browser_physics_revision"));
}

TEST(PhysicsSignature, SceneRevisionFollowsLeasesScenesAndCounter) {
  Json state = hosted_state();
  // A lease counts while its expiry is greater than the time asked about. At 4000 lease_b (5000)
  // is still in and lease_a (4000) is out.
  const std::string at_4000 = scene_physics_revision(state, "hall", 4000);
  EXPECT_EQ(at_4000.size(), 64u);
  // At 4000 lease_a has expired exactly: removing it changes nothing, removing lease_b does.
  Json without_a = state;
  without_a["leases"].erase("lease_a");
  EXPECT_EQ(scene_physics_revision(without_a, "hall", 4000), at_4000);
  // One unit earlier lease_a still counts, so taking it away must now show in the revision.
  EXPECT_NE(scene_physics_revision(without_a, "hall", 3999), scene_physics_revision(state, "hall", 3999));
  Json without_b = state;
  without_b["leases"].erase("lease_b");
  EXPECT_NE(scene_physics_revision(without_b, "hall", 4000), at_4000);
  // A lease that fails to read is left out.
  Json broken = state;
  // This lifetime isn't one that can be read, and the entry carries no expiry. The revision equals
  // the one without lease_c, so one bad entry neither fails the signing nor alters it.
  broken["leases"]["lease_c"] = {{"lifetime", "forever"}};
  EXPECT_EQ(scene_physics_revision(broken, "hall", 4000), at_4000);

  // No scene is signed as a value of its own and isn't mixed up with a named scene.
  EXPECT_NE(scene_physics_revision(state, std::nullopt, 4000), at_4000);
  const Json before = browser_physics_signature(state);
  // At 4000 lease_a was already outside the digest, so dropping it can't change the leases hashed.
  // The revision moves because the signature, which knows no time, saw the lease go and the
  // counter went from absent to 1.
  state["leases"].erase("lease_a");
  bump_browser_physics_revision(state, before);
  EXPECT_NE(scene_physics_revision(state, "hall", 4000), at_4000);
  // The digest hashes exactly the six members.
  const Json hashed = {{"authoring", 7}, {"epoch", 3}, {"leases", Json::array({Json::array({"lease_b", state["leases"]["lease_b"]})})},
                       {"revision", 1}, {"scene", "hall"}, {"status", "open"}};
  // By now the state has lost lease_a and its counter stands at 1. Leases are hashed as pairs of
  // id and whole lease, so a changed holder or mode alters the revision as well.
  EXPECT_EQ(scene_physics_revision(state, "hall", 4000), json_sha256_hex_for_physics(hashed));
  // Signed as the digest of its input, with no lease, one, two and no scene.
  const Json original = hosted_state();
  // At 6000 both leases have run out, at 4000 lease_b remains, at 3999 both count, and the last
  // case repeats that time without a scene.
  const std::pair<SceneId, std::int64_t> cases[] = {{"hall", 6000}, {"hall", 4000}, {"hall", 3999}, {std::nullopt, 3999}};
  for (const auto& [scene, now] : cases)
    EXPECT_EQ(scene_physics_revision(original, scene, now),
              json_sha256_hex_for_physics(scene_physics_revision_input(original, scene, now)))
        << scene.value_or("(none)") << " at " << now;
}

// A revision is signed once for what it signs: after signing one state, a state that differs in
// any one input is signed afresh, and signing the first again gives its own revision.
TEST(PhysicsSignature, ARevisionSignedBeforeStandsOnlyForTheSameInputs) {
  const Json base = hosted_state();
  // Each case gets its own copy of the base with one change, so that a wrong revision can be
  // traced to that one input.
  const auto changed = [&](auto change) {
    Json state = base;
    change(state);
    return state;
  };
  // Some of these differ from the base in ways a loose comparison misses: 3 and 3.0 compare equal
  // as numbers, and so do 0.0 and -0.0. If a remembered revision were found by such a comparison,
  // it would be handed out for an input that is written, and hashed, differently.
  const std::pair<const char*, Json> cases[] = {
      {"epoch", changed([](Json& s) { s["state_epoch"] = 4; })},
      {"epoch as a float", changed([](Json& s) { s["state_epoch"] = 3.0; })},
      {"authoring", changed([](Json& s) { s["authoring_revision"] = 8; })},
      {"status", changed([](Json& s) { s["status"] = "closed"; })},
      {"counter", changed([](Json& s) { s["_browser_physics_revision"] = 1; })},
      {"lease holder", changed([](Json& s) { s["leases"]["lease_b"]["holder"] = "p2"; })},
      {"lease expiry sign", changed([](Json& s) { s["leases"]["lease_b"]["negative_zero"] = -0.0; })},
      {"lease gone", changed([](Json& s) { s["leases"].erase("lease_b"); })},
      {"lease added", changed([](Json& s) {
         s["leases"]["lease_c"] = {{"lifetime", "timed"}, {"expires_at", 9000}, {"mode", "grab"}, {"holder", "p2"}};
       })},
  };
  // With this second starting state the negative zero case differs by nothing but the sign of the
  // zero; against the plain base it differs by a whole extra member.
  Json zero = base;
  zero["leases"]["lease_b"]["negative_zero"] = 0.0;
  for (const auto& [name, state] : cases) {
    // The cast gives both pointers the same type, which the braced list needs in order to be
    // deduced: base is const and zero isn't.
    for (const Json* first : {&base, static_cast<const Json*>(&zero)}) {
      // The order matters: the first state is signed right before the changed one, so a result
      // kept from this call is at hand when the next one asks. Both are checked against a digest
      // computed from the input itself.
      const std::string signed_first = scene_physics_revision(*first, "hall", 3000);
      EXPECT_EQ(signed_first, json_sha256_hex_for_physics(scene_physics_revision_input(*first, "hall", 3000))) << name;
      EXPECT_EQ(scene_physics_revision(state, "hall", 3000),
                json_sha256_hex_for_physics(scene_physics_revision_input(state, "hall", 3000)))
          << name;
    }
  }
  // The scene and the time (a lease that ran out) are inputs too.
  const std::string hall = scene_physics_revision(base, "hall", 3000);
  // The state is the same and the scene alone differs, so a kept result must be tied to the scene
  // as well.
  EXPECT_NE(scene_physics_revision(base, "tower", 3000), hall);
  EXPECT_EQ(scene_physics_revision(base, "tower", 3000),
            json_sha256_hex_for_physics(scene_physics_revision_input(base, "tower", 3000)));
  // By 4500 lease_a has expired. The state didn't change, but the leases that go into the revision
  // did.
  EXPECT_NE(scene_physics_revision(base, "hall", 4500), hall);
  // Signing the first input again, after other scenes and times came between, must still give its
  // own revision.
  EXPECT_EQ(scene_physics_revision(base, "hall", 3000), hall);
}

TEST(PhysicsEligibility, ReportingNeedsAReadyConnectedMemberInTheScene) {
  const Json state = hosted_state();
  // The participant is looked up by identity, so "alice" finds the record p1. Neither the record
  // nor the state names a scene, so p1 counts as being in no scene: this call passes and the one
  // for "hall" fails.
  EXPECT_TRUE(participant_may_report_physics(state, "alice", std::nullopt));
  EXPECT_FALSE(participant_may_report_physics(state, "alice", "hall"));
  EXPECT_FALSE(participant_may_report_physics(state, "carol", std::nullopt));
  struct Case {
    const char* member;
    Json value;
    bool may;
  };
  // The cases change p1, who otherwise may report. The connected flag must be the boolean true, as
  // a string such as "yes" is refused. A null pending teleport means none is waiting, while other
  // values block the report, even one that isn't a well-formed teleport.
  const Case cases[] = {{"ready", false, false},        {"connected", "yes", false},
                        {"role", "spectator", false},   {"removed", true, false},
                        {"pending_teleport", nullptr, true},
                        {"pending_teleport", Json::object({{"position", {0, 0, 0}}}), false},
                        {"pending_teleport", "soon", false}};
  for (const Case& c : cases) {
    Json changed = state;
    changed["participants"]["p1"][c.member] = c.value;
    EXPECT_EQ(participant_may_report_physics(changed, "alice", std::nullopt), c.may) << c.member << c.value.dump();
  }
  Json closed = state;
  // Participant and scene are as in the passing call; the closed session by itself is enough to
  // refuse.
  closed["status"] = "closed";
  EXPECT_FALSE(participant_may_report_physics(closed, "alice", std::nullopt));
}

TEST(PhysicsEligibility, CandidatesAndVisibility) {
  Json state = hosted_state();
  PhysicsObjectSet set;
  set.scene_id = std::nullopt;
  set.revision = scene_physics_revision(state, std::nullopt, 1000);
  // With no objects in the set there is nothing that could be hidden, so a known participant sees
  // it. An identity without a participant record is still refused.
  EXPECT_TRUE(participant_sees_physics_objects(set, state, "bob"));
  EXPECT_FALSE(participant_sees_physics_objects(set, state, "carol"));

  set.physics_object_ids = {"door"};
  // A reduced object with null for all four members puts no limit on who sees it.
  set.objects["door"] = {{"parent_id", nullptr}, {"transform", nullptr}, {"audience", nullptr}, {"owner", nullptr}};
  // A null access entry is read as no restriction; the gm scope written next shuts bob out and
  // lets alice through.
  state["resource_acl"] = {{"object:door", nullptr}};
  EXPECT_TRUE(participant_sees_physics_objects(set, state, "bob"));
  state["resource_acl"]["object:door"] = {{"scope", "gm"}};
  EXPECT_FALSE(participant_sees_physics_objects(set, state, "bob"));
  EXPECT_TRUE(participant_sees_physics_objects(set, state, "alice"));
  state["resource_acl"].erase("object:door");
  PhysicsObjectSet missing = set;
  // "ghost" is listed in the set but has neither a reduced object nor one in the state. An object
  // that can't be looked up counts as not seen, so the whole set is refused.
  missing.physics_object_ids.insert("ghost");
  EXPECT_FALSE(participant_sees_physics_objects(missing, state, "bob"));

  // The report quotes the set's revision, its scene, the state's epoch of 3 and an expiry of 7000.
  // The first three must match for the report to yield a candidate.
  const ReadinessReport report{set.revision, std::nullopt, 3, 7000};
  const auto gm = physics_candidate_from_readiness(set, state, "alice", report);
  const auto player = physics_candidate_from_readiness(set, state, "bob", report);
  // Stops the test here if a candidate is missing, since the lines below dereference both.
  ASSERT_TRUE(gm && player);
  // Lower precedence wins the election: 0 for the GM, 1 for a player.
  EXPECT_EQ(gm->precedence, 0);
  EXPECT_EQ(player->precedence, 1);
  EXPECT_EQ(gm->participant_id, "p1");
  // The digest covers role, capabilities and presence generation, in that order, taken from p1. A
  // change in one of them makes a digest that no longer matches.
  EXPECT_EQ(gm->participant_digest,
            json_sha256_hex_for_physics(Json::parse(R"(["gm", ["moderator"], 4])")));

  Json upper = state;
  // The role is compared exactly: "GM" isn't "gm", so alice drops to a player's precedence though
  // she keeps her moderator capability.
  upper["participants"]["p1"]["role"] = "GM";
  EXPECT_EQ(physics_candidate_from_readiness(set, upper, "alice", report)->precedence, 1);
  // Each report is wrong in one place: the revision, the scene, then the epoch, which is 2 where
  // the state has 3. One mismatch is enough to give no candidate.
  for (ReadinessReport stale : {ReadinessReport{"0", std::nullopt, 3, 7000}, ReadinessReport{set.revision, "hall", 3, 7000},
                                ReadinessReport{set.revision, std::nullopt, 2, 7000}})
    EXPECT_FALSE(physics_candidate_from_readiness(set, state, "alice", stale));
}

// Sight of a set of several objects: every object's access entry, its raw visibility (the spawned
// object before the stored one) and its reduced audience are read, the last object's as the first.
TEST(PhysicsEligibility, EveryObjectOfTheSetIsLookedAt) {
  const Json open = {{"parent_id", nullptr}, {"transform", nullptr}, {"audience", nullptr}, {"owner", nullptr}};
  const Json gm_only = Json::parse(R"({"scope": "gm"})");
  const Json hidden = Json::parse(R"({"visibility": {"audience": {"scope": "gm"}}})");
  struct Case {
    const char* name;
    void (*change)(Json& state, PhysicsObjectSet& set, const Json& gm_only, const Json& hidden);
    bool bob_sees;
  };
  // The set must pass as a whole, so one object bob can't see makes it false. Entries for objects
  // outside the set (attic, lamp) don't count, and an access list that isn't a map is read as
  // holding no entries.
  const Case cases[] = {
      {"all open", [](Json&, PhysicsObjectSet&, const Json&, const Json&) {}, true},
      {"last has no reduced object", [](Json&, PhysicsObjectSet& set, const Json&, const Json&) { set.objects.erase("door"); },
       false},
      {"first has no reduced object",
       [](Json&, PhysicsObjectSet& set, const Json&, const Json&) { set.objects.erase("crate_1"); }, false},
      {"a reduced object of no id in the set",
       [](Json&, PhysicsObjectSet& set, const Json&, const Json&) { set.objects["attic"] = set.objects["door"]; }, true},
      {"last closed by its access entry",
       [](Json& state, PhysicsObjectSet&, const Json& gm, const Json&) { state["resource_acl"]["object:door"] = gm; }, false},
      {"an access entry of another object",
       [](Json& state, PhysicsObjectSet&, const Json& gm, const Json&) { state["resource_acl"]["object:lamp"] = gm; }, true},
      {"access entries of no map",
       [](Json& state, PhysicsObjectSet&, const Json&, const Json&) { state["resource_acl"] = Json::array({"object:door"}); },
       true},
      {"last hidden where it is stored",
       [](Json& state, PhysicsObjectSet&, const Json&, const Json& hide) { state["document"]["objects"]["door"]["components"] = hide; },
       false},
      {"spawned object hidden over its stored one",
       [](Json& state, PhysicsObjectSet&, const Json&, const Json& hide) {
         // crate_2 now exists in both places, open where it is stored and hidden where it is
         // spawned. Bob is refused because the spawned object is read first; reading the stored
         // one would let him through.
         state["document"]["objects"]["crate_2"] = {{"kind", "prop"}};
         state["runtime_spawned"]["crate_2"]["components"] = hide;
       },
       false},
      {"last with no raw object",
       [](Json& state, PhysicsObjectSet&, const Json&, const Json&) { state["document"]["objects"].erase("door"); }, false},
      {"last's reduced audience the GM's",
       [](Json&, PhysicsObjectSet& set, const Json& gm, const Json&) { set.objects["door"]["audience"] = gm; }, false},
  };
  for (const Case& c : cases) {
    Json state = hosted_state();
    PhysicsObjectSet set;
    // The two crates have their raw objects among the spawned ones and the door has its own in the
    // document, so both lookups are used in each case.
    set.physics_object_ids = {"crate_1", "crate_2", "door"};
    for (const std::string& id : set.physics_object_ids) set.objects[id] = open;
    c.change(state, set, gm_only, hidden);
    EXPECT_EQ(participant_sees_physics_objects(set, state, "bob"), c.bob_sees) << c.name;
    // The same question asked with the record in hand, without the lookup by identity, must get
    // the same answer.
    EXPECT_EQ(participant_record_sees_physics_objects(set, state, state["participants"]["p2"]), c.bob_sees) << c.name;
    // The GM is shown what the audiences open to the GM.
    EXPECT_EQ(participant_sees_physics_objects(set, state, "alice"),
              set.objects.contains("crate_1") && set.objects.contains("door") &&
                  support::member_or_null(state["document"]["objects"], "door").is_object())
        << c.name;
  }
}

TEST(HostRecords, FreshHostAndCopyOnWrite) {
  BrowserHost host;
  EXPECT_EQ(host.access_revision, 0u);
  // The smallest possible time means that whatever time the first tick brings, the expiry run is
  // already due.
  EXPECT_EQ(host.next_receipt_expiry, std::numeric_limits<std::int64_t>::min());
  EXPECT_TRUE(host.pose_samples.empty() && host.lighting_key_cache.empty());
  EXPECT_TRUE(host.physics.readiness_reports.empty() && host.physics.authorities.empty() &&
              host.physics.set_cache.empty());

  *host.state = hosted_state();
  // Holding a second pointer makes the state shared. The write that follows must therefore go to a
  // copy, and the reader keeps "open".
  const std::shared_ptr<Json> reader = host.state;
  host.writable_state()["status"] = "closed";
  EXPECT_EQ((*reader)["status"], "open");
  EXPECT_EQ(host.read_state()["status"], "closed");
  // After that copy the host is the sole owner of its state, so the next write is made in place
  // and the address stays the same. Copying on each write would be correct too, but costly.
  Json* own = host.state.get();
  host.writable_state()["status"] = "open";
  EXPECT_EQ(host.state.get(), own);
}

TEST(PhysicsElection, TheGmWinsAndAKeptAuthorityKeepsItsGeneration) {
  Json state = hosted_state();
  PhysicsObjectSet set;
  set.revision = scene_physics_revision(state, std::nullopt, 1000);
  set.simulated_object_ids = {"crate_1"};
  BrowserPhysics physics;
  // "aaron" sorts before "alice", but the GM comes first.
  state["participants"]["p0"] = {{"id", "p0"}, {"identity_id", "aaron"}, {"role", "player"}, {"ready", true},
                                 {"connected", true}};
  for (const char* identity : {"aaron", "alice", "bob"})
    physics.readiness_reports[identity] = ReadinessReport{set.revision, std::nullopt, 3, 7000};
  elect_physics_authority(physics, state, set, 1000);
  ASSERT_TRUE(physics.authorities.contains(std::nullopt));
  // Kept as a copy and not a reference, because later elections replace or erase the entry, and
  // its generation is still needed for comparison.
  const PhysicsAuthority chosen = physics.authorities.at(std::nullopt);
  EXPECT_EQ(chosen.identity_id, "alice");
  EXPECT_EQ(chosen.participant_id, "p1");
  EXPECT_EQ(chosen.sequence, 0u);
  EXPECT_TRUE(chosen.generation.starts_with("physics_"));
  // The generation is the eight characters of the prefix followed by 32 more.
  EXPECT_EQ(chosen.generation.size(), 8u + 32u);

  // A sequence of 5 tells a kept authority from one made anew, which would start at 0 again.
  physics.authorities.at(std::nullopt).sequence = 5;
  elect_physics_authority(physics, state, set, 2000);
  EXPECT_EQ(physics.authorities.at(std::nullopt).generation, chosen.generation);
  EXPECT_EQ(physics.authorities.at(std::nullopt).sequence, 5u);

  // The GM's reports lapse when it is no longer ready: the next in order takes over anew.
  state["participants"]["p1"]["ready"] = false;
  // The election itself throws out the report of a participant who may no longer report. That
  // leaves aaron and bob, both with precedence 1, and aaron comes first. A new holder gets a new
  // generation, so it can't be taken for the old one.
  elect_physics_authority(physics, state, set, 2000);
  EXPECT_FALSE(physics.readiness_reports.contains("alice"));
  EXPECT_EQ(physics.authorities.at(std::nullopt).identity_id, "aaron");
  EXPECT_NE(physics.authorities.at(std::nullopt).generation, chosen.generation);

  // Expired reports leave no candidate, and the authority goes.
  elect_physics_authority(physics, state, set, 7000);
  EXPECT_TRUE(physics.readiness_reports.empty());
  EXPECT_FALSE(physics.authorities.contains(std::nullopt));
}

TEST(HostTick, ReceiptsExpireOncePerMinuteFromTheFirstTick) {
  BrowserHost host;
  *host.state = hosted_state();
  host.lighting_key_cache["hall"] = "key";
  // A chat entry without its digest is dropped by every expiry run.
  auto stale_entry_dropped = [&](std::int64_t now) {
    // The entry is planted again before each tick, because a run that was due has removed the last
    // one. Whether it is gone afterwards tells whether the run took place.
    host.writable_state()["operations"]["p1:op"] = {{"command", {{"type", "chat.send"}}}};
    auto changed = browser_host_tick(host, now, false);
    EXPECT_TRUE(changed.has_value());
    const bool dropped = !host.read_state()["operations"].contains("p1:op");
    // Dropping the entry is the one change these ticks make, so the value a tick returns must
    // agree with it.
    EXPECT_EQ(*changed, dropped);
    return dropped;
  };
  // The run at 0 is due at once and sets the next one to 60000. It also empties the lighting key
  // cache, which is why the key is put back below.
  EXPECT_TRUE(stale_entry_dropped(0));
  EXPECT_TRUE(host.lighting_key_cache.empty());
  host.lighting_key_cache["hall"] = "key";
  // One unit before 60000 nothing is due: the entry and the cached key both stay.
  EXPECT_FALSE(stale_entry_dropped(59999));
  EXPECT_EQ(host.lighting_key_cache.size(), 1u);
  EXPECT_TRUE(stale_entry_dropped(60000));
  // The run at 60000 moved the next one to 120000, so a tick right after it finds nothing due.
  EXPECT_FALSE(stale_entry_dropped(60001));
  EXPECT_EQ(host.next_receipt_expiry, 120000);
  // Operations aren't part of the physics signature, so dropping them creates no counter.
  EXPECT_FALSE(host.read_state().contains("_browser_physics_revision"));

  // Near the end of the clock the next expiry stays at the largest time.
  host.writable_state()["operations"] = Json::object();
  // Adding a minute to this time would overflow a signed 64-bit integer, so the sum is capped at
  // the largest value.
  EXPECT_TRUE(browser_host_tick(host, std::numeric_limits<std::int64_t>::max() - 5, false).has_value());
  EXPECT_EQ(host.next_receipt_expiry, std::numeric_limits<std::int64_t>::max());
}

TEST(HostTick, StancesNeverOutliveTheTick) {
  BrowserHost host;
  Json state = hosted_state();
  state["active_scene_id"] = "hall";
  // A stance already in the record before the tick, for a participant without a pose sample, must
  // be cleared as well as one the tick sets itself.
  state["participants"]["p2"]["_stance"] = "prone";
  *host.state = state;
  // The sample carries the scene, state epoch and presence generation that p1 has in the state, so
  // it fits the current session.
  host.pose_samples["p1"] = {{"stance", "crouching"}, {"_scene_id", "hall"}, {"_state_epoch", 3},
                             {"_presence_generation", 4}};
  const std::shared_ptr<Json> reader = host.state;
  ASSERT_TRUE(browser_host_tick(host, 1000, false).has_value());
  for (const auto& [id, record] : host.read_state()["participants"].items())
    EXPECT_FALSE(record.contains("_stance")) << id;
  // The reader still holds the state from before the tick. Clearing the stance there too would
  // mean the tick had written to a shared state.
  EXPECT_EQ((*reader)["participants"]["p2"]["_stance"], "prone");
}

// The stances are set for the area step alone: a session without areas has no record written by
// a tick, so what was derived from the records stands.
TEST(HostTick, WithoutAreasATickWritesNoRecord) {
  BrowserHost host;
  Json state = hosted_state();
  state["active_scene_id"] = "hall";
  *host.state = state;
  host.pose_samples["p1"] = {{"stance", "crouching"}, {"_scene_id", "hall"}, {"_state_epoch", 3},
                             {"_presence_generation", 4}};
  // Must exist before the tick, as it gathers the writes made with notice from here on.
  const StateWriteNotes notes;
  ASSERT_TRUE(browser_host_tick(host, 1000, false).has_value());
  const StateWriteNotes::Written* written = notes.on(host.read_state());
  // No notes at all is fine, and so are notes about other members; what must not appear is an
  // entry for the participants.
  EXPECT_TRUE(written == nullptr || !written->entries.contains("participants"));
  // A write made without notice wouldn't show in the notes, so the content is compared as well.
  EXPECT_TRUE(json_equal(host.read_state()["participants"], state["participants"]));
}

// The watch of a step tells what signing the state before and after the step tells, whichever
// road the step wrote by: with notice or without, entry by entry or whole, on a copy of the state
// it found, or in a work refused and put back.
// Sight of one object through audiences of each kind, wherever they sit: the access entry and the
// reduced audience turn on the reduced object's owner, the raw visibility on the raw object's.
TEST(PhysicsEligibility, EachAudienceIsReadWithItsOwnOwner) {
  struct Case {
    const char* where;  // "acl", "raw" or "reduced"
    const char* audience;
    const char* raw_owner;
    const char* entry_owner;
    bool bob_sees;
    bool alice_sees;
  };
  // A map without a scope, or with a null one, is open to all. An audience that isn't a map, or
  // has an unknown scope, is closed to both, the GM included. The GM gets no pass by role: an
  // object scoped to its owner or to listed participants stays hidden from alice. In the raw and
  // reduced rows the owner that matches bob is his identity, in the access row his participant id.
  const Case cases[] = {
      {"raw", R"({"scope": "all"})", nullptr, nullptr, true, true},
      {"raw", R"({})", nullptr, nullptr, true, true},
      {"raw", R"({"include_gm": true})", nullptr, nullptr, true, true},
      {"raw", R"({"scope": null})", nullptr, nullptr, true, true},
      {"raw", R"("all")", nullptr, nullptr, false, false},
      {"raw", R"({"scope": "mystery"})", nullptr, nullptr, false, false},
      {"raw", R"({"scope": "gm", "include_gm": true})", nullptr, nullptr, false, true},
      {"raw", R"({"scope": "participants", "participant_ids": ["p2"]})", nullptr, nullptr, true, false},
      {"raw", R"({"scope": "owner"})", "bob", nullptr, true, false},
      {"raw", R"({"scope": "owner"})", nullptr, "bob", false, false},
      {"reduced", R"({"scope": "owner"})", nullptr, "bob", true, false},
      {"reduced", R"({"scope": "owner"})", "bob", nullptr, false, false},
      {"reduced", R"({"scope": "all"})", nullptr, nullptr, true, true},
      {"acl", R"({"scope": "owner"})", nullptr, "p2", true, false},
      {"acl", R"({"scope": "owner"})", "bob", nullptr, false, false},
      {"acl", R"({"scope": "all"})", nullptr, nullptr, true, true},
  };
  for (const Case& c : cases) {
    Json state = hosted_state();
    PhysicsObjectSet set;
    set.physics_object_ids = {"door"};
    Json entry = {{"parent_id", nullptr}, {"transform", nullptr}, {"audience", nullptr}, {"owner", nullptr}};
    // The owner is set on one side at a time, so a check that reads the wrong side's owner finds
    // null there and fails its case.
    if (c.entry_owner != nullptr) entry["owner"] = c.entry_owner;
    Json& raw = state["document"]["objects"]["door"];
    if (c.raw_owner != nullptr) raw["owner"] = c.raw_owner;
    const Json audience = Json::parse(c.audience);
    const std::string where = c.where;
    // The audience goes to one of three places and the other two stay open, so the outcome depends
    // on that audience alone.
    if (where == "acl") state["resource_acl"]["object:door"] = audience;
    if (where == "raw") raw["components"]["visibility"]["audience"] = audience;
    if (where == "reduced") entry["audience"] = audience;
    set.objects["door"] = entry;
    const std::string name = where + " " + c.audience;
    EXPECT_EQ(participant_sees_physics_objects(set, state, "bob"), c.bob_sees) << name;
    EXPECT_EQ(participant_sees_physics_objects(set, state, "alice"), c.alice_sees) << name;
  }
}

TEST(PhysicsSignature, TheWatchOfAStepTellsWhatTheSignaturesTell) {
  struct Case {
    const char* name;
    bool on_copy;
    bool changes;
    void (*write)(Json& state);
  };
  // Two helpers differ in what they return: existing_entry_for_write gives the entry itself, while
  // entry_for_write gives the map that holds it, so the key has to be indexed again. Writes
  // through the helpers leave notice, plain assignments to s don't, and the watch has to be right
  // for both.
  const Case cases[] = {
      {"nothing written", false, false, [](Json&) {}},
      {"a counter raised with notice", false, true, [](Json& s) { bump_state_counter(s, "state_epoch"); }},
      {"a counter written without notice", false, true, [](Json& s) { s["authoring_revision"] = 8; }},
      {"a counter written without notice as it was", false, false, [](Json& s) { s["state_epoch"] = 3; }},
      {"a counter removed without notice", false, true, [](Json& s) { s.erase("authoring_revision"); }},
      {"a body moved", false, false,
       [](Json& s) { (*existing_entry_for_write(s, "runtime_objects", "crate_1"))["transform"] = Json::object(); }},
      {"a participant's pose written", false, false,
       [](Json& s) { (*existing_entry_for_write(s, "participants", "p1"))["body_position"] = {1, 0, 0}; }},
      {"a participant made not ready", false, true,
       [](Json& s) { (*existing_entry_for_write(s, "participants", "p2"))["ready"] = false; }},
      {"a participant banned", false, true,
       [](Json& s) { (*existing_entry_for_write(s, "participants", "p2"))["banned"] = true; }},
      {"a participant moved to another scene", false, true,
       [](Json& s) { (*existing_entry_for_write(s, "participants", "p1"))["scene_id"] = "cellar"; }},
      {"a participant's record replaced by itself", false, false,
       [](Json& s) { replace_entry_for_write(s, "participants", "p2", Json(s["participants"]["p2"])); }},
      {"a participant joined", false, true,
       [](Json& s) { (*entry_for_write(s, "participants", "p3"))["p3"] = {{"id", "p3"}, {"role", "player"}}; }},
      {"a participant removed", false, true, [](Json& s) { erase_entry_for_write(s, "participants", "p2"); }},
      {"a spawned object's content changed", false, false,
       [](Json& s) { (*existing_entry_for_write(s, "runtime_spawned", "crate_1"))["kind"] = "ball"; }},
      {"an object spawned", false, true,
       [](Json& s) { (*entry_for_write(s, "runtime_spawned", "crate_3"))["crate_3"] = Json::object(); }},
      {"an entity revision raised", false, true, [](Json& s) { bump_entity_revision(s, "object", "door"); }},
      {"an entity revision written as it was", false, false,
       [](Json& s) { (*entry_for_write(s, "entity_revisions", "object:door"))["object:door"] = 2; }},
      {"a lease dropped", false, true, [](Json& s) { erase_entry_for_write(s, "leases", "lease_a"); }},
      {"the leases assigned entry by entry as they were", false, false,
       [](Json& s) { assign_entries_for_write(s, "leases", Json(s["leases"])); }},
      {"a lease's expiry assigned", false, true,
       [](Json& s) {
         // Changes a copy of the leases and assigns it back entry by entry. lease_a is the same as
         // before, so the new expiry of lease_b is what makes the signatures differ.
         Json leases = s["leases"];
         leases["lease_b"]["expires_at"] = 6000;
         assign_entries_for_write(s, "leases", std::move(leases));
       }},
      {"the leases made a value of another kind", false, true, [](Json& s) { member_for_write(s, "leases") = 5; }},
      {"the access map made where there was none", false, true,
       [](Json& s) { (*entry_for_write(s, "resource_acl", "object:door"))["object:door"] = nullptr; }},
      {"a signed member that is no map written without notice", false, true,
       [](Json& s) { s["animations"] = Json::array(); }},
      {"the access map made without notice", false, true, [](Json& s) { s["resource_acl"] = Json::object(); }},
      {"the animations assigned where there were none", false, true,
       [](Json& s) { assign_entries_for_write(s, "animations", {{"spin", {{"playing", true}}}}); }},
      {"the chat and the variables written", false, false,
       [](Json& s) {
         s["messages"].push_back({{"id", "m1"}});
         (*variables_for_write(s, "session", "lamp"))["lamp"] = true;
       }},
      {"a refused work put back a counter, a lease and a participant", false, false,
       [](Json& s) {
         // Never settled, so it restores the state when it goes out of scope at the end of the
         // function. The epoch goes from 3 to 4 and back, and the signature ends where it began
         // although several signed members were written.
         StateRollback work(s, true, true);
         bump_state_counter(s, "state_epoch");
         erase_entry_for_write(s, "leases", "lease_a");
         (*existing_entry_for_write(s, "participants", "p2"))["ready"] = false;
         (*entry_for_write(s, "runtime_spawned", "crate_3"))["crate_3"] = Json::object();
       }},
      {"a settled work inside a refused one", false, false,
       [](Json& s) {
         StateRollback outer(s, true, true);
         StateRollback inner(s, true, true);
         (*existing_entry_for_write(s, "participants", "p1"))["role"] = "player";
         // Settling the inner work keeps its change for the outer one, which isn't settled and
         // undoes it on the way out. The role ends as "gm" again.
         inner.settle();
       }},
      {"a settled work", false, true,
       [](Json& s) {
         StateRollback work(s, true, true);
         (*existing_entry_for_write(s, "participants", "p1"))["capabilities"] = Json::array();
         // Once settled, the change outlives the function: p1's capabilities go from one entry to
         // none, and the signature with them.
         work.settle();
       }},
      {"a participant written on a copy of the state found", true, true,
       [](Json& s) { (*existing_entry_for_write(s, "participants", "p2"))["role"] = "gm"; }},
      {"a lease dropped on a copy of the state found", true, true,
       [](Json& s) { erase_entry_for_write(s, "leases", "lease_b"); }},
      {"a counter written without notice on a copy", true, true, [](Json& s) { s["state_epoch"] = 4; }},
      {"a pose written on a copy", true, false,
       [](Json& s) { (*existing_entry_for_write(s, "participants", "p1"))["body_position"] = {2, 0, 0}; }},
  };
  for (const Case& c : cases) {
    Json found = hosted_state();
    const Json signed_before = browser_physics_signature(found);
    // Has to be made before the write, since it answers against the state as it stood at this
    // point.
    const PhysicsSignatureWatch watch(found);
    Json copy;
    Json* written = &found;
    if (c.on_copy) {
      // The copy is taken after the watch began, so the write lands on a state the watch wasn't
      // made on, as happens when a shared state is copied before a write.
      copy = found;
      written = &copy;
    }
    c.write(*written);
    // Signing before and after is the slow but plain way to the answer, and serves as the measure
    // for the watch.
    const bool signatures_differ = !json_equal(browser_physics_signature(*written), signed_before);
    // Checks the table first: a case whose write doesn't do what its row says stops the test
    // before the watch is judged by it.
    ASSERT_EQ(signatures_differ, c.changes) << c.name;
    EXPECT_EQ(watch.changed(*written), signatures_differ) << c.name;
    // With a copy, the state first found was never written, so the watch must call it unchanged
    // even when the copy differs.
    EXPECT_FALSE(c.on_copy && watch.changed(found)) << c.name;
  }
}

}  // namespace
}  // namespace vornakel::domain
