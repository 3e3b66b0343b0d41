/*
 * Runs `validate_document_catalogs` on a fresh base document changed by a row's edits and checks
 * the one message the row names, where an empty one means the document passes. The rows pin the
 * order of the checks as well as the checks: `handouts` before `cutins`, key `a` before key `b`,
 * and an entry's id before its audience.
 */
#include "validation/document_catalogs.hpp"

#include "validation/tests/rule_cases.hpp"

namespace vornakel::validation {
namespace {

using testing_support::base_document;
using testing_support::edited;
using testing_support::expect_rule;
using Edits = std::vector<testing_support::Edit>;

TEST(DocumentCatalogs, SevenDictionariesInOrder) {
  struct Case {
    const char* name;
    Edits edits;
    const char* message;
  };
  // Key `h1` holding id `h2` fails, but id 3, a missing id and an entry that is the number 7 pass,
  // so a text id alone is compared with its key.
  const Case cases[] = {
      {"all empty", {}, ""},
      {"asset_refs absent", {{"/asset_refs", ""}}, "asset_refsはID辞書です"},
      {"scene_presets null", {{"/scene_presets", "null"}}, "scene_presetsはID辞書です"},
      {"cutins array after earlier entries pass",
       {{"/cutins", "[]"}, {"/handouts/h1", R"({"id":"h1","audience":null})"}}, "cutinsはID辞書です"},
      {"earlier catalog first", {{"/cutins", "[]"}, {"/handouts/h1", R"({"id":"h2"})"}}, "handoutsのID不一致"},
      {"id number or absent", {{"/handouts/h1", R"({"id":3})"}, {"/automations/a", "{}"}, {"/lua_scripts/l", "7"}},
       ""},
      {"lua id", {{"/lua_scripts/l", R"({"id":"m"})"}}, "lua_scriptsのID不一致"},
      {"audience", {{"/asset_refs/x", R"({"audience":{"scope":"nobody"}})"}}, "不正な公開範囲"},
      {"id before audience", {{"/handouts/h", R"({"id":"x","audience":3})"}}, "handoutsのID不一致"},
      {"first key decides", {{"/handouts/b", R"({"audience":3})"}, {"/handouts/a", R"({"id":"z"})"}},
       "handoutsのID不一致"},
      {"cut-in presentation", {{"/cutins/c", R"({"opacity":2})"}}, "濃さは0から1にしてください"},
      {"presentation not checked elsewhere", {{"/handouts/h", R"({"opacity":2})"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_rule(validate_document_catalogs(edited(base_document(), c.edits)), c.message);
  }
}

}  // namespace
}  // namespace vornakel::validation
