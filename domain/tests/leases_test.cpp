/*
 * Exercises the lease rules on plain JSON records: what counts as well formed or active, and which
 * terms an acquire, renew or release yields. The check functions take a record or request plus a
 * clock value and return an outcome or an error; separate calls then apply that outcome to a state
 * document. Tests therefore run check first and mutation second, and compare compact JSON text to
 * see what changed. Time is passed in as an integer, so expiry boundaries are exact.
 */
#include <gtest/gtest.h>

#include <limits>

#include "domain/leases/leases.hpp"
#include "session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::parse;

// Expiries in the tests are picked around this value: 1001 is still live, 1000 has already lapsed.
constexpr std::int64_t now = 1000;

// Starts from a valid hold lease on one object and overlays the given keys, so each case spells
// out only its difference. The string "<erase>" drops a key, which null cannot express because
// null is a legitimate expires_at.
Json lease(std::string_view changes) {
  Json record = parse(R"({"token":"lease_1","holder":"p1","generation":7,"object_ids":["o1"],"resource_ids":[],
      "mode":"edit","lifetime":"hold","expires_at":null,"last_update":0})");
  // Kept in a named variable because items() refers to the object it is called on, which must
  // outlive the loop.
  const Json overrides = parse(changes);
  for (const auto& [key, value] : overrides.items()) {
    if (value.is_string() && value == "<erase>")
      record.erase(key);
    else
      record[key] = value;
  }
  return record;
}

TEST(LeaseTest, WellFormednessAndActivity) {
  struct Case {
    const char* changes;
    bool well_formed;
    bool active;
  };
  // The rows with an empty holder, a bad mode or fractional-typed numbers carry an otherwise
  // unexpired lease, so the rejection comes from the malformed field. Resource targets pass only
  // with a timed lifetime and edit mode.
  const Case cases[] = {
      {"{}", true, true},
      {R"({"lifetime":"timed","expires_at":1001})", true, true},
      {R"({"lifetime":"timed","expires_at":1000})", true, false},
      {R"({"lifetime":"<erase>"})", false, false},  // timed without expiry
      {R"({"expires_at":5000})", false, false},     // hold with an expiry
      {R"({"lifetime":"timed","expires_at":5000,"mode":"fly"})", false, false},
      {R"({"lifetime":"timed","expires_at":9223372036854775807,"holder":""})", false, false},
      {R"({"lifetime":"timed","expires_at":5000.0})", false, false},
      {R"({"generation":7.0})", false, false},
      {R"({"object_ids":[""]})", false, false},
      {R"({"object_ids":[],"resource_ids":[{"collection":"handouts"}],"lifetime":"timed","expires_at":5000})", false,
       false},
      {R"({"object_ids":[],"resource_ids":[{"collection":"handouts","id":"h"}],"lifetime":"timed","expires_at":5000})",
       true, true},
      {R"({"object_ids":[],"resource_ids":[{"collection":"handouts","id":"h"}],"lifetime":"timed","expires_at":5000,
           "mode":"grab"})", false, false},
      {R"({"object_ids":[]})", false, false},
      {R"({"lifetime":"forever"})", false, false},
  };
  for (const Case& c : cases) {
    const Json record = lease(c.changes);
    // Each row goes through both functions, so a malformed record must also count as inactive.
    EXPECT_EQ(read_lease_record(record).has_value(), c.well_formed) << c.changes;
    EXPECT_EQ(lease_is_active(record, now), c.active) << c.changes;
  }
  // The same bad mode gives a specific error from the expiry lookup but the general invalid_lease
  // error from the full record reader.
  EXPECT_EQ(lease_expiry(lease(R"({"mode":"fly"})")).error(), (DomainError{"invalid_mode", "不正なlease modeです"}));
  EXPECT_EQ(read_lease_record(lease(R"({"mode":"fly"})")).error(),
            (DomainError{"invalid_lease", "占有権の状態が不正です"}));
  Json many = lease("{}");
  // The base record already holds "o1", so 128 additions make 129.
  for (int i = 0; i < 128; ++i) many["object_ids"].push_back("x" + std::to_string(i));
  EXPECT_FALSE(read_lease_record(many).has_value()) << "129 targets";
}

