// A host works each scene's physics set out from the one it kept and the objects written since.
// Random runs of item commands, ticks and writes to the objects' runtime entries, the stored
// objects and the scenes' overrides (as an edit writes them), the items, the animations and the
// leases: after every step each scene's set must be the one built afresh, and
// after each command or tick the physics revision must have risen exactly when the physics
// signature changed.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "domain/browser_host/host_tick.hpp"
#include "domain/browser_host/host_write_watch.hpp"
#include "domain/browser_host/physics_objects.hpp"
#include "domain/browser_host/physics_signature.hpp"
#include "domain/hosting/hosted_session.hpp"
#include "domain/participants/joining.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "domain/world/starter_world.hpp"
#include "session_fixture.hpp"

namespace vornakel::domain::testing {
namespace {

// Every domain test that reaches a host's physics also builds each followed set afresh.
const bool checking_kept_sets = (check_kept_physics_sets(true), true);

// The random steps draw both the object they write and the parents, targets and item members they
// name from this list. The last id has no stored object in physics_world, so runtime entries,
// overrides and leases also get written for an object that is not there, until an edit happens to
// make it.
const char* const kObjects[] = {"object.crate", "object.lid",  "object.lamp", "object.wick",  "object.shade",
                                "object.ball",  "object.shelf", "object.wall", "object.post", "object.none"};

// The starter world with a second scene and, in the first, a crate that falls with a lid on it, a
// storable lamp that falls with a wick and a shade below it, a storable ball with no scene of its
// own, a wall whose collider is off and a post whose collider is on by default; a shelf stands in
// the second scene.
Json physics_world() {
  // The scene key is read before the second scene is added, so it names a scene the starter world
  // brought with it.
  Json document = build_starter_world_document();
  const std::string scene = document["scene_presets"].begin().key();
  add_tower_scene(document);
  const std::string root = document["root_object_id"].get<std::string>();
  const auto object = [&](const std::string& id, const std::string& parent, Json components, bool in_scene = true) {
    Json made{{"id", id},
              {"name", id},
              {"kind", "group"},
              {"parent_id", parent},
              {"transform", parse(R"({"position":[0,1,0],"rotation":[0,0,0,1],"scale":[1,1,1]})")},
              {"components", std::move(components)}};
    // An object without a scene has no scene_id member at all here; an explicit null is a separate
    // case that write_runtime_member produces later.
    if (in_scene) made["scene_id"] = scene;
    document["objects"][id] = std::move(made);
  };
  const Json body = parse(R"({"physics": {"body_type": "dynamic"}, "collision": {}})");
  object("object.crate", root, body);
  object("object.lid", "object.crate", parse(R"({"collision": {}})"));
  // A copy, so the crate's components stay without the storable mark. The lamp and the ball share
  // this one, which makes them the two objects item_command can send commands for.
  Json lamp = body;
  lamp["interaction"] = Json{{"storable", true}};
  object("object.lamp", root, lamp);
  object("object.wick", "object.lamp", parse(R"({"collision": {"enabled": true, "shape": "box", "size": [1, 1, 1]}})"));
  // The shade has no components and hangs two levels below the lamp (lamp, wick, shade), so a
  // change to the lamp has to carry through an object with a collider to one without.
  object("object.shade", "object.wick", Json::object());
  object("object.ball", root, lamp, false);
  object("object.wall", root, parse(R"({"collision": {"enabled": false}})"));
  object("object.post", root, parse(R"({"collision": {"enabled": null}})"));
  object("object.shelf", root, parse(R"({"collision": {}})"));
  // The helper has already given the shelf the first scene's id; this overwrites it.
  document["objects"]["object.shelf"]["scene_id"] = "scene.tower";
  return document;
}

// Where the host's set of the scene differs from the one built afresh from its state.
std::optional<std::string> difference_from_fresh(const BrowserHost& host, const SceneId& scene, std::int64_t now,
                                                 const PhysicsObjectSet& kept) {
  // A new BrowserPhysics keeps nothing from earlier calls, so this set comes from the state alone.
  // An empty result means the two sets agree.
  BrowserPhysics fresh;
  return physics_set_difference(kept, *physics_objects_of_scene(fresh, host.read_state(), scene, now));
}

// One random run on its own host. The caller alternates step, which changes the state and moves
// the clock, with expect_sets_fresh, which works out each scene's set from the kept one and so
// also sets the starting point for the next step. The seed feeds two generators: random_ goes to
// the host's own calls and pick_ chooses the steps, so what the host draws does not shift the
// choice of steps.
class KeptPhysicsRun {
 public:
  explicit KeptPhysicsRun(std::uint64_t seed) : random_(seed), pick_(seed) {
    Json state = session_state_from_draft("local_preview_physics", "world_physics", "", "local-author", "試遊",
                                          physics_world(), random_);
    EXPECT_TRUE(join_session_participant(state, "local-author", "ゲームマスター", "gm", random_).has_value());
    auto host = open_browser_host(std::move(state), true);
    EXPECT_TRUE(host.has_value()) << host.error().message;
    host_ = std::move(*host);
    EXPECT_TRUE(join_browser_host_participant(host_, "player-1", "アリス", "pl", random_).has_value());
    for (const char* who : {"local-author", "player-1"}) command(who, "participant.ready", Json::object());
    // The two real scenes come first and the set for no scene last. step dereferences
    // scenes_[pick(2)] and write_runtime_member dereferences scenes_[0], so the empty entry must
    // stay behind them.
    scenes_ = {host_.read_state()["document"]["scene_presets"].begin().key(), "scene.tower", std::nullopt};
  }

