#pragma once
// A value held inside a JSON tree as the text the file writer wrote for it, instead of as a tree
// of its own. A saved version's document never changes and is most of a project file, yet is
// rarely looked into: as text it costs its bytes, where a tree costs several times more, and
// writing it again is a copy. Like the typed number arrays it is one binary value (the reader
// never makes binary values), and the writers, the canonical form, equality, the response budget
// and kind names treat it as the value it stands for. Code that looks inside the value asks for
// the tree (`json_kept_text_tree`).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/json_text.hpp"
#include "support/result.hpp"

namespace vornakel::support {

// The value written in the file layout at `depth`, held as that text; an object whose
// collections `texts` holds as last written at that depth is written through them (see
// JsonEntryTexts; they are brought up to date as a write does).
Json json_kept_text_of(const Json& value, std::size_t depth, JsonEntryTexts* texts = nullptr);
// The same for an object whose collections `texts` holds as they were last written at `depth`
// and which nothing changed since: each collection it stands for (kept_collection_text) is copied,
// the other members are written; `texts` is left as it is.
Json json_kept_text_of(const Json& value, std::size_t depth, const JsonEntryTexts& texts);

// Brings the texts of each use up to date as writing its value in the file layout at `depth`
// does, with nothing written: a later write of the same value at that depth copies them.
void fill_entry_texts(std::span<const JsonEntryTextsUse> uses, std::size_t depth);

// The bytes of a text the pretty writer wrote at `depth`, held as a kept value (taken over).
Json json_kept_text_of_bytes(std::vector<std::uint8_t> bytes, std::size_t depth);

// The text and depth a kept value holds; nullopt for any other value.
std::optional<JsonPrettyText> json_kept_text(const Json& value);

// The value held as the compact writer's text of it, for a part of an answer that is only ever
// written compact: writing it compact again is a copy of those bytes. It stands for its value as
// a kept text does (equality, the canonical form, the response budget); the pretty writer writes
// the tree it reads back to. `compact` must be the bytes write_compact_json gives for a value.
Json json_compact_kept_text_of(const Json& value);
Json json_compact_kept_text_of_bytes(std::string_view compact);
// The same, taking the bytes over.
Json json_compact_kept_text_of_bytes(std::vector<std::uint8_t> compact);
// The compact text a value kept so holds; nullopt for any other value.
std::optional<std::string_view> json_compact_kept_text(const Json& value);

// The tree a value stands for: a kept text (of either kind) read back, any other value as it is (then `value`
// itself, with nothing copied into `storage`).
Result<const Json*, JsonReadError> json_kept_text_tree(const Json& value, Json& storage);

// Replaces a kept text by the tree it stands for; whether it did (false for any other value,
// and for a text that does not read back, which then stays as it is).
bool json_expand_kept_text(Json& value);

// Member keys from the top, "*" for any key.
using JsonKeptPath = std::span<const std::string_view>;

// One value from a stream, as parse_json_stream reads it (same rules, same errors), except that
// the values at each of `paths` that are objects or arrays are held as their text (at the depth
// the path gives) once read.
Result<Json, JsonReadError> parse_json_stream_keeping_texts(ByteSource& source, std::span<const JsonKeptPath> paths);

}  // namespace vornakel::support
