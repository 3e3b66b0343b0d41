#include "automation/lua_sandbox.hpp"

#include <time.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// Lua is built as C++ here: its headers are included without C linkage, and a Lua error is a
// C++ exception, so it unwinds through the destructors of the host functions' locals.
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include "automation/lua_patterns.hpp"
#include "support/saturating.hpp"
#include "support/utf8.hpp"

namespace vornakel::automation {

namespace {

// The memory Lua's small blocks are carved from: one region per thread, lent to one sandbox at a
// time and taken back whole when its state is closed, so a run's many small objects cost neither
// malloc nor free. Only the bytes are reused; every state is still made new, and the sandbox's
// count of what its state holds is kept as before, by the sizes Lua asks for. Blocks larger than
// a size class, and small ones once the region is full, come from malloc.
class SmallBlocks {
 public:
  static constexpr std::size_t granule = 16;
  static constexpr std::size_t largest = 256;
  static constexpr std::size_t capacity = 128 * 1024;

  // The thread's region when no other sandbox holds it, else one of its own.
  static std::unique_ptr<SmallBlocks> lend() {
    std::unique_ptr<SmallBlocks>& spare = thread_spare();
    if (spare) return std::move(spare);
    return std::make_unique<SmallBlocks>();
  }
  // Takes the region back once nothing of the state it served is left.
  static void give_back(std::unique_ptr<SmallBlocks> blocks) {
    if (!blocks) return;
    blocks->reset();
    std::unique_ptr<SmallBlocks>& spare = thread_spare();
    if (!spare) spare = std::move(blocks);
  }

  SmallBlocks() : base_(static_cast<char*>(std::malloc(capacity))) { reset(); }
  SmallBlocks(const SmallBlocks&) = delete;
  SmallBlocks& operator=(const SmallBlocks&) = delete;
  ~SmallBlocks() { std::free(base_); }

  bool holds(const void* block) const {
    const char* at = static_cast<const char*>(block);
    return base_ != nullptr && at >= base_ && at < base_ + capacity;
  }
  static std::size_t class_of(std::size_t size) { return (size + granule - 1) / granule - 1; }

  // A block of at least `size` bytes (1 to `largest`), or none when the region is full.
  void* take(std::size_t size) {
    const std::size_t kind = class_of(size);
    if (Free* first = free_[kind]) {
      free_[kind] = first->next;
      return first;
    }
    const std::size_t bytes = (kind + 1) * granule;
    if (base_ == nullptr || static_cast<std::size_t>(end_ - cursor_) < bytes) return nullptr;
    void* block = cursor_;
    cursor_ += bytes;
    return block;
  }
  // A block of the region that was taken for `size` bytes (or shrunk to them).
  void put(void* block, std::size_t size) {
    const std::size_t kind = class_of(size);
    auto* entry = static_cast<Free*>(block);
    entry->next = free_[kind];
    free_[kind] = entry;
  }

 private:
  struct Free {
    Free* next;
  };
  static std::unique_ptr<SmallBlocks>& thread_spare() {
    thread_local std::unique_ptr<SmallBlocks> spare;
    return spare;
  }
  void reset() {
    cursor_ = base_;
    end_ = base_ == nullptr ? nullptr : base_ + capacity;
    for (Free*& list : free_) list = nullptr;
  }

  char* base_;
  char* cursor_ = nullptr;
  char* end_ = nullptr;
  Free* free_[largest / granule] = {};
};

}  // namespace

struct LuaSandbox::Control {
  std::unique_ptr<SmallBlocks> blocks = SmallBlocks::lend();
  std::size_t used = 0;
  std::size_t limit = lua_memory_limit;
  std::uint64_t instructions = 0;
  std::uint64_t step_remainder = 0;
  std::chrono::steady_clock::time_point start{};
  // While a run is in progress the allocator also watches the clock: one VM instruction can
  // copy megabytes, so a loop of large concatenations would otherwise outlive the budget
  // between two hooks.
  bool timed = false;
  bool out_of_time = false;
  std::size_t growth_since_clock = 0;
  // The first failure of the run in its final words; later errors (from __close handlers
  // unwinding after it) do not replace it.
  std::optional<std::string> failure;
  std::uint64_t conversion_nodes = 0;
  std::uint64_t conversion_bytes = 0;
  struct Host {
    std::string name;
    HostFunction function;
  };
  std::deque<Host> hosts;
  lua_State* state = nullptr;

  ~Control() {
    if (state) lua_close(state);
    SmallBlocks::give_back(std::move(blocks));
  }
};

namespace {

using Control = LuaSandbox::Control;

constexpr std::size_t clock_check_growth = 1 << 20;
constexpr const char* limit_message = "Lua execution limit exceeded";
// Address used as the registry key of the weak set of array-marked tables.
const char array_mark_key = 0;

Control*& control_of(lua_State* state) { return *static_cast<Control**>(lua_getextraspace(state)); }

bool past_deadline_at(const Control& control, std::chrono::steady_clock::time_point now) {
  auto elapsed = now > control.start ? now - control.start : std::chrono::steady_clock::duration::zero();
  return elapsed > lua_time_budget;
}

bool past_deadline(const Control& control) { return past_deadline_at(control, std::chrono::steady_clock::now()); }

// The look at the clock before each library and host call. The coarse monotonic clock (the
// steady clock's own, read at the last tick) costs a third of a precise reading, and a loop of
// cheap library calls reads it tens of thousands of times in a run; it lags the precise clock by
// at most one tick, so it never ends a run before its time. The hook keeps the precise reading.
bool past_deadline_coarse(const Control& control) {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0) return past_deadline(control);
  const auto since_boot = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  return past_deadline_at(
      control, std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(since_boot)));
}

