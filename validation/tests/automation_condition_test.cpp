/*
 * Feeds condition trees to validate_automation_condition and compares the reported message. Two
 * builders produce trees at the edges of the size and depth limits, and the main table goes
 * through the leaf types and the order of their checks. Further tests isolate the object
 * permission and the node counter, which the caller owns and the validator advances.
 */
#include "validation/automation_condition.hpp"

#include "validation/tests/rule_cases.hpp"

namespace vornakel::validation {
namespace {

using testing_support::expect_rule;
using testing_support::json;

// Wraps the leaf once per level, so with the root at depth 0 the leaf sits at depth `levels`; 16
// passes and 17 does not.
std::string nested_not(int levels, const std::string& leaf) {
  std::string out = leaf;
  for (int i = 0; i < levels; ++i) out = R"({"not":)" + out + "}";
  return out;
}

// The tree has count + 1 nodes, because the enclosing all is a node too.
std::string all_of(std::size_t count, const std::string& leaf) {
  std::string out = R"({"all":[)";
  for (std::size_t i = 0; i < count; ++i) out += (i ? "," : "") + leaf;
  return out + "]}";
}

// With neither type nor op this reads as a session comparison, so it passes and counts as one
// node.
const std::string kLeaf = R"({"key":"k"})";

TEST(AutomationCondition, ShapeLimitsAndLeaves) {
  // o0 and l0 exist with null values. o0 is also on the allowed list, so its rejection shows that
  // a null entry counts as missing.
  const Json document = json(R"({"objects":{"o1":{},"o0":null},"lua_scripts":{"l1":{},"l0":null}})");
  const Json capabilities = json(R"({"objects":["o1","o0"]})");
  struct Case {
    const char* name;
    std::string condition;
    const char* message;
  };
  const char* limit = "条件の数または入れ子が上限を超えています";
  // Position 8 in the first all_of row is just past the opening bracket of the list, so the nulls
  // become leading elements; they are not counted, and 1 + 127 nodes stay within 128. Rows with
  // two faults fix the order of checks: op is tested before type, and a present all hides both
  // type and any.
  const Case cases[] = {
      {"null", "null", ""},
      {"null elements are not counted", all_of(127, kLeaf).replace(8, 0, "null,null,"), ""},
      {"128 nodes", all_of(127, kLeaf), ""},
      {"129 nodes", all_of(128, kLeaf), limit},
      {"depth 16", nested_not(16, kLeaf), ""},
      {"depth 17", nested_not(17, kLeaf), limit},
      {"not an object", "[]", "条件は辞書です"},
      {"all null", R"({"all":null})", "条件のall/anyは配列です"},
      {"any object", R"({"any":{}})", "条件のall/anyは配列です"},
      {"all wins over type", R"({"all":[],"type":"nope","any":3})", ""},
      {"not null", R"({"not":null})", ""},
      {"element not an object", R"({"any":[3]})", "条件は辞書です"},
      {"session compare", R"({"key":"k"})", ""},
      {"no key", R"({"op":"eq"})", "条件keyが必要です"},
      {"op number reads as eq", R"({"op":3,"key":"k"})", ""},
      {"op upper case", R"({"op":"EQ","key":"k"})", "未対応の条件演算子です"},
      {"op before type", R"({"op":"x","type":"nope"})", "未対応の条件演算子です"},
      {"bad scope", R"({"type":"state.compare","scope":"world","key":"k"})", "条件scopeが不正です"},
      {"scope number", R"({"scope":1,"key":"k"})", ""},
      {"event path", R"({"type":"event.match"})", "条件のpathが必要です"},
      {"dice path", R"({"type":"dice.result","path":"total","op":"gte"})", ""},
      {"object id", R"({"type":"object.state","path":"p"})", "条件のObject IDが必要です"},
      {"object allowed", R"({"type":"object.state","object_id":"o1","path":"p"})", ""},
      {"object null entry", R"({"type":"object.state","object_id":"o0","path":"p"})",
       "条件のObject参照が存在しないか許可されていません"},
      {"object then path", R"({"type":"object.state","object_id":"o1"})", "条件のpathが必要です"},
      {"predicate id", R"({"type":"lua.predicate"})", "predicateのscript_idが必要です"},
      {"predicate null", R"({"type":"lua.predicate","script_id":"l0"})", "predicateがありません"},
      {"predicate", R"({"type":"lua.predicate","script_id":"l1"})", ""},
      {"owner id", R"({"type":"character.owner"})", "条件のCharacter IDが必要です"},
      {"owner null", R"({"type":"character.owner","character_id":"c","value":null})", "所有者条件はbooleanです"},
      {"owner", R"({"type":"character.owner","character_id":"c"})", ""},
      {"role", R"({"type":"participant.role","value":"gm"})", ""},
      {"role upper", R"({"type":"participant.role","value":"GM"})", "条件の役割が不正です"},
      {"unknown type", R"({"type":"state.Compare"})", "未対応の条件種別です"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from zero for each case, since validation adds to whatever count it is given.
    std::size_t nodes = 0;
    expect_rule(validate_automation_condition(json(c.condition), document, capabilities, 0, nodes), c.message);
  }
}

TEST(AutomationCondition, ObjectStateNeedsCapabilities) {
  // The object exists in the document, so each failure comes from the capabilities alone: null,
  // another id, a string in place of an array, no list.
  const Json document = json(R"({"objects":{"o1":{}}})");
  const Json leaf = json(R"({"type":"object.state","object_id":"o1","path":"p"})");
  const char* message = "条件のObject参照が存在しないか許可されていません";
  for (const char* capabilities : {"null", R"({"objects":["o2"]})", R"({"objects":"o1"})", R"({})"}) {
    SCOPED_TRACE(capabilities);
    std::size_t nodes = 0;
    expect_rule(validate_automation_condition(leaf, document, json(capabilities), 0, nodes), message);
  }
}

TEST(AutomationCondition, CounterIsSharedByTheWholeTree) {
  const Json document = json("{}");
  std::size_t nodes = 0;
  const Json tree = json(all_of(3, kLeaf));
  ASSERT_TRUE(validate_automation_condition(tree, document, Json(), 0, nodes).has_value());
  // One node for the all and three for its leaves.
  EXPECT_EQ(nodes, 4u);
}

}  // namespace
}  // namespace vornakel::validation
