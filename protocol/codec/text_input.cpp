// Reading straight from JSON text. The steps follow the text reader's own rules, so a message
// carries the position the reader gives it: errors found inside a value carry the position
// where that value ended, errors about an object or array the position where it was closed
// (or where reading stopped), and errors of parts that were buffered on the way (the payload
// of a tagged value, a flattened part) the position of the enclosing object's end.
#include <deque>

#include "protocol/codec/input.hpp"

namespace vornakel::protocol::codec {
namespace {

namespace text = support::json_read_text;
using support::JsonTextReader;

constexpr int eof = JsonTextReader::end_of_input;

// The number of containers open around the reader. Buffered trees start counting from it, so
// moving from text to a tree does not start the nesting allowance afresh.
int depth_of(const JsonTextReader& reader) {
  return depth_limit - reader.remaining_depth();
}

// The first error of a container's contents, else the error of closing it.
ReadResult<void> finish(JsonTextReader& reader, ReadResult<void> contents,
                        ReadResult<void> closing) {
  // Callers close the container before calling this, so a contents error without a position gets
  // the place reached after closing. An error from deeper inside already has its position and
  // keeps it.
  if (!contents) return std::unexpected(reader.fix_position(std::move(contents).error()));
  if (!closing) return std::unexpected(reader.fix_position(std::move(closing).error()));
  return {};
}

// Walks an object while sharing the reader with the values inside it. After each key exactly one
// of value, skip_value or keep_value must follow, because the colon and the value are still
// unread. The returned key is a view of `key_` and holds only until the next next_key.
class TextObjectEntries final : public ObjectEntries {
 public:
  TextObjectEntries(TextInput& input) : input_(input), reader_(input.reader()) {}
  ReadResult<std::optional<std::string_view>> next_key() override {
    auto key = TRY(reader_.next_key(first_));
    if (!key) return std::optional<std::string_view>{};
    key_ = std::move(*key);
    return std::optional<std::string_view>{key_};
  }
  ReadResult<Input*> value() override {
    TRY(reader_.parse_object_colon());
    // The same input serves every value, so the field's reader must consume its value completely
    // before the next key is asked for.
    return static_cast<Input*>(&input_);
  }
  ReadResult<void> skip_value() override {
    TRY(reader_.parse_object_colon());
    return reader_.ignore_value();
  }
  ReadResult<void> keep_value() override {
    TRY(reader_.parse_object_colon());
    Json value = TRY(reader_.parse_value());
    // The key is copied because the next next_key overwrites `key_`. A deque does not move its
    // elements when it grows at the end, so views and pointers to earlier entries stay good.
    storage_.emplace_back(key_, std::move(value));
    return {};
  }
  const Entries& kept() override {
    // Rebuilt from `storage_` on each call. The entries point into this object, so they must not
    // outlive it.
    entries_.clear();
    entries_.reserve(storage_.size());
    for (const auto& [key, value] : storage_) entries_.emplace_back(key, &value);
    return entries_;
  }
  int depth() const override { return depth_of(reader_); }

 private:
  TextInput& input_;
  JsonTextReader& reader_;
  bool first_ = true;
  std::string key_;
  std::deque<std::pair<std::string, Json>> storage_;
  Entries entries_;
};

// Hands out the shared input once per element; as with object values, each element must be read
// completely before the next is requested.
class TextArrayElements final : public ArrayElements {
 public:
  TextArrayElements(TextInput& input) : input_(input), reader_(input.reader()) {}
  ReadResult<Input*> next_element() override {
    bool more = TRY(reader_.next_element(first_));
    return more ? static_cast<Input*>(&input_) : nullptr;
  }

