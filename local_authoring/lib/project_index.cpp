/*
 * Parses a project's JSON from a byte stream straight into ProjectIndex, without building a tree
 * for the whole text first. read_project_index drives read_record, which matches field names and
 * calls back for the values; read_map does the same for the draft and version tables. The
 * functions share one JsonTextReader, so each must consume exactly its own value and leave the
 * reader just behind it. Errors travel up through TRY, and the record and map readers pass them to
 * fix_position on the way.
 */
#include "local_authoring/lib/project_index.hpp"

#include <array>
#include <span>

#include "protocol/codec/messages.hpp"

namespace vornakel::local_authoring {

namespace codec = protocol::codec;
namespace text = support::json_read_text;
using support::JsonReadError;
using support::JsonTextReader;
template <class T>
using ReadResult = Result<T, JsonReadError>;

namespace {

// The value's first byte, white space skipped; end of input is the reader's EOF error.
ReadResult<int> value_start(JsonTextReader& r) {
  // The byte is looked at but not consumed, so callers can still hand the value to the reader or
  // report it as unexpected.
  const int c = TRY(r.parse_whitespace());
  if (c == JsonTextReader::end_of_input) return std::unexpected(r.peek_error(text::eof_while_parsing_value));
  return c;
}

// The "invalid type" error for the value that starts here, with its position.
JsonReadError invalid_type_here(JsonTextReader& r, std::string_view expected) {
  // If the value cannot even be identified, the reader's own error is returned in place of the
  // type error.
  auto found = r.peek_unexpected();
  if (!found) return found.error();
  return r.fix_position(codec::invalid_type_of(*found, expected));
}

ReadResult<std::string> read_text(JsonTextReader& r) {
  const int c = TRY(value_start(r));
  if (c != '"') return std::unexpected(invalid_type_here(r, "a string"));
  // parse_string is entered behind the opening quote.
  r.discard();
  return r.parse_string();
}

// An integer read whole: unsigned, negative or (for fractions, exponents and integers beyond
// 64 bits) floating.
ReadResult<Json> read_number(JsonTextReader& r, std::string_view expected) {
  const int c = TRY(value_start(r));
  if (c == '-') {
    // The sign is consumed here and passed on as the flag: false means negative.
    r.discard();
    return r.parse_integer(false);
  }
  if (c >= '0' && c <= '9') return r.parse_integer(true);
  return std::unexpected(invalid_type_here(r, expected));
}

// A number of the wrong size or sign is an invalid value, a floating one an invalid type. With the
// u32 limit, 4294967296 and -1 give the first, 1.5 the second.
ReadResult<std::uint64_t> read_unsigned(JsonTextReader& r, std::uint64_t max, std::string_view expected) {
  const Json number = TRY(read_number(r, expected));
  if (number.is_number_unsigned()) {
    const std::uint64_t v = number.get_ref<const Json::number_unsigned_t&>();
    if (v <= max) return v;
    return std::unexpected(r.fix_position(codec::invalid_value(codec::describe_found(number), expected)));
  }
  // Unsigned numbers answer true here as well, but they have returned above, so this branch meets
  // negative ones.
  if (number.is_number_integer())
    return std::unexpected(r.fix_position(codec::invalid_value(codec::describe_found(number), expected)));
  return std::unexpected(r.fix_position(codec::invalid_type_of(number, expected)));
}

ReadResult<std::int64_t> read_signed(JsonTextReader& r) {
  const Json number = TRY(read_number(r, "i64"));
  // The exact type is compared because is_number_integer also holds for unsigned numbers, which
  // need the range check below: 9223372036854775808 is one too large and becomes an invalid value.
  if (number.type() == Json::value_t::number_integer) return number.get_ref<const Json::number_integer_t&>();
  if (number.is_number_unsigned()) {
    const std::uint64_t v = number.get_ref<const Json::number_unsigned_t&>();
    if (v <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(v);
    return std::unexpected(r.fix_position(codec::invalid_value(codec::describe_found(number), "i64")));
  }
  return std::unexpected(r.fix_position(codec::invalid_type_of(number, "i64")));
}

ReadResult<std::optional<std::int64_t>> read_optional_signed(JsonTextReader& r) {
  // End of input is not tested here; it falls through to read_signed, which reports it.
  const int c = TRY(r.parse_whitespace());
  if (c == 'n') {
    // The "n" is consumed first, so only the rest of "null" remains to be matched.
    r.discard();
    TRY(r.parse_ident("ull"));
    return std::optional<std::int64_t>();
  }
  return std::optional<std::int64_t>(TRY(read_signed(r)));
}

// A record in object or array form. `read_field(index)` reads the value of field `index` (the
// colon already taken); `finish(seen, count_in_array)` checks what is missing.
struct RecordShape {
  std::string_view name;         // "struct DraftIndex"
  std::string_view array_name;   // "struct DraftIndex with 3 elements"
  std::span<const std::string_view> fields;
  std::size_t required_in_array;  // elements the array form must have
};

// The object form takes fields in whatever order and leaves missing ones to finish. The array form
// goes by position and never calls finish; its length check does that work.
template <class ReadField, class Finish>
ReadResult<void> read_record(JsonTextReader& r, const RecordShape& shape, ReadField&& read_field, Finish&& finish) {
  const int c = TRY(value_start(r));
  if (c != '{' && c != '[') return std::unexpected(invalid_type_here(r, shape.name));
  TRY(r.enter_container());
  r.discard();
  // TRY returns from the lambda, not from read_record, so a failure inside still reaches
  // leave_container and the closing step below.
  ReadResult<void> contents = [&]() -> ReadResult<void> {
    // One flag per field, indexed like shape.fields; a record with more than eight fields needs a
    // larger array here and in missing_in_order.
    std::array<bool, 8> seen{};
    if (c == '{') {
      bool first = true;
      for (;;) {
        auto key = TRY(r.next_key(first));
        if (!key) break;
        // The field count serves as "unknown name": such a value is skipped, and repeating it is
        // no error.
        std::size_t index = shape.fields.size();
        for (std::size_t i = 0; i < shape.fields.size(); ++i)
          if (*key == shape.fields[i]) index = i;
        // Checked before the value is read, so a repeated known field is refused whatever its
        // value is.
        if (index < shape.fields.size() && seen[index])
          return std::unexpected(codec::duplicate_field(shape.fields[index]));
        TRY(r.parse_object_colon());
        if (index == shape.fields.size()) {
          TRY(r.ignore_value());
          continue;
        }
        TRY(read_field(index));
        seen[index] = true;
      }
      return finish(seen);
    }
    bool first = true;
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
      if (!TRY(r.next_element(first))) {
        // i is the number of elements already read: ["a", "b"] for a draft stops at i = 2, below
        // the required 3, and gives invalid_length(2). An array that ends later leaves the
        // remaining fields at their defaults.
        if (i < shape.required_in_array) return std::unexpected(codec::invalid_length(i, shape.array_name));
        break;
      }
      TRY(read_field(i));
      seen[i] = true;
    }
    return {};
  }();
  r.leave_container();
  ReadResult<void> end = c == '{' ? r.end_map() : r.end_seq();
  // The error from the contents wins over one from the closing bracket, since it came first in the
  // text.
  if (!contents) return std::unexpected(r.fix_position(std::move(contents.error())));
  if (!end) return std::unexpected(r.fix_position(std::move(end.error())));
  return {};
}

// A map from text keys to records; a repeated key keeps the later entry.
template <class T, class ReadEntry>
ReadResult<std::map<std::string, T>> read_map(JsonTextReader& r, ReadEntry&& read_entry) {
  // Unlike a record, a map has no array form.
  const int c = TRY(value_start(r));
  if (c != '{') return std::unexpected(invalid_type_here(r, "a map"));
  TRY(r.enter_container());
  r.discard();
  std::map<std::string, T> out;
  ReadResult<void> contents = [&]() -> ReadResult<void> {
    bool first = true;
    for (;;) {
      auto key = TRY(r.next_key(first));
      if (!key) return {};
      TRY(r.parse_object_colon());
      out.insert_or_assign(std::move(*key), TRY(read_entry()));
    }
  }();
  r.leave_container();
  // The closing step runs after a failed entry too, and its error counts only when the entries
  // themselves were fine.
  ReadResult<void> end = r.end_map();
  if (!contents) return std::unexpected(r.fix_position(std::move(contents.error())));
  if (!end) return std::unexpected(r.fix_position(std::move(end.error())));
  return out;
}

constexpr std::array<std::string_view, 3> kDraftFields = {"id", "name", "draft_revision"};
constexpr std::array<std::string_view, 3> kVersionFields = {"id", "name", "created_at"};
// The position in these lists is the index the read_field callbacks test and also the place in the
// array form, so reordering a list changes both.
constexpr std::array<std::string_view, 5> kIndexFields = {"format_version", "world", "active_draft_id", "drafts",
                                                          "versions"};

// Reports the first gap in list order, not in input order. The required fields must therefore
// stand at the front of the list.
ReadResult<void> missing_in_order(std::span<const std::string_view> fields, const std::array<bool, 8>& seen,
                                  std::size_t required) {
  for (std::size_t i = 0; i < required; ++i)
    if (!seen[i]) return std::unexpected(codec::missing_field(fields[i]));
  return {};
}

ReadResult<DraftIndex> read_draft(JsonTextReader& r) {
  DraftIndex draft;
  const RecordShape shape{"struct DraftIndex", "struct DraftIndex with 3 elements", kDraftFields, 3};
  TRY(read_record(
      r, shape,
      [&](std::size_t i) -> ReadResult<void> {
        if (i == 0) draft.id = TRY(read_text(r));
        if (i == 1) draft.name = TRY(read_text(r));
        if (i == 2) draft.draft_revision = TRY(read_unsigned(r, UINT64_MAX, "u64"));
        return {};
      },
      [&](const std::array<bool, 8>& seen) { return missing_in_order(kDraftFields, seen, 3); }));
  return draft;
}

ReadResult<VersionIndex> read_version(JsonTextReader& r) {
  VersionIndex version;
  const RecordShape shape{"struct VersionIndex", "struct VersionIndex with 3 elements", kVersionFields, 3};
  // created_at may be left out of the object form, where two fields are required, or be null. The
  // array form still needs its three elements.
  TRY(read_record(
      r, shape,
      [&](std::size_t i) -> ReadResult<void> {
        if (i == 0) version.id = TRY(read_text(r));
        if (i == 1) version.name = TRY(read_text(r));
        if (i == 2) version.created_at = TRY(read_optional_signed(r));
        return {};
      },
      [&](const std::array<bool, 8>& seen) { return missing_in_order(kVersionFields, seen, 2); }));
  return version;
}

}  // namespace

Result<ProjectIndex, JsonReadError> read_project_index(support::ByteSource& stream) {
  JsonTextReader r(stream);
  ProjectIndex index;
  // Four fields are required in both forms; versions, the last one, may be missing and then stays
  // as ProjectIndex initialises it.
  const RecordShape shape{"struct ProjectIndex", "struct ProjectIndex with 5 elements", kIndexFields, 4};
  TRY(read_record(
      r, shape,
      [&](std::size_t i) -> ReadResult<void> {
        switch (i) {
          case 0: index.format_version = static_cast<std::uint32_t>(TRY(read_unsigned(r, 0xFFFFFFFFu, "u32"))); break;
          // The world is taken as a plain JSON value of whatever kind; its shape is not checked
          // here.
          case 1: index.world = TRY(r.parse_value()); break;
          case 2: index.active_draft_id = TRY(read_text(r)); break;
          case 3: index.drafts = TRY(read_map<DraftIndex>(r, [&] { return read_draft(r); })); break;
          case 4: index.versions = TRY(read_map<VersionIndex>(r, [&] { return read_version(r); })); break;
          default: break;
        }
        return {};
      },
      [&](const std::array<bool, 8>& seen) { return missing_in_order(kIndexFields, seen, 4); }));
  // read_record stops at the record's closing bracket, so what follows in the stream is left to
  // this last check.
  TRY(r.end());
  return index;
}

}  // namespace vornakel::local_authoring
