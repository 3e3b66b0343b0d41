#include "support/json_kept_text.hpp"

#include "support/block_text.hpp"
#include "support/json_kept_entries.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vornakel::support {

namespace {

// The binary subtype marks a kept text; its low bits hold the depth it was written at. The typed
// number arrays use subtypes below this range.
constexpr std::uint64_t kKeptTextSubtype = 0x766b'0100'0000;
constexpr std::uint64_t kDepthMask = 0xff'ffff;
// A compact kept text, outside both ranges.
constexpr std::uint64_t kCompactTextSubtype = 0x766b'0200'0000;

// The paths of `paths` that go on below the member `key`, as they go on.
std::vector<JsonKeptPath> paths_below(std::span<const JsonKeptPath> paths, std::string_view key) {
  std::vector<JsonKeptPath> below;
  for (const JsonKeptPath& path : paths)
    if (!path.empty() && (path.front() == "*" || path.front() == key)) below.push_back(path.subspan(1));
  return below;
}

void put(BlockText& out, std::string_view bytes) { out.append(bytes); }

// A line feed and two spaces per level, after a comma when `comma`.
void put_indent(BlockText& out, std::size_t depth, bool comma) {
  if (comma) out.push_back(',');
  out.push_back('\n');
  out.append(2 * depth, ' ');
}

// The value at the reader, laid out at `depth` as the pretty writer lays out the tree parse_value
// reads, with no tree made: a kept document costs its text and not several times its text while
// it is read. Refusals are parse_value's, at the same positions. An object's members are written
// where they are read while their keys come in byte order, as in every text the writers make;
// an object with a key out of order or repeated is laid out again from its members' texts.
Result<void, JsonReadError> lay_out(JsonTextReader& reader, std::size_t depth, BlockText& out, std::string& scratch) {
  const int open = TRY(reader.parse_whitespace());
  if (open != '[' && open != '{') {
    const Json scalar = TRY(reader.parse_value());
    scratch.clear();
    if (const std::string* text = scalar.get_ptr<const std::string*>())
      append_json_string(scratch, *text);
    else
      append_json_scalar(scratch, scalar);
    put(out, scratch);
    return {};
  }
  TRY(reader.enter_container());
  reader.discard();
  const std::size_t start = out.size();
  out.push_back(static_cast<char>(open));
  bool first = true;
  Result<void, JsonReadError> body;
  // An object's members as written: the key and where its value's text begins and ends.
  struct Member {
    std::string key;
    std::size_t begin = 0, end = 0;
  };
  std::vector<Member> members;
  bool in_order = true;
  std::size_t count = 0;
  for (;;) {
    if (open == '[') {
      auto more = reader.next_element(first);
      if (!more) {
        body = std::unexpected(std::move(more).error());
        break;
      }
      if (!*more) break;
      put_indent(out, depth + 1, count > 0);
    } else {
      auto key = reader.next_key(first);
      if (!key) {
        body = std::unexpected(std::move(key).error());
        break;
      }
      if (!*key) break;
      if (auto colon = reader.parse_object_colon(); !colon) {
        body = std::unexpected(std::move(colon).error());
        break;
      }
      put_indent(out, depth + 1, count > 0);
      scratch.clear();
      append_json_string(scratch, **key);
      put(out, scratch);
      put(out, ": ");
      if (!members.empty() && !(members.back().key < **key)) in_order = false;
      members.push_back({std::move(**key), out.size(), 0});
    }
    body = lay_out(reader, depth + 1, out, scratch);
    if (!body) break;
    if (open == '{') members.back().end = out.size();
    ++count;
  }
  reader.leave_container();
  if (!body) return std::unexpected(reader.fix_position(std::move(body).error()));
  TRY(open == '[' ? reader.end_seq() : reader.end_map());
  if (count == 0) {
    out.push_back(open == '[' ? ']' : '}');
    return {};
  }
  if (!in_order) {
    // In key order, the last of a repeated key's values winning, as in the tree.
    std::map<std::string, std::vector<std::uint8_t>> sorted;
    for (const Member& member : members) {
      std::vector<std::uint8_t> value;
      out.copy(member.begin, member.end, value);
      sorted.insert_or_assign(member.key, std::move(value));
    }
    out.truncate(start + 1);
    bool comma = false;
    for (const auto& [key, value] : sorted) {
      put_indent(out, depth + 1, comma);
      comma = true;
      scratch.clear();
      append_json_string(scratch, key);
      put(out, scratch);
      put(out, ": ");
      put(out, std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
    }
  }
  put_indent(out, depth, false);
  out.push_back(open == '[' ? ']' : '}');
  return {};
}

// The value at the reader, as parse_value reads it, with the members at `paths` kept as text.
// `depth` is the depth the value stands at.
Result<Json, JsonReadError> parse_keeping(JsonTextReader& reader, std::span<const JsonKeptPath> paths, std::size_t depth) {
  if (std::ranges::any_of(paths, [](const JsonKeptPath& path) { return path.empty(); })) {
    const int next = TRY(reader.parse_whitespace());
    if (depth == 0 || (next != '{' && next != '[')) return reader.parse_value();
    BlockText text;
    std::string scratch;
    TRY(lay_out(reader, depth, text, scratch));
    return json_kept_text_of_bytes(text.take(), depth);
  }
  // Only an object is walked; anything else is read whole, as it is.
  if (TRY(reader.parse_whitespace()) != '{') return reader.parse_value();
  TRY(reader.enter_container());
  reader.discard();
  Json result = Json::object();
  bool first = true;
  Result<void, JsonReadError> body;
  for (;;) {
    auto key = reader.next_key(first);
    if (!key) {
      body = std::unexpected(key.error());
      break;
    }
    if (!*key) break;
    if (auto colon = reader.parse_object_colon(); !colon) {
      body = std::unexpected(colon.error());
      break;
    }
    const std::vector<JsonKeptPath> below = paths_below(paths, **key);
    auto member = !below.empty() ? parse_keeping(reader, below, depth + 1) : reader.parse_value();
    if (!member) {
      body = std::unexpected(member.error());
      break;
    }
    result[std::move(**key)] = std::move(*member);  // a repeated key: the last one wins
  }
  reader.leave_container();
  if (!body) return std::unexpected(reader.fix_position(std::move(body).error()));
  TRY(reader.end_map());
  return result;
}

}  // namespace

Result<void, JsonReadError> visit_kept_object_entries(
    const Json& value, const std::function<void(std::string_view member, const Json& value)>& member,
    const std::function<void(std::string_view collection, std::string_view key, const Json& entry)>& entry) {
  const auto kept = json_kept_text(value);
  if (!kept) return std::unexpected(JsonReadError{std::string(json_read_text::expected_value)});
  JsonTextReader reader(kept->text);
  if (TRY(reader.parse_whitespace()) != '{') return std::unexpected(reader.peek_error(json_read_text::expected_value));
  TRY(reader.enter_container());
  reader.discard();
  bool first = true;
  while (std::optional<std::string> key = TRY(reader.next_key(first))) {
    TRY(reader.parse_object_colon());
    if (TRY(reader.parse_whitespace()) != '{') {
      member(*key, TRY(reader.parse_value()));
      continue;
    }
    TRY(reader.enter_container());
    reader.discard();
    bool first_entry = true;
    std::size_t count = 0;
    while (std::optional<std::string> entry_key = TRY(reader.next_key(first_entry))) {
      TRY(reader.parse_object_colon());
      entry(*key, *entry_key, TRY(reader.parse_value()));
      ++count;
    }
    reader.leave_container();
    TRY(reader.end_map());
    if (count == 0) member(*key, Json::object());
  }
  reader.leave_container();
  TRY(reader.end_map());
  return reader.end();
}

Json json_kept_text_of_bytes(std::vector<std::uint8_t> bytes, std::size_t depth) {
  bytes.shrink_to_fit();
  return Json::binary(std::move(bytes), kKeptTextSubtype | (depth & kDepthMask));
}

std::optional<JsonPrettyText> json_kept_text(const Json& value) {
  if (!value.is_binary()) return std::nullopt;
  const Json::binary_t& bytes = value.get_binary();
  if (!bytes.has_subtype() || (bytes.subtype() & ~kDepthMask) != kKeptTextSubtype) return std::nullopt;
  return JsonPrettyText{std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                        static_cast<std::size_t>(bytes.subtype() & kDepthMask)};
}

Json json_compact_kept_text_of(const Json& value) { return json_compact_kept_text_of_bytes(to_compact_json(value)); }

Json json_compact_kept_text_of_bytes(std::string_view compact) {
  // Copied as one block: built from the characters one by one, a page of chat costs as much as
  // writing it.
  const auto* begin = reinterpret_cast<const std::uint8_t*>(compact.data());
  return json_compact_kept_text_of_bytes(std::vector<std::uint8_t>(begin, begin + compact.size()));
}

Json json_compact_kept_text_of_bytes(std::vector<std::uint8_t> compact) {
  return Json::binary(std::move(compact), kCompactTextSubtype);
}

std::optional<std::string_view> json_compact_kept_text(const Json& value) {
  if (!value.is_binary()) return std::nullopt;
  const Json::binary_t& bytes = value.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kCompactTextSubtype) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Result<const Json*, JsonReadError> json_kept_text_tree(const Json& value, Json& storage) {
  if (const auto compact = json_compact_kept_text(value)) {
    storage = TRY(parse_json_text(*compact));
    return &storage;
  }
  const auto kept = json_kept_text(value);
  if (!kept) return &value;
  storage = TRY(parse_json_text(kept->text));
  return &storage;
}

bool json_expand_kept_text(Json& value) {
  Json tree;
  const auto read = json_kept_text_tree(value, tree);
  if (!read || *read != &tree) return false;
  value = std::move(tree);
  return true;
}

Result<Json, JsonReadError> parse_json_stream_keeping_texts(ByteSource& source, std::span<const JsonKeptPath> paths) {
  JsonTextReader reader(source);
  Json value = TRY(parse_keeping(reader, paths, 0));
  TRY(reader.end());
  return value;
}

}  // namespace vornakel::support
