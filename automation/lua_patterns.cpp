/*
 * Runs Lua pattern searches by recursive backtracking and counts the work against the run's
 * budget. Each entry point reads its Lua arguments, fills a MatchState and tries the pattern at
 * successive positions of the subject. The core is match(), which handles a pattern item itself or
 * hands it to a helper that calls match() again for the rest of the pattern. The MatchState
 * carries captures, remaining depth and uncharged steps through that recursion. Before each
 * attempt reprepare() must run, and flush() hands over the steps left below a full batch when the
 * search ends.
 */
#include "automation/lua_patterns.hpp"

#include <lauxlib.h>
#include <lua.h>

#include <cctype>
#include <cstddef>
#include <cstring>
#include <string>

namespace vornakel::automation::detail {
namespace {

constexpr char escape = '%';
// A pattern without these characters can be searched as plain text, which is what no_specials()
// decides for find.
constexpr const char* specials = "^$*+?.([%-";
constexpr int max_captures = 32;
// Negative values mark the two special states in a capture's length, so they cannot collide with a
// real length, which is zero or more.
constexpr std::ptrdiff_t capture_unfinished = -1;
constexpr std::ptrdiff_t capture_position = -2;
// Bounds the C++ recursion of match(): deeper nesting raises "pattern too complex" instead of
// exhausting the native stack.
constexpr int max_match_depth = 200;
// Steps are handed to the budget in batches, so the clock is read rarely.
constexpr std::uint64_t charge_batch = 4096;

unsigned char uchar(char c) { return static_cast<unsigned char>(c); }

// The pointers refer to strings owned by Lua, so those strings must stay reachable while the state
// is in use. src_init remains the start of the whole subject even when a search begins later,
// because frontiers look one byte back and position captures count from it.
struct MatchState {
  const char* src_init;
  const char* src_end;
  const char* p_end;
  lua_State* state;
  int depth;
  int level;
  std::uint64_t steps;
  struct {
    const char* init;
    std::ptrdiff_t len;
  } capture[max_captures];