  // One random step; whether it was a host step that stood (a command or a tick, which raise the
  // physics revision themselves).
  bool step() {
    // Of fifteen equally likely kinds, 0 to 2 are item commands, 3 is an unwatched write, 4 an
    // animation, 5 a lease, 6 an item record, 7 to 11 a runtime entry, 12 a tick, and 13 and 14
    // edits of the document. Changing the number here means going over the branches below, since
    // the last else takes whatever is left.
    const std::uint64_t kind = pick(15);
    if (kind < 3) return item_command();
    if (kind == 3) {
      // Written outside every watched step: nothing kept is trusted.
      bump(host_.writable_state());
      return false;
    }
    if (kind == 12) {
      now_ += 1000;
      return browser_host_tick(host_, now_, false).has_value();
    }
    // The watch is set up before the writable state is taken and lives until the function returns,
    // so the writes below and the closing bump all fall within it.
    const HostWriteWatch heard(host_);
    Json& state = host_.writable_state();
    const std::string id = kObjects[pick(std::size(kObjects))];
    if (kind >= 13) {
      // An edit of the document, which names each entry before writing it: a stored object
      // written, made or removed, or a scene's overrides, and perhaps an own member.
      StateRollback work(state, false, true);
      Json& document = state["document"];
      // Kind 14 is half of the edits and a third of those write an override, so one edit in six
      // does. Of the remaining five sixths a fifth remove the object, again one in six, and the
      // other four in six write a member.
      if (kind == 14 && pick(3) == 0) {
        const std::string scene = *scenes_[pick(2)];
        document_entry_for_write(document, "scene_presets", scene);
        // This replaces the object's whole override in that scene with a parent alone. The parent
        // is drawn without looking at the id, so it may be the object itself, something below it,
        // or an id nothing is stored under.
        document["scene_presets"][scene]["object_overrides"][id] = Json{{"parent_id", kObjects[pick(std::size(kObjects))]}};
      } else if (pick(5) == 0) {
        document_entry_for_write(document, "objects", id);
        document["objects"].erase(id);
      } else {
        document_entry_for_write(document, "objects", id);
        Json& object = document["objects"][id];
        // An object removed earlier, or never stored, starts again with only these three members.
        // It has no parent, transform or components until later steps happen to write them.
        if (!object.is_object()) object = Json{{"id", id}, {"name", id}, {"kind", "group"}};
        // The same members are written to stored objects as to runtime entries, so the two layers
        // can disagree about any of them.
        write_runtime_member(object, pick(7));
      }
      if (pick(2) == 0) {
        // As every edit does, beside what it edits.
        document_entry_for_write(document, "document", "feature_declarations");
        document["feature_declarations"] = Json::array({"state.session"});
      }
      work.settle();
    } else if (kind == 4) {
      const char* target = kObjects[pick(std::size(kObjects))];
      // The key is fixed, so these steps leave at most one animation of their own, and each write
      // replaces the previous one, target included. Erasing may find nothing to erase.
      Json& animations = *entry_for_write(state, "animations", "animation.kept");
      if (pick(3) == 0) animations.erase("animation.kept");
      else animations["animation.kept"] = Json{{"target_object_id", target}, {"playing", pick(2) == 0}};
    } else if (kind == 5) {
      // The lease expires 0, 1000 or 2000 after now_, and the bump below adds 500 before the sets
      // are checked. With now_ at 10000, an expiry of 10000 is already past at the check at 10500,
      // while 11000 still lies ahead and passes within the next two steps, as each step moves the
      // clock by at least 500. Leases thus run out without being written.
      Json& leases = *entry_for_write(state, "leases", "lease.kept");
      if (pick(3) == 0) leases.erase("lease.kept");
      else leases["lease.kept"] = Json{{"lifetime", "timed"}, {"expires_at", now_ + static_cast<std::int64_t>(pick(3)) * 1000},
                         {"mode", "grab"}, {"holder", "someone"}, {"object_ids", Json::array({id})}};
    } else if (kind == 6) {
      // The second object id is drawn separately, so an item may list the same object twice or
      // name one that is not stored.
      Json& items = *entry_for_write(state, "items", id);
      if (pick(2) == 0) items.erase(id);
      else items[id] = Json{{"owner_participant_id", "someone"},
                        {"object_ids", Json::array({id, kObjects[pick(std::size(kObjects))]})}};
    } else {
      // Indexing a missing id leaves a null there, which the next line turns into an empty object
      // so that members can be written or erased in it.
      Json& entry = (*entry_for_write(state, "runtime_objects", id))[id];
      if (!entry.is_object()) entry = Json::object();
      write_runtime_member(entry, pick(7));
    }
    // The revision rises here even if the write changed nothing, such as erasing a lease that was
    // not there. That is why these branches return false: the caller's rule that the revision
    // rises exactly with the signature holds only for host steps.
    bump(state);
    return false;
  }

