#pragma once
// The roads a protocol value is read from, behind one interface, so that the record, enum and
// list logic exists once:
// - a JSON value tree read directly (`TreeMode::direct`);
// - a JSON value tree read as buffered content (`TreeMode::buffered`): the form taken below a
//   tag, a command payload, a flattened part or an untagged value;
// - JSON text read straight from a `support::JsonTextReader`, with positions in its errors;
//   the parts that must be looked at before their shape is known are buffered on the way.
// The tree roads differ in three points: a long array ("fewer elements in array" against
// "N elements in sequence"), the value of a unit variant given as a one-key object (null
// only, against null or an empty object) and integer tags (refused, against a variant's
// position). JSON text reads like a tree read directly, except where the text reader has its
// own words: a long array is "trailing characters", and a unit enum given as neither a text
// nor a one-key object is "expected value".
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/codec/descriptors.hpp"

namespace vornakel::protocol::codec {

enum class TreeMode { direct, buffered };

// Nesting allowed in a value tree, as for JSON text.
inline constexpr int depth_limit = support::JsonTextReader::depth_limit;

class Input {
 public:
  virtual ~Input() = default;

  virtual ReadResult<void> read_record(const RecordInfo& info, void* record) = 0;
  // The index of the named variant.
  virtual ReadResult<std::size_t> read_unit_enum(const EnumInfo& info) = 0;
  virtual ReadResult<void> read_tagged(const TaggedInfo& info, void* value) = 0;
  virtual ReadResult<std::string> read_string() = 0;
  virtual ReadResult<bool> read_bool() = 0;
  // A non-negative integer of at most `max`; `expected` names the kind in messages ("u64").
  virtual ReadResult<std::uint64_t> read_unsigned(std::uint64_t max, std::string_view expected) = 0;
  ReadResult<std::uint64_t> read_u64() { return read_unsigned(UINT64_MAX, "u64"); }
  virtual ReadResult<std::int64_t> read_i64() = 0;
  virtual ReadResult<double> read_f64() = 0;
  // Takes a null and answers true; otherwise leaves the value for the next read.
  virtual ReadResult<bool> take_null() = 0;
  // Calls `element` for every element of an array, in order.
  virtual ReadResult<void> read_list(ReadResult<void> (*element)(Input&, void*), void* list) = 0;
  // Calls `entry` for every entry of an object, in order, with its key and its value's input
  // (a repeated key is passed again: the map decides which entry stands).
  virtual ReadResult<void> read_map(ReadResult<void> (*entry)(std::string key, Input& value, void* map),
                                    void* map) = 0;
  // Exactly out.size() numbers (3 or 4).
  virtual ReadResult<void> read_numbers(std::span<double> out) = 0;
  virtual ReadResult<Json> read_json_value() = 0;
  virtual ReadResult<Json> read_json_object() = 0;
  // The value as buffered content (an untagged value looks at it before choosing).
  virtual ReadResult<Json> read_buffered() = 0;
};

// The entries of an object, seen one at a time (record readers).
class ObjectEntries {
 public:
  virtual ~ObjectEntries() = default;
  // The next key, or nullopt after the last entry.
  virtual ReadResult<std::optional<std::string_view>> next_key() = 0;
  // The value of the key just returned.
  virtual ReadResult<Input*> value() = 0;
  virtual ReadResult<void> skip_value() = 0;
  // Sets the current entry aside for a flattened part.
  virtual ReadResult<void> keep_value() = 0;
  virtual const std::vector<std::pair<std::string_view, const Json*>>& kept() = 0;
  virtual int depth() const = 0;
};

// The elements of an array, seen one at a time.
class ArrayElements {
 public:
  virtual ~ArrayElements() = default;
  // The next element, or nullptr after the last one.
  virtual ReadResult<Input*> next_element() = 0;
};

// The shared record logic (object form, array form, flattened parts).
ReadResult<void> read_record_entries(const RecordInfo& info, ObjectEntries& map, void* record,
                                  bool flattened_part);
ReadResult<void> read_record_elements(const RecordInfo& info, ArrayElements& seq, void* record);

using Entries = std::vector<std::pair<std::string_view, const Json*>>;

// A value tree (or a part of one) as input.
class TreeInput final : public Input {
 public:
  TreeInput(const Json& value, TreeMode mode, int depth = 0);
  // An object made of entries (in their order; keys may repeat), read as buffered content.
  static TreeInput entries(const Entries& entries, int depth);