 private:
  TextInput& input_;
  JsonTextReader& reader_;
  bool first_ = true;
};

}  // namespace

// Reads the offending value in order to describe it: `true` where a text is needed gives "invalid
// type: boolean `true`, expected a string". If that value is itself malformed, the reader's own
// error is returned instead.
ReadError TextInput::unexpected(std::string_view expected) {
  auto found = reader_.peek_unexpected();
  if (!found) return std::move(found).error();
  return reader_.fix_position(invalid_type_of(*found, expected));
}

ReadResult<std::size_t> TextInput::read_variant_name(const std::vector<std::string_view>& names) {
  int byte = TRY(reader_.parse_whitespace());
  if (byte == eof) return std::unexpected(reader_.peek_error(text::eof_while_parsing_value));
  if (byte != '"') return std::unexpected(unexpected("variant identifier"));
  // parse_string starts after the opening quote, so the quote is taken here.
  reader_.discard();
  std::string name = TRY(reader_.parse_string());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  // The name has been consumed by now, so the position is the one after its closing quote.
  return std::unexpected(reader_.fix_position(unknown_variant(name, names)));
}

ReadResult<void> TextInput::read_record(const RecordInfo& info, void* record) {
  int byte = TRY(reader_.parse_whitespace());
  if (byte == eof) return std::unexpected(reader_.peek_error(text::eof_while_parsing_value));
  // An array given to a record without an array form falls through to the type error at the end,
  // which describes it as a sequence.
  if (byte == '[' && info.has_array_form()) {
    TRY(reader_.enter_container());
    reader_.discard();
    TextArrayElements seq(*this);
    auto contents = read_record_elements(info, seq, record);
    // Done whether or not the contents were read well, so the depth count is restored before the
    // error is passed on.
    reader_.leave_container();
    // More elements than fields: the text reader's "trailing characters".
    auto closing = reader_.end_seq();
    return finish(reader_, std::move(contents), std::move(closing));
  }
  if (byte == '{') {
    TRY(reader_.enter_container());
    reader_.discard();
    TextObjectEntries map(*this);
    // A missing field is noticed only after the last key. For `{"a":1}` without a required `b`,
    // the error is made while the reader stands before the brace, and finish gives it the position
    // after end_map.
    auto contents = read_record_entries(info, map, record, false);
    reader_.leave_container();
    auto closing = reader_.end_map();
    return finish(reader_, std::move(contents), std::move(closing));
  }
  return std::unexpected(unexpected(info.expecting()));
}

// Accepts `"name"` or `{"name":null}`, and gives the same index for both.
ReadResult<std::size_t> TextInput::read_unit_enum(const EnumInfo& info) {
  int byte = TRY(reader_.parse_whitespace());
  if (byte == '"') return read_variant_name(info.names);
  if (byte == eof) return std::unexpected(reader_.peek_error(text::eof_while_parsing_value));
  if (byte != '{') return std::unexpected(reader_.peek_error(text::expected_value));
  TRY(reader_.enter_container());
  reader_.discard();
  std::size_t index = TRY(read_variant_name(info.names));
  TRY(reader_.parse_object_colon());
  int value = TRY(reader_.parse_whitespace());
  if (value == eof) return std::unexpected(reader_.peek_error(text::eof_while_parsing_value));
  // Only null may stand as the value. Its first letter decides, and parse_ident then checks the
  // remaining "ull".
  if (value != 'n') return std::unexpected(unexpected("unit"));
  reader_.discard();
  TRY(reader_.parse_ident("ull"));
  reader_.leave_container();
  int close = TRY(reader_.parse_whitespace());
  if (close == '}') {
    reader_.discard();
    return index;
  }
  if (close == eof) return std::unexpected(reader_.error(text::eof_while_parsing_object));
  // Anything but the closing brace ends here, a second entry included: `{"a":null,"b":null}` fails
  // at the comma with "expected value".
  return std::unexpected(reader_.error(text::expected_value));
}

// The variant decides how the payload is read, but in an object the tag may come last, as in
// `{"x":1,"kind":"move"}` with the tag `kind`. All other parts are therefore buffered, the
// container is closed, and only then is the variant read from the buffer. Until that point `out`
// is untouched.
ReadResult<void> TextInput::read_tagged(const TaggedInfo& info, void* out) {
  int byte = TRY(reader_.parse_whitespace());
  if (byte == eof) return std::unexpected(reader_.peek_error(text::eof_while_parsing_value));
  // The starting 0 is never used as a variant: reaching read_variant requires contents that
  // succeeded, and those have set the index from the tag.
  std::size_t index = 0;
  if (byte == '[') {
    TRY(reader_.enter_container());
    reader_.discard();
    std::deque<Json> storage;
    // The lambda confines the early returns of TRY, so leave_container and the closing step below
    // run after a failure too.
    auto contents = [&]() -> ReadResult<void> {
      bool first = true;
      // In array form the first element is the tag's name and the others are the payload:
      // `["move",1,2]` leaves 1 and 2. An empty array has no tag.
      if (!TRY(reader_.next_element(first))) return std::unexpected(missing_field(info.tag));
      index = TRY(read_variant_name(info.names));
      while (TRY(reader_.next_element(first))) storage.push_back(TRY(reader_.parse_value()));
      return {};
    }();
    reader_.leave_container();
    auto closing = reader_.end_seq();
    TRY(finish(reader_, std::move(contents), std::move(closing)));
    std::vector<const Json*> rest;
    rest.reserve(storage.size());
    // The pointers are taken once `storage` is complete. Both `storage` and `rest` are locals that
    // the payload refers to, so read_variant has to finish with it before returning.
    for (const Json& element : storage) rest.push_back(&element);
    TreeInput::Node node;
    node.form = TreeInput::Form::elements;
    node.elements = &rest;
    // The container has already been left, so 1 is added to count the payload at the depth where
    // it stood in the text.
    TreeInput payload(node, TreeMode::buffered, depth_of(reader_) + 1);
    // An error from here is returned without being given a position; when the value lies inside
    // another container, that container's finish adds one.
    return info.read_variant(info, index, payload, out);
  }
  if (byte == '{') {
    TRY(reader_.enter_container());
    reader_.discard();
    std::deque<std::pair<std::string, Json>> storage;
    auto contents = [&]() -> ReadResult<void> {
      bool first = true;
      bool tagged = false;
      for (;;) {
        auto key = TRY(reader_.next_key(first));
        if (!key) break;
        if (*key == info.tag) {
          // Refused before the second tag's value is looked at, so the first name is never
          // replaced.
          if (tagged) return std::unexpected(duplicate_field(info.tag));
          tagged = true;
          TRY(reader_.parse_object_colon());
          index = TRY(read_variant_name(info.names));
          continue;
        }
        TRY(reader_.parse_object_colon());
        Json value = TRY(reader_.parse_value());
        // Repeated keys are all stored, in order, so the record logic that reads the payload can
        // still report a duplicate field.
        storage.emplace_back(std::move(*key), std::move(value));
      }
      if (!tagged) return std::unexpected(missing_field(info.tag));
      return {};
    }();
    reader_.leave_container();
    auto closing = reader_.end_map();
    TRY(finish(reader_, std::move(contents), std::move(closing)));
    Entries rest;
    rest.reserve(storage.size());
    for (const auto& [key, value] : storage) rest.emplace_back(key, &value);
    TreeInput payload = TreeInput::entries(rest, depth_of(reader_) + 1);
    return info.read_variant(info, index, payload, out);
  }
  return std::unexpected(unexpected(info.expecting()));
}

ReadResult<std::string> TextInput::read_string() {
  int byte = TRY(reader_.parse_whitespace());
  if (byte == eof) return std::unexpected(reader_.peek_error(text::eof_while_parsing_value));
  if (byte != '"') return std::unexpected(unexpected("a string"));
  reader_.discard();
  return reader_.parse_string();
}

ReadResult<bool> TextInput::read_bool() {
  int byte = TRY(reader_.parse_whitespace());
  if (byte == eof) return std::unexpected(reader_.peek_error(text::eof_while_parsing_value));
  if (byte == 't' || byte == 'f') {
    reader_.discard();
    // The first letter is already taken, so only the rest of the word is checked; `tru` fails here
    // as malformed text, not as a wrong type.
    TRY(reader_.parse_ident(byte == 't' ? "rue" : "alse"));
    return byte == 't';
  }
  return std::unexpected(unexpected("a boolean"));
}

// Reads a number of either sign, or answers a null tree if none starts here. Null cannot be
// confused with a number, and the offending value is still unread, so the caller can describe it
// with its own expected kind.
ReadResult<Json> TextInput::read_number() {
  int byte = TRY(reader_.parse_whitespace());
  if (byte == eof) return std::unexpected(reader_.peek_error(text::eof_while_parsing_value));
  if (byte == '-') {
    reader_.discard();
    // `false` passes on that the minus sign has been taken; parse_integer no longer sees it.
    return reader_.parse_integer(false);
  }
  if (byte >= '0' && byte <= '9') return reader_.parse_integer(true);
  return Json();  // not a number: the caller describes it
}

ReadResult<std::uint64_t> TextInput::read_unsigned(std::uint64_t max, std::string_view expected) {
  Json number = TRY(read_number());
  if (number.is_null()) return std::unexpected(unexpected(expected));
  // True for signed and unsigned integers alike, so a negative number or one above `max` is an
  // invalid value, while 1.5 goes on to be an invalid type.
  if (number.is_number_integer()) {
    const std::optional<std::uint64_t> n = support::json_u64(number);
    if (n && *n <= max) return *n;
    return std::unexpected(reader_.fix_position(invalid_value(describe_found(number), expected)));
  }
  return std::unexpected(reader_.fix_position(invalid_type_of(number, expected)));
}

ReadResult<std::int64_t> TextInput::read_i64() {
  Json number = TRY(read_number());
  if (number.is_null()) return std::unexpected(unexpected("i64"));
  if (number.is_number_unsigned()) {
    auto n = number.get_ref<const Json::number_unsigned_t&>();
    // Compared as unsigned before the cast: 9223372036854775807 passes, and 9223372036854775808 is
    // refused instead of turning negative.
    if (n <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(n);
    return std::unexpected(reader_.fix_position(invalid_value(describe_found(number), "i64")));
  }
  if (number.is_number_integer()) return number.get_ref<const Json::number_integer_t&>();
  return std::unexpected(reader_.fix_position(invalid_type_of(number, "i64")));
}

ReadResult<double> TextInput::read_f64() {
  Json number = TRY(read_number());
  if (number.is_null()) return std::unexpected(unexpected("f64"));
  // The dereference relies on the null test above: whatever else read_number returns is a number.
  return *support::json_number(number);
}

ReadResult<bool> TextInput::take_null() {
  int byte = TRY(reader_.parse_whitespace());
  // End of input also answers false, leaving the error to the read that follows. Once an `n` is
  // seen there is no way back, so a misspelt null is an error and not a false.
  if (byte != 'n') return false;
  reader_.discard();
  TRY(reader_.parse_ident("ull"));
  return true;
}

// Elements are read through this same input and appended by the callback, so on a failure `list`
// may already hold the earlier ones.
ReadResult<void> TextInput::read_list(ReadResult<void> (*element)(Input&, void*), void* list) {
  int byte = TRY(reader_.parse_whitespace());
  if (byte == eof) return std::unexpected(reader_.peek_error(text::eof_while_parsing_value));
  if (byte != '[') return std::unexpected(unexpected("a sequence"));
  TRY(reader_.enter_container());
  reader_.discard();
  auto contents = [&]() -> ReadResult<void> {
    bool first = true;
    while (TRY(reader_.next_element(first))) TRY(element(*this, list));
    return {};
  }();
  reader_.leave_container();
  auto closing = reader_.end_seq();
  return finish(reader_, std::move(contents), std::move(closing));
}

ReadResult<void> TextInput::read_map(ReadResult<void> (*entry)(std::string key, Input& value, void* map),
                                     void* map) {
  int byte = TRY(reader_.parse_whitespace());
  if (byte == eof) return std::unexpected(reader_.peek_error(text::eof_while_parsing_value));
  if (byte != '{') return std::unexpected(unexpected("a map"));
  TRY(reader_.enter_container());
  reader_.discard();
  auto contents = [&]() -> ReadResult<void> {
    bool first = true;
    for (;;) {
      auto key = TRY(reader_.next_key(first));
      if (!key) return {};
      TRY(reader_.parse_object_colon());
      // The key is moved out to the callback, which must consume the value from this input before
      // the next key can be read.
      TRY(entry(std::move(*key), *this, map));
    }
  }();
  reader_.leave_container();
  auto closing = reader_.end_map();
  return finish(reader_, std::move(contents), std::move(closing));
}

ReadResult<void> TextInput::read_numbers(std::span<double> out) {
  std::string expecting = "an array of length " + std::to_string(out.size());
  int byte = TRY(reader_.parse_whitespace());
  if (byte == eof) return std::unexpected(reader_.peek_error(text::eof_while_parsing_value));
  if (byte != '[') return std::unexpected(unexpected(expecting));
  TRY(reader_.enter_container());
  reader_.discard();
  auto contents = [&]() -> ReadResult<void> {
    bool first = true;
    // Stops after out.size() numbers without looking for more; an extra element is left to
    // end_seq, which then fails. On any failure the front of `out` may already be overwritten.
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (!TRY(reader_.next_element(first))) return std::unexpected(invalid_length(i, expecting));
      out[i] = TRY(read_f64());
    }
    return {};
  }();
  reader_.leave_container();
  auto closing = reader_.end_seq();
  return finish(reader_, std::move(contents), std::move(closing));
}

ReadResult<Json> TextInput::read_json_value() { return reader_.parse_value(); }

ReadResult<Json> TextInput::read_json_object() {
  int byte = TRY(reader_.parse_whitespace());
  if (byte == eof) return std::unexpected(reader_.peek_error(text::eof_while_parsing_value));
  // The brace is only peeked at and not discarded, because parse_value reads the object from its
  // opening brace.
  if (byte != '{') return std::unexpected(unexpected("a map"));
  return reader_.parse_value();
}

ReadResult<Json> TextInput::read_buffered() { return reader_.parse_value(); }

}  // namespace vornakel::protocol::codec
