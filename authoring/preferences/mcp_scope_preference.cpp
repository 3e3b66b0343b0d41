/*
 * Stores one editing scope per web account in a single JSON map and works out which scope applies
 * to a signed-in user. Loading reads the file into a map, hashes endpoint and user id into a key,
 * and falls back to the sign-in's own worlds when the key is absent. Saving reads the same map,
 * replaces one entry and writes the whole map back. Parsing checks the form of each entry, while
 * the rules for a selection of worlds are applied when an entry is resolved or saved.
 */
#include "authoring/preferences/mcp_scope_preference.hpp"

#include <algorithm>
#include <utility>

#include "authoring/config/authoring_config.hpp"
#include "authoring/config/config_file.hpp"
#include "support/json_text.hpp"
#include "support/sha256.hpp"

namespace vornakel::authoring {

namespace {

CodeMessageError selection_error() {
  return new_code_message_error("invalid_request", "許可するワールドか新規作成を選んでください。");
}

using Member = std::pair<std::string, Json>;

// One scope object, its members kept as written so repeated keys can be seen.
std::optional<McpScope> scope_from_members(const std::vector<Member>& members) {
  // Counts a key among the members as written, so a repeated key shows up as 2 instead of one
  // value silently replacing the other.
  const auto count = [&](std::string_view key) {
    return std::count_if(members.begin(), members.end(), [&](const Member& m) { return m.first == key; });
  };
  // Dereferences the search result without a test, so the key must be known to exist: each call
  // below follows a count of exactly 1.
  const auto find = [&](std::string_view key) -> const Json& {
    return std::find_if(members.begin(), members.end(), [&](const Member& m) { return m.first == key; })->second;
  };
  if (count("scope") != 1) return std::nullopt;
  const std::string* tag = support::json_string(find("scope"));
  if (tag == nullptr) return std::nullopt;
  // "unset" and "owned" tolerate further members: {"scope":"owned","x":1} reads as owned. A
  // repeated "scope" was refused above.
  if (*tag == "unset") return McpScopeUnset{};
  if (*tag == "owned") return McpScopeOwned{};
  // Three members, with each of the three keys counted once, leaves no room for an unknown or
  // repeated key. {"scope":"selected","worlds":[]} has two members and is refused.
  if (*tag != "selected" || members.size() != 3 || count("worlds") != 1 || count("allow_create") != 1)
    return std::nullopt;
  const Json& worlds = find("worlds");
  const std::optional<bool> allow_create = support::json_bool(find("allow_create"));
  if (!worlds.is_array() || !allow_create) return std::nullopt;
  McpScopeSelected selected{{}, *allow_create};
  for (const Json& world : worlds) {
    // Checks that the id is text and nothing more; its form and duplicates are left to
    // validate_mcp_world_selection.
    const std::string* id = support::json_string(world);
    if (id == nullptr) return std::nullopt;
    selected.worlds.push_back(*id);
  }
  return selected;
}

// Two kinds of failure leave here: a reader error for broken JSON, and an empty optional for sound
// JSON that is no scope. parse_mcp_scope_map folds both into none.
Result<std::optional<McpScope>, support::JsonReadError> read_scope(support::JsonTextReader& reader) {
  // A value that isn't an object is still read to its end, so broken JSON inside it surfaces as a
  // reader error.
  if (TRY(reader.parse_whitespace()) != '{') {
    TRY(reader.ignore_value());
    return std::optional<McpScope>();
  }
  TRY(reader.enter_container());
  reader.discard();
  std::vector<Member> members;
  bool first = true;
  // The members are collected before any is judged, because "scope" may come after the members
  // whose meaning depends on it.
  while (std::optional<std::string> key = TRY(reader.next_key(first))) {
    TRY(reader.parse_object_colon());
    TRY(reader.parse_whitespace());
    members.emplace_back(std::move(*key), TRY(reader.parse_value()));
  }
  TRY(reader.end_map());
  reader.leave_container();
  return scope_from_members(members);
}

Result<std::optional<McpScopeMap>, support::JsonReadError> read_map(std::string_view text) {
  support::JsonTextReader reader(text);
  if (TRY(reader.parse_whitespace()) != '{') return std::optional<McpScopeMap>();
  TRY(reader.enter_container());
  reader.discard();
  McpScopeMap entries;
  bool first = true;
  while (std::optional<std::string> key = TRY(reader.next_key(first))) {
    TRY(reader.parse_object_colon());
    std::optional<McpScope> scope = TRY(read_scope(reader));
    // One bad entry makes the whole map invalid, so a later save can't drop another account's
    // entry unnoticed.
    if (!scope) return std::optional<McpScopeMap>();
    entries.insert_or_assign(std::move(*key), std::move(*scope));  // the later of a repeated key wins
  }
  TRY(reader.end_map());
  reader.leave_container();
  // Text left over after the closing brace is an error; without this step a valid map followed by
  // other data would be accepted.
  TRY(reader.end());
  return std::optional<McpScopeMap>(std::move(entries));
}

void append_scope(std::string& out, const McpScope& scope) {
  if (std::holds_alternative<McpScopeUnset>(scope)) {
    out += R"({"scope":"unset"})";
  } else if (std::holds_alternative<McpScopeOwned>(scope)) {
    out += R"({"scope":"owned"})";
  } else {
    // Neither of the other two alternatives is held here, so std::get can't throw. The member
    // names and their number must stay in step with scope_from_members, which refuses a selected
    // scope with any other member.
    const auto& selected = std::get<McpScopeSelected>(scope);
    out += R"({"scope":"selected","worlds":[)";
    for (std::size_t i = 0; i < selected.worlds.size(); ++i) {
      if (i != 0) out += ',';
      support::append_json_string(out, selected.worlds[i]);
    }
    out += selected.allow_create ? "],\"allow_create\":true}" : "],\"allow_create\":false}";
  }
}

Result<McpScopeMap, CodeMessageError> read_scope_file(const std::filesystem::path& authoring_config) {
  const ConfigReader<McpScopeMap> reader = [](std::string_view text) { return parse_mcp_scope_map(text); };
  std::optional<McpScopeMap> entries = TRY(read_optional_config_file(mcp_scope_preference_path(authoring_config), reader));
  return entries ? std::move(*entries) : McpScopeMap{};
}

}  // namespace

bool mcp_scope_equal(const McpScope& a, const McpScope& b) {
  // With equal indexes, x and y are both null or both set, so testing x alone is enough below.
  // World lists compare in order: [A, B] and [B, A] differ.
  if (a.index() != b.index()) return false;
  const auto* x = std::get_if<McpScopeSelected>(&a);
  const auto* y = std::get_if<McpScopeSelected>(&b);
  return x == nullptr || (x->worlds == y->worlds && x->allow_create == y->allow_create);
}

std::filesystem::path mcp_scope_preference_path(const std::filesystem::path& authoring_config) {
  std::filesystem::path path = authoring_config;
  path += ".mcp.json";
  return path;
}

Result<McpScope, CodeMessageError> validate_mcp_world_selection(std::vector<std::string> worlds, bool allow_create) {
  if (worlds.empty() && !allow_create) return std::unexpected(selection_error());
  // Looks for each id among those before it. For [A, B, A], i = 2 finds A at index 0 and refuses
  // the list; at i = 0 the searched range is empty and find answers its end, which passes.
  for (std::size_t i = 0; i < worlds.size(); ++i)
    if (!is_valid_web_id(worlds[i]) || std::find(worlds.begin(), worlds.begin() + i, worlds[i]) != worlds.begin() + i)
      return std::unexpected(selection_error());
  return McpScopeSelected{std::move(worlds), allow_create};
}

Result<std::string, CodeMessageError> mcp_scope_account_key(std::string_view endpoint, const Json& user) {
  const std::string* id = user.is_object() ? support::json_string_member(user, "id") : nullptr;
  if (id == nullptr || id->empty() || support::json_bool_member(user, "guest") == true)
    return std::unexpected(new_code_message_error("invalid_request", "登録済みのアカウントでログインしてください。"));
  // The JSON quoting keeps the two parts apart: "a" with "bc" and "ab" with "c" would both join to
  // "abc", but hash differently as arrays. Changing this text changes the keys, and stored entries
  // would no longer be found.
  std::string text = "[";
  support::append_json_string(text, endpoint);
  text += ',';
  support::append_json_string(text, *id);
  text += ']';
  return support::sha256_hex(text);
}

Result<McpScope, CodeMessageError> resolve_mcp_scope(const McpScopeMap& entries, const McpScopeLogin& login,
                                                     const Json& user) {
  const std::string key = TRY(mcp_scope_account_key(login.endpoint, user));
  const auto found = entries.find(key);
  if (found == entries.end()) {
    // A sign-in that carries neither worlds nor allow_create resolves to unset instead of running
    // into the validation's error for an empty selection.
    if (login.allow_create || !login.worlds.empty()) return validate_mcp_world_selection(login.worlds, login.allow_create);
    return McpScopeUnset{};
  }
  // The parser let any list of strings through, so a stored selection is validated before it is
  // used; an invalid one gives an error, not a narrower scope.
  if (const auto* selected = std::get_if<McpScopeSelected>(&found->second))
    return validate_mcp_world_selection(selected->worlds, selected->allow_create);
  return found->second;
}

std::optional<McpScopeMap> parse_mcp_scope_map(std::string_view text) {
  auto entries = read_map(text);
  if (!entries) return std::nullopt;
  return std::move(*entries);
}

std::string mcp_scope_map_text(const McpScopeMap& entries) {
  std::string out = "{";
  for (const auto& [key, scope] : entries) {
    // The text starts as "{", so a size of 1 means that no entry has been written yet.
    if (out.size() > 1) out += ',';
    support::append_json_string(out, key);
    out += ':';
    append_scope(out, scope);
  }
  out += '}';
  return out;
}

Result<McpScope, CodeMessageError> load_mcp_scope_preference(const std::filesystem::path& authoring_config,
                                                             const McpScopeLogin& login, const Json& user) {
  const McpScopeMap entries = TRY(read_scope_file(authoring_config));
  return resolve_mcp_scope(entries, login, user);
}

Result<void, CodeMessageError> save_mcp_scope_preference(const std::filesystem::path& authoring_config,
                                                         const McpScopeLogin& login, const Json& user, McpScope scope) {
  McpScopeMap entries = TRY(read_scope_file(authoring_config));
  std::string key = TRY(mcp_scope_account_key(login.endpoint, user));
  // Validated before the map is changed or the file written, so a refused selection leaves the
  // stored entry as it was.
  if (auto* selected = std::get_if<McpScopeSelected>(&scope))
    scope = TRY(validate_mcp_world_selection(std::move(selected->worlds), selected->allow_create));
  entries.insert_or_assign(std::move(key), std::move(scope));
  return write_config_file(mcp_scope_preference_path(authoring_config), mcp_scope_map_text(entries));
}

}  // namespace vornakel::authoring