  void expect_sets_fresh(const std::string& context) {
    const Json& state = host_.read_state();
    for (const SceneId& scene : scenes_) {
      // This call goes through the host's own physics and moves its kept set up to the present
      // state, so the next step's set is worked out from this one. The second call starts from
      // nothing at the same now_; a different time could change which leases still hold.
      const auto kept = physics_objects_of_scene(host_.physics, state, scene, now_);
      BrowserPhysics fresh;
      const auto built = physics_objects_of_scene(fresh, state, scene, now_);
      const auto differs = physics_set_difference(*kept, *built);
      // A failed ASSERT returns from this function only, so the caller has to look at
      // HasFatalFailure to stop the run.
      ASSERT_FALSE(differs.has_value()) << context << " scene " << scene.value_or("(none)") << ": " << *differs;
      // The revision a step signed once stands while what it signs is the same.
      ASSERT_EQ(kept->revision, json_sha256_hex_for_physics(scene_physics_revision_input(state, scene, now_)))
          << context << " scene " << scene.value_or("(none)");
    }
  }

  std::uint64_t followed() const { return host_.physics.sets_followed; }
  const Json& state() const { return host_.read_state(); }

 private:
  // Draws from 0 to n - 1. n must be at least 1, since 0 would wrap round to the largest value.
  // What uniform_int_distribution makes of the generator's output is left to the standard library,
  // so a seed may give other steps under another one.
  std::uint64_t pick(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(pick_); }

  // Stands in for what a host step does for itself: it moves the clock by 500 and raises the
  // revision by one, counting a missing revision as 0.
  void bump(Json& state) {
    now_ += 500;
    const std::uint64_t revision = state.value("_browser_physics_revision", std::uint64_t{0});
    state["_browser_physics_revision"] = revision + 1;
  }