// The block's memory itself: from the sandbox's small blocks where it fits, else from malloc.
// A block is the region's when its address lies in it, whatever size it was last given.
void release_block(SmallBlocks& blocks, void* block, std::size_t held) {
  if (blocks.holds(block))
    blocks.put(block, held);
  else
    std::free(block);
}

void* resize_block(SmallBlocks& blocks, void* block, std::size_t held, std::size_t new_size) {
  if (block != nullptr && blocks.holds(block)) {
    // A region block keeps every size up to its class's.
    if (SmallBlocks::class_of(new_size) <= SmallBlocks::class_of(held)) return block;
  } else if (block != nullptr) {
    return std::realloc(block, new_size);
  }
  void* moved = new_size <= SmallBlocks::largest ? blocks.take(new_size) : nullptr;
  if (moved == nullptr) moved = std::malloc(new_size);
  if (moved == nullptr) return nullptr;
  if (block != nullptr) {
    std::memcpy(moved, block, std::min(held, new_size));
    blocks.put(block, held);
  }
  return moved;
}

// Growth past the limit is refused (exactly at the limit is allowed); frees and shrinks always
// succeed.
void* counting_allocator(void* user, void* block, std::size_t old_size, std::size_t new_size) {
  auto* control = static_cast<Control*>(user);
  std::size_t held = block ? old_size : 0;
  if (new_size == 0) {
    if (block) release_block(*control->blocks, block, held);
    control->used -= held;
    return nullptr;
  }
  if (new_size > held) {
    std::size_t growth = new_size - held;
    if (growth > control->limit - control->used) return nullptr;
    if (control->timed) {
      control->growth_since_clock += growth;
      if (control->growth_since_clock >= clock_check_growth) {
        control->growth_since_clock = 0;
        if (past_deadline(*control)) control->out_of_time = true;
      }
      if (control->out_of_time) return nullptr;
    }
  }
  void* moved = resize_block(*control->blocks, block, held, new_size);
  if (!moved) {
    if (new_size <= held) {
      control->used -= held - new_size;
      return block;
    }
    return nullptr;
  }
  control->used = control->used - held + new_size;
  return moved;
}

void execution_limit_hook(lua_State* state, lua_Debug*);

[[noreturn]] void raise_limit(lua_State* state) {
  // From here on every instruction trips the hook, so __close handlers that run while the
  // error unwinds get no time of their own.
  lua_sethook(state, &execution_limit_hook, LUA_MASKCOUNT, 1);
  luaL_error(state, limit_message);
  std::abort();  // luaL_error does not return
}

void execution_limit_hook(lua_State* state, lua_Debug*) {
  Control* control = control_of(state);
  control->instructions = support::sat_add(control->instructions, std::uint64_t(lua_hook_interval));
  if (control->instructions > lua_instruction_budget || past_deadline(*control)) raise_limit(state);
}

void check_limits(lua_State* state) {
  Control* control = control_of(state);
  if (control->instructions > lua_instruction_budget || past_deadline_coarse(*control)) raise_limit(state);
}

// Every library function goes through this guard: the clock is looked at before the call, so
// a loop of expensive calls stops at the first call after the deadline rather than at the next
// hook. The original keeps its own upvalues; it is stored after them.
template <int Upvalues>
int guarded_library_call(lua_State* state) {
  check_limits(state);
  lua_CFunction original = lua_tocfunction(state, lua_upvalueindex(Upvalues + 1));
  return original(state);
}

// The work a call will do, charged before it starts.
lua_Integer integer_argument(lua_State* state, int index, lua_Integer fallback) {
  if (lua_isnoneornil(state, index)) return fallback;
  int is_integer = 0;
  lua_Integer value = lua_tointegerx(state, index, &is_integer);
  return is_integer ? value : fallback;
}

std::uint64_t table_length(lua_State* state, int index) {
  return lua_type(state, index) == LUA_TTABLE ? lua_rawlen(state, index) : 0;
}

std::uint64_t span_steps(lua_Integer first, lua_Integer last) {
  if (last < first) return 0;
  return static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first) + 1;
}

std::uint64_t sort_steps(std::uint64_t n) {
  std::uint64_t log = 1;
  while ((std::uint64_t{1} << log) < n && log < 63) ++log;
  return support::sat_mul(n, log);
}

std::uint64_t charge_for(lua_State* state, std::string_view name) {
  if (name == "move") return span_steps(integer_argument(state, 2, 1), integer_argument(state, 3, 0));
  if (name == "concat" || name == "unpack") {
    lua_Integer first = integer_argument(state, name == "concat" ? 3 : 2, 1);
    lua_Integer last =
        integer_argument(state, name == "concat" ? 4 : 3, static_cast<lua_Integer>(table_length(state, 1)));
    return span_steps(first, last);
  }
  if (name == "sort") return sort_steps(table_length(state, 1));
  // insert and remove shift the elements from the given position to the end; appending and
  // removing the last element shift nothing.
  auto length = static_cast<lua_Integer>(table_length(state, 1));
  if (name == "insert") return lua_gettop(state) >= 3 ? span_steps(integer_argument(state, 2, length + 1), length) : 0;
  return lua_isnoneornil(state, 2) ? 0 : span_steps(integer_argument(state, 2, length), length);
}

// The sandbox's own versions of a few library functions look at the limits and then call the
// function they stand for, the engine's own, which is the same in every state: it is noted once,
// when the libraries are first read.
template <const char* Name>
struct ChargedTableCall {
  static inline lua_CFunction original = nullptr;
  static int call(lua_State* state) {
    check_limits(state);
    detail::charge_library_steps(state, charge_for(state, Name));
    return original(state);
  }
};
lua_CFunction original_rep = nullptr;
lua_CFunction original_setmetatable = nullptr;