  ReadResult<void> read_record(const RecordInfo& info, void* record) override;
  ReadResult<std::size_t> read_unit_enum(const EnumInfo& info) override;
  ReadResult<void> read_tagged(const TaggedInfo& info, void* value) override;
  ReadResult<std::string> read_string() override;
  ReadResult<bool> read_bool() override;
  ReadResult<std::uint64_t> read_unsigned(std::uint64_t max, std::string_view expected) override;
  ReadResult<std::int64_t> read_i64() override;
  ReadResult<double> read_f64() override;
  ReadResult<bool> take_null() override;
  ReadResult<void> read_list(ReadResult<void> (*element)(Input&, void*), void* list) override;
  ReadResult<void> read_map(ReadResult<void> (*entry)(std::string key, Input& value, void* map),
                            void* map) override;
  ReadResult<void> read_numbers(std::span<double> out) override;
  ReadResult<Json> read_json_value() override;
  ReadResult<Json> read_json_object() override;
  ReadResult<Json> read_buffered() override;

  // The node's shape: a plain value, an object without one key, an array from an offset,
  // an object given as entries, an array given as element pointers.
  enum class Form { value, object_without, array_from, entries, elements };
  struct Node {
    Form form = Form::value;
    const Json* json = nullptr;
    std::string_view without;
    std::size_t from = 0;
    const Entries* entries = nullptr;
    const std::vector<const Json*>* elements = nullptr;
  };
  TreeInput(Node node, TreeMode mode, int depth);

 private:
  bool is_object() const;
  bool is_array() const;
  ReadResult<std::size_t> read_variant_index(const Json& value, const std::vector<std::string_view>& names,
                                          const std::string& index_expecting) const;
  ReadError wrong_kind(std::string_view expected) const;
  ReadResult<void> enter() const;

  Node node_;
  TreeMode mode_;
  int depth_;
};

// JSON text as input; every error that has no position yet gets the reader's.
class TextInput final : public Input {
 public:
  explicit TextInput(support::JsonTextReader& reader) : reader_(reader) {}

  ReadResult<void> read_record(const RecordInfo& info, void* record) override;
  ReadResult<std::size_t> read_unit_enum(const EnumInfo& info) override;
  ReadResult<void> read_tagged(const TaggedInfo& info, void* value) override;
  ReadResult<std::string> read_string() override;
  ReadResult<bool> read_bool() override;
  ReadResult<std::uint64_t> read_unsigned(std::uint64_t max, std::string_view expected) override;
  ReadResult<std::int64_t> read_i64() override;
  ReadResult<double> read_f64() override;
  ReadResult<bool> take_null() override;
  ReadResult<void> read_list(ReadResult<void> (*element)(Input&, void*), void* list) override;
  ReadResult<void> read_map(ReadResult<void> (*entry)(std::string key, Input& value, void* map),
                            void* map) override;
  ReadResult<void> read_numbers(std::span<double> out) override;
  ReadResult<Json> read_json_value() override;
  ReadResult<Json> read_json_object() override;
  ReadResult<Json> read_buffered() override;

  support::JsonTextReader& reader() { return reader_; }

 private:
  ReadResult<Json> read_number();
  ReadError unexpected(std::string_view expected);
  ReadResult<std::size_t> read_variant_name(const std::vector<std::string_view>& names);

  support::JsonTextReader& reader_;
};

}  // namespace vornakel::protocol::codec
