/*
 * Feeds small literal JSON states to the domain's sorting, filtering and lookup helpers and
 * compares the outcome with short expected texts. Many tests parse a table or a state, call the
 * helpers directly and flatten the result with joined, joined_set or compact, so a failure prints
 * as a readable difference. The cases sit on edges: values of the wrong JSON type, ties,
 * duplicates, and limits tried one step to either side. Some helpers change the Json they are
 * given and return what they took out, and there both halves are checked. Each test builds its own
 * data, so none depends on another having run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/world/world_queries.hpp"
#include "domain/participants/audience_selections.hpp"
#include "domain/participants/audiences.hpp"
#include "domain/characters/character_selections.hpp"
#include "domain/scenes/scene_order.hpp"
#include "domain/session/services/asset_choice.hpp"
#include "domain/projection/chat_selections.hpp"
#include "domain/leases/leases.hpp"
#include "domain/scenes/scene_and_step_order.hpp"
#include "domain/browser_host/world_selections.hpp"
#include "domain/participants/item_selections.hpp"
#include "domain/scenes/activation_selections.hpp"
#include "session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::parse;

// An id without text still gets its comma once something precedes it, so a blank in the middle
// shows up as "a,,b". The cue sorting test relies on this.
std::string joined(const std::vector<std::string>& ids) {
  std::string out;
  for (const std::string& id : ids) out += (out.empty() ? "" : ",") + id;
  return out;
}

// Keeps the set's own iteration order and does not sort, so the expected texts also check the
// order in which the set yields its ids.
template <class Set>
std::string joined_set(const Set& ids) {
  return joined(std::vector<std::string>(ids.begin(), ids.end()));
}

TEST(SceneOrder, ByNumericOrderThenId) {
  // An order that is missing, null or not a number ties with 0, and ties go by id: null, true and
  // -0.0 come out as m,n,t, and the string "5" sorts before 1. Numbers compare as doubles:
  // 9007199254740993 rounds to 9007199254740992, so y and z tie and y comes first, where an
  // integer comparison would put z first.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"b":{"order":1},"a":{"order":1},"c":{}})", "c,a,b"},
      {R"({"x":{"order":"5"},"y":{"order":1}})", "x,y"},
      {R"({"p":{"order":-2},"q":{"order":0.5},"r":{"order":0}})", "p,r,q"},
      {R"({"z":{"order":9007199254740992},"y":{"order":9007199254740993}})", "y,z"},
      {R"({"scene_2":{"order":3},"scene":{"order":3}})", "scene,scene_2"},
      {R"({"n":null,"t":{"order":true},"m":{"order":-0.0}})", "m,n,t"},
      {"{}", ""},
  };
  for (const auto& [presets, order] : cases) {
    const Json value = parse(presets);
    EXPECT_EQ(joined(scene_ids_in_order(value)), order) << presets;
    std::vector<SceneEntry> entries;
    // Each entry holds a pointer to a preset inside value, so value must stay alive and unchanged
    // until the sorted entries have been read.
    for (const auto& [id, preset] : value.items()) entries.emplace_back(id, &preset);
    // Sorting ready-made entries must give the same order as scene_ids_in_order gives from the
    // map, so both are held to one expected text.
    sort_scenes_by_order(entries);
    std::vector<std::string> ids;
    for (const auto& [id, preset] : entries) ids.emplace_back(id);
    EXPECT_EQ(joined(ids), order) << presets;
  }
}

TEST(SceneOrder, RenumberingForANewFirstScene) {
  // The chosen scene moves to the front, the rest keep their order, and only scenes whose number
  // changes are returned. In the second case the sequence becomes y,x,z with numbers 0,1,2; x and
  // z already hold 1 and 2, so only y=0 is reported.
  const struct {
    const char* presets;
    const char* first;
    const char* changed;
  } cases[] = {
      {R"({"x":{"order":0},"y":{"order":1},"z":{"order":2}})", "z", "z=0 x=1 y=2 "},
      {R"({"x":{"order":1},"z":{"order":2},"y":{"order":5}})", "y", "y=0 "},
  };
  for (const auto& c : cases) {
    const Json presets = parse(c.presets);
    std::string out;
    for (const auto& [id, order] : collect_edit_entries_ordered(c.first, scene_ids_in_order(presets), 0, presets))
      out += id + "=" + compact(order) + " ";
    EXPECT_EQ(out, c.changed) << c.presets;
  }
}

TEST(StepOrder, CuesSortStablyByStepIndex) {
  // A step_index that is missing or not an integer sorts as 0, and equal indexes keep their list
  // order. In the second list 1.5 and even 2.0 count as 0, giving -1,0,0,1 and so b,c,d,a. The
  // largest unsigned 64-bit value must stay above 3; read as a signed number it would become -1
  // and sort first.
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"step_index":2,"t":"a"},{"t":"b"},{"step_index":1,"t":"c"},{"step_index":2,"t":"d"}])", "b,c,a,d"},
      {R"([{"step_index":1,"t":"a"},{"step_index":-1,"t":"b"},{"step_index":1.5,"t":"c"},{"step_index":2.0,"t":"d"}])",
       "b,c,d,a"},
      {R"([{"step_index":"0","t":"a"},{"step_index":0,"t":"b"},7])", "a,,b"},
      {R"([{"step_index":18446744073709551615,"t":"a"},{"step_index":3,"t":"b"}])", "b,a"},
  };
  for (const auto& [list, order] : cases) {
    std::vector<Json> cues;
    for (const Json& cue : parse(list)) cues.push_back(cue);
    sort_cues_by_step_index(cues);
    std::vector<std::string> tags;
    // The bare 7 has no tag to read, so it is written as a blank; its place between a and b shows
    // that it also sorted as 0 and kept its position.
    for (const Json& cue : cues) tags.push_back(cue.is_object() ? cue["t"].get<std::string>() : "");
    EXPECT_EQ(joined(tags), order) << list;
  }
}

TEST(SceneSelections, ObjectsBoundToAScene) {
  // "child" has no scene of its own and is reached through its parent "hall". "hall" exists both
  // in the document and among the spawned objects, and "stored" also has an entry under items.
  const Json state = parse(R"({"document":{"objects":{
      "free":{},"hall":{"scene_id":"S1"},"child":{"parent_id":"hall"},"yard":{"scene_id":"S2"},
      "stored":{"scene_id":"S1"}}},
    "runtime_spawned":{"hall":{"scene_id":"S1"},"spawned":{"scene_id":"S1"}},
    "items":{"stored":{"owner_participant_id":"p"}}})");
  // "hall" is listed once for each map that holds it, so callers must expect duplicates. "stored"
  // is left out although its scene_id is S1, because an item of that id has an owner.
  EXPECT_EQ(joined(scene_own_object_ids(state, std::string("S1"))), "child,hall,hall,spawned");
  EXPECT_EQ(joined(scene_own_object_ids(state, std::string("S2"))), "yard");
  // Asking with no scene selects nothing, not the objects that lack a scene_id, such as "free".
  EXPECT_EQ(joined(scene_own_object_ids(state, std::nullopt)), "");
  EXPECT_EQ(joined(object_override_keys(parse(R"({"object_overrides":{"a":1,"b":2}})"), Json())), "a,b");
  // A key overridden on both sides is returned twice, as the two key lists are put together
  // without merging.
  EXPECT_EQ(joined(object_override_keys(parse(R"({"object_overrides":{"a":1}})"), parse(R"({"object_overrides":{"a":2}})"))),
            "a,a");
}

TEST(AreaSelections, TriggersParticipantsAndLeases) {
  // Flags of the wrong type are the point here: "enabled":"no" does not disable automation f, and
  // "removed":"true" does not remove p1. Only the real booleans on b and p2 take effect.
  const Json state = parse(R"({
    "document":{"automations":{
      "a":{"trigger":{"type":"area.entered","object_id":"o1"}},
      "b":{"enabled":false,"trigger":{"type":"area.exited","object_id":"o2"}},
      "c":{"trigger":{"type":"area.exited","object_id":5}},
      "d":{"trigger":{"type":"area.exited"}},
      "e":{"trigger":{"type":"interaction.used","object_id":"o3"}},
      "f":{"enabled":"no","trigger":{"type":"area.exited","object_id":"o4"}}},
      "scene_presets":{"s":{"object_overrides":{"v":{"kind":"volume"}}}}},
    "participants":{
      "p1":{"identity_id":"i","removed":"true","scene_id":"s"},
      "p2":{"identity_id":"j","banned":true,"scene_id":"t"},
      "p3":{"identity_id":"j"}},
    "animations":{"x":{"target_object_id":"o1"}}})");
  // o2 drops out because its automation is disabled, 5 because it is not a string, and o3 because
  // its trigger is not an area one.
  EXPECT_EQ(joined_set(area_trigger_object_ids(state)), "o1,o4");
  EXPECT_EQ(joined_set(area_trigger_object_ids_in_map(state["document"], parse(R"({"o4":{}})"))), "o4");
  // Identity j belongs to both the banned p2 and the present p3; one active participant is enough.
  EXPECT_TRUE(identity_is_active_participant(state["participants"], "j"));
  EXPECT_TRUE(participant_identity_matches(state, state["participants"]["p1"], "i", std::string("s")));
  // p3 has no scene_id, so it fails against a named scene but matches when no scene is given.
  EXPECT_FALSE(participant_identity_matches(state, state["participants"]["p3"], "j", std::string("s")));
  EXPECT_TRUE(participant_identity_matches(state, state["participants"]["p3"], "j", std::nullopt));
  // The two values are "s" from p1 and an empty one from p3; the banned p2 adds no "t". An empty
  // optional orders before any scene id, which is why it is looked for at the front.
  const SceneIdSet occupied = occupied_scene_ids(state);
  ASSERT_EQ(occupied.size(), 2u);
  EXPECT_FALSE(occupied.begin()->has_value());
  // The document has no objects member at all, so the answer must not depend on a placed object
  // being there.
  EXPECT_TRUE(next_area_object(state["document"]));
  EXPECT_FALSE(fold_area_objects({&state["participants"]}));
  // The array under "a" must be passed over without ending the search, so that the trigger
  // collision on "b" in the second map is still found.
  const Json spawned = parse(R"({"a":[1],"b":{"components":{"collision":{"is_trigger":true}}}})");
  EXPECT_TRUE(fold_area_objects({&state["animations"], &spawned}));
  // The match is on target_object_id, so "x", which is only the key of the animation, is not a
  // target.
  EXPECT_TRUE(object_is_animation_target(state, "o1"));
  EXPECT_FALSE(object_is_animation_target(state, "x"));

  // Expiry is exclusive: at time 1000 a lease with expires_at 1000 no longer covers its object,
  // while one with 1001 still does.
  const std::int64_t t = 1000;
  const struct {
    const char* lease;
    bool covers;
  } leases[] = {
      {R"({"holder":"p","generation":1,"mode":"grab","lifetime":"timed","expires_at":1000,"object_ids":["o1"],"resource_ids":[]})", false},
      {R"({"holder":"p","generation":1,"mode":"grab","lifetime":"timed","expires_at":1001,"object_ids":["o1"],"resource_ids":[]})", true},
      {R"({"holder":"p","generation":1,"mode":"grab","lifetime":"timed","expires_at":1001,"object_ids":[1],"resource_ids":[]})", false},
  };
  for (const auto& c : leases) EXPECT_EQ(lease_covers_object(parse(c.lease), "o1", t), c.covers) << c.lease;
}

TEST(PhysicsSelections, HeldObjectsAndSummaries) {
  // The lease pair straddles time 1000. The animations vary the two fields that decide whether
  // something is held: playing, where only a literal false releases, and target_object_id, which
  // may be unusable.
  const Json state = parse(R"({
    "leases":{
      "due":{"holder":"p","generation":1,"mode":"grab","lifetime":"timed","expires_at":1000,"object_ids":["gone"],"resource_ids":[]},
      "live":{"holder":"p","generation":1,"mode":"grab","lifetime":"timed","expires_at":1001,"object_ids":["held"],"resource_ids":[]}},
    "animations":{"off":{"playing":false,"target_object_id":"no"},"on":{"playing":null,"target_object_id":"t1"},
                  "num":{"target_object_id":4},"raw":7},
    "participants":{"text":"x","p":{"role":"pl","ready":true}},
    "runtime_spawned":{"b":{},"a":{}}})");
  // "gone" is out because its lease has ended, and "no" because its animation is not playing. An
  // animation without a string target falls back to its own key, which gives "num" and "raw".
  EXPECT_EQ(joined_set(held_object_ids(state, 1000)), "held,num,raw,t1");
  const auto live = collect_physics_lease_entries(state, 1000);
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].first, "live");
  // Each participant becomes a fixed row of nine slots, with role first and ready third. Fields
  // that are absent stay null so positions never shift, and a participant that is plain text
  // yields nine nulls.
  EXPECT_EQ(compact(physics_participant_summaries(state)),
            R"({"p":["pl",null,true,null,null,null,null,null,null],"text":[null,null,null,null,null,null,null,null,null]})");
  EXPECT_EQ(joined(collect_spawned_object_keys(state)), "a,b");
  EXPECT_EQ(joined(collect_spawned_object_keys(parse(R"({"runtime_spawned":[1]})"))), "");
}

TEST(ItemSelections, OwnersIdsAndLeaseRemoval) {
  const Json participants = parse(R"({"participants":{"b":{"banned":true,"removed":true},"r":{"removed":true},
    "s":{"role":"spectator"},"y":{"removed":"yes","role":"pl"},"t":"text"}})");
  // Code 0 means the owner is acceptable. Participant b is both banned and removed and gets 2, not
  // 3, so the ban is tested first. The string "yes" does not count as removed, and an entry that
  // is not an object still counts as present.
  const std::pair<const char*, int> standings[] = {{"none", 1}, {"b", 2}, {"r", 3}, {"s", 4}, {"y", 0}, {"t", 0}};
  for (const auto& [id, code] : standings) EXPECT_EQ(item_owner_standing(participants, id), code) << id;
  EXPECT_EQ(joined_set(item_object_id_set(parse(R"(["a","b",1,"a","c"])"))), "a,b,c");
  // l1 is removed whole, although it also names "x". l3 stays because its object_ids is a string
  // and not a list, even though the text equals the id.
  Json state = parse(R"({"leases":{"l1":{"object_ids":["x","o"]},"l2":{"object_ids":["y"]},"l3":{"object_ids":"o"}}})");
  const auto removed = remove_leases_naming_objects(state, {"o"});
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].first, "l1");
  EXPECT_EQ(compact(state["leases"]), R"({"l2":{"object_ids":["y"]},"l3":{"object_ids":"o"}})");
}

TEST(ChatSelections, ReceiptIdsExpressionsAndRunIds) {
  // The length limit is 64 characters inclusive, with letters, digits, colon, dash, dot and
  // underscore shown to pass. A slash, a space or a value that is not a string is refused.
  const std::pair<Json, bool> ids[] = {
      {Json("a1:b-c.d_e"), true}, {Json(std::string(64, 'a')), true}, {Json(std::string(65, 'a')), false},
      {Json(""), false},          {Json("a/b"), false},               {Json("a b"), false},
      {Json(5), false},
  };
  for (const auto& [id, passes] : ids) {
    // Each id is sent beside a valid "ok", so one bad id must refuse the whole list and not merely
    // be dropped from it.
    auto texts = collect_receipt_id_texts(Json::array({"ok", id}));
    EXPECT_EQ(texts.has_value(), passes) << compact(id);
    if (!texts) {
      EXPECT_EQ(texts.error().code, "invalid_command");
      EXPECT_EQ(texts.error().message, "チャット操作の結果が不正です。");
    }
  }
  // Three of the names occur in "say hello", "ll" among them. Of the two entries named "hello" the
  // later one, e3, is returned, so the list order matters.
  const Json expressions = parse(R"([{"id":"e1","name":"ll"},{"id":"e2","name":"hello"},{"id":"e3","name":"hello"},{"name":""}])");
  EXPECT_EQ(compact((*expression_names(expressions, "say hello"))["id"]), R"("e3")");
  EXPECT_EQ(expression_names(expressions, "nothing"), nullptr);
  EXPECT_EQ(compact((*find_expression_by_id(expressions, "e3"))["name"]), R"("hello")");

  std::vector<Json> cues{parse(R"({"run_id":"r1"})"), parse(R"({"run_id":5})"), Json(3)};
  // The empty optional stands for entries without a usable run id. It keeps the cue whose run_id
  // is a number and the one that is not an object, and drops r1; an empty set then keeps nothing.
  retain_entries_in_run_ids(cues, {std::nullopt});
  EXPECT_EQ(cues.size(), 2u);
  retain_entries_in_run_ids(cues, {});
  EXPECT_TRUE(cues.empty());
}

TEST(ChatSelections, DiceJobsPrunedWhenSettledAndOld) {
  // now - day is 13,600,000. "old" finished exactly then and is pruned, while "young" finished one
  // unit later and stays.
  const std::int64_t now = 100'000'000;
  const std::int64_t day = 86'400'000;
  Json jobs = Json::object();
  jobs["old"] = Json{{"status", "resolved"}, {"finished_at", now - day}};
  jobs["young"] = Json{{"status", "resolved"}, {"finished_at", now - day + 1}};
  // A pending job stays however long ago it was created, because age counts only once a job has
  // settled.
  jobs["pending"] = Json{{"status", "pending"}, {"created_at", 0}};
  // A key of 161 characters is pruned even though the job has just finished; 160 is the longest
  // key kept. An unknown status is pruned as well, whatever its age.
  jobs[std::string(161, 'k')] = Json{{"status", "cancelled"}, {"finished_at", now}};
  jobs[std::string(160, 'j')] = Json{{"status", "cancelled"}, {"finished_at", now}};
  jobs["odd"] = Json{{"status", "strange"}, {"finished_at", now}};
  std::vector<std::string> removed;
  // The call also erases these jobs from the map, which leaves three of the six. Keys are cut to
  // three characters to keep the long one readable.
  for (const auto& [key, job] : collect_dice_jobs_by_status(jobs, now)) removed.push_back(key.substr(0, 3));
  EXPECT_EQ(joined(removed), "kkk,odd,old");
  EXPECT_EQ(jobs.size(), 3u);
}

TEST(AudienceSelections, EffectiveScope) {
  // Null means all, and an unknown or differently cased scope narrows to gm. The gm scope opens to
  // all for a game master even without include_gm, but an unknown scope does not: "weird" with
  // include_gm false stays gm for a game master too, so the fallback must not be applied before
  // that check.
  const struct {
    const char* scope;
    bool include_gm;
    bool gm;
    AudienceScope want;
  } cases[] = {
      {"\"weird\"", true, true, AudienceScope::all},    {"\"owner\"", true, false, AudienceScope::owner},
      {"\"weird\"", true, false, AudienceScope::gm},    {"\"gm\"", false, true, AudienceScope::all},
      {"\"gm\"", false, false, AudienceScope::gm},      {"\"participants\"", false, true, AudienceScope::participants},
      {"\"weird\"", false, true, AudienceScope::gm},    {"null", false, false, AudienceScope::all},
      {"\"All\"", false, false, AudienceScope::gm},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_audience_scope(parse(c.scope), Json(c.include_gm), c.gm), c.want) << c.scope << c.include_gm << c.gm;

  // Leaving out participant_ids and giving an empty list differ: everyone_except without a list is
  // refused, while with an empty list there is nothing to check.
  const std::pair<const char*, HandoutAudienceScope> handouts[] = {
      {R"({"scope":"gm"})", HandoutAudienceScope::no_list},
      {R"({"scope":"everyone_except"})", HandoutAudienceScope::refused_missing_list},
      {R"({"scope":"everyone_except","participant_ids":[]})", HandoutAudienceScope::no_list},
      {R"({"scope":"participants","participant_ids":["p"]})", HandoutAudienceScope::check_list},
      {R"({})", HandoutAudienceScope::refused_scope},
  };
  for (const auto& [audience, want] : handouts) {
    const Json value = parse(audience);
    // Absent keys are handed over as null, which is how the classifier learns that a scope or list
    // is missing.
    EXPECT_EQ(classify_handout_audience_scope(value.value("scope", Json()), value.value("participant_ids", Json())), want)
        << audience;
  }
}

TEST(AudienceSelections, AudienceTest) {
  const Json player = parse(R"({"id":"p","identity_id":"i","role":"pl"})");
  const struct {
    const char* audience;
    const char* owner;
    bool admitted;
  } cases[] = {
      {"null", "null", true},
      {R"({"scope":"owner"})", R"("i")", true},
      {R"({"scope":"owner"})", R"("p")", true},
      {R"({"scope":"owner"})", "null", false},
      {R"({"scope":"participants","participant_ids":["p"]})", "null", true},
      {R"({"scope":"participants","participant_ids":[]})", "null", false},
      {R"({"scope":"everyone_except","participant_ids":[]})", "null", false},
      {R"({"scope":"gm","include_gm":true})", "null", false},
      {R"({"scope":5})", "null", false},
      {R"("all")", "null", false},
  };
  // everyone_except admits nobody here, even with an empty list, because this test does not
  // resolve it; normalize_audience has to turn it into a participants list first.
  for (const auto& c : cases)
    EXPECT_EQ(audience_includes_participant(parse(c.audience), player, parse(c.owner)), c.admitted) << c.audience << c.owner;

  const Json state = parse(R"({"participants":{"a":{"id":"a"},"b":{"id":"b","banned":true},"c":{"id":"c"}}})");
  // Excluding c leaves only a, since b is banned and the unknown zz is ignored. The result is a
  // fixed list, so somebody who joins later is not on it. include_gm is reset to false there,
  // whereas an owner scope is stored as given, extra keys included.
  const std::pair<const char*, const char*> normalized[] = {
      {"null", R"({"include_gm":false,"scope":"all"})"},
      {R"({"scope":"everyone_except","participant_ids":["c","zz"],"include_gm":true})",
       R"({"include_gm":false,"participant_ids":["a"],"scope":"participants"})"},
      {R"({"scope":"owner","extra":1})", R"({"extra":1,"scope":"owner"})"},
  };
  for (const auto& [audience, stored] : normalized) {
    auto result = normalize_audience(state, parse(audience));
    ASSERT_TRUE(result.has_value()) << audience;
    EXPECT_EQ(compact(*result), stored);
  }
  auto refused = normalize_audience(state, parse(R"({"scope":"participants"})"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), (DomainError{"invalid_audience", "participant_idsが必要です"}));
}

TEST(AudienceSelections, AudienceMembersAndVoiceGroups) {
  const Json state = parse(R"({"participants":{
    "g":{"id":"g","role":"gm"},"p":{"id":"p","role":"pl"},"q":{"id":"q","role":"pl","removed":true},
    "b":{"id":"b","role":"pl","banned":true}}})");
  const Json all = parse(R"({"scope":"all"})");
  std::vector<std::string> ids;
  // Removed and banned players are still listed here; only the game master is left out.
  for (const Json& id : collect_handout_audience_participant_ids(state, all, all, Json::object())) ids.push_back(id);
  EXPECT_EQ(joined(ids), "b,p,q");
  ids.clear();
  // The list names people to exclude. Unlike the call above, this one also drops the removed q and
  // the banned b, and ignores an unknown id.
  for (const Json& id : collect_audience_participant_ids(state, parse(R"(["g","unknown"])"))) ids.push_back(id);
  EXPECT_EQ(joined(ids), "p");

  // Only one p survives: the repeat goes, q is removed, x is no participant, g is already assigned
  // to another group, and 7 is not an id.
  Json group = parse(R"(["p","p","q","x","g",7])");
  std::map<std::string, std::string> assigned{{"g", "other"}};
  retain_voice_group_members(state, group, assigned, "v1");
  EXPECT_EQ(compact(group), R"(["p"])");

  Json channels = parse(R"({"a":{"kind":"group","participant_ids":["p","g"]},"b":{"kind":"room"},"c":3})");
  const auto removed = extract_non_group_channels(channels);
  EXPECT_EQ(removed.size(), 2u);
  // Only group channels are compared, so the extra "z" makes no difference, but the order of the
  // members does.
  EXPECT_TRUE(voice_groups_equal(channels, parse(R"({"a":{"kind":"group","participant_ids":["p","g"]},"z":{"kind":"x"}})")));
  EXPECT_FALSE(voice_groups_equal(channels, parse(R"({"a":{"kind":"group","participant_ids":["g","p"]}})")));
  EXPECT_FALSE(voice_groups_equal(channels, parse(R"({})")));
}

TEST(CharacterSelections, PrivacyStatusesAndPossession) {
  Json fields = parse(R"(["name","other",3,"name"])");
  retain_non_string_or_name(fields);
  EXPECT_EQ(compact(fields), R"(["name",3,"name"])");

  // Keying uses id, or else name, and keeps repeats: three entries for hp and one for mp make
  // four, and the entry with neither is dropped.
  const Json statuses = parse(R"([{"id":"hp","value":1},{"name":"hp","value":2},{"id":"hp","value":3},{"value":4},{"name":"mp"}])");
  const auto keyed = collect_hud_status_values(statuses);
  EXPECT_EQ(keyed.size(), 4u);
  // The requested order decides the output. Each key is shown once with its first match, so the hp
  // with value 1 wins over 2 and 3.
  const auto shown = collect_hud_statuses(parse(R"(["hp","hp",5,"zz","mp"])"), keyed);
  EXPECT_EQ(compact(Json(shown)), R"([{"id":"hp","value":1},{"name":"mp"}])");
  EXPECT_EQ(joined(collect_status_keys(shown)), "hp,mp");
  // The id is filled in from the name before the name is masked, so the hidden entry can still be
  // told apart. A viewer who may see it gets it unchanged.
  EXPECT_EQ(compact(mask_private_fields(parse(R"({"name":"n","private":true,"value":9})"), false)),
            R"({"id":"n","name":"?","private":true,"value":"?"})");
  EXPECT_EQ(compact(mask_private_fields(parse(R"({"name":"n","private":true,"value":9})"), true)),
            R"({"name":"n","private":true,"value":9})");
  EXPECT_TRUE(field_entry_needs_migration(parse(R"({"id":"a","private":false,"audience":{}})")));
  EXPECT_FALSE(field_entry_needs_migration(parse(R"({"id":"a","private":false})")));

  const Json document = parse(R"({"objects":{"body":{"components":{"character_entity":{"character_id":"c"}}},
    "hand":{"parent_id":"body","components":{"character_entity":{"character_id":"c"}}}}})");
  // "hand" appears twice: once as a child of "body" and once for its own character_entity.
  EXPECT_EQ(joined(collect_character_object_ids(document, "c")), "body,hand,hand");

  // This baseline passes every check, and each variant below spoils it, so the number returned
  // shows which check refused.
  PossessionFacts ok;
  ok.ready = ok.connected = ok.character_is_object = ok.has_avatar_asset = ok.placement_valid = true;
  const auto code = [](PossessionFacts facts) {
    auto result = check_possession_request(facts);
    return std::holds_alternative<int>(result) ? std::get<int>(result) : 0;
  };
  // Both a pending teleport and stowed are set; getting 4 pins which of the two checks answers
  // first.
  PossessionFacts teleporting = ok;
  teleporting.pending_teleport = true;
  teleporting.stowed = true;
  PossessionFacts elsewhere = ok;
  elsewhere.placement_scene = "s2";
  PossessionFacts taken = ok;
  taken.holder = PossessionHolder::other;
  PossessionFacts away = ok;
  away.connected = false;
  PossessionFacts no_avatar = ok;
  no_avatar.has_avatar_asset = false;
  EXPECT_EQ(code(away), 3);
  EXPECT_EQ(code(teleporting), 4);
  EXPECT_EQ(code(no_avatar), 5);
  EXPECT_EQ(code(elsewhere), 8);
  EXPECT_EQ(code(taken), 9);
  PossessionFacts again = ok;
  again.holder = PossessionHolder::actor;
  // Asking again for a character the actor already holds is accepted, but not as a new possession.
  auto accepted = std::get<PossessionAccepted>(check_possession_request(again));
  EXPECT_FALSE(accepted.new_possession);
}

TEST(AssetChoice, RefusalsAndTheBoundedSink) {
  const struct {
    AssetChoiceRefusal refusal;
    const char* code;
  } refusals[] = {
      {AssetChoiceRefusal::first_use_needs_server, "server_required"},
      {AssetChoiceRefusal::asset_not_from_own_library, "not_authorized"},
      {AssetChoiceRefusal::effect_asset_required, "invalid_effect_asset"},
      {AssetChoiceRefusal::avatar_set_model_unavailable, "not_authorized"},
  };
  // Two different refusals share not_authorized, so the code alone does not identify the reason.
  for (const auto& c : refusals) EXPECT_EQ(asset_choice_error(c.refusal).code, c.code);

  BoundedTextSink sink;
  // The sink holds 8192 bytes and takes a write whole or not at all. After 8190 bytes the three
  // UTF-8 bytes of the next character would make 8193, so nothing is stored, and the two bytes
  // "bc" still fit exactly.
  ASSERT_TRUE(sink.write(std::string(8190, 'a')));
  EXPECT_FALSE(sink.write("あ"));
  EXPECT_EQ(sink.text().size(), 8190u);
  EXPECT_TRUE(sink.write("bc"));
  EXPECT_FALSE(sink.write("d"));
  EXPECT_TRUE(sink.write(""));
  EXPECT_EQ(sink.text().size(), 8192u);
}

TEST(WorldQueries, DescendantsSurviveParentCycles) {
  // a and b are each other's parent, so the walk must remember what it has visited or it would
  // never end. The starting id is part of the result, even when no such object exists.
  const Json document = parse(R"({"objects":{"a":{"parent_id":"b"},"b":{"parent_id":"a"},"c":{"parent_id":"a"},"d":{}}})");
  EXPECT_EQ(joined_set(collect_object_descendants(document, "a")), "a,b,c");
  EXPECT_EQ(joined_set(collect_object_descendants(document, "missing")), "missing");
}

}  // namespace
}  // namespace vornakel::domain