constexpr char move_name[] = "move";
constexpr char concat_name[] = "concat";
constexpr char unpack_name[] = "unpack";
constexpr char sort_name[] = "sort";
constexpr char insert_name[] = "insert";
constexpr char remove_name[] = "remove";

// string.rep of an empty string and separator loops `n` times without producing anything.
int bounded_rep(lua_State* state) {
  check_limits(state);
  lua_Integer n = integer_argument(state, 2, 1);
  bool empty_piece = lua_type(state, 1) == LUA_TSTRING && lua_rawlen(state, 1) == 0;
  bool empty_separator = lua_isnoneornil(state, 3) || (lua_type(state, 3) == LUA_TSTRING && lua_rawlen(state, 3) == 0);
  if (lua_isinteger(state, 2) && n > 0 && empty_piece && empty_separator) {
    lua_pushliteral(state, "");
    return 1;
  }
  return original_rep(state);
}

// A finalizer runs with hooks off (during collection and when the state closes), so a
// metatable with __gc could loop forever; the sandbox refuses it.
int sandbox_setmetatable(lua_State* state) {
  check_limits(state);
  if (lua_type(state, 2) == LUA_TTABLE) {
    lua_pushliteral(state, "__gc");
    if (lua_rawget(state, 2) != LUA_TNIL) luaL_error(state, "metatables with __gc are not allowed");
    lua_pop(state, 1);
  }
  return original_setmetatable(state);
}

// The guard of a library function without upvalues is a plain C function of its own, one per
// original, so that guarding it makes nothing in the state: slot `I` calls the original it was
// given, and every state takes the same slot for the same original.
constexpr std::size_t guard_slot_count = 160;
lua_CFunction guarded_originals[guard_slot_count] = {};

template <std::size_t Slot>
int guarded_slot_call(lua_State* state) {
  check_limits(state);
  return guarded_originals[Slot](state);
}

template <std::size_t... Slots>
constexpr std::array<lua_CFunction, sizeof...(Slots)> guard_slots(std::index_sequence<Slots...>) {
  return {&guarded_slot_call<Slots>...};
}
constexpr std::array<lua_CFunction, guard_slot_count> guard_slot_functions =
    guard_slots(std::make_index_sequence<guard_slot_count>());

// The guard of `original`: the slot already given to it, else the next free one; none once every
// slot is given out. Slots are given out only while the libraries are first read.
lua_CFunction guard_slot_of(lua_CFunction original, std::size_t& given) {
  for (std::size_t slot = 0; slot < given; ++slot)
    if (guarded_originals[slot] == original) return guard_slot_functions[slot];
  if (given >= guard_slot_count) return nullptr;
  guarded_originals[given] = original;
  return guard_slot_functions[given++];
}

constexpr luaL_Reg sandbox_libraries[] = {
    {LUA_GNAME, luaopen_base},       {LUA_TABLIBNAME, luaopen_table}, {LUA_STRLIBNAME, luaopen_string},
    {LUA_UTF8LIBNAME, luaopen_utf8}, {LUA_MATHLIBNAME, luaopen_math},
};

struct LibraryName {
  const char* library;
  const char* name;
};
// Left out of the sandbox: loading code, catching errors, the collector and output. Debian's
// build keeps the 5.3 compatibility functions of the math library; scripts see the library
// without them.
constexpr LibraryName removed_members[] = {
    {LUA_GNAME, "dofile"},         {LUA_GNAME, "loadfile"},      {LUA_GNAME, "load"},
    {LUA_GNAME, "require"},        {LUA_GNAME, "collectgarbage"}, {LUA_GNAME, "pcall"},
    {LUA_GNAME, "xpcall"},         {LUA_GNAME, "print"},         {LUA_MATHLIBNAME, "atan2"},
    {LUA_MATHLIBNAME, "cosh"},     {LUA_MATHLIBNAME, "sinh"},     {LUA_MATHLIBNAME, "tanh"},
    {LUA_MATHLIBNAME, "pow"},      {LUA_MATHLIBNAME, "frexp"},    {LUA_MATHLIBNAME, "ldexp"},
    {LUA_MATHLIBNAME, "log10"},
};

// The sandbox's own versions, which look at the limits themselves and so are not guarded again.
struct Replacement {
  LibraryName member;
  lua_CFunction replacement;
  lua_CFunction* original;
};
constexpr Replacement replacements[] = {
    {{LUA_GNAME, "setmetatable"}, &sandbox_setmetatable, &original_setmetatable},
    {{LUA_STRLIBNAME, "rep"}, &bounded_rep, &original_rep},
    {{LUA_TABLIBNAME, "move"}, &ChargedTableCall<move_name>::call, &ChargedTableCall<move_name>::original},
    {{LUA_TABLIBNAME, "concat"}, &ChargedTableCall<concat_name>::call, &ChargedTableCall<concat_name>::original},
    {{LUA_TABLIBNAME, "unpack"}, &ChargedTableCall<unpack_name>::call, &ChargedTableCall<unpack_name>::original},
    {{LUA_TABLIBNAME, "sort"}, &ChargedTableCall<sort_name>::call, &ChargedTableCall<sort_name>::original},
    {{LUA_TABLIBNAME, "insert"}, &ChargedTableCall<insert_name>::call, &ChargedTableCall<insert_name>::original},
    {{LUA_TABLIBNAME, "remove"}, &ChargedTableCall<remove_name>::call, &ChargedTableCall<remove_name>::original},
};

bool names(const LibraryName& member, const char* library, std::string_view name) {
  return library != nullptr && std::strcmp(member.library, library) == 0 && name == member.name;
}

