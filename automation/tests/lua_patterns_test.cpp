// The sandbox's own pattern functions answer as Lua 5.4's do.
#include <gtest/gtest.h>

#include "automation/lua_world_script.hpp"

namespace vornakel::automation {
namespace {

// The script carries nothing but its source, and the other inputs are empty. An assert that fails
// in Lua comes back as error text, so "" means that the whole chunk ran.
std::string run(const std::string& source) {
  auto result = run_lua_world_script(Json{{"source", source}}, Json::object(), Json::object(), Json(nullptr),
                                     LuaRunMode::world_script);
  return result ? "" : result.error();
}

TEST(LuaPatterns, AnswersOfLua) {
  // Positions count from 1, and a search may start one past the end: in 'hello' an empty pattern
  // matches at 6 but not at 10. For the same reason gsub with an empty pattern makes 6
  // replacements, one before each of the five letters and one at the end. The doubled backslash in
  // 'a\\0b' passes the escape on to Lua; a real NUL would end the C string there.
  const char* checks[] = {
      "assert(select('#', ('hello'):find('l')) == 2 and ('hello'):find('l') == 3)",
      "local a, b = ('hello'):find('l+') assert(a == 3 and b == 4)",
      "local a, b, c = ('key=value'):find('(%w+)=') assert(a == 1 and b == 4 and c == 'key')",
      "assert(('hello'):find('xyz') == nil and ('a.b'):find('.', 1, true) == 2)",
      "assert(('hello'):find('l', -2) == 4 and ('hello'):find('', 10) == nil and ('hello'):find('', 6) == 6)",
      "assert(('hello'):match('^h(.-)o$') == 'ell' and ('hello'):match('^e') == nil)",
      "local k, v = ('a = 1'):match('(%a+)%s*=%s*(%d+)') assert(k == 'a' and v == '1')",
      "assert(('  x  '):match('^%s*(.-)%s*$') == 'x')",
      "local p1, p2 = ('abc'):match('()b()') assert(p1 == 2 and p2 == 3)",
      "assert(('THE (quick) fox'):match('%((%a+)%)') == 'quick' and ('f(a(b)c)d'):match('%b()') == '(a(b)c)')",
      "assert(('THE quick'):find('%f[%a]%a+', 4) == 5)",
      "assert(('hello hello'):match('(h%a+) %1') == 'hello')",
      "assert(('[x]'):match('[%[](.)[%]]') == 'x' and ('a-b'):match('[a-c]-') == '' and ('a-b'):match('[a-c]+') == 'a')",
      "assert(('abc123'):match('[^%d]+') == 'abc' and ('x9'):match('%D%d') == 'x9')",
      "local s, n = ('hello world'):gsub('o', '0') assert(s == 'hell0 w0rld' and n == 2)",
      "local s, n = ('hello'):gsub('', '-') assert(s == '-h-e-l-l-o-' and n == 6)",
      "assert(('abc'):gsub('%w', '%0%0') == 'aabbcc' and ('abc'):gsub('(b)', '[%1]') == 'a[b]c')",
      "assert(('a b'):gsub('%a', {a = 'x'}) == 'x b' and ('a b'):gsub('%a', function(c) return c:upper() end) == 'A B')",
      "assert(('abc'):gsub('.', {b = false}) == 'abc' and ('aaa'):gsub('a', 'b', 2) == 'bba')",
      "assert(('x = 1'):gsub('^x', 'y') == 'y = 1' and ('100%'):gsub('%%', ' percent') == '100 percent')",
      "local t = {} for k, v in ('a=1, b=2'):gmatch('(%w+)=(%w+)') do t[#t + 1] = k .. v end assert(table.concat(t, ';') == 'a1;b2')",
      "local n = 0 for w in ('one two three'):gmatch('%a+') do n = n + 1 end assert(n == 3)",
      "local t = {} for w in ('abc'):gmatch('') do t[#t + 1] = w end assert(#t == 4)",
      "local t = {} for w in ('a1b2'):gmatch('%d', 3) do t[#t + 1] = w end assert(#t == 1 and t[1] == '2')",
      "assert(('a\\0b'):find('\\0', 1, true) == 2 and ('a\\0b'):find('%z') == 2)",
  };
  for (const char* check : checks) {
    SCOPED_TRACE(check);
    // A non-fatal check, so one wrong answer does not hide those after it.
    EXPECT_EQ(run(check), "");
  }
}

TEST(LuaPatterns, MalformedPatternsAndBadReplacements) {
  // error is a part of the expected text, not all of it, since the full text also holds the chunk
  // name, the line and a traceback.
  struct Case {
    const char* source;
    const char* error;
  };
  // The two bad-argument cases call through the string table, where the subject is argument 1, so
  // the numbers in their texts count it. The last two cases go for limits instead of syntax: 40
  // nested captures pass Lua's usual 32, and 300 optional items over 300 letters would each match
  // one letter and nest the rest of the match inside.
  const Case cases[] = {
      {"('a'):find('%')", "malformed pattern (ends with '%')"},
      {"('a'):find('[a')", "malformed pattern (missing ']')"},
      {"('a'):match('(a')", "unfinished capture"},
      {"('a'):match('a)')", "invalid pattern capture"},
      {"('a'):match('%1')", "invalid capture index %1"},
      {"('a'):match('%f')", "missing '[' after '%f' in pattern"},
      {"('a'):match('%b')", "malformed pattern (missing arguments to '%b')"},
      {"('a'):gsub('a', '%2')", "invalid capture index %2"},
      {"('a'):gsub('a', '%x')", "invalid use of '%' in replacement string"},
      {"('a'):gsub('a', function() return {} end)", "invalid replacement value (a table)"},
      {"string.gsub('a', 'a', true)", "bad argument #3 to 'gsub' (string/function/table expected, got boolean)"},
      {"string.find('a', {})", "bad argument #2 to 'find' (string expected, got table)"},
      {"('a'):match(string.rep('(', 40) .. 'a' .. string.rep(')', 40))", "too many captures"},
      {"string.rep('a', 300):match(string.rep('a?', 300))", "pattern too complex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // A chunk that runs without error gives "", which holds none of the texts, so it fails here
    // too. The second run happens only when the check fails and its message is built.
    EXPECT_NE(run(c.source).find(c.error), std::string::npos) << run(c.source);
  }
}

}  // namespace
}  // namespace vornakel::automation
