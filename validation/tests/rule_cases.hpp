#pragma once
// Helpers shared by the rule tests: JSON from text (floats stay floats), a small valid world
// document and edits of it by JSON pointer.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/json_text.hpp"
#include "validation/rule_result.hpp"

namespace vornakel::validation::testing_support {

inline Json json(std::string_view text) {
  auto parsed = support::parse_json_text(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed ? *parsed : Json();
}

inline constexpr const char* kTransform = R"({"position":[0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]})";

// One group object `root` and the seven empty catalogs; passes every rule.
inline Json base_document() {
  return json(std::string(R"({"schema_version":"1.0.0","root_object_id":"root",
    "objects":{"root":{"id":"root","kind":"group","transform":)") + kTransform + R"(}},
    "scene_presets":{},"automations":{},"lua_scripts":{},"character_templates":{},"handouts":{},
    "cutins":{},"asset_refs":{},"feature_declarations":["object.transform"]})");
}

// Sets the member at `pointer` to the JSON text `value`; an empty value removes it.
struct Edit {
  std::string pointer;
  std::string value;
};

inline Json edited(Json document, const std::vector<Edit>& edits) {
  for (const Edit& edit : edits) {
    Json::json_pointer pointer(edit.pointer);
    if (edit.value.empty()) {
      document[pointer.parent_pointer()].erase(pointer.back());
    } else {
      document[pointer] = json(edit.value);
    }
  }
  return document;
}

// "" expects a pass.
inline void expect_rule(const RuleResult& result, std::string_view expected) {
  if (expected.empty()) {
    EXPECT_TRUE(result.has_value()) << result.error();
  } else {
    ASSERT_FALSE(result.has_value()) << "expected: " << expected;
    EXPECT_EQ(result.error(), expected);
  }
}

}  // namespace vornakel::validation::testing_support