// What a sandbox's libraries hold, read once in the process from the engine's own libraries
// opened in a scratch state, with the sandbox's changes made: every state is then filled from
// this list, each table made at its final size, without opening the libraries again.
struct LibraryMember {
  enum class Kind {
    function,         // a C function, pushed as it is (a guard, or a function left unguarded)
    guarded_closure,  // guarded_library_call<0> around the function, when no guard slot was left
    seeded_function,  // guarded_library_call<1> around the function, with the state's random state
    text,
    integer,
    number,
    table,  // one of the tables of the list
  };
  std::string name;
  Kind kind = Kind::function;
  lua_CFunction function = nullptr;
  std::string text;
  lua_Integer integer = 0;
  lua_Number number = 0;
  std::size_t table = 0;
};

struct LibraryRecipe {
  // The globals, each library after them in the order opened, the metatable of strings and the
  // registry's table of opened libraries (where error messages look up a function's name).
  std::vector<std::vector<LibraryMember>> tables;
  std::size_t string_metatable = 0;
  std::size_t loaded = 0;
  // The math library's random state: its size, and the library's function that seeds it.
  std::size_t random_state_size = 0;
  lua_CFunction seed = nullptr;
  bool ready = false;
};

// Room in the globals for the names a run adds (the host's tables).
constexpr int host_global_room = 8;

struct LibraryReading {
  lua_State* state;
  LibraryRecipe& recipe;
  std::vector<const void*> identities;  // of the scratch state's tables, by place in the list
  const void* random_state = nullptr;
  std::size_t guard_slots_given = 0;

  bool read_function(LibraryMember& member, const char* library) {
    if (!lua_iscfunction(state, -1)) return false;
    const lua_CFunction function = lua_tocfunction(state, -1);
    int upvalues = 0;
    while (lua_getupvalue(state, -1 - upvalues, upvalues + 1)) ++upvalues;
    if (upvalues == 1 && library != nullptr && lua_type(state, -1) == LUA_TUSERDATA) {
      // The random functions share the library's random state.
      const void* state_identity = lua_topointer(state, -1);
      const std::size_t size = lua_rawlen(state, -1);
      lua_pop(state, 1);
      if (random_state != nullptr && (state_identity != random_state || size != recipe.random_state_size)) return false;
      random_state = state_identity;
      recipe.random_state_size = size;
      if (member.name == "randomseed") recipe.seed = function;
      member.kind = LibraryMember::Kind::seeded_function;
      member.function = function;
      return true;
    }
    lua_pop(state, upvalues);
    if (upvalues != 0) return false;
    member.kind = LibraryMember::Kind::function;
    member.function = function;
    if (library == nullptr) return true;  // metamethods stay as the library made them
    for (const Replacement& each : replacements) {
      if (!names(each.member, library, member.name)) continue;
      *each.original = function;
      member.function = each.replacement;
      return true;
    }
    if (lua_CFunction guard = guard_slot_of(function, guard_slots_given)) {
      member.function = guard;
    } else {
      member.kind = LibraryMember::Kind::guarded_closure;
    }
    return true;
  }

  bool read_value(LibraryMember& member, const char* library) {
    switch (lua_type(state, -1)) {
      case LUA_TFUNCTION:
        return read_function(member, library);
      case LUA_TSTRING: {
        std::size_t length = 0;
        const char* text = lua_tolstring(state, -1, &length);
        member.kind = LibraryMember::Kind::text;
        member.text.assign(text, length);
        return true;
      }
      case LUA_TNUMBER:
        if (lua_isinteger(state, -1)) {
          member.kind = LibraryMember::Kind::integer;
          member.integer = lua_tointeger(state, -1);
        } else {
          member.kind = LibraryMember::Kind::number;
          member.number = lua_tonumber(state, -1);
        }
        return true;
      case LUA_TTABLE: {
        auto found = std::find(identities.begin(), identities.end(), lua_topointer(state, -1));
        if (found == identities.end()) return false;
        member.kind = LibraryMember::Kind::table;
        member.table = static_cast<std::size_t>(found - identities.begin());
        return true;
      }
      default:
        return false;
    }
  }

  // The members of the table at `index`, with the sandbox's changes when it is a library's.
  bool read_table(int index, const char* library, std::vector<LibraryMember>& members) {
    lua_pushnil(state);
    while (lua_next(state, index)) {
      if (lua_type(state, -2) != LUA_TSTRING) return false;
      std::size_t length = 0;
      const char* key = lua_tolstring(state, -2, &length);
      LibraryMember member;
      member.name.assign(key, length);
      const bool removed = std::any_of(std::begin(removed_members), std::end(removed_members),
                                       [&](const LibraryName& each) { return names(each, library, member.name); });
      if (!removed) {
        if (!read_value(member, library)) return false;
        members.push_back(std::move(member));
      }
      lua_pop(state, 1);
    }
    return true;
  }

  bool read() {
    for (const luaL_Reg& library : sandbox_libraries) {
      luaL_requiref(state, library.name, library.func, 1);
      lua_pop(state, 1);
    }
    lua_getglobal(state, LUA_STRLIBNAME);
    detail::install_bounded_patterns(state);
    lua_pop(state, 1);

    const int first = lua_gettop(state) + 1;
    std::vector<const char*> libraries;
    for (const luaL_Reg& library : sandbox_libraries) {
      lua_getglobal(state, library.name);
      libraries.push_back(library.name);
    }
    lua_pushliteral(state, "");
    if (!lua_getmetatable(state, -1)) return false;
    lua_remove(state, -2);
    recipe.string_metatable = libraries.size();
    libraries.push_back(nullptr);
    if (lua_getfield(state, LUA_REGISTRYINDEX, LUA_LOADED_TABLE) != LUA_TTABLE) return false;
    recipe.loaded = libraries.size();
    libraries.push_back(nullptr);

    for (std::size_t i = 0; i < libraries.size(); ++i) {
      if (lua_type(state, first + static_cast<int>(i)) != LUA_TTABLE) return false;
      identities.push_back(lua_topointer(state, first + static_cast<int>(i)));
    }
    recipe.tables.resize(libraries.size());
    for (std::size_t i = 0; i < libraries.size(); ++i)
      if (!read_table(first + static_cast<int>(i), libraries[i], recipe.tables[i])) return false;
    return random_state == nullptr || recipe.seed != nullptr;
  }
};