  // Writes or takes away one member, numbered 0 to 6, with 6 falling to the default. Most cases
  // can also remove the member, so that a layer below may show through again.
  void write_runtime_member(Json& entry, std::uint64_t member) {
    switch (member) {
      case 0: {
        // One time in three the parent is the root. Otherwise it is drawn from the list with no
        // check against the object being written, so objects may come to hang below themselves or
        // below an absent parent, and both ways of building the set must agree on those too.
        const std::string parent = pick(3) == 0 ? host_.read_state()["document"]["root_object_id"].get<std::string>()
                                                : kObjects[pick(std::size(kObjects))];
        entry["parent_id"] = parent;
        return;
      }
      case 1: {
        // 0 is the first scene, 1 the tower, 2 an explicit null, and 3 removes the member, so null
        // and absent are both tried.
        const std::uint64_t which = pick(4);
        if (which == 3) entry.erase("scene_id");
        else entry["scene_id"] = which == 2 ? Json() : Json(which == 0 ? *scenes_[0] : "scene.tower");
        return;
      }
      case 2:
        if (pick(2) == 0) entry["deleted"] = true;
        else entry.erase("deleted");
        return;
      // The dropping mark and the drop origin are written by separate cases, so an entry can be
      // dropping without an origin or carry an origin without dropping.
      case 3:
        if (pick(2) == 0) entry["item_dropping"] = true;
        else entry.erase("item_dropping");
        return;
      case 4:
        if (pick(2) == 0) entry["item_drop_origin"] = parse(R"({"position":[0,2,0],"rotation":[0,0,0,1],"scale":[1,1,1]})");
        else entry.erase("item_drop_origin");
        return;
      case 5: {
        const char* components[] = {R"({"physics": {"body_type": "dynamic"}})", R"({"collision": {}})",
                                    R"({"collision": {"enabled": false}})"};
        if (const std::uint64_t which = pick(4); which == 3) entry.erase("components");
        else entry["components"] = parse(components[which]);
        return;
      }
      default:
        // There are only five positions, so a write may repeat the value already there.
        entry["transform"] = Json{{"position", Json::array({static_cast<double>(pick(5)), 1.0, 0.0})},
                                  {"rotation", Json::array({0, 0, 0, 1})},
                                  {"scale", Json::array({1, 1, 1})}};
    }
  }

  // Nothing here checks whether the command fits the item's present state. A refused one returns
  // false, so the revision rule is not applied to that step, but the sets are still compared
  // afterwards.
  bool item_command() {
    const char* item = pick(2) == 0 ? "object.lamp" : "object.ball";
    switch (pick(4)) {
      case 0: return command("local-author", "item.collect", Json{{"object_id", item}});
      case 1: return command("local-author", "item.reset", Json{{"object_id", item}});
      case 2: return command("local-author", "item.store", Json{{"object_id", item}});
      default: {
        // The item is retrieved at the participant's own body position, or with a null position if
        // the record has none.
        const Json& record = **find_member_participant(host_.read_state(), "local-author");
        return command("local-author", "item.retrieve",
                       Json{{"object_id", item}, {"position", member_or_null(record, "body_position")}});
      }
    }
  }

  // The counter gives each operation an id of its own within the run, and the envelope is made
  // from the state as it stands just before sending. The clock moves on by 1000 even when the
  // command is refused.
  bool command(const std::string& who, std::string_view type, Json payload) {
    now_ += 1000;
    const Json operation = envelope("physics-" + std::to_string(++sent_), type, std::move(payload), host_.read_state());
    return submit_browser_host_operation(host_, who, operation, now_, false, random_).has_value();
  }

