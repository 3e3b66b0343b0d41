#pragma once
// The tables behind every protocol reader and writer: one per record, unit enum and tagged
// enum. Readers, writers, error texts and schema bodies are all driven by these, so they
// cannot drift apart. Records declare them through the macros of record.hpp.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/codec/messages.hpp"

namespace vornakel::protocol::codec {

class Input;
struct FieldRule;  // field_rules.hpp

enum class Presence {
  required,            // must be given (object: key present; array: element present)
  optional,            // object form may leave it out; null means not given
  defaulted,           // may be left out in both forms (trailing in the array form)
  defaulted_not_null,  // as defaulted, but a given value must be of the field's kind (no null)
};

enum class UnknownKeys { ignore, refuse };

// What a field holds, for self-checks and schema bodies.
enum class FieldKind {
  text, boolean, u64, u32, i64, f64, triple, quadruple, list, map, optional, json_value, json_object,
  scalar, record, unit_enum, tagged,
};

struct RecordInfo;
struct EnumInfo;
struct TaggedInfo;

struct TypeInfo {
  FieldKind kind;
  const TypeInfo* (*element)() = nullptr;  // list / map / optional
  const RecordInfo* (*record)() = nullptr;
  const EnumInfo* (*unit_enum)() = nullptr;
  const TaggedInfo* (*tagged)() = nullptr;
  std::uint64_t length = 0;   // list: a fixed number of elements (0: any number)
  std::uint64_t maximum = 0;  // u32: an upper bound below the kind's own (0: none)
  std::string_view name{};    // text: the named kind of text it is (a colour), if any
};

struct FieldInfo {
  std::string_view name;
  Presence presence = Presence::required;
  bool write_null_when_absent = false;
  bool member_is_optional = false;  // the member is a std::optional
  const TypeInfo* (*type)() = nullptr;
  // Reads a given value (null included) into the record's member.
  ReadResult<void> (*read)(Input& input, void* record) = nullptr;
  // Puts the member into `object` (leaves it out when absent, unless written as null).
  void (*write)(const FieldInfo& self, const void* record, Json& object) = nullptr;
  // Whether `write` puts an entry into the object.
  bool (*writes)(const FieldInfo& self, const void* record) = nullptr;
  // Whether the entry `write` puts has the text of `sent`, told from the member without writing
  // it (false where it puts none).
  bool (*written_as)(const FieldInfo& self, const void* record, const Json& sent) = nullptr;
  // An AsSent member: stores any given value unchecked (for a reader that judges it itself), beside
  // the record the reader read of it, if any.
  void (*keep_as_sent)(const Json& value, void* record) = nullptr;
  // An AsSent member: drops the reader's record beside the value (the value no longer is what was
  // read).
  void (*forget_read_record)(void* record) = nullptr;
  // Which member of the record the field is (member_id<&T::member>()), for a table that names
  // the field by its member rather than by its key.
  const void* member = nullptr;
  // The rule the payload's rules judge the field by, where its declaration gives one
  // (field_rules.hpp); the reader and writer never look at it.
  std::shared_ptr<const FieldRule> rule;
};

// The part of a record that takes every entry its own fields do not claim.
struct FlattenInfo {
  // extras: a JsonObject keeps every entry; record: a declared record takes its own keys and
  // drops the rest; value: any other type with a codec reads the entries as an object.
  enum class Kind { none, extras, record, value } kind = Kind::none;
  Json* (*extras)(void* record) = nullptr;           // extras: a key-ordered JSON object
  const Json* (*extras_const)(const void* record) = nullptr;
  const RecordInfo* (*record)() = nullptr;           // record: the flattened record's table
  void* (*member)(void* record) = nullptr;
  const void* (*member_const)(const void* record) = nullptr;
  ReadResult<void> (*read)(Input& entries, void* record) = nullptr;  // value
  void (*write)(const void* record, Json& object) = nullptr;          // value
};

struct RecordInfo {
  std::string name;      // "AutomationRun", or "Audience::Participants" for a struct variant
  bool struct_variant = false;
  UnknownKeys unknown = UnknownKeys::ignore;
  FlattenInfo flatten;
  // Called on a record read from its array form (marks_array_form), or null.
  void (*mark_array_form)(void* record) = nullptr;
  std::vector<FieldInfo> fields;
  std::vector<std::string_view> names;  // the field names, in declared order

  // "struct AutomationRun" / "struct variant Audience::Participants".
  std::string expecting() const;
  // "struct AutomationRun with 2 elements" ("with 1 element").
  std::string expecting_elements() const;
  bool has_array_form() const { return flatten.kind == FlattenInfo::Kind::none; }
  std::optional<std::size_t> find(std::string_view key) const;
  // The field declared for a member (member_id<&T::member>()), or null.
  const FieldInfo* find_member(const void* member) const;

  RecordInfo() = default;
  RecordInfo(const RecordInfo&) = delete;
  RecordInfo& operator=(const RecordInfo&) = delete;
};

struct EnumInfo {
  std::string name;
  std::vector<std::string_view> names;

  // "variant index 0 <= i < N".
  std::string index_expecting() const;
  std::optional<std::size_t> find(std::string_view name) const;

  EnumInfo() = default;
  EnumInfo(const EnumInfo&) = delete;
  EnumInfo& operator=(const EnumInfo&) = delete;
};

// An internally tagged enum: the tag entry names the variant, the other entries (or the
// elements after the tag) are the variant's record.
struct TaggedInfo {
  std::string name;      // "Audience"
  std::string tag;       // "scope"
  std::vector<std::string_view> names;
  // Reads variant `index` from `payload` (always buffered) into the value.
  ReadResult<void> (*read_variant)(const TaggedInfo& self, std::size_t index, Input& payload,
                                   void* value) = nullptr;
  std::vector<const RecordInfo* (*)()> variant_records;

  // "internally tagged enum Audience".
  std::string expecting() const { return "internally tagged enum " + name; }
  std::string index_expecting() const;
  std::optional<std::size_t> find(std::string_view name) const;

  TaggedInfo() = default;
  TaggedInfo(const TaggedInfo&) = delete;
  TaggedInfo& operator=(const TaggedInfo&) = delete;
};

// Every table declared in protocol's headers or in a linked source file, and every other
// table described so far, for the schema export's check of its tables.
std::vector<const RecordInfo*> registered_records();
std::vector<const EnumInfo*> registered_unit_enums();
std::vector<const TaggedInfo*> registered_tagged_enums();
void register_record(const RecordInfo* info);
void register_unit_enum(const EnumInfo* info);
void register_tagged_enum(const TaggedInfo* info);
// Defined beside the start-up build of protocol's own tables; the registry's readers call it so
// that every program that reads the registry links those tables in.
void link_declared_tables();

// The problems a table has (empty when sound): repeated or empty names, a defaulted field
// before a field the array form needs, a presence that does not fit the member's type.
std::vector<std::string> check_record(const RecordInfo& info);
std::vector<std::string> check_unit_enum(const EnumInfo& info);
std::vector<std::string> check_tagged_enum(const TaggedInfo& info);

}  // namespace vornakel::protocol::codec