int read_libraries(lua_State* state) {
  auto* recipe = static_cast<LibraryRecipe*>(lua_touserdata(state, 1));
  LibraryReading reading{state, *recipe, {}};
  recipe->ready = reading.read();
  return 0;
}

const LibraryRecipe& library_recipe() {
  static const LibraryRecipe recipe = [] {
    LibraryRecipe read;
    lua_State* scratch = luaL_newstate();
    if (scratch == nullptr) return read;
    lua_pushcfunction(scratch, &read_libraries);
    lua_pushlightuserdata(scratch, &read);
    if (lua_pcall(scratch, 1, 0, 0) != LUA_OK) read.ready = false;
    lua_close(scratch);
    return read;
  }();
  return recipe;
}

void push_member(lua_State* state, const LibraryMember& member, int first_table, int random_state) {
  switch (member.kind) {
    case LibraryMember::Kind::function:
      lua_pushcfunction(state, member.function);
      return;
    case LibraryMember::Kind::guarded_closure:
      lua_pushcfunction(state, member.function);
      lua_pushcclosure(state, &guarded_library_call<0>, 1);
      return;
    case LibraryMember::Kind::seeded_function:
      lua_pushvalue(state, random_state);
      lua_pushcfunction(state, member.function);
      lua_pushcclosure(state, &guarded_library_call<1>, 2);
      return;
    case LibraryMember::Kind::text:
      lua_pushlstring(state, member.text.data(), member.text.size());
      return;
    case LibraryMember::Kind::integer:
      lua_pushinteger(state, member.integer);
      return;
    case LibraryMember::Kind::number:
      lua_pushnumber(state, member.number);
      return;
    case LibraryMember::Kind::table:
      lua_pushvalue(state, first_table + static_cast<int>(member.table));
      return;
  }
}