TEST(LeaseTest, AcquisitionTerms) {
  const Json participant{{"id", "p1"}};
  // The two counts are objects, then resources. With the flag true and only objects, the result is
  // a hold without expiry; a resource target or a false flag gives a timed lease instead.
  auto hold = check_lease_acquire(participant, 3, "edit", true, 2, 0, now);
  ASSERT_TRUE(hold.has_value());
  EXPECT_EQ(hold->lifetime, LeaseLifetime::hold);
  Json state = parse(R"({"leases":{},"document":{"objects":{"o1":{},"o2":{}}}})");
  const Json stored = insert_lease(state, "lease_a", *hold, {Json("o1"), Json("o2")}, {}, now);
  EXPECT_EQ(compact(stored),
            R"({"expires_at":null,"generation":3,"holder":"p1","last_update":1000,"lifetime":"hold","mode":"edit",)"
            R"("object_ids":["o1","o2"],"resource_ids":[],"token":"lease_a"})");
  // The state had no runtime_objects beforehand; inserting the lease creates a resting entry for
  // the leased object.
  EXPECT_EQ(compact(state["runtime_objects"]["o1"]),
            R"({"angular_velocity":[0,0,0],"sleeping":true,"velocity":[0,0,0]})");

  auto resource = check_lease_acquire(participant, 4, "edit", true, 0, 1, now);
  ASSERT_TRUE(resource.has_value());
  // A timed lease runs 5000 past the clock: 1000 + 5000 = 6000.
  EXPECT_EQ(resource->expires_at, std::optional<std::int64_t>(6000));
  auto draft = check_lease_acquire(participant, 5, "edit", false, 1, 0, now);
  EXPECT_EQ(draft->lifetime, LeaseLifetime::timed);
  EXPECT_FALSE(check_lease_acquire(participant, 6, "grab", true, 0, 1, now).has_value());
  EXPECT_FALSE(check_lease_acquire(participant, 6, "grab", false, 1, 1, now).has_value());
  EXPECT_FALSE(check_lease_acquire(participant, 6, "edit", true, 0, 0, now).has_value());
  EXPECT_FALSE(check_lease_acquire(Json{{"id", ""}}, 6, "edit", true, 1, 0, now).has_value());
  // Only 10 below the maximum, so adding 5000 would overflow; the expiry must clamp to the maximum
  // instead.
  const std::int64_t late = std::numeric_limits<std::int64_t>::max() - 10;
  EXPECT_EQ(check_lease_acquire(participant, 7, "edit", true, 0, 1, late)->expires_at,
            std::optional<std::int64_t>(std::numeric_limits<std::int64_t>::max()));
}

TEST(LeaseTest, RenewReleaseAndHolderChecks) {
  const Json holder{{"id", "p1"}};
  const Json timed = lease(R"({"lifetime":"timed","expires_at":1000})");
  // Expiry is exclusive: at 1000 a lease expiring at 1000 can no longer be renewed, released or
  // used, while at 999 renewal gives 999 + 5000 = 5999.
  EXPECT_FALSE(check_lease_renew(timed, holder, Json(7), 1000).has_value());
  EXPECT_FALSE(check_lease_release(timed, holder, Json(7), 1000).has_value());
  EXPECT_FALSE(check_lease_holder(timed, holder, Json(7), "any", 1000));
  auto renewed = check_lease_renew(timed, holder, Json(7), 999);
  ASSERT_TRUE(renewed.has_value());
  EXPECT_EQ(renewed->expires_at, std::optional<std::int64_t>(5999));
  EXPECT_TRUE(check_lease_holder(timed, holder, Json(7), "edit", 999));
  EXPECT_FALSE(check_lease_holder(timed, holder, Json(7), "grab", 999));
  // Generation must match in type as well as value: 7.0 and "7" fail against the stored integer 7,
  // just as 8 does.
  for (const Json& generation : {Json(7.0), Json("7"), Json(8)})
    EXPECT_EQ(check_lease_renew(timed, holder, generation, 999).error(),
              (DomainError{"not_authorized", "この操作は終了しています。もう一度選択してください"}));
  EXPECT_FALSE(check_lease_renew(timed, Json{{"id", "p2"}}, Json(7), 999).has_value());

  Json state{{"leases", Json{{"lease_1", lease("{}")}}}};
  auto hold_renewed = check_lease_renew(state["leases"]["lease_1"], holder, Json(7), 999);
  ASSERT_TRUE(hold_renewed.has_value());
  // Snapshot showing that renewing a hold lease leaves the state untouched, since its expiry stays
  // null.
  const std::string before = compact(state);
  set_lease_expiry(state, "lease_1", *hold_renewed);
  EXPECT_EQ(compact(state), before);
  remove_lease(state, "lease_1", *hold_renewed);
  EXPECT_EQ(compact(state), before) << "only a released outcome removes";
  auto released = check_lease_release(state["leases"]["lease_1"], holder, Json(7), 999);
  ASSERT_TRUE(released.has_value());
  remove_lease(state, "lease_1", *released);
  EXPECT_TRUE(state["leases"].empty());
}

TEST(LeaseTest, RemovingTheLeasesOfOneParticipant) {
  // Entry "d" has no holder; it must be skipped without error and survive along with p2's lease.
  Json state = parse(R"({"leases":{"a":{"holder":"p1"},"b":{"holder":"p2"},"c":{"holder":"p1"},"d":{}}})");
  auto removed = remove_leases_of_participant(state, "p1");
  EXPECT_EQ(removed.size(), 2u);
  EXPECT_EQ(compact(state["leases"]), R"({"b":{"holder":"p2"},"d":{}})");
}

}  // namespace
}  // namespace vornakel::domain
