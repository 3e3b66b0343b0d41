#pragma once
// Shared setup of the session tests: the fixture draft's state with the local author joined, and
// envelopes built by name.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "domain/participants/joining.hpp"
#include "domain/admission/operation_application.hpp"
#include "domain/editing/session_edit_commands.hpp"
#include "domain/lifecycle/session_start.hpp"
#include "support/files.hpp"
#include "support/json_text.hpp"
#include "support/random.hpp"

// A refusal is the protocol's record (DomainError names it), so gtest finds its printer there.
namespace vornakel::protocol {

inline void PrintTo(const Refusal& error, std::ostream* out) { *out << error.code << " " << error.message; }

}  // namespace vornakel::protocol

namespace vornakel::domain::testing {

inline Json read_fixture(const std::string& name) {
  auto text = support::read_file_no_follow(std::string(VORNAKEL_FIXTURES) + "/" + name);
  EXPECT_TRUE(text.has_value()) << name;
  auto value = support::parse_json_text(text.value_or(""));
  EXPECT_TRUE(value.has_value()) << name;
  return value.value_or(Json());
}

// Adds "scene.tower" ("塔"), a copy of the document's first scene without its spawn point.
inline void add_tower_scene(Json& document) {
  const std::string scene = document["scene_presets"].begin().key();
  Json tower = document["scene_presets"][scene];
  tower["id"] = "scene.tower";
  tower["title"] = "塔";
  tower.erase("spawn_object_id");
  document["scene_presets"]["scene.tower"] = tower;
}

inline std::string dump(const Json& value) { return support::to_pretty_json(value); }
inline std::string compact(const Json& value) { return support::to_compact_json(value); }

inline Json parse(std::string_view text) {
  auto value = support::parse_json_text(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(Json());
}

inline constexpr std::int64_t t0 = 1'800'000'000'000;

// A preview session of the fixture draft, as the project store starts one.
inline Json preview_state(support::RandomSource& random) {
  return session_state_from_draft("local_preview_0", "world_local", "", "local-author", "ローカル試遊",
                                  read_fixture("draft_world.json"), random);
}

// The id of the active record of an identity.
inline std::string participant_id_of(const Json& state, std::string_view identity) {
  for (const auto& [id, record] : state["participants"].items())
    if (const std::string* own = support::json_string_member(record, "identity_id");
        own != nullptr && *own == identity && support::json_bool_member(record, "removed") != true)
      return id;
  return {};
}

inline Json envelope(std::string_view operation_id, std::string_view type, Json payload, const Json& state) {
  return Json{{"operation_id", operation_id},
              {"type", type},
              {"payload", std::move(payload)},
              {"expected_epoch", state["state_epoch"]}};
}

// Routes one command the way the application step does, with a seeded random source.
inline DomainResult<Json> route_command(Json& state, const Json& participant, std::string_view type, const Json& payload,
                                        std::string_view operation_id, std::int64_t now) {
  support::SeededRandomSource random(7);
  const Json sender = participant;
  return route_session_command(CommandContext{state, sender, type, operation_id, now, random},
                               read_admitted_command(type, payload));
}

// An edit command on a session state, its payload read as admission reads it.
inline DomainResult<Json> session_edit(Json& state, const Json& participant, std::string_view type, const Json& payload,
                                       std::int64_t now) {
  return apply_session_edit_command(state, participant, read_admitted_command(type, payload), now);
}

}  // namespace vornakel::domain::testing