// Fills a new state's libraries from the list read once: each table is made at its size, and
// the state gets globals, a string metatable, a random state and a table of opened libraries of
// its own, as opening the libraries would give it.
int open_sandbox_libraries(lua_State* state) {
  const LibraryRecipe& recipe = library_recipe();
  const int first = lua_gettop(state) + 1;
  for (std::size_t i = 0; i < recipe.tables.size(); ++i)
    lua_createtable(state, 0, static_cast<int>(recipe.tables[i].size()) + (i == 0 ? host_global_room : 0));
  int random_state = 0;
  if (recipe.random_state_size > 0) {
    lua_newuserdatauv(state, recipe.random_state_size, 0);
    random_state = lua_gettop(state);
    // Seeded by the library's own function, as opening the library seeds it.
    lua_pushvalue(state, random_state);
    lua_pushcclosure(state, recipe.seed, 1);
    lua_call(state, 0, 0);
  }
  for (std::size_t i = 0; i < recipe.tables.size(); ++i) {
    const int table = first + static_cast<int>(i);
    for (const LibraryMember& member : recipe.tables[i]) {
      lua_pushlstring(state, member.name.data(), member.name.size());
      push_member(state, member, first, random_state);
      lua_rawset(state, table);
    }
  }
  lua_pushvalue(state, first);
  lua_rawseti(state, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  lua_pushvalue(state, first + static_cast<int>(recipe.loaded));
  lua_setfield(state, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
  lua_pushliteral(state, "");
  lua_pushvalue(state, first + static_cast<int>(recipe.string_metatable));
  lua_setmetatable(state, -2);
  lua_settop(state, first - 1);

  // Array-marked tables live in a weak set, so the mark is invisible to scripts.
  lua_createtable(state, 0, 0);
  lua_createtable(state, 0, 1);
  lua_pushliteral(state, "k");
  lua_setfield(state, -2, "__mode");
  lua_setmetatable(state, -2);
  lua_rawsetp(state, LUA_REGISTRYINDEX, &array_mark_key);
  return 0;
}

std::string stack_string(lua_State* state, int index) {
  std::size_t length = 0;
  const char* text = lua_type(state, index) == LUA_TSTRING ? lua_tolstring(state, index, &length) : nullptr;
  return text ? std::string(text, length)
              : std::string("(error object is a ") + luaL_typename(state, index) + " value)";
}

std::string status_text(int status, const std::string& message) {
  switch (status) {
    case LUA_ERRSYNTAX:
      return repair_utf8("syntax error: " + message);
    case LUA_ERRMEM:
      return "memory error: " + repair_utf8(message);
    default:
      return "runtime error: " + repair_utf8(message);
  }
}

// Error text of a load that failed, popped from the stack.
std::string load_error(lua_State* state, int status) {
  std::string text = status_text(status, stack_string(state, -1));
  lua_pop(state, 1);
  return text;
}

[[noreturn]] void raise_failure(lua_State* state, std::string text) {
  Control* control = control_of(state);
  if (!control->failure) control->failure = std::move(text);
  lua_pushliteral(state, "host failure");
  lua_error(state);
  std::abort();
}

// The message handler of a run: a runtime error becomes its text with the traceback.
int message_handler(lua_State* state) {
  Control* control = control_of(state);
  if (control->failure) return 1;
  std::string message = stack_string(state, 1);
  // Recorded before the traceback is built: building it can fail for want of memory.
  control->failure = status_text(LUA_ERRRUN, message);
  luaL_traceback(state, state, nullptr, 1);
  control->failure = status_text(LUA_ERRRUN, message + "\n" + stack_string(state, -1));
  return 1;
}

int protected_body(lua_State* state) {
  const auto* body = static_cast<const std::function<void(lua_State*)>*>(lua_touserdata(state, 1));
  lua_settop(state, 0);
  std::optional<std::string> thrown;
  try {
    (*body)(state);
  } catch (const std::exception& error) {
    thrown = error.what();
  }
  if (thrown) raise_failure(state, "runtime error: " + repair_utf8(*thrown));
  return 0;
}

int host_trampoline(lua_State* state) {
  check_limits(state);
  auto* host = static_cast<Control::Host*>(lua_touserdata(state, lua_upvalueindex(1)));
  std::optional<std::string> failed;
  int results = 0;
  try {
    auto result = host->function(state);
    if (result) {
      results = *result;
    } else {
      failed = std::move(result.error().text);
    }
  } catch (const std::exception& error) {
    failed = std::string("runtime error: ") + error.what();
  }
  if (failed) {
    luaL_traceback(state, state, nullptr, 0);
    raise_failure(state, repair_utf8(*failed + "\n" + stack_string(state, -1)));
  }
  return results;
}

bool is_array_marked(lua_State* state, int index) {
  index = lua_absindex(state, index);
  lua_rawgetp(state, LUA_REGISTRYINDEX, &array_mark_key);
  lua_pushvalue(state, index);
  bool marked = lua_rawget(state, -2) != LUA_TNIL;
  lua_pop(state, 2);
  return marked;
}

void mark_array(lua_State* state, int index) {
  index = lua_absindex(state, index);
  lua_rawgetp(state, LUA_REGISTRYINDEX, &array_mark_key);
  lua_pushvalue(state, index);
  lua_pushboolean(state, 1);
  lua_rawset(state, -3);
  lua_pop(state, 1);
}

Result<void, std::string> push_json(lua_State* state, const Json& value, std::size_t depth) {
  luaL_checkstack(state, 4, "value nesting");
  switch (value.type()) {
    case Json::value_t::null:
      push_null_marker(state);
      return {};
    case Json::value_t::boolean:
      lua_pushboolean(state, value.get<bool>());
      return {};
    case Json::value_t::number_integer:
      lua_pushinteger(state, value.get<std::int64_t>());
      return {};
    case Json::value_t::number_unsigned: {
      auto number = value.get<std::uint64_t>();
      if (number <= static_cast<std::uint64_t>(INT64_MAX)) {
        lua_pushinteger(state, static_cast<lua_Integer>(number));
      } else {
        lua_pushnumber(state, static_cast<lua_Number>(number));
      }
      return {};
    }
    case Json::value_t::number_float:
      lua_pushnumber(state, value.get<double>());
      return {};
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      lua_pushlstring(state, text.data(), text.size());
      return {};
    }
    case Json::value_t::array: {
      if (depth >= lua_conversion_depth_limit) return std::unexpected("recursion limit exceeded");
      lua_createtable(state, static_cast<int>(std::min<std::size_t>(value.size(), INT32_MAX)), 0);
      lua_Integer i = 0;
      for (const Json& element : value) {
        if (auto pushed = push_json(state, element, depth + 1); !pushed) {
          lua_pop(state, 1);
          return pushed;
        }
        lua_rawseti(state, -2, ++i);
      }
      mark_array(state, -1);
      return {};
    }
    case Json::value_t::object: {
      if (depth >= lua_conversion_depth_limit) return std::unexpected("recursion limit exceeded");
      lua_createtable(state, 0, static_cast<int>(std::min<std::size_t>(value.size(), INT32_MAX)));
      for (const auto& [key, member] : value.items()) {
        lua_pushlstring(state, key.data(), key.size());
        if (auto pushed = push_json(state, member, depth + 1); !pushed) {
          lua_pop(state, 2);
          return pushed;
        }
        lua_rawset(state, -3);
      }
      return {};
    }
    default:
      return std::unexpected("unsupported value type `binary`");
  }
}

struct Conversion {
  lua_State* state;
  Control* control;
  std::vector<const void*> path;

  Result<void, std::string> count(std::uint64_t bytes) {
    control->conversion_nodes = support::sat_add(control->conversion_nodes, std::uint64_t{1});
    control->conversion_bytes = support::sat_add(control->conversion_bytes, bytes);
    if (control->conversion_nodes > lua_conversion_node_limit || control->conversion_bytes > lua_conversion_byte_limit)
      return std::unexpected("value too large to convert");
    return {};
  }

  Result<std::string, std::string> text(int index) {
    std::size_t length = 0;
    const char* bytes = lua_tolstring(state, index, &length);
    std::string_view view(bytes, length);
    if (!support::is_valid_utf8(view)) return std::unexpected("string is not valid UTF-8");
    return std::string(view);
  }

  Result<Json, std::string> convert(int index) {
    index = lua_absindex(state, index);
    switch (lua_type(state, index)) {
      case LUA_TNIL:
        TRY(count(1));
        return Json(nullptr);
      case LUA_TBOOLEAN:
        TRY(count(1));
        return Json(lua_toboolean(state, index) != 0);
      case LUA_TNUMBER: {
        TRY(count(8));
        if (lua_isinteger(state, index)) {
          lua_Integer number = lua_tointeger(state, index);
          if (number >= 0) return Json(static_cast<std::uint64_t>(number));
          return Json(static_cast<std::int64_t>(number));
        }
        double number = lua_tonumber(state, index);
        if (!std::isfinite(number)) return Json(nullptr);
        return Json(number);
      }
      case LUA_TSTRING: {
        TRY(count(lua_rawlen(state, index)));
        return Json(TRY(text(index)));
      }
      case LUA_TLIGHTUSERDATA:
        if (lua_touserdata(state, index) == nullptr) {
          TRY(count(1));
          return Json(nullptr);
        }
        break;
      case LUA_TTABLE:
        return table(index);
      default:
        break;
    }
    return std::unexpected(std::string("unsupported value type `") + luaL_typename(state, index) + "`");
  }

  Result<Json, std::string> table(int index) {
    const void* identity = lua_topointer(state, index);
    for (const void* seen : path)
      if (seen == identity) return std::unexpected("recursive table detected");
    if (path.size() >= lua_conversion_depth_limit) return std::unexpected("recursion limit exceeded");
    TRY(count(1));
    luaL_checkstack(state, 4, "value nesting");
    path.push_back(identity);
    auto result = members(index);
    path.pop_back();
    return result;
  }

  // The key at `key_index` and the value above it.
  Result<std::pair<std::string, Json>, std::string> member_of(int key_index) {
    std::string key = TRY(text(key_index));
    TRY(count(key.size()));
    Json value = TRY(convert(key_index + 1));
    return std::pair{std::move(key), std::move(value)};
  }

  Result<Json, std::string> members(int index) {
    std::uint64_t length = lua_rawlen(state, index);
    if (length > 0 || is_array_marked(state, index)) {
      Json array = Json::array();
      for (std::uint64_t i = 1; i <= length; ++i) {
        lua_rawgeti(state, index, static_cast<lua_Integer>(i));
        auto element = convert(-1);
        lua_pop(state, 1);
        if (!element) return std::unexpected(std::move(element.error()));
        array.push_back(std::move(*element));
      }
      return array;
    }
    Json object = Json::object();
    lua_pushnil(state);
    while (lua_next(state, index)) {
      if (lua_type(state, -2) != LUA_TSTRING) {
        std::string message = std::string("unsupported key type `") + luaL_typename(state, -2) + "`";
        lua_pop(state, 2);
        return std::unexpected(std::move(message));
      }
      auto member = member_of(-2);
      if (!member) {
        lua_pop(state, 2);
        return std::unexpected(std::move(member.error()));
      }
      object[std::move(member->first)] = std::move(member->second);
      lua_pop(state, 1);
    }
    return object;
  }
};

// The texts compiled so far, as the compiled function dumped with its names and lines, by chunk
// name and text: a text is compiled once in the process and every later run loads the compiled
// function into its own new state, which shows the same names and lines in its errors. Only
// what compiled is kept; a full store starts again empty.
class CompiledTexts {
 public:
  static constexpr std::size_t max_entries = 256;
  static constexpr std::size_t max_bytes = 8 * 1024 * 1024;

  static std::shared_ptr<const std::string> find(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex());
    auto found = store().find(key);
    return found == store().end() ? nullptr : found->second;
  }
  static void keep(std::string key, std::string compiled) {
    std::lock_guard<std::mutex> lock(mutex());
    auto& kept = store();
    std::size_t& bytes = kept_bytes();
    const std::size_t size = key.size() + compiled.size();
    if (size > max_bytes) return;
    if (kept.size() >= max_entries || bytes + size > max_bytes) {
      kept.clear();
      bytes = 0;
    }
    if (kept.emplace(std::move(key), std::make_shared<const std::string>(std::move(compiled))).second) bytes += size;
  }

 private:
  static std::mutex& mutex() {
    static std::mutex shared;
    return shared;
  }
  static std::unordered_map<std::string, std::shared_ptr<const std::string>>& store() {
    static std::unordered_map<std::string, std::shared_ptr<const std::string>> kept;
    return kept;
  }
  static std::size_t& kept_bytes() {
    static std::size_t bytes = 0;
    return bytes;
  }
};