  void step(std::uint64_t n = 1) {
    steps += n;
    if (steps >= charge_batch) flush();
  }
  void flush() {
    // The counter is cleared before charging because the charge may raise the limit error and
    // never return here.
    std::uint64_t pending = steps;
    steps = 0;
    charge_library_steps(state, pending);
  }
};

void prepare(MatchState& ms, lua_State* state, const char* s, std::size_t ls, const char* p, std::size_t lp) {
  ms.state = state;
  ms.depth = max_match_depth;
  ms.src_init = s;
  ms.src_end = s + ls;
  ms.p_end = p + lp;
  ms.level = 0;
  ms.steps = 0;
}

// Forgets the captures and depth of the previous attempt. The step count is deliberately kept, so
// many short attempts still add up to a charged batch.
void reprepare(MatchState& ms) {
  ms.level = 0;
  ms.depth = max_match_depth;
}

// Turns the digit of a back reference into an index: '1' gives 0, while '0' gives -1 and is
// refused. A capture still open is refused too, as in "(a%1)", since it has no length yet.
int check_capture(MatchState& ms, int l) {
  l -= '1';
  if (l < 0 || l >= ms.level || ms.capture[l].len == capture_unfinished)
    return luaL_error(ms.state, "invalid capture index %%%d", l + 1);
  return l;
}

// Searches from the newest capture down, so parentheses nest: in "((a)b)" the first ')' closes
// index 1 and the second closes index 0.
int capture_to_close(MatchState& ms) {
  int level = ms.level;
  for (level--; level >= 0; level--)
    if (ms.capture[level].len == capture_unfinished) return level;
  return luaL_error(ms.state, "invalid pattern capture");
}

// Returns the position just after one single-character item, where a quantifier may stand: for
// "[a-z]+" that is the '+'. Malformed items raise an error here.
const char* class_end(MatchState& ms, const char* p) {
  switch (*p++) {
    case escape:
      if (p == ms.p_end) luaL_error(ms.state, "malformed pattern (ends with '%%')");
      return p + 1;
    case '[':
      if (*p == '^') p++;
      // The body runs before ']' is tested, so a ']' directly after '[' or '[^' is an ordinary
      // member: "[]]" is a set holding ']'.
      do {
        if (p == ms.p_end) luaL_error(ms.state, "malformed pattern (missing ']')");
        if (*(p++) == escape && p < ms.p_end) p++;
      } while (*p != ']');
      return p + 1;
    default:
      return p;
  }
}

bool match_class(int c, int cl) {
  bool result;
  switch (std::tolower(cl)) {
    case 'a':
      result = std::isalpha(c);
      break;
    case 'c':
      result = std::iscntrl(c);
      break;
    case 'd':
      result = std::isdigit(c);
      break;
    case 'g':
      result = std::isgraph(c);
      break;
    case 'l':
      result = std::islower(c);
      break;
    case 'p':
      result = std::ispunct(c);
      break;
    case 's':
      result = std::isspace(c);
      break;
    case 'u':
      result = std::isupper(c);
      break;
    case 'w':
      result = std::isalnum(c);
      break;
    case 'x':
      result = std::isxdigit(c);
      break;
    case 'z':  // kept by Lua 5.4 for older scripts
      result = c == 0;
      break;
    default:
      // A character that is no class letter stands for itself, so "%." matches a dot.
      return cl == c;
  }
  // An upper-case letter takes the complement: 'D' accepts what 'd' rejects.
  return std::isupper(cl) ? !result : result;
}

// Here p points at '[' and ec at the closing ']'. The result sig is what a hit returns, so a
// leading '^' simply swaps the answers for hit and miss.
bool match_bracket_class(MatchState& ms, int c, const char* p, const char* ec) {
  bool sig = true;
  if (*(p + 1) == '^') {
    sig = false;
    p++;
  }
  while (++p < ec) {
    ms.step();
    if (*p == escape) {
      p++;
      if (match_class(c, uchar(*p))) return sig;
    } else if (*(p + 1) == '-' && p + 2 < ec) {
      // Moves to the upper end of the range, so the lower end is two back. The test against ec
      // keeps a final '-' literal: in "[a-]" nothing stands between it and ec.
      p += 2;
      if (uchar(*(p - 2)) <= c && c <= uchar(*p)) return sig;
    } else if (uchar(*p) == c) {
      return sig;
    }
  }
  return !sig;
}

bool single_match(MatchState& ms, const char* s, const char* p, const char* ep) {
  ms.step();
  // At the end of the subject no item matches, not even '.', so callers may pass src_end without
  // reading past it.
  if (s >= ms.src_end) return false;
  int c = uchar(*s);
  switch (*p) {
    case '.':
      return true;
    case escape:
      return match_class(c, uchar(*(p + 1)));
    case '[':
      return match_bracket_class(ms, c, p, ep - 1);
    default:
      return uchar(*p) == c;
  }
}

const char* match(MatchState& ms, const char* s, const char* p);

// Here p points at the two delimiters after "%b". For "()" on "(a(b)c)d" the depth goes 1, 2, 1, 0
// and the result points at 'd'.
const char* match_balance(MatchState& ms, const char* s, const char* p) {
  if (p >= ms.p_end - 1) luaL_error(ms.state, "malformed pattern (missing arguments to '%%b')");
  if (s >= ms.src_end || *s != *p) return nullptr;
  int b = *p;
  int e = *(p + 1);
  int open = 1;
  while (++s < ms.src_end) {
    ms.step();
    // The closing delimiter is tested first, so when both delimiters are the same character its
    // next occurrence closes the match.
    if (*s == e) {
      if (--open == 0) return s + 1;
    } else if (*s == b) {
      open++;
    }
  }
  return nullptr;
}

// Greedy repetition: takes as many characters as fit, then gives them back one at a time until the
// rest matches. For "a*a" on "aaa" it takes three, the rest fails at the end, and with two the
// match succeeds.
const char* max_expand(MatchState& ms, const char* s, const char* p, const char* ep) {
  std::ptrdiff_t i = 0;
  while (single_match(ms, s + i, p, ep)) i++;
  while (i >= 0) {
    if (const char* result = match(ms, s + i, ep + 1)) return result;
    i--;
  }
  return nullptr;
}

// Lazy repetition: tries the rest of the pattern first and takes one more character after each
// failure.
const char* min_expand(MatchState& ms, const char* s, const char* p, const char* ep) {
  for (;;) {
    if (const char* result = match(ms, s, ep + 1)) return result;
    if (!single_match(ms, s, p, ep)) return nullptr;
    s++;
  }
}

const char* start_capture(MatchState& ms, const char* s, const char* p, std::ptrdiff_t what) {
  int level = ms.level;
  if (level >= max_captures) luaL_error(ms.state, "too many captures");
  ms.capture[level].init = s;
  ms.capture[level].len = what;
  ms.level = level + 1;
  const char* result = match(ms, s, p);
  // Undoing the level on failure lets the caller try another alternative with the captures it had
  // before.
  if (!result) ms.level--;
  return result;
}

const char* end_capture(MatchState& ms, const char* s, const char* p) {
  int l = capture_to_close(ms);
  ms.capture[l].len = s - ms.capture[l].init;
  const char* result = match(ms, s, p);
  // Reopens the capture, since backtracking may close it at a different place.
  if (!result) ms.capture[l].len = capture_unfinished;
  return result;
}

const char* match_capture(MatchState& ms, const char* s, int l) {
  l = check_capture(ms, l);
  std::size_t len = static_cast<std::size_t>(ms.capture[l].len);
  ms.step(len);
  // The remaining length is compared first so that memcmp cannot read beyond the subject.
  if (static_cast<std::size_t>(ms.src_end - s) >= len && std::memcmp(ms.capture[l].init, s, len) == 0) return s + len;
  return nullptr;
}

// Returns the end of the match, or null when the pattern fails at s. Items that need no
// backtracking advance s and p and loop; captures and quantifiers recurse, which is what uses up
// depth.
const char* match(MatchState& ms, const char* s, const char* p) {
  if (ms.depth-- == 0) luaL_error(ms.state, "pattern too complex");
  for (;;) {
    ms.step();
    if (p == ms.p_end) break;
    bool plain = false;
    switch (*p) {
      case '(':
        s = *(p + 1) == ')' ? start_capture(ms, s, p + 2, capture_position)
                            : start_capture(ms, s, p + 1, capture_unfinished);
        break;
      case ')':
        s = end_capture(ms, s, p + 1);
        break;
      case '$':
        // '$' is an anchor at the very end of the pattern; elsewhere it is matched as an ordinary
        // character.
        if (p + 1 != ms.p_end) {
          plain = true;
          break;
        }
        s = s == ms.src_end ? s : nullptr;
        break;
      case escape:
        switch (*(p + 1)) {
          case 'b':
            s = match_balance(ms, s, p + 2);
            if (s) {
              // Skips '%', 'b' and both delimiters.
              p += 4;
              continue;
            }
            break;
          case 'f': {
            p += 2;
            if (*p != '[') luaL_error(ms.state, "missing '[' after '%%f' in pattern");
            const char* ep = class_end(ms, p);
            // Both ends of the subject count as a '\0' neighbour. The frontier consumes nothing:
            // "%f[%a]" on " ab" holds before 'a', because the space is outside the set and 'a' is
            // inside.
            char previous = s == ms.src_init ? '\0' : *(s - 1);
            char current = s < ms.src_end ? *s : '\0';
            if (!match_bracket_class(ms, uchar(previous), p, ep - 1) &&
                match_bracket_class(ms, uchar(current), p, ep - 1)) {
              p = ep;
              continue;
            }
            s = nullptr;
            break;
          }
          case '0':
          case '1':
          case '2':
          case '3':
          case '4':
          case '5':
          case '6':
          case '7':
          case '8':
          case '9':
            s = match_capture(ms, s, uchar(*(p + 1)));
            if (s) {
              p += 2;
              continue;
            }
            break;
          default:
            plain = true;
        }
        break;
      default:
        plain = true;
    }
    if (!plain) break;
    const char* ep = class_end(ms, p);
    char next = ep < ms.p_end ? *ep : '\0';
    if (!single_match(ms, s, p, ep)) {
      // These quantifiers accept zero occurrences, so a mismatch skips the item and its quantifier
      // and leaves s in place.
      if (next == '*' || next == '?' || next == '-') {
        p = ep + 1;
        continue;
      }
      s = nullptr;
      break;
    }
    if (next == '?') {
      // Tries with the character taken; if the rest then fails, the loop goes on without it.
      if (const char* result = match(ms, s + 1, ep + 1)) {
        s = result;
        break;
      }
      p = ep + 1;
      continue;
    }
    if (next == '+') {
      // The one required occurrence was already matched above, so the expansion starts after it
      // and may add nothing.
      s = max_expand(ms, s + 1, p, ep);
    } else if (next == '*') {
      s = max_expand(ms, s, p, ep);
    } else if (next == '-') {
      s = min_expand(ms, s, p, ep);
    } else {
      s++;
      p = ep;
      continue;
    }
    break;
  }
  // Reached on success and failure alike, so sibling branches get the same depth. Errors skip it,
  // and reprepare() restores the value for the next attempt.
  ms.depth++;
  return s;
}

// Pushes capture i (the whole match when there are none); returns the length pushed or
// capture_position for a position capture.
void push_one_capture(MatchState& ms, int i, const char* s, const char* e) {
  if (i >= ms.level) {
    if (i != 0) luaL_error(ms.state, "invalid capture index %%%d", i + 1);
    lua_pushlstring(ms.state, s, static_cast<std::size_t>(e - s));
    return;
  }
  std::ptrdiff_t len = ms.capture[i].len;
  if (len == capture_unfinished) luaL_error(ms.state, "unfinished capture");
  if (len == capture_position) {
    lua_pushinteger(ms.state, (ms.capture[i].init - ms.src_init) + 1);
  } else {
    lua_pushlstring(ms.state, ms.capture[i].init, static_cast<std::size_t>(len));
  }
}

// A null s means that the caller does not want the whole match when the pattern has no captures;
// find uses this because it has pushed the positions itself.
int push_captures(MatchState& ms, const char* s, const char* e) {
  int levels = (ms.level == 0 && s) ? 1 : ms.level;
  luaL_checkstack(ms.state, levels, "too many captures");
  for (int i = 0; i < levels; i++) push_one_capture(ms, i, s, e);
  return levels;
}

// strpbrk stops at a zero byte, so the pattern is checked piece by piece. In "a\0%d" the first
// piece is clean and the second, from offset 2, reveals the '%'.
bool no_specials(const char* p, std::size_t l) {
  std::size_t upto = 0;
  do {
    if (std::strpbrk(p + upto, specials)) return false;
    upto += std::strlen(p + upto) + 1;
  } while (upto <= l);
  return true;
}

// Gives a 1-based start. With a length of 5, -2 becomes 4, while 0 and -9 become 1; a positive
// value beyond the end is passed on for the caller to check.
std::size_t relative_start(lua_Integer pos, std::size_t len) {
  if (pos > 0) return static_cast<std::size_t>(pos);
  if (pos == 0) return 1;
  if (pos < -static_cast<lua_Integer>(len)) return 1;
  return len + static_cast<std::size_t>(pos) + 1;
}

// Plain search with every compared byte counted.
const char* plain_find(MatchState& ms, const char* s, std::size_t ls, const char* p, std::size_t lp) {
  if (lp == 0) return s;
  if (lp > ls) return nullptr;
  const char* last = s + (ls - lp);
  for (const char* at = s; at <= last; ++at) {
    ms.step();
    if (*at != *p) continue;
    std::size_t i = 1;
    while (i < lp && at[i] == p[i]) ++i;
    // Charges the bytes compared at this candidate, so long partial matches cost more than a
    // first-byte mismatch.
    ms.step(i);
    if (i == lp) return at;
  }
  return nullptr;
}

int find_or_match(lua_State* state, bool find) {
  std::size_t ls = 0;
  std::size_t lp = 0;
  const char* s = luaL_checklstring(state, 1, &ls);
  const char* p = luaL_checklstring(state, 2, &lp);
  std::size_t init = relative_start(luaL_optinteger(state, 3, 1), ls) - 1;
  // A start just past the last byte is still allowed: finding "" in "abc" from 4 gives 4 and 3, an
  // empty range.
  if (init > ls) {
    lua_pushnil(state);
    return 1;
  }
  MatchState ms;
  prepare(ms, state, s, ls, p, lp);
  if (find && (lua_toboolean(state, 4) || no_specials(p, lp))) {
    const char* found = plain_find(ms, s + init, ls - init, p, lp);
    ms.flush();
    if (found) {
      lua_pushinteger(state, (found - s) + 1);
      lua_pushinteger(state, static_cast<lua_Integer>((found - s) + lp));
      return 2;
    }
  } else {
    bool anchor = *p == '^';
    if (anchor) {
      p++;
      lp--;
      ms.p_end = p + lp;
    }
    const char* s1 = s + init;
    // The position at the end of the subject is tried as well, so a pattern that accepts the empty
    // string can match there. An anchored pattern gets a single attempt.
    do {
      reprepare(ms);
      if (const char* e = match(ms, s1, p)) {
        ms.flush();
        if (find) {
          lua_pushinteger(state, (s1 - s) + 1);
          // The offset just past the match equals the 1-based position of its last character.
          lua_pushinteger(state, e - s);
          return push_captures(ms, nullptr, nullptr) + 2;
        }
        return push_captures(ms, s1, e);
      }
    } while (s1++ < ms.src_end && !anchor);
    ms.flush();
  }
  lua_pushnil(state);
  return 1;
}

int bounded_find(lua_State* state) { return find_or_match(state, true); }
int bounded_match(lua_State* state) { return find_or_match(state, false); }

// Lives in a userdata between calls of the iterator. last_match holds the end of the previous
// match, so an empty match at that same place is not reported again.
struct GmatchState {
  const char* src;
  const char* p;
  const char* last_match;
  MatchState ms;
};

int gmatch_step(lua_State* state) {
  auto* gm = static_cast<GmatchState*>(lua_touserdata(state, lua_upvalueindex(3)));
  // Errors and results must go to the state of the current call, so it is set anew each time.
  gm->ms.state = state;
  for (const char* src = gm->src; src <= gm->ms.src_end; src++) {
    reprepare(gm->ms);
    const char* e = match(gm->ms, src, gm->p);
    // For "a*" on "ab" the first call gives "a"; the next skips the empty match at offset 1 and
    // gives the one at the end.
    if (e && e != gm->last_match) {
      gm->ms.flush();
      gm->src = gm->last_match = e;
      return push_captures(gm->ms, src, e);
    }
  }
  gm->ms.flush();
  return 0;
}

// A leading '^' is not stripped here, so it matches a literal '^' rather than anchoring.
int bounded_gmatch(lua_State* state) {
  std::size_t ls = 0;
  std::size_t lp = 0;
  const char* s = luaL_checklstring(state, 1, &ls);
  const char* p = luaL_checklstring(state, 2, &lp);
  std::size_t init = relative_start(luaL_optinteger(state, 3, 1), ls) - 1;
  // Places the start beyond src_end, so the first step finds nothing and the loop ends.
  if (init > ls) init = ls + 1;
  lua_settop(state, 2);  // the strings stay alive as upvalues of the iterator
  auto* gm = static_cast<GmatchState*>(lua_newuserdatauv(state, sizeof(GmatchState), 0));
  prepare(gm->ms, state, s, ls, p, lp);
  gm->src = s + init;
  gm->p = p;
  gm->last_match = nullptr;
  // Captures the subject, the pattern and the userdata in that order; gmatch_step relies on the
  // userdata being the third.
  lua_pushcclosure(state, &gmatch_step, 3);
  return 1;
}

void add_replacement_string(MatchState& ms, luaL_Buffer& b, const char* s, const char* e) {
  std::size_t l = 0;
  const char* news = lua_tolstring(ms.state, 3, &l);
  ms.step(l);
  const char* p;
  while ((p = static_cast<const char*>(std::memchr(news, escape, l))) != nullptr) {
    luaL_addlstring(&b, news, static_cast<std::size_t>(p - news));
    p++;
    if (*p == escape) {
      luaL_addchar(&b, *p);
    } else if (*p == '0') {
      luaL_addlstring(&b, s, static_cast<std::size_t>(e - s));
    } else if (std::isdigit(uchar(*p))) {
      // "%1" asks for index 0, which push_one_capture() answers with the whole match when the
      // pattern has no captures.
      push_one_capture(ms, *p - '1', s, e);
      // A position capture is an integer, so it is converted to text; the original beneath is
      // removed, leaving one value for the buffer to take.
      luaL_tolstring(ms.state, -1, nullptr);
      lua_remove(ms.state, -2);
      luaL_addvalue(&b);
    } else {
      luaL_error(ms.state, "invalid use of '%c' in replacement string", escape);
    }
    l -= static_cast<std::size_t>(p + 1 - news);
    news = p + 1;
  }
  luaL_addlstring(&b, news, l);
}

// Returns whether a replacement was added; false means that the matched text was kept because the
// function or table gave nil or false.
bool add_value(MatchState& ms, luaL_Buffer& b, const char* s, const char* e, int kind) {
  lua_State* state = ms.state;
  switch (kind) {
    case LUA_TFUNCTION: {
      lua_pushvalue(state, 3);
      int n = push_captures(ms, s, e);
      lua_call(state, n, 1);
      break;
    }
    case LUA_TTABLE:
      push_one_capture(ms, 0, s, e);
      lua_gettable(state, 3);
      break;
    default:
      add_replacement_string(ms, b, s, e);
      return true;
  }
  if (!lua_toboolean(state, -1)) {
    lua_pop(state, 1);
    luaL_addlstring(&b, s, static_cast<std::size_t>(e - s));
    return false;
  }
  if (!lua_isstring(state, -1)) luaL_error(state, "invalid replacement value (a %s)", luaL_typename(state, -1));
  luaL_addvalue(&b);
  return true;
}

int bounded_gsub(lua_State* state) {
  std::size_t srcl = 0;
  std::size_t lp = 0;
  const char* src = luaL_checklstring(state, 1, &srcl);
  const char* p = luaL_checklstring(state, 2, &lp);
  const char* last_match = nullptr;
  int kind = lua_type(state, 3);
  // The default allows one match at each byte and one at the end, the most there can be.
  lua_Integer max_s = luaL_optinteger(state, 4, static_cast<lua_Integer>(srcl) + 1);
  bool anchor = *p == '^';
  lua_Integer n = 0;
  bool changed = false;
  luaL_argexpected(state, kind == LUA_TNUMBER || kind == LUA_TSTRING || kind == LUA_TFUNCTION || kind == LUA_TTABLE, 3,
                   "string/function/table");
  luaL_Buffer b;
  luaL_buffinit(state, &b);
  if (anchor) {
    p++;
    lp--;
  }
  MatchState ms;
  prepare(ms, state, src, srcl, p, lp);
  while (n < max_s) {
    reprepare(ms);
    const char* e = match(ms, src, p);
    // Replacing "b*" with "-" in "abc" gives "-a-c-" and 3: the empty match right after the
    // replaced "b" is refused, so 'c' is copied instead.
    if (e && e != last_match) {
      n++;
      changed = add_value(ms, b, src, e, kind) || changed;
      src = last_match = e;
    } else if (src < ms.src_end) {
      luaL_addchar(&b, *src++);
    } else {
      break;
    }
    if (anchor) break;
  }
  ms.flush();
  if (!changed) {
    // With nothing replaced the original string is returned and the buffer's copy is dropped.
    lua_pushvalue(state, 1);
  } else {
    luaL_addlstring(&b, src, static_cast<std::size_t>(ms.src_end - src));
    luaL_pushresult(&b);
  }
  lua_pushinteger(state, n);
  return 2;
}

}  // namespace

void install_bounded_patterns(lua_State* state) {
  static constexpr luaL_Reg functions[] = {
      {"find", &bounded_find}, {"match", &bounded_match}, {"gmatch", &bounded_gmatch},
      {"gsub", &bounded_gsub}, {nullptr, nullptr},
  };
  // No upvalues are attached, so the sandbox's library reading accepts these as plain C functions
  // and can put its guard around them.
  luaL_setfuncs(state, functions, 0);
}

}  // namespace vornakel::automation::detail
