#pragma once
// Compact JSON text taken from text the pretty writer wrote before, without walking a tree: the
// file layout puts white space only outside strings, so leaving it out gives the compact
// writer's bytes.
#include <string_view>

#include "support/json_text.hpp"

namespace vornakel::support {

// The compact text of a value the pretty writer wrote (at any depth): the same bytes as writing
// that value compact.
Result<void, OsError> write_compact_json_of_pretty(std::string_view pretty, ByteSink& sink);

// The kept text of the collection `member` when it stands for `entries` (an object): nothing
// forgotten and as many entries, the rule by which the next pretty write copies it whole. Null
// otherwise.
const JsonEntryTexts::Collection* kept_collection_text(const JsonEntryTexts& texts, std::string_view member,
                                                       const Json& entries);

// The kept text of the collection `member` when, with its forgotten entries (at least one)
// written from `entries`, it stands for `entries`: its other entries and the forgotten ones
// `entries` holds are as many as `entries`, the rule by which the next pretty write refreshes it.
// Null otherwise.
const JsonEntryTexts::Collection* refreshed_collection_text(const JsonEntryTexts& texts, std::string_view member,
                                                            const Json& entries);

// The compact text of an object whose collections `texts` holds as they were last written: each
// collection whose kept text stands for it is taken from that text (its forgotten entries
// written from the tree), the other members are written from the tree. The bytes are those of
// write_compact_json.
Result<void, OsError> write_compact_json_with_texts(const Json& object, const JsonEntryTexts& texts, ByteSink& sink);

// The length of the quoted form `append_json_string` gives, without building it.
std::size_t json_quoted_size(std::string_view text);

// The quoted form `append_json_string` gives, without its two quotes, written at `out`
// (json_quoted_size(text) - 2 bytes); gives its end. Up to 7 bytes past the end may be written
// over, so `out` needs that much room besides.
char* write_json_string_inside(std::string_view text, char* out);

}  // namespace vornakel::support