int append_dumped(lua_State*, const void* bytes, std::size_t size, void* out) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(bytes), size);
  return 0;
}

// Loads `source` as a text chunk under the chunk name, from its compiled form when the text was
// compiled before; the status and what it left on the stack are those of compiling it.
int load_compiled_text(lua_State* state, std::string_view source, const char* chunk_name) {
  std::string key(chunk_name);
  key += '\0';
  key += source;
  if (auto compiled = CompiledTexts::find(key))
    return luaL_loadbufferx(state, compiled->data(), compiled->size(), chunk_name, "b");
  const int status = luaL_loadbufferx(state, source.data(), source.size(), chunk_name, "t");
  if (status != LUA_OK) return status;
  std::string dumped;
  if (lua_dump(state, &append_dumped, &dumped, 0) == 0) CompiledTexts::keep(std::move(key), std::move(dumped));
  return status;
}

}  // namespace

namespace detail {

void charge_library_steps(lua_State* state, std::uint64_t steps) {
  Control* control = control_of(state);
  std::uint64_t total = support::sat_add(control->step_remainder, steps);
  control->step_remainder = total % lua_library_steps_per_instruction;
  control->instructions = support::sat_add(control->instructions, total / lua_library_steps_per_instruction);
  check_limits(state);
}

}  // namespace detail

HostFailure host_runtime_error(std::string_view message) { return {"runtime error: " + std::string(message)}; }

HostFailure host_bad_argument(int position, std::string_view function_name, std::string_view cause) {
  std::string text = "bad argument #" + std::to_string(position);
  if (!function_name.empty()) text += " to `" + std::string(function_name) + "`";
  return {text + ": " + std::string(cause)};
}

Result<std::string, HostFailure> host_text_argument(lua_State* state, int position, std::string_view function_name) {
  int type = lua_type(state, position);
  if (type == LUA_TSTRING || type == LUA_TNUMBER) {
    std::size_t length = 0;
    lua_pushvalue(state, position);  // converting a copy leaves the argument a number
    const char* text = lua_tolstring(state, -1, &length);
    std::string value(text, length);
    lua_pop(state, 1);
    return value;
  }
  std::string type_name = type == LUA_TNONE ? "nil" : lua_typename(state, type);
  return std::unexpected(host_bad_argument(
      position, function_name, "error converting Lua " + type_name + " to string (expected string or number)"));
}

