/*
 * Adds, updates and removes one server entry in a JSON configuration by cutting and joining text,
 * so what lies outside the changed span keeps its bytes. scan_members finds the byte span of each
 * member value, read_servers applies it to the root and then to the `mcpServers` value, and the
 * merge and remove functions splice new text into those spans. Offsets found in the inner object
 * count from its own start and must be shifted before they are used on the whole document.
 */
#include "desktop/mcp_config/format/json_splice.hpp"

#include <algorithm>

#include "support/json_text.hpp"
#include "support/utf8.hpp"

namespace vornakel::desktop::mcp_config {

namespace {

std::unexpected<std::string> unreadable() { return std::unexpected(std::string(message::unreadable_config)); }
std::unexpected<std::string> foreign() { return std::unexpected(std::string(message::foreign_entry)); }

Result<std::vector<JsonMemberSpan>, support::JsonReadError> scan_members(std::string_view text) {
  support::JsonTextReader reader(text);
  // Only an object is accepted; the brace is consumed by the discard below, after the container is
  // entered.
  if (TRY(reader.parse_whitespace()) != '{') return std::unexpected(reader.peek_error("not an object"));
  TRY(reader.enter_container());
  reader.discard();
  std::vector<JsonMemberSpan> members;
  bool first = true;
  while (true) {
    auto key = TRY(reader.next_key(first));
    if (!key) break;
    TRY(reader.parse_object_colon());
    // White space is skipped before the offset is taken, so value_begin is the value's first byte.
    // In `{"a": 12}` the value of "a" spans 6 to 8.
    TRY(reader.parse_whitespace());
    JsonMemberSpan member{std::move(*key), static_cast<std::size_t>(reader.byte_offset()), 0};
    TRY(reader.ignore_value());
    member.value_end = static_cast<std::size_t>(reader.byte_offset());
    members.push_back(std::move(member));
  }
  TRY(reader.end_map());
  reader.leave_container();
  // Anything but white space after the closing brace makes the whole text invalid.
  TRY(reader.end());
  return members;
}

// The one member named `key`; a name given twice is refused, since readers of the file would
// disagree about which one counts.
Result<const JsonMemberSpan*, std::string> find_member(const std::vector<JsonMemberSpan>& members,
                                                       std::string_view key) {
  const JsonMemberSpan* found = nullptr;
  for (const auto& member : members) {
    if (member.key != key) continue;
    if (found != nullptr) return unreadable();
    found = &member;
  }
  return found;
}

// A value read as an entry: an object of exactly `command` and `args`, or the array of the two.
std::optional<McpServerEntry> read_entry(std::string_view value_text) {
  McpServerEntry entry;
  auto strings_of = [](const Json& value) -> std::optional<std::vector<std::string>> {
    if (!value.is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& element : value) {
      const std::string* text = support::json_string(element);
      if (text == nullptr) return std::nullopt;
      out.push_back(*text);
    }
    return out;
  };
  auto parsed = support::parse_json_text(value_text);
  if (!parsed) return std::nullopt;
  if (parsed->is_array()) {
    // The array form is positional: the command first, then the list of arguments.
    if (parsed->size() != 2) return std::nullopt;
    const std::string* command = support::json_string((*parsed)[0]);
    auto args = strings_of((*parsed)[1]);
    if (command == nullptr || !args) return std::nullopt;
    return McpServerEntry{*command, std::move(*args)};
  }
  // The members are scanned from the text instead of taken from the parsed tree, so a repeated
  // name stays visible: two "command" members make a count of 2, and the second is refused in the
  // loop. With exactly two members and neither name allowed twice, both are present when the loop
  // ends.
  auto members = scan_json_object(value_text);
  if (!members || members->size() != 2) return std::nullopt;
  bool has_command = false;
  bool has_args = false;
  for (const auto& member : *members) {
    auto value = support::parse_json_text(value_text.substr(member.value_begin, member.value_end - member.value_begin));
    if (!value) return std::nullopt;
    if (member.key == "command" && !has_command) {
      const std::string* command = support::json_string(*value);
      if (command == nullptr) return std::nullopt;
      entry.command = *command;
      has_command = true;
    } else if (member.key == "args" && !has_args) {
      auto args = strings_of(*value);
      if (!args) return std::nullopt;
      entry.args = std::move(*args);
      has_args = true;
    } else {
      return std::nullopt;
    }
  }
  return entry;
}

// Replaces the half-open range from begin to end, which must be ordered and lie within the text:
// "abcdef" with 2, 4 and "X" gives "abXef".
std::string splice(std::string_view text, std::size_t begin, std::size_t end, std::string_view replacement) {
  std::string out;
  out.reserve(text.size() - (end - begin) + replacement.size());
  out.append(text.substr(0, begin));
  out.append(replacement);
  out.append(text.substr(end));
  return out;
}

// begin and end are offsets into the document, unlike those of the members.
struct ServersSpan {
  std::vector<JsonMemberSpan> members;  // offsets into the servers span
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The `mcpServers` object of a document; nullopt when the document has none.
Result<std::optional<ServersSpan>, std::string> read_servers(std::string_view text) {
  auto root = scan_json_object(text);
  if (!root) return unreadable();
  const JsonMemberSpan* servers = TRY(find_member(*root, "mcpServers"));
  if (servers == nullptr) return std::optional<ServersSpan>{};
  // An `mcpServers` that is not an object fails here and is reported as unreadable, not taken as
  // absent.
  auto members = scan_json_object(text.substr(servers->value_begin, servers->value_end - servers->value_begin));
  if (!members) return unreadable();
  return ServersSpan{std::move(*members), servers->value_begin, servers->value_end};
}

}  // namespace

std::optional<std::vector<JsonMemberSpan>> scan_json_object(std::string_view text) {
  auto members = scan_members(text);
  if (!members) return std::nullopt;
  return std::move(*members);
}

std::string insert_json_member(std::string_view object_text, std::string_view name, std::string_view value_text) {
  // In a valid object only white space can follow its closing brace, so the last brace is the
  // right one. Text without a brace comes back unchanged. The name is written as it is and must
  // need no escaping.
  const std::size_t brace = object_text.rfind('}');
  if (brace == std::string_view::npos) return std::string(object_text);
  const std::string_view before = object_text.substr(0, brace);
  // No JSON value ends in an opening brace, so one before the closing brace means no members: `{
  // }` becomes `{ "n":v}`, while `{"a":1}` becomes `{"a":1,"n":v}`.
  const bool empty = support::trim_unicode_white_space(before).ends_with('{');
  std::string out(before);
  if (!empty) out += ',';
  out += '"';
  out += name;
  out += "\":";
  out += value_text;
  out += object_text.substr(brace);
  return out;
}

std::string compact_entry_json(const McpServerEntry& entry) {
  std::string out = "{\"command\":";
  support::append_json_string(out, entry.command);
  out += ",\"args\":[";
  for (std::size_t i = 0; i < entry.args.size(); ++i) {
    if (i != 0) out += ',';
    support::append_json_string(out, entry.args[i]);
  }
  out += "]}";
  return out;
}

Result<MergeOutcome, std::string> merge_mcp_entry_json(const McpServerEntry& entry, std::string_view text) {
  auto servers = TRY(read_servers(text));
  if (!servers) {
    // Without `mcpServers` the whole member is built and added to the root object.
    Json tree = Json::object();
    tree[std::string(entry_name)] = entry_value(entry);
    return MergeOutcome{McpEntryMerge::added, insert_json_member(text, "mcpServers", support::to_compact_json(tree))};
  }
  const std::string_view servers_text = text.substr(servers->begin, servers->end - servers->begin);
  const JsonMemberSpan* existing = TRY(find_member(servers->members, entry_name));
  if (existing == nullptr) {
    const std::string inserted = insert_json_member(servers_text, entry_name, compact_entry_json(entry));
    return MergeOutcome{McpEntryMerge::added, splice(text, servers->begin, servers->end, inserted)};
  }
  auto current = read_entry(servers_text.substr(existing->value_begin, existing->value_end - existing->value_begin));
  // An entry of any other shape is reported as foreign and left alone.
  if (!current) return foreign();
  const McpEntryMerge merge = TRY(compare_existing_entry(entry, *current));
  // The text is empty here because nothing is to be written; callers must look at the merge kind
  // before using it.
  if (merge == McpEntryMerge::unchanged) return MergeOutcome{merge, {}};
  // The entry's offsets count from the servers object, so its start is added: a start of 15 and a
  // value at 18 give 33 in the document.
  return MergeOutcome{merge, splice(text, servers->begin + existing->value_begin, servers->begin + existing->value_end,
                                    compact_entry_json(entry))};
}

Result<std::string, std::string> remove_json_entry(std::string_view text) {
  auto servers = TRY(read_servers(text));
  if (!servers) return unreadable();
  const std::string_view servers_text = text.substr(servers->begin, servers->end - servers->begin);
  // These pointers look into servers->members, which must not change while they are in use.
  std::vector<const JsonMemberSpan*> kept;
  for (const auto& member : servers->members) {
    if (member.key != entry_name) kept.push_back(&member);
  }
  // Keys compare by bytes, and members of the same name keep their order from the file.
  std::stable_sort(kept.begin(), kept.end(), [](const auto* a, const auto* b) { return a->key < b->key; });
  std::string object = "{";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i != 0) object += ',';
    // Keys are encoded again from their decoded form, but each value's text is copied as written,
    // so number spellings and inner white space survive.
    support::append_json_string(object, kept[i]->key);
    object += ':';
    object += servers_text.substr(kept[i]->value_begin, kept[i]->value_end - kept[i]->value_begin);
  }
  object += '}';
  return splice(text, servers->begin, servers->end, object);
}

}  // namespace vornakel::desktop::mcp_config
