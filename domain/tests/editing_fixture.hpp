#pragma once
// A draft of the starter world and command builders for the world-editing tests.
#include <gtest/gtest.h>

#include <string>

#include "domain/admission/draft_operation.hpp"
#include "domain/world/starter_world.hpp"
#include "session_fixture.hpp"

namespace vornakel::domain::testing {

inline constexpr const char* author = "local-author";

inline Json starter_draft() {
  Json draft = parse(R"({"id":"draft_1","owner":"local-author","editors":[],"draft_revision":0,"history":[],
      "redo":{},"leases":{},"operations":{},"entity_revisions":{}})");
  draft["document"] = build_starter_world_document();
  return draft;
}

inline Json command(std::string_view operation_id, std::string_view type, const Json& payload) {
  return Json{{"operation_id", operation_id}, {"type", type}, {"payload", payload}};
}

// An edit batch's payload read through its rules and applied to `state`.
inline DomainResult<Json> apply_batch(Json& state, std::string_view actor, const Json& payload, const Json& participant,
                                      std::int64_t now, support::RandomSource& random) {
  return apply_edit_batch(state, actor, read_payload<protocol::EditBatch>(payload), participant, now, random);
}

inline Json batch(std::string_view operation_id, std::string_view operations) {
  return command(operation_id, "edit.batch", Json{{"operations", parse(operations)}});
}

// An object under the root at the given x position.
inline std::string object_json(std::string_view id, std::string_view parent = "object.root", int x = 0) {
  return std::string(R"({"id":")") + std::string(id) + R"(","name":"n","kind":"group","parent_id":")" +
         std::string(parent) + R"(","order":0,"transform":{"position":[)" + std::to_string(x) +
         R"(,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]}})";
}

inline std::string create_op(std::string_view id, std::string_view parent = "object.root") {
  return std::string(R"({"type":"object.create","object":)") + object_json(id, parent) + "}";
}

// The command read as the draft road reads it, then applied: a command the reader refuses is a
// fault of the test.
inline DomainResult<Json> apply_command(Json& draft, const Json& command, std::int64_t now,
                                        support::RandomSource& random, DraftDocumentMemory* memory = nullptr) {
  auto read = read_draft_command(command);
  if (!read) {
    ADD_FAILURE() << compact(command) << ": " << read.error().to_string();
    return std::unexpected(DomainError{"invalid_request", read.error().to_string()});
  }
  return apply_draft_operation(draft, author, command, *read, now, random, memory);
}

struct Applied {
  Json draft;
  DomainResult<Json> ack;
};

inline Applied run(Json draft, const Json& command, std::int64_t now = t0) {
  support::SeededRandomSource random(7);
  auto ack = apply_command(draft, command, now, random);
  return {std::move(draft), std::move(ack)};
}

inline DomainError error_of(const DomainResult<Json>& result) {
  EXPECT_FALSE(result.has_value()) << (result ? compact(*result) : "");
  return result ? DomainError{} : result.error();
}

}  // namespace vornakel::domain::testing
