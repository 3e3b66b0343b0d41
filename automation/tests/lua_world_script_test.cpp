/*
 * Drives run_lua_world_script with JSON for the script, the context, the event and the
 * permissions, and checks what comes back. Values enter Lua through the event payload or the
 * world's views, and return as entries of the result's actions, which is how the conversion is
 * tested in both directions. Other tests cover what a script may emit and how much, the predicate
 * mode, and what the read-only views hide. Most are tables of cases, and error texts are usually
 * cut at the first newline because a Lua traceback may follow it.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "automation/lua_world_script.hpp"
#include "support/utf8.hpp"

namespace vornakel::automation {
namespace {

Json parse(const std::string& text) { return Json::parse(text); }

// Has two uses: its actions are the default allowed_actions of a script, and the whole object is
// the permissions argument of the run. An action has to be in both lists to pass. Objects are
// listed by string id, "7" included.
const Json all_permitted = parse(R"({"actions": ["state.set", "event.emit", "timeline.start", "audio.play",
                                                 "presentation.show", "object.set_transform"], "objects": ["door", "secret", "7"]})");

// extra is JSON text with further script fields. The default action list is filled in only when
// extra has none, so a case can narrow it or leave it empty.
Json script_of(const std::string& source, const std::string& extra = "{}") {
  Json script = parse(extra);
  script["source"] = source;
  if (!script.contains("allowed_actions")) script["allowed_actions"] = all_permitted["actions"];
  return script;
}

// Always passes all_permitted as the permissions, so tests vary a script's rights through extra.
Result<LuaRunResult, std::string> run(const std::string& source, const std::string& extra = "{}",
                                      const Json& event = Json::object(), LuaRunMode mode = LuaRunMode::world_script,
                                      const Json& context = Json::object()) {
  return run_lua_world_script(script_of(source, extra), context, event, all_permitted, mode);
}

// The value the script hands to emit.event, converted back to JSON.
Json emitted(const std::string& expression, const Json& payload = nullptr) {
  // The expression becomes the argument of emit.event, so it must be a single Lua expression; the
  // tests wrap longer code in a function that is called at once.
  auto result = run("emit.event(" + expression + ")", "{}", Json{{"type", "custom.x"}, {"payload", payload}});
  // A failure comes back as an object with an error member, so one expected column can hold either
  // a value or an error.
  if (!result) return Json{{"error", result.error()}};
  if (result->actions.size() != 1) return Json{{"error", "no action"}};
  return result->actions[0]["event"];
}

TEST(LuaValueBridge, RoundTrips) {
  // payload and expected are JSON text, and expression is Lua that may read the payload.
  struct Case {
    const char* name;
    std::string payload;
    std::string expression;
    std::string expected;
  };
  // Some results follow from Lua's own arithmetic: 3 // 1 is the integer 3, 3 / 1 the float 3.0,
  // and math.maxinteger + 1 wraps round to the smallest integer. In the function case print is nil
  // in the sandbox, so "print or type" yields the function type.
  const Case cases[] = {
      {"integers keep 64 bits", "[9223372036854775807, -9223372036854775808, 0]", "event.payload()",
       "[9223372036854775807, -9223372036854775808, 0]"},
      {"unsigned past 2^63 becomes a float", "18446744073709551615", "event.payload()", "1.8446744073709552e19"},
      {"float and integer stay apart", "[1.0, 1, 0.5]", "event.payload()", "[1.0, 1, 0.5]"},
      {"lua integer and float arithmetic", "null", "{3 // 1, 3 / 1, math.maxinteger + 1}",
       "[3, 3.0, -9223372036854775808]"},
      {"null is the marker and truthy", "{\"n\": null}", "{n = event.payload().n, truthy = event.payload().n and true}",
       "{\"n\": null, \"truthy\": true}"},
      {"empty array stays an array", "[]", "event.payload()", "[]"},
      {"empty object stays an object", "{}", "event.payload()", "{}"},
      {"script-built empty table is an object", "null", "{}", "{}"},
      {"sequence wins over string keys", "null", "{1, 2, x = 3}", "[1, 2]"},
      {"nan and infinity become null", "null", "{0/0, 1/0, -1/0}", "[null, null, null]"},
      {"nil inside a sequence", "null", "{1, nil, 3}", "[1, null, 3]"},
      {"non-string key", "null", "{[true] = 1}", R"({"error": "deserialize error: unsupported key type `boolean`"})"},
      {"function value", "null", "{f = print or type}", R"({"error": "deserialize error: unsupported value type `function`"})"},
      {"cycle", "null", "(function() local t = {} t.self = t return t end)()",
       R"({"error": "deserialize error: recursive table detected"})"},
      {"invalid UTF-8 string", "null", "'\\255'", R"({"error": "deserialize error: string is not valid UTF-8"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json value = emitted(c.expression, parse(c.payload));
    if (value.contains("error") && value["error"].is_string()) {
      std::string error = value["error"];
      // Keeps the first line only, as the traceback after it is not part of the expected text.
      value["error"] = error.substr(0, error.find('\n'));
    }
    EXPECT_TRUE(support::json_equal(value, parse(c.expected))) << value.dump();
  }
}

// Same JSON kind (unsigned, signed, float), same value, same sign of zero.
bool same_number(const Json& a, const Json& b) {
  // The kinds must match first, so an unsigned 7 and a signed 7 count as different here.
  if (a.type() != b.type()) return false;
  // Comparing the bits tells -0.0 from 0.0, which == would call equal.
  if (a.is_number_float()) return std::bit_cast<std::uint64_t>(a.get<double>()) == std::bit_cast<std::uint64_t>(b.get<double>());
  return support::json_equal(a, b);
}

// Each number as the script sees it (its math.type and tostring) and as it comes back.
TEST(LuaValueBridge, NumbersKeepTheirKindsBothWays) {
  // payload goes in, lua_type and lua_text are what the script reports about it, and back is the
  // number expected on return, its JSON kind included.
  struct Case {
    const char* name;
    Json payload;
    const char* lua_type;
    const char* lua_text;
    Json back;
  };
  // 2^53 + 1 is the first whole number that a double cannot hold, so it would come back as
  // 9007199254740992 if it passed through a float. From 2^63 on, an unsigned value no longer fits
  // Lua's signed integer and becomes a float. Lua prints floats with 14 significant digits, so the
  // largest unsigned reads 1.844674407371e+19 although the value itself is not shortened.
  const Case cases[] = {
      {"small unsigned", Json(std::uint64_t{7}), "integer", "7", Json(std::uint64_t{7})},
      {"negative", Json(std::int64_t{-7}), "integer", "-7", Json(std::int64_t{-7})},
      {"non-negative signed comes back unsigned", Json(std::int64_t{7}), "integer", "7", Json(std::uint64_t{7})},
      {"2^53", Json(std::uint64_t{1} << 53), "integer", "9007199254740992", Json(std::uint64_t{1} << 53)},
      {"2^53 + 1 keeps its last bit", Json((std::uint64_t{1} << 53) + 1), "integer", "9007199254740993",
       Json((std::uint64_t{1} << 53) + 1)},
      {"2^63 - 1", Json(std::uint64_t{INT64_MAX}), "integer", "9223372036854775807", Json(std::uint64_t{INT64_MAX})},
      {"-2^63", Json(std::int64_t{INT64_MIN}), "integer", "-9223372036854775808", Json(std::int64_t{INT64_MIN})},
      {"2^63 unsigned becomes a float", Json(std::uint64_t{1} << 63), "float", "9.2233720368548e+18",
       Json(9223372036854775808.0)},
      {"largest unsigned becomes a float", Json(UINT64_MAX), "float", "1.844674407371e+19", Json(18446744073709551616.0)},
      {"integral float 2^53 stays a float", Json(9007199254740992.0), "float", "9.007199254741e+15",
       Json(9007199254740992.0)},
      {"1.0 stays a float", Json(1.0), "float", "1.0", Json(1.0)},
      {"0.0", Json(0.0), "float", "0.0", Json(0.0)},
      {"-0.0 keeps its sign", Json(-0.0), "float", "-0.0", Json(-0.0)},
      {"fraction", Json(0.5), "float", "0.5", Json(0.5)},
      {"large float", Json(1e300), "float", "1e+300", Json(1e300)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The payload is fetched once and passed as v, so the type, the text and the returned number
    // describe the same value.
    Json seen = emitted("(function(v) return {math.type(v), tostring(v), v} end)(event.payload())", c.payload);
    // An error object from emitted is not an array, so it stops here with its text and is never
    // indexed.
    ASSERT_TRUE(seen.is_array() && seen.size() == 3) << seen.dump();
    EXPECT_EQ(seen[0], c.lua_type);
    EXPECT_EQ(seen[1], c.lua_text);
    EXPECT_TRUE(same_number(seen[2], c.back)) << seen[2].dump() << " " << seen[2].type_name();
  }
}

// Numbers the script makes, and the world's numbers the views hand out, cross by the same rules.
TEST(LuaValueBridge, ScriptAndWorldNumbers) {
  // Holds whole, negative and fractional numbers in both an object's component and the session
  // variables, so that each view is tried with several kinds.
  const Json context = parse(R"({
    "document": {"objects": {"door": {"components": {"transform": {"position": [1, -2, 0.5]}}}}},
    "variables": {"session": {"count": 3, "below": -4, "ratio": 2.0}, "scene": {}}})");
  const Json event = parse(R"({"type": "custom.x", "payload": {"n": 100000, "k": 7, "scale": 0.5}})");
  struct Case {
    const char* expression;
    Json back;
  };
  // In Lua / and ^ give floats, so 100000 / 2 returns as 50000.0 and 2^53 as a float, while 100000
  // // 3 stays the integer 33333. Lua arrays start at 1, so position[2] is -2.
  const Case cases[] = {
      {"event.payload().n * event.payload().k", Json(std::uint64_t{700000})},
      {"event.payload().n // 3", Json(std::uint64_t{33333})},
      {"-event.payload().k", Json(std::int64_t{-7})},
      {"event.payload().n / 2", Json(50000.0)},
      {"event.payload().k * event.payload().scale", Json(3.5)},
      {"2^53", Json(9007199254740992.0)},
      {"1 << 62", Json(std::uint64_t{1} << 62)},
      {"math.mininteger", Json(std::int64_t{INT64_MIN})},
      {"-0.0", Json(-0.0)},
      {"math.type(state.get('session', 'count')) .. math.type(state.get('session', 'ratio'))", Json("integerfloat")},
      {"state.get('session', 'count') + 1", Json(std::uint64_t{4})},
      {"state.get('session', 'below')", Json(std::int64_t{-4})},
      {"state.get('session', 'ratio')", Json(2.0)},
      {"math.type(world.get_object('door').components.transform.position[1])", Json("integer")},
      {"world.get_object('door').components.transform.position[2]", Json(std::int64_t{-2})},
      {"world.get_object('door').components.transform.position[3]", Json(0.5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    auto result = run(std::string("emit.event(") + c.expression + ")", "{}", event, LuaRunMode::world_script, context);
    ASSERT_TRUE(result.has_value()) << result.error();
    ASSERT_EQ(result->actions.size(), 1u);
    const Json& back = result->actions[0]["event"];
    // The case that joins two type names returns a string; the others are numbers and must also
    // match in kind.
    EXPECT_TRUE(back.is_string() ? support::json_equal(back, c.back) : same_number(back, c.back))
        << back.dump() << " " << back.type_name();
  }
}

// Wraps the number 1 in the given count of arrays: 2 levels give [[1]], and 0 gives the bare 1.
Json nested_json(int levels) {
  Json value = 1;
  for (int i = 0; i < levels; ++i) value = Json::array({value});
  return value;
}

TEST(LuaValueBridge, DepthLimitBothWays) {
  // 128 levels are the most that pass, so each direction is tried at 128 and at 129. The payload
  // fails with a "serialize" text on its way into Lua.
  EXPECT_TRUE(support::json_equal(emitted("event.payload()", nested_json(128)), nested_json(128)));
  std::string error = emitted("event.payload()", nested_json(129))["error"];
  EXPECT_EQ(error.substr(0, error.find('\n')), "serialize error: recursion limit exceeded");
  // Builds the nesting inside Lua, so that only the way out is tested and the text says
  // "deserialize".
  const std::string build = "(function(n) local t = 1 for i = 1, n do t = {t} end return t end)";
  EXPECT_TRUE(support::json_equal(emitted(build + "(128)"), nested_json(128)));
  error = emitted(build + "(129)")["error"];
  EXPECT_EQ(error.substr(0, error.find('\n')), "deserialize error: recursion limit exceeded");
}

TEST(LuaWorldScript, OutputsAndTheirChecks) {
  // script is JSON text with further script fields. actions counts emitted actions and events
  // together, since both land in one list; logs are counted apart.
  struct Case {
    const char* name;
    std::string source;
    std::string script;
    std::string error;  // "" succeeds; else the first line of the error text
    std::size_t actions = 0;
    std::size_t logs = 0;
  };
  const std::string presentation = "{type = 'presentation.show', audience = {scope = 'gm'}}";
  // Logs, events and actions draw on one budget of 32: 16 logs, 8 events and 8 actions use it up
  // and leave 16 entries in each list. Output 33 fails whatever its kind, but the text depends on
  // that kind: "log limit" for a log, "emit limit" for the other two. A script whose audience is
  // gm may only show things to that audience; it may not change the world or send events, while
  // scope all brings no such bounds.
  const Case cases[] = {
      {"permitted action", "emit.action({type = 'state.set', scope = 'session', key = 'k', value = 1})", "{}", "", 1},
      {"not in allowed_actions", "emit.action({type = 'audio.play'})", R"({"allowed_actions": ["state.set"]})",
       "runtime error: Action denied"},
      {"allowed but not declared", "emit.action({type = 'object.spawn'})", R"({"allowed_actions": ["object.spawn"]})",
       "runtime error: Action denied"},
      {"empty allowed list", "assert(not policy.can_emit('state.set')) emit.action({type = 'state.set'})",
       R"({"allowed_actions": []})", "runtime error: Action denied"},
      {"timeline with a forbidden step",
       "emit.action({type = 'timeline.start', steps = {{at_ms = 0, action = {type = 'effect.play'}}}})", "{}",
       "runtime error: Action denied"},
      {"timeline with permitted steps",
       "emit.action({type = 'timeline.start', steps = {{at_ms = 0, action = {type = 'audio.play'}}}})", "{}", "", 1},
      {"invalid timeline", "emit.action({type = 'timeline.start', steps = {}})", "{}", "runtime error: timelineは1〜128段階です"},
      {"action not a table", "emit.action(5)", "{}", "runtime error: Action denied"},
      {"secret script to its own audience", "emit.action(" + presentation + ")", R"({"audience": {"scope": "gm"}})", "", 1},
      {"secret script to another audience", "emit.action({type = 'presentation.show'})", R"({"audience": {"scope": "gm"}})",
       "runtime error: Secret output audience expansion denied"},
      {"secret script with a world change", "emit.action({type = 'object.set_transform', audience = {scope = 'gm'}})",
       R"({"audience": {"scope": "gm"}})", "runtime error: Secret output audience expansion denied"},
      {"secret script events", "emit.event({type = 'custom.x'})", R"({"audience": {"scope": "gm"}})",
       "runtime error: Event denied"},
      {"events not permitted", "emit.event({})", R"({"allowed_actions": ["state.set"]})", "runtime error: Event denied"},
      {"public script of scope all", "emit.event({}) emit.action({type = 'audio.play', audience = {scope = 'gm'}})",
       R"({"audience": {"scope": "all"}})", "", 2},
      {"32 outputs", "for i = 1, 16 do emit.log(i) end for i = 1, 8 do emit.event(i) end for i = 1, 8 do emit.action({type = 'state.set'}) end",
       "{}", "", 16, 16},
      {"33rd output is a log", "for i = 1, 32 do emit.event(i) end emit.log('x')", "{}", "runtime error: log limit exceeded"},
      {"33rd output is an action", "for i = 1, 32 do emit.log(i) end emit.action({type = 'state.set'})", "{}",
       "runtime error: emit limit exceeded"},
      {"33rd output is an event", "for i = 1, 32 do emit.log(i) end emit.event(1)", "{}", "runtime error: emit limit exceeded"},
      {"log of 4096 bytes", "emit.log(string.rep('a', 4096))", "{}", "", 0, 1},
      {"log of 4097 bytes", "emit.log(string.rep('a', 4097))", "{}", "runtime error: log limit exceeded"},
      {"log of a table", "emit.log({})",
       "{}", "bad argument #1 to `log`: error converting Lua table to string (expected string or number)"},
      {"log without an argument", "emit.log()",
       "{}", "bad argument #1 to `log`: error converting Lua nil to string (expected string or number)"},
      {"outputs before a failure are dropped", "emit.log('a') emit.event(1) error('late')", "{}",
       "runtime error: [string \"world-script\"]:1: late"},
      {"returned function is ignored", "return function() end", "{}", ""},
      {"no source", "", R"({"source": 5})", "Lua sourceが必要です"},
      {"source of 1 MiB", std::string(1 << 20, ' '), "{}", "Lua source上限超過"},
      {"NUL byte in source", std::string("x = 1\0", 6), "{}",
       "syntax error: [string \"world-script\"]:1: unexpected symbol"},
      {"invalid UTF-8 in source", "x = '\xff' y = \xfe", "{}",
       "syntax error: [string \"world-script\"]:1: unexpected symbol near '<\\254>'"},
      {"error object that is not a string", "error({})", "{}", "runtime error: (error object is a table value)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json script = parse(c.script);
    script["source"] = c.source;
    // The assignment above has replaced the number from the case's own JSON with its source
    // string, so the wrong type is put back here.
    if (c.name == std::string("no source")) script["source"] = 5;
    // An empty list counts as present and stays empty, which is what the case with an empty list
    // needs.
    if (!script.contains("allowed_actions")) script["allowed_actions"] = all_permitted["actions"];
    auto result = run_lua_world_script(script, Json::object(), Json::object(), all_permitted, LuaRunMode::world_script);
    if (c.error.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(result->actions.size(), c.actions);
      EXPECT_EQ(result->logs.size(), c.logs);
      // A value returned by a script in this mode is not taken as a predicate.
      EXPECT_FALSE(result->predicate.has_value());
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().substr(0, result.error().find('\n')), c.error);
      // Checks the whole text, traceback included, because a source with invalid bytes must not
      // carry them into the error.
      EXPECT_TRUE(support::is_valid_utf8(result.error()));
    }
  }
}

// Covers what the table above leaves out: the fields of a log entry, and how an error text goes on
// after its first line.
TEST(LuaWorldScript, LogEntriesAndErrorTexts) {
  // The first message is a number and is logged as the text "12". The second begins with byte 255,
  // which is not valid UTF-8.
  auto logged = run("emit.log(12) emit.log('\\255ok')", R"({"id": "s1", "owner": "p1"})");
  ASSERT_TRUE(logged.has_value()) << logged.error();
  ASSERT_EQ(logged->logs.size(), 2u);
  // The script has no audience, and the entry gets scope all in its place.
  EXPECT_TRUE(support::json_equal(
      logged->logs[0], parse(R"({"script_id": "s1", "message": "12", "audience": {"scope": "all"}, "owner": "p1"})")));
  // The invalid byte is replaced by the three bytes of U+FFFD and the rest of the message is kept.
  EXPECT_EQ(logged->logs[1]["message"], "\xEF\xBF\xBDok");
  auto null_audience = run("emit.log('x')", R"({"audience": null})");
  ASSERT_TRUE(null_audience.has_value());
  // An audience given as null stays null; only a missing one gets the default. In the same way a
  // script without an id logs a null script_id.
  EXPECT_TRUE(null_audience->logs[0]["audience"].is_null());
  EXPECT_TRUE(null_audience->logs[0]["script_id"].is_null());

  auto denied = run("emit.action({type = 'audio.stop'})");
  ASSERT_FALSE(denied.has_value());
  // rfind with start 0 returns 0 only if the error begins with this text, which shows that the
  // traceback comes directly after the message.
  EXPECT_EQ(denied.error().rfind("runtime error: Action denied\nstack traceback:\n", 0), 0u) << denied.error();
  auto raised = run("error('\\255')");
  ASSERT_FALSE(raised.has_value());
  // An error raised with invalid bytes gets the same replacement as a log message.
  EXPECT_EQ(raised.error().rfind("runtime error: [string \"world-script\"]:1: \xEF\xBF\xBD\nstack traceback:", 0), 0u)
      << raised.error();
}

TEST(LuaWorldScript, Predicates) {
  // expected holds either the answer or the first line of the error, as the loop below folds both
  // into one string.
  struct Case {
    const char* source;
    std::string expected;  // "true", "false" or the error text
  };
  // A predicate may be a bare expression or a chunk with its own return. Nothing is converted to a
  // boolean: 5, 'yes' and an empty source are all refused with the same text. A table that
  // contains itself gets that text too, not the recursion error of emitted values. In this mode
  // emit does not exist, and policy.can_emit answers false even for state.set, which the script is
  // otherwise allowed.
  const Case cases[] = {
      {"1 < 2", "true"},
      {"return 1 < 2", "true"},
      {"local a = 2 return a > 3", "false"},
      {"", "Lua predicateはbooleanを返してください"},
      {"return 5", "Lua predicateはbooleanを返してください"},
      {"'yes'", "Lua predicateはbooleanを返してください"},
      {"function() end", "Lua predicateはbooleanを返してください"},
      {"event.payload()", "Lua predicateはbooleanを返してください"},  // the null marker, a user-data
      {"(function() local t = {} t[1] = t return t end)()", "Lua predicateはbooleanを返してください"},
      {"emit == nil and not policy.can_emit('state.set')", "true"},
      {"emit.log('x')", "runtime error: [string \"world-predicate\"]:1: attempt to index a nil value (global 'emit')"},
      {"return (", "syntax error: [string \"world-predicate\"]:1: unexpected symbol near <eof>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto result = run(c.source, "{}", Json::object(), LuaRunMode::world_predicate);
    // A successful run in this mode must have set predicate, since it is read here without a
    // check.
    std::string answer = result ? (*result->predicate ? "true" : "false") : result.error().substr(0, result.error().find('\n'));
    EXPECT_EQ(answer, c.expected);
  }
}

TEST(LuaReadOnlyViews, WhatScriptsSee) {
  // Puts visible entries beside hidden ones, so that a case shows both what is kept and what is
  // left out. The object "undeclared" exists here but is missing from all_permitted, while
  // "secret" is declared there but visible only to gm. c1 has two statuses with the id named by
  // sort_status_id.
  const Json context = parse(R"({
    "document": {"objects": {
      "door": {"name": "扉", "components": {"script": 1, "lua": 2, "private": 3, "secret": 4, "mesh": {"asset_id": "m"},
               "visibility": {"audience": {"scope": "all"}}}},
      "secret": {"components": {"visibility": {"audience": {"scope": "gm"}}}},
      "7": {"components": {}},
      "undeclared": {}}},
    "variables": {"session": {"off": false, "none": null}, "scene": {"n": 2}},
    "characters": {
      "c1": {"id": "c1", "name": "A", "sort_status_id": "init", "audience": {"scope": "all"},
             "statuses": [{"id": "init", "value": 9, "private": true}, {"id": "hp", "value": 3, "audience": {"scope": "gm"}},
                          {"id": "init", "value": 16}],
             "parameters": [{"id": "str", "value": 1}, {"id": "int", "value": 2, "audience": {"scope": "owner"}}]},
      "c2": {"id": "c2", "audience": {"scope": "owner"}},
      "c3": {"id": "c3", "statuses": [{"id": "init", "value": 4, "audience": {"scope": "gm"}}], "sort_status_id": "init"}}
  })");
  const Json event = parse(R"({"type": "custom.door", "payload": {"list": [1]}})");
  struct Case {
    const char* source;
    const char* error;  // "" passes; else the first line of the error text
  };
  // An object that is not declared gives the same error as one that does not exist, so a script
  // cannot tell them apart. The number 7 works as an id because it is converted to a string. A
  // stored false is returned as false, but a stored null counts as undefined. Of c1's three
  // statuses hp is left out for its gm audience, the private init stays, and initiative is 16 from
  // the second init. In c3 the only init is hidden, so initiative is 0. Each event.payload() call
  // gives a fresh table, so changing a does not reach b.
  const Case cases[] = {
      {"local d = world.get_object('door') assert(d.name == '扉' and d.components.mesh.asset_id == 'm')"
       " assert(d.components.script == nil and d.components.lua == nil and d.components.private == nil"
       " and d.components.secret == nil)", ""},
      {"world.get_object(7)", ""},
      {"world.get_object('undeclared')", "runtime error: Object access denied"},
      {"world.get_object('missing')", "runtime error: Object access denied"},
      {"world.get_object('secret')", "runtime error: Secret Object denied"},
      {"world.get_object()", "bad argument #1 to `get_object`: error converting Lua nil to string (expected string or number)"},
      {"assert(state.get('session', 'off') == false and state.get('scene', 'n') == 2)", ""},
      {"state.get('global', 'x')", "runtime error: Invalid scope"},
      {"state.get('session', 'none')", "runtime error: State variable is undefined"},
      {"state.get('session')", "bad argument #2 to `get`: error converting Lua nil to string (expected string or number)"},
      {"local c = session.get_character('c1') assert(c.id == 'c1' and c.name == 'A' and #c.statuses == 2"
       " and #c.parameters == 1 and c.initiative == 16 and math.type(c.initiative) == 'float' and c.audience == nil)", ""},
      {"assert(session.get_character('c3').initiative == 0 and #session.get_character('c3').statuses == 0)", ""},
      {"session.get_character('c2')", "runtime error: Secret Character denied"},
      {"session.get_character('c9')", "runtime error: Character unavailable"},
      {"assert(event.type() == 'custom.door')", ""},
      {"local a, b = event.payload(), event.payload() a.list[1] = 5 assert(b.list[1] == 1 and event.payload().list[1] == 1)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // No id, audience or owner is given, so the views are read as by a script without a restricted
    // audience.
    auto result = run(c.source, "{}", event, LuaRunMode::world_script, context);
    std::string error = result ? "" : result.error().substr(0, result.error().find('\n'));
    EXPECT_EQ(error, c.error);
  }
  // With an empty event the type reads as an empty string and the payload is still something other
  // than nil, so a script can call both without a check.
  auto no_event = run("assert(event.type() == '' and event.payload() ~= nil)");
  EXPECT_TRUE(no_event.has_value()) << no_event.error();
}

}  // namespace
}  // namespace vornakel::automation
