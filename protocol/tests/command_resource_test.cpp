// Audiences and collection entries, in both reading modes: a scope or an action tag by its
// position only in buffered content, unknown keys of an entry kept with their values.
#include <string>

#include <gtest/gtest.h>

#include "protocol/commands/tagged_values.hpp"
#include "protocol/payloads/authoring_resource.hpp"
#include "protocol/tests/command_cases.hpp"

namespace vornakel::protocol {
namespace {

TEST(CommandResource, Audiences) {
  const std::string scopes =
      "one of `all`, `gm`, `owner`, `participants`, `everyone_except`";
  command_cases::run<Audience>({
      {R"({"scope":"gm"})", R"(={"scope":"gm"})"},
      {R"({"scope":"gm","include_gm":null})", R"(={"scope":"gm"})"},
      {R"({"scope":"all","include_gm":false})", R"(={"include_gm":false,"scope":"all"})"},
      {R"({"scope":"participants","participant_ids":[]})",
       R"(={"participant_ids":[],"scope":"participants"})"},
      {R"({"include_gm":true,"participant_ids":["p","p"],"scope":"everyone_except"})",
       R"(={"include_gm":true,"participant_ids":["p","p"],"scope":"everyone_except"})"},
      // Other scopes ignore the ids.
      {R"({"scope":"owner","participant_ids":["p1"]})", R"(={"scope":"owner"})"},
      {R"({"participant_ids":["p1"]})", "missing field `scope`"},
      {R"({"scope":"participants"})", "missing field `participant_ids`"},
      {R"({"scope":"Participants","participant_ids":[]})",
       "unknown variant `Participants`, expected " + scopes},
      {R"({"scope":3,"participant_ids":["p1"]})", R"(={"participant_ids":["p1"],"scope":"participants"})",
       "invalid type: integer `3`, expected variant identifier"},
      {R"({"scope":5})", "invalid value: integer `5`, expected variant index 0 <= i < 5",
       "invalid type: integer `5`, expected variant identifier"},
      {R"({"scope":-1})", "invalid type: integer `-1`, expected variant identifier"},
      {R"("all")", R"(invalid type: string "all", expected internally tagged enum Audience)"},
      {"null", "invalid type: null, expected internally tagged enum Audience"},
      // Array forms: the scope, then the variant's fields.
      {R"(["gm",true])", R"(={"include_gm":true,"scope":"gm"})"},
      {R"(["all"])", R"(={"scope":"all"})"},
      {R"([])", "missing field `scope`"},
      {R"([3,["a","b"]])", R"(={"participant_ids":["a","b"],"scope":"participants"})",
       "invalid type: integer `3`, expected variant identifier"},
      {R"(["participants"])",
       "invalid length 0, expected struct variant Audience::Participants with 2 elements"},
      {R"(["everyone_except"])",
       "invalid length 0, expected struct variant Audience::EveryoneExcept with 2 elements"},
      // What follows the tag is buffered content on every road, so it counts as such.
      {R"(["all",true,1])", "invalid length 2, expected 1 element in sequence"},
      {R"(["participants",["p"],true,1])", "invalid length 3, expected 2 elements in sequence"},
      {R"({"scope":"all","include_gm":"yes"})",
       R"(invalid type: string "yes", expected a boolean)"},
      {R"({"scope":"participants","participant_ids":["a",1]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"scope":"participants","participant_ids":"a"})",
       R"(invalid type: string "a", expected a sequence)"},
  });
}

TEST(CommandResource, CollectionEntries) {
  command_cases::run<AuthoringResource>({
      {"{}", "={}"},
      {R"({"id":"s","name":"n","order":1,"environment":{"sky":{"a":1}}})",
       R"(={"environment":{"sky":{"a":1}},"id":"s","name":"n","order":1.0})"},
      // A declared key holding null is none, and leaves no trace.
      {R"({"title":null,"audience":null,"actions":null})", "={}"},
      {R"({"actions":[],"enter_actions":[]})", R"(={"actions":[],"enter_actions":[]})"},
      // Other keys keep their values and number kinds.
      {R"({"zeta":1,"alpha":true,"big":18446744073709551615,"neg":-3,"frac":0.25,"nul":null})",
       R"(={"alpha":true,"big":18446744073709551615,"frac":0.25,"neg":-3,"nul":null,"zeta":1})"},
      {R"({"order":"2"})", R"(invalid type: string "2", expected f64)"},
      {R"({"body":5})", "invalid type: integer `5`, expected a string"},
      {R"({"actions":{}})", "invalid type: map, expected a sequence"},
      {"[]", "invalid type: sequence, expected struct AuthoringResource"},
      {R"("s")", R"(invalid type: string "s", expected struct AuthoringResource)"},
      // In a world document (read directly) tags are names only.
      {R"({"audience":{"scope":1}})", R"(={"audience":{"scope":"gm"}})",
       "invalid type: integer `1`, expected variant identifier"},
      {R"({"actions":[{"type":26,"steps":[]}]})",
       R"(={"actions":[{"steps":[],"type":"timeline.start"}]})",
       "invalid type: integer `26`, expected variant identifier"},
      {R"({"enter_actions":[{"type":"presentation.hide"}]})",
       "unknown variant `presentation.hide`, expected `presentation.show`"},
      // The first failing action of the list is the message.
      {R"({"actions":[{"type":"audio.stop"},"audio.stop"]})",
       R"(invalid type: string "audio.stop", expected internally tagged enum Action)"},
  });
  EXPECT_EQ(command_cases::text_outcome<AuthoringResource>(R"({"id":"a","id":"b"})"),
            "duplicate field `id`");
}

}  // namespace
}  // namespace vornakel::protocol
