// The sandbox's bounded pattern functions against Debian's lua5.4 interpreter: the same driver
// prints every answer of find, match, gmatch and gsub over a grid of subjects and patterns in
// both, and the lines must agree.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <lua.h>

#include "automation/lua_sandbox.hpp"

namespace vornakel::automation {
namespace {

// Each entry is Lua source for a string literal, quotes included, because driver_for pastes it
// into the driver as an expression. The raw strings leave escapes such as \0 and \195\169 for Lua
// to decode, so both sides build the same bytes, a NUL among them.
const char* const subjects[] = {
    R"("")",           R"("hello world")",      R"("aaa")",          R"("a.b-c")",
    R"("(foo(bar))baz")", R"("THE (quick) fox")", R"("key = value; k2=v2")", R"("  trim  ")",
    R"("x\0y")",       R"("abc123def")",        R"("caf\195\169 ]^$")",
};

// The script needs a global out from its host and calls it four times per pattern, for find,
// match, gsub and gmatch. show counts its arguments with select, so nil results stay visible, and
// %q keeps the string "2" apart from the number 2.
constexpr const char* driver = R"lua(
local patterns = {"", "l", "l+", "l*", "l-", "l?", "^h", "d$", "^$", "o w", ".", "%a+", "%A", "%d+",
  "[%w_]+", "[^%s]+", "[a-c]+", "[%]]", "(%w+)=(%w+)", "()ll()", "%b()", "%f[%w]%w+", "(a)%1", "[%a-]+",
  "^%s*(.-)%s*$", "x%z?y", ".-b", "(h)(e)(l)", "[]]", "[^]]", "%.", "%%", "^", "$", "a-$", "%$", "[%^$]",
  "%W+", "(%a)(%d*)", "()", "%f[%z]", "[a%-c]", "%l%u?", "(a*(.)%w(%s*))", "%d+%.?%d*", "[%d%.]+",
  "(%w+)%s*=%s*(%w+)", "%s+$", "(.)%1"}
local function show(...)
  local t = {}
  for i = 1, select("#", ...) do
    local v = select(i, ...)
    t[i] = type(v) == "string" and string.format("%q", v) or tostring(v)
  end
  return table.concat(t, ",")
end
local s = SUBJECT
for _, p in ipairs(patterns) do
  out(p .. " find " .. show(string.find(s, p)) .. " | " .. show(string.find(s, p, 3)) .. " | " ..
      show(string.find(s, p, -2)) .. " | " .. show(string.find(s, p, 1, true)))
  out(p .. " match " .. show(string.match(s, p)) .. " | " .. show(string.match(s, p, 2)))
  out(p .. " gsub " .. show(string.gsub(s, p, "<%0>")) .. " | " .. show(string.gsub(s, p, "[%%]", 2)) .. " | " .. show(string.gsub(s, p, "%1")) .. " | " ..
      show(string.gsub(s, p, function(a) return tostring(a):upper() end)) .. " | " .. show(string.gsub(s, p, {a = "A", l = false})))
  local found = {}
  for a, b in string.gmatch(s, p) do found[#found + 1] = show(a, b) end
  out(p .. " gmatch " .. table.concat(found, ";"))
end
)lua";

// Only the first SUBJECT is replaced, and 7 is the length of that word.
std::string driver_for(const char* subject) {
  std::string text = driver;
  text.replace(text.find("SUBJECT"), 7, subject);
  return text;
}

// A failure to create the sandbox or to run becomes a line of its own, so the caller sees it as a
// difference from the interpreter.
std::vector<std::string> sandbox_lines(const std::string& source) {
  std::vector<std::string> lines;
  auto sandbox = LuaSandbox::create();
  if (!sandbox) return {"create: " + sandbox.error()};
  auto ran = sandbox->protect([&](lua_State* state) {
    sandbox->push_host_function(state, "out", [&lines](lua_State* L) -> Result<int, HostFailure> {
      lines.push_back(TRY(host_text_argument(L, 1, "out")));
      return 0;
    });
    // The host function lies on top of the stack here; naming it out has to come before the driver
    // runs.
    lua_setglobal(state, "out");
    sandbox->execute(state, source, world_script_chunk_name);
  });
  if (!ran) lines.push_back("error: " + ran.error());
  return lines;
}

std::vector<std::string> interpreter_lines(const std::string& source) {
  // mkstemp writes the chosen name over the six X characters, so this must be a writable array.
  char path[] = "/tmp/vornakel-patterns-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return {"mkstemp failed"};
  close(fd);
  {
    // The inner block closes the file, which flushes it, before the interpreter opens it by name.
    std::ofstream file(path, std::ios::binary);
    file << "out = function(s) io.write(s, '\\n') end\n" << source;
  }
  std::vector<std::string> lines;
  FILE* pipe = popen((std::string("lua5.4 ") + path).c_str(), "r");
  if (!pipe) return {"lua5.4 did not start"};
  std::string current;
  // c is an int so that EOF stays distinct from the byte 0xFF, which a subject may print.
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c == '\n') {
      lines.push_back(std::move(current));
      current.clear();
    } else {
      current += static_cast<char>(c);
    }
  }
  int status = pclose(pipe);
  unlink(path);
  // The pipe carries standard output only, so an error in the interpreter shows up here through
  // its exit status.
  if (status != 0) lines.push_back("lua5.4 exit status " + std::to_string(status));
  return lines;
}

TEST(LuaPatternsParity, SameAnswersAsTheInterpreter) {
  for (const char* subject : subjects) {
    SCOPED_TRACE(subject);
    std::string source = driver_for(subject);
    std::vector<std::string> ours = sandbox_lines(source);
    std::vector<std::string> peer = interpreter_lines(source);
    ASSERT_FALSE(peer.empty());
    // Counts the equal leading lines so that only the first differing pair is reported. With 5
    // lines here, 7 from the interpreter and the first 5 equal, same is 5 and "(end)" is compared
    // with peer[5].
    std::size_t same = 0;
    while (same < ours.size() && same < peer.size() && ours[same] == peer[same]) ++same;
    EXPECT_EQ(same < ours.size() ? ours[same] : "(end)", same < peer.size() ? peer[same] : "(end)");
    EXPECT_EQ(ours.size(), peer.size());
  }
}

}  // namespace
}  // namespace vornakel::automation