  support::SeededRandomSource random_;
  std::mt19937_64 pick_;
  BrowserHost host_;
  std::vector<SceneId> scenes_;
  std::int64_t now_ = t0;
  std::uint64_t sent_ = 0;
};

TEST(KeptPhysicsSets, EachSetIsTheOneBuiltAfresh) {
  // With the switch off, followed sets are not also built afresh along the way; the comparison is
  // the one expect_sets_fresh makes.
  check_kept_physics_sets(false);
  std::uint64_t followed = 0, steps = 0;
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    KeptPhysicsRun run(seed);
    run.expect_sets_fresh("seed " + std::to_string(seed) + " start");
    for (int i = 0; i < 60; ++i) {
      // Both are held as values from before the step, because the step changes the state they are
      // read from.
      const Json signature = browser_physics_signature(run.state());
      const Json revision = member_or_null(run.state(), "_browser_physics_revision");
      const bool host_step = run.step();
      ++steps;
      // A host step raises the revision exactly when the signature changed, the animations and
      // leases its item commands drop included.
      if (host_step) {
        const bool raised = !support::json_equal(member_or_null(run.state(), "_browser_physics_revision"), revision);
        ASSERT_EQ(raised, !support::json_equal(browser_physics_signature(run.state()), signature))
            << "seed " << seed << " step " << i;
      }
      run.expect_sets_fresh("seed " + std::to_string(seed) + " step " + std::to_string(i));
      if (::testing::Test::HasFatalFailure()) break;
    }
    followed += run.followed();
    // The inner break leaves only this seed's steps, so the failure is looked at again here to
    // stop the remaining seeds and reach the line that turns the switch back on.
    if (::testing::Test::HasFatalFailure()) break;
  }
  // 40 seeds of 60 steps make 2400 steps, with three scenes looked at after each. The bound below
  // asks for more than one followed set per step on average, so the test cannot pass by building
  // nearly everything afresh.
  check_kept_physics_sets(true);
  // Most sets are worked out from the kept scene, not built afresh.
  EXPECT_GT(followed, steps);
}

// Steps that write none of the scene's objects: the set is worked out from the kept scene, and
// must still follow what else it reads (the leases and animations holding objects, at `now`).
TEST(KeptPhysicsSets, StepsWritingNoObjectFollowWhatHoldsThem) {
  check_kept_physics_sets(false);
  struct Case {
    const char* name;
    // The step, on the host, at `now` (which it may move on); it writes through watched steps.
    void (*step)(BrowserHost& host, const SceneId& scene, std::int64_t& now, support::RandomSource& random);
    // Whether the ids being simulated must differ between the sets worked out before and after the
    // step. The revision has to differ in every case, even where this is false, as when a player
    // joins.
    bool simulated_change;
  };
  // Static, so that the steps below can use it without capturing it: only lambdas without captures
  // convert to the plain function pointer in Case. It raises the revision but leaves the clock to
  // the step.
  static const auto write = [](BrowserHost& host, auto writer) {
    const HostWriteWatch heard(host);
    Json& state = host.writable_state();
    writer(state);
    state["_browser_physics_revision"] = state.value("_browser_physics_revision", std::uint64_t{0}) + 1;
  };
  static const auto lease = [](Json& state, std::int64_t expires_at) {
    (*entry_for_write(state, "leases", "lease.table"))["lease.table"] =
        Json{{"lifetime", "timed"}, {"expires_at", expires_at}, {"mode", "grab"},       {"holder", "someone"},
             {"generation", 1},         {"object_ids", Json::array({"object.crate"})}};
  };
  const Case cases[] = {
      {"a player joins",
       [](BrowserHost& host, const SceneId&, std::int64_t& now, support::RandomSource& random) {
         now += 1000;
         ASSERT_TRUE(join_browser_host_participant(host, "player-2", "ボブ", "pl", random).has_value());
       },
       false},
      {"a player leaves",
       [](BrowserHost& host, const SceneId&, std::int64_t& now, support::RandomSource& random) {
         now += 1000;
         const Json operation = envelope("table-leave", "participant.leave", Json::object(), host.read_state());
         ASSERT_TRUE(submit_browser_host_operation(host, "player-1", operation, now, false, random).has_value());
       },
       false},
      {"a lease takes the crate",
       [](BrowserHost& host, const SceneId&, std::int64_t& now, support::RandomSource&) {
         // now does not move, so the lease still has its full 60000 to run when the set is worked
         // out, and the crate is held out of the simulation.
         write(host, [&](Json& state) { lease(state, now + 60'000); });
       },
       true},
      {"the lease runs out with nothing written",
       [](BrowserHost& host, const SceneId& scene, std::int64_t& now, support::RandomSource&) {
         // The lease ends at now + 1000. Working the set out straight away makes the kept set one
         // in which the crate is held; the clock then goes to now + 2000 with no further write,
         // and the crate has to come back. The ids therefore match those from before the lease,
         // hence false below.
         write(host, [&](Json& state) { lease(state, now + 1000); });
         EXPECT_FALSE(physics_objects_of_scene(host.physics, host.read_state(), scene, now)
                          ->simulated_object_ids.contains("object.crate"));
         now += 2000;
       },
       false},
      {"an animation plays the lamp",
       [](BrowserHost& host, const SceneId&, std::int64_t&, support::RandomSource&) {
         write(host, [](Json& state) {
           (*entry_for_write(state, "animations", "animation.table"))["animation.table"] =
               Json{{"target_object_id", "object.lamp"}, {"playing", true}};
         });
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::SeededRandomSource random(3);
    Json state = session_state_from_draft("local_preview_physics", "world_physics", "", "local-author", "試遊",
                                          physics_world(), random);
    ASSERT_TRUE(join_session_participant(state, "local-author", "ゲームマスター", "gm", random).has_value());
    auto host = open_browser_host(std::move(state), true);
    ASSERT_TRUE(host.has_value()) << host.error().message;
    ASSERT_TRUE(join_browser_host_participant(*host, "player-1", "アリス", "pl", random).has_value());
    const SceneId scene = host->read_state()["document"]["scene_presets"].begin().key();
    std::int64_t now = t0;
    const auto before = physics_objects_of_scene(host->physics, host->read_state(), scene, now);
    // Copied out, so that the comparisons after the step do not lean on the set the host handed
    // out earlier.
    const TextSet simulated_before = before->simulated_object_ids;
    const std::string revision_before = before->revision;
    c.step(*host, scene, now, random);
    if (::testing::Test::HasFatalFailure()) break;
    // Read after the step, since a step may work out a set itself, as the expiring lease does.
    // Exactly one more followed set must come from the call below; a set built afresh would leave
    // the count where it was.
    const std::uint64_t followed = host->physics.sets_followed;
    const auto kept = physics_objects_of_scene(host->physics, host->read_state(), scene, now);
    EXPECT_EQ(host->physics.sets_followed, followed + 1);
    const auto differs = difference_from_fresh(*host, scene, now, *kept);
    EXPECT_FALSE(differs.has_value()) << *differs;
    EXPECT_NE(kept->revision, revision_before);
    EXPECT_EQ(kept->simulated_object_ids != simulated_before, c.simulated_change);
  }
  check_kept_physics_sets(true);
}

// Item commands on objects that take no part in the physics leave the set standing under its new
// revision; a write that reaches an object of the set, or one a lease holds, works it out again.
// Either way it is the set built afresh.
TEST(KeptPhysicsSets, ItemsTakingNoPartLeaveTheSetStanding) {
  check_kept_physics_sets(false);
  using Step = std::function<void(BrowserHost& host, std::int64_t& now, support::RandomSource& random)>;
  struct Case {
    const char* name;
    std::vector<Step> steps;  // the set is worked out before each; the last is looked at
    bool stands;
  };
  // The operation id joins the command and the object, so it stays unique as long as a case does
  // not send the same command for the same object twice. A failed ASSERT leaves only this lambda,
  // which is why the loop below checks for failures after each step.
  static const auto send = [](BrowserHost& host, std::int64_t& now, support::RandomSource& random, const char* type,
                              const char* object_id) {
    now += 1000;
    const Json operation =
        envelope(std::string("items-") + type + object_id, type, Json{{"object_id", object_id}}, host.read_state());
    const auto answer = submit_browser_host_operation(host, "local-author", operation, now, false, random);
    ASSERT_TRUE(answer.has_value()) << type << " " << object_id << ": " << answer.error().message;
  };
  static const auto write = [](BrowserHost& host, auto writer) {
    const HostWriteWatch heard(host);
    Json& state = host.writable_state();
    writer(state);
    state["_browser_physics_revision"] = state.value("_browser_physics_revision", std::uint64_t{0}) + 1;
  };
  // The value is moved out inside the writer, which is fine because write runs its writer just
  // once.
  static const auto runtime_write = [](BrowserHost& host, const char* id, const char* key, Json value) {
    write(host, [&](Json& state) {
      Json& entry = (*entry_for_write(state, "runtime_objects", id))[id];
      if (!entry.is_object()) entry = Json::object();
      entry[key] = std::move(value);
    });
  };
  // Keeps the two pointers by value. They point at string literals, which outlive the returned
  // step.
  const auto item = [](const char* type, const char* id) -> Step {
    return [=](BrowserHost& h, std::int64_t& n, support::RandomSource& r) { send(h, n, r, type, id); };
  };
  // What counts is the object and what hangs below it, not what it hangs from. The tag sits under
  // the post's collider and leaves the set standing, while the tray has no collider of its own but
  // carries the cup's, so moving it does not.
  const Case cases[] = {
      {"a token collected", {item("item.collect", "object.token")}, true},
      {"a token put back", {item("item.collect", "object.token"), item("item.reset", "object.token")}, true},
      {"a tag hanging below a collider collected", {item("item.collect", "object.tag")}, true},
      {"a tray holding a collider collected", {item("item.collect", "object.tray")}, false},
      {"the tray put back", {item("item.collect", "object.tray"), item("item.reset", "object.tray")}, false},
      {"a falling lamp collected", {item("item.collect", "object.lamp")}, false},
      {"the token given a collider",
       {[](BrowserHost& h, std::int64_t&, support::RandomSource&) {
         runtime_write(h, "object.token", "components", parse(R"({"collision": {}})"));
       }},
       false},
      {"a leased charm taken off the crate",
       {[](BrowserHost& h, std::int64_t&, support::RandomSource&) {
         // The charm has neither physics nor a collider, yet its lease keeps the crate out of the
         // simulation while it hangs there. Moving it to the root frees the crate, so the set
         // cannot stand. The root id is copied into the argument before the write begins.
         runtime_write(h, "object.charm", "parent_id", h.read_state()["document"]["root_object_id"]);
       }},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::SeededRandomSource random(5);
    Json document = physics_world();
    // Both ids are copied out as strings, since the document is moved into the session state
    // further down.
    const std::string scene_id = document["scene_presets"].begin().key();
    const std::string root = document["root_object_id"].get<std::string>();
    const auto add = [&](const std::string& id, const std::string& parent, Json components) {
      document["objects"][id] = Json{{"id", id},
                                     {"name", id},
                                     {"kind", "group"},
                                     {"parent_id", parent},
                                     {"scene_id", scene_id},
                                     {"transform", parse(R"({"position":[0,1,0],"rotation":[0,0,0,1],"scale":[1,1,1]})")},
                                     {"components", std::move(components)}};
    };
    // A storable token, a tag hanging below the post's collider, a tray holding a cup that
    // collides, and a charm on the falling crate that a lease holds (so the crate is not simulated).
    const Json storable = parse(R"({"interaction": {"storable": true}})");
    add("object.token", root, storable);
    add("object.tag", "object.post", storable);
    add("object.tray", root, storable);
    add("object.cup", "object.tray", parse(R"({"collision": {}})"));
    add("object.charm", "object.crate", storable);
    Json state = session_state_from_draft("local_preview_physics", "world_physics", "", "local-author", "試遊",
                                          std::move(document), random);
    ASSERT_TRUE(join_session_participant(state, "local-author", "ゲームマスター", "gm", random).has_value());
    auto host = open_browser_host(std::move(state), true);
    ASSERT_TRUE(host.has_value()) << host.error().message;
    std::int64_t now = t0;
    // Written before any set is worked out, so the lease is part of the starting point. Its 600000
    // outlasts the cases, whose steps move the clock by 2000 at most, so a change cannot come from
    // its running out.
    write(*host, [&](Json& written) {
      (*entry_for_write(written, "leases", "lease.charm"))["lease.charm"] =
          Json{{"lifetime", "timed"}, {"expires_at", now + 600'000}, {"mode", "grab"},        {"holder", "someone"},
               {"generation", 1},        {"object_ids", Json::array({"object.charm"})}};
    });
    const SceneId scene = scene_id;
    std::uint64_t stood = 0;
    for (const Step& step : c.steps) {
      // Bringing the set up to date before each step leaves only the last step to be judged at the
      // end. For the token put back, the collecting is already taken in when the count is read
      // again, so a rise can come only from the reset. The call also makes sure the scene has a
      // kept entry, without which at() would throw.
      physics_objects_of_scene(host->physics, host->read_state(), scene, now);
      stood = host->physics.kept.at(scene).stood;
      step(*host, now, random);
      if (::testing::Test::HasFatalFailure()) break;
    }
    if (::testing::Test::HasFatalFailure()) break;
    const auto kept = physics_objects_of_scene(host->physics, host->read_state(), scene, now);
    EXPECT_EQ(host->physics.kept.at(scene).stood > stood, c.stands);
    const auto differs = difference_from_fresh(*host, scene, now, *kept);
    EXPECT_FALSE(differs.has_value()) << *differs;
  }
  check_kept_physics_sets(true);
}

// An object read again is read through every layer as the set built afresh reads it: its runtime
// entry over the scene's override over the object, a spawned object before a stored one, the
// override's components laid over the object's one by one, and a deletion in any layer.
TEST(KeptPhysicsSets, ObjectsReadAgainAreReadThroughEveryLayer) {
  check_kept_physics_sets(false);
  struct Case {
    const char* name;
    const char* id;
    const char* key;  // of the runtime entry written
    const char* value;
  };
  // The cases that write a transform are there to have the object read again; what they test lies
  // in the other layers. The wall is stored with its collider off and its override turns it on, so
  // after the write it must still collide. For the lid, the override says deleted and the runtime
  // entry's false has to win.
  const Case cases[] = {
      {"a collider turned on by the override", "object.wall", "transform", R"({"position":[1,1,0]})"},
      {"the override's components of no map", "object.post", "transform", R"({"position":[1,1,0]})"},
      {"components of no map under an override's", "object.plank", "transform", R"({"position":[1,1,0]})"},
      {"runtime components over the override's", "object.wall", "components", R"({"physics":{"body_type":"dynamic"}})"},
      {"a collider deleted by the override", "object.lid", "transform", R"({"position":[1,1,0]})"},
      {"the runtime entry undeletes it", "object.lid", "deleted", "false"},
      {"a spawned object without physics over the falling lamp", "object.lamp", "transform", R"({"position":[1,1,0]})"},
      {"a deleted spawned object over the stored crate", "object.crate", "transform", R"({"position":[1,1,0]})"},
      {"the override's parent of null", "object.post", "transform", R"({"position":[2,1,0]})"},
      {"dropping by the override", "object.wick", "transform", R"({"position":[1,1,0]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::SeededRandomSource random(7);
    Json document = physics_world();
    const std::string scene_id = document["scene_presets"].begin().key();
    document["objects"]["object.plank"] = Json{{"id", "object.plank"},
                                               {"name", "object.plank"},
                                               {"kind", "group"},
                                               {"parent_id", document["root_object_id"]},
                                               {"scene_id", scene_id},
                                               {"transform", parse(R"({"position":[0,1,0],"rotation":[0,0,0,1],"scale":[1,1,1]})")}};
    Json state = session_state_from_draft("local_preview_physics", "world_physics", "", "local-author", "試遊",
                                          std::move(document), random);
    ASSERT_TRUE(join_session_participant(state, "local-author", "ゲームマスター", "gm", random).has_value());
    auto host = open_browser_host(std::move(state), true);
    ASSERT_TRUE(host.has_value()) << host.error().message;
    const SceneId scene = scene_id;
    const std::int64_t now = t0;
    {
      // Layers written as the host's steps write them; the set is then built afresh.
      const HostWriteWatch heard(*host);
      Json& written = host->writable_state();
      // The document's entries are named and written while this is open, and it is settled before
      // the spawned objects, which lie outside the document, are written.
      StateRollback work(written, false, true);
      Json& stored = written["document"];
      document_entry_for_write(stored, "objects", "object.plank");
      // A string in place of a map, so the override's collision has nothing usable beneath it to
      // be laid over.
      stored["objects"]["object.plank"]["components"] = "broken";
      document_entry_for_write(stored, "scene_presets", scene_id);
      stored["scene_presets"][scene_id]["object_overrides"] = parse(R"({
          "object.wall": {"components": {"collision": {"enabled": true}}},
          "object.post": {"components": "off", "parent_id": null},
          "object.plank": {"components": {"collision": {}}},
          "object.lid": {"deleted": true},
          "object.wick": {"item_dropping": true, "item_drop_origin": {"position": [0, 2, 0]}}})");
      work.settle();
      for (const char* id : {"object.lamp", "object.crate"}) {
        // Full copies under the same ids, with the stored objects left as they were. If the stored
        // one were read first, the lamp would fall again and the crate would be back, so the order
        // of reading shows in the set.
        Json spawned = stored["objects"][id];
        if (std::string_view(id) == "object.lamp") spawned["components"] = Json::object();
        else spawned["deleted"] = true;
        (*entry_for_write(written, "runtime_spawned", id))[id] = std::move(spawned);
      }
      written["_browser_physics_revision"] = written.value("_browser_physics_revision", std::uint64_t{0}) + 1;
    }
    // Works the set out with all the layers in place and keeps it. The count is read only
    // afterwards, so it covers just the single write that follows.
    physics_objects_of_scene(host->physics, host->read_state(), scene, now);
    const std::uint64_t followed = host->physics.sets_followed;
    {
      const HostWriteWatch heard(*host);
      Json& written = host->writable_state();
      Json& entry = (*entry_for_write(written, "runtime_objects", c.id))[c.id];
      if (!entry.is_object()) entry = Json::object();
      entry[c.key] = parse(c.value);
      written["_browser_physics_revision"] = written.value("_browser_physics_revision", std::uint64_t{0}) + 1;
    }
    const auto kept = physics_objects_of_scene(host->physics, host->read_state(), scene, now);
    // The set must be followed here. Had it been built afresh, it would agree with the comparison
    // below without the written object ever being read again on its own.
    EXPECT_EQ(host->physics.sets_followed, followed + 1);
    const auto differs = difference_from_fresh(*host, scene, now, *kept);
    EXPECT_FALSE(differs.has_value()) << *differs;
  }
  check_kept_physics_sets(true);
}

}  // namespace
}  // namespace vornakel::domain::testing