void push_null_marker(lua_State* state) { lua_pushlightuserdata(state, nullptr); }

std::string repair_utf8(std::string_view text) {
  if (support::is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t before = pos;
    if (support::utf8_decode_next(text, pos)) {
      out.append(text.substr(before, pos - before));
    } else {
      support::utf8_append(out, 0xFFFD);
      pos = before + 1;
    }
  }
  return out;
}

LuaSandbox::LuaSandbox(std::unique_ptr<Control> control) : control_(std::move(control)) {}
LuaSandbox::LuaSandbox(LuaSandbox&&) noexcept = default;
LuaSandbox& LuaSandbox::operator=(LuaSandbox&&) noexcept = default;
LuaSandbox::~LuaSandbox() = default;

lua_State* LuaSandbox::state() const { return control_->state; }

Result<LuaSandbox, std::string> LuaSandbox::create() {
  if (!library_recipe().ready) return std::unexpected("runtime error: the Lua libraries could not be read");
  auto control = std::make_unique<Control>();
  lua_State* state = lua_newstate(&counting_allocator, control.get());
  if (!state) return std::unexpected("memory error: not enough memory");
  control->state = state;
  control_of(state) = control.get();
  lua_pushcfunction(state, &open_sandbox_libraries);
  if (int status = lua_pcall(state, 0, 0, 0); status != LUA_OK) return std::unexpected(load_error(state, status));
  control->start = std::chrono::steady_clock::now();
  control->instructions = 0;
  lua_sethook(state, &execution_limit_hook, LUA_MASKCOUNT, lua_hook_interval);
  return LuaSandbox(std::move(control));
}

Result<void, std::string> LuaSandbox::load_text(std::string_view source, const char* chunk_name) {
  lua_State* state = control_->state;
  int status = luaL_loadbufferx(state, source.data(), source.size(), chunk_name, "t");
  if (status != LUA_OK) return std::unexpected(load_error(state, status));
  return {};
}

Result<void, std::string> LuaSandbox::protect(const std::function<void(lua_State*)>& body) {
  lua_State* state = control_->state;
  int base = lua_gettop(state);
  control_->timed = true;
  lua_pushcfunction(state, &message_handler);
  lua_pushcfunction(state, &protected_body);
  lua_pushlightuserdata(state, const_cast<std::function<void(lua_State*)>*>(&body));
  int status = lua_pcall(state, 1, 0, base + 1);
  control_->timed = false;
  std::optional<std::string> failure = std::move(control_->failure);
  control_->failure.reset();
  if (status == LUA_OK) {
    lua_settop(state, base);
    return {};
  }
  if (!failure) {
    if (control_->out_of_time) {
      failure = std::string("runtime error: ") + limit_message + "\nstack traceback:\n\t[C]: in ?";
    } else {
      failure = status_text(status, stack_string(state, -1));
    }
  }
  lua_settop(state, base);
  return std::unexpected(std::move(*failure));
}

void LuaSandbox::push_host_function(lua_State* state, std::string name, HostFunction function) {
  Control::Host& host = control_->hosts.emplace_back(Control::Host{std::move(name), std::move(function)});
  lua_pushlightuserdata(state, &host);
  lua_pushcclosure(state, &host_trampoline, 1);
}

void LuaSandbox::execute(lua_State* state, std::string_view source, const char* chunk_name) {
  int status = load_compiled_text(state, source, chunk_name);
  if (status != LUA_OK) raise_failure(state, load_error(state, status));
  lua_call(state, 0, 0);
}

void LuaSandbox::evaluate(lua_State* state, std::string_view source, const char* chunk_name) {
  std::string expression = "return " + std::string(source);
  int status = load_compiled_text(state, expression, chunk_name);
  if (status != LUA_OK) {
    lua_pop(state, 1);
    status = load_compiled_text(state, source, chunk_name);
    if (status != LUA_OK) raise_failure(state, load_error(state, status));
  }
  lua_call(state, 0, 1);
}

Result<void, std::string> LuaSandbox::json_to_lua(lua_State* state, const Json& value) {
  return push_json(state, value, 0);
}

Result<Json, std::string> LuaSandbox::lua_to_json(lua_State* state, int index) {
  Conversion conversion{state, control_.get(), {}};
  return conversion.convert(index);
}

std::optional<std::uint32_t> lua_error_line(std::string_view error_text, std::string_view chunk_name) {
  // Lua names a plain chunk [string "name"] and puts the line after it.
  const std::string prefix = "syntax error: [string \"" + std::string(chunk_name) + "\"]:";
  if (!error_text.starts_with(prefix)) return std::nullopt;
  std::uint32_t line = 0;
  std::size_t at = prefix.size(), digits = 0;
  for (; at < error_text.size() && error_text[at] >= '0' && error_text[at] <= '9' && digits < 9; ++at, ++digits)
    line = line * 10 + static_cast<std::uint32_t>(error_text[at] - '0');
  if (digits == 0 || line == 0 || at >= error_text.size() || error_text[at] != ':') return std::nullopt;
  return line;
}

Result<void, std::string> compile_check_lua_source(std::string_view source) {
  if (source.size() > lua_source_limit) return std::unexpected("Lua source上限超過");
  LuaSandbox sandbox = TRY(LuaSandbox::create());
  TRY(sandbox.load_text(source, world_script_chunk_name));
  lua_pop(sandbox.state(), 1);
  return {};
}

}  // namespace vornakel::automation
