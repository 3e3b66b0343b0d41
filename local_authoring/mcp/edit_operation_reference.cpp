/*
 * Builds the Markdown reference of the edit operations by joining two sources: key tables derived
 * from the protocol's codec descriptions, and the prose and examples cut out of
 * edit_operations.md. build_reference fills the slots in the guide's opening, then walks the
 * operations in codec order, taking each one's text by its heading and its table from its record.
 * The result is built once and shared by later calls.
 */
#include "local_authoring/mcp/edit_operation_reference.hpp"

#include <optional>
#include <string_view>

#include "local_authoring/mcp/guide_files.hpp"
#include "protocol/commands/precondition.hpp"
#include "protocol/payloads/authoring_resource.hpp"
#include "protocol/payloads/lease_payloads.hpp"

namespace vornakel::local_authoring::mcp {

namespace {

using protocol::codec::EnumInfo;
using protocol::codec::FieldInfo;
using protocol::codec::FieldKind;
using protocol::codec::FlattenInfo;
using protocol::codec::Presence;
using protocol::codec::RecordInfo;
using protocol::codec::TaggedInfo;
using protocol::codec::TypeInfo;

std::string enum_names(const EnumInfo& info) {
  std::string out;
  for (std::string_view name : info.names) {
    if (!out.empty()) out += "・";
    out += "`" + std::string(name) + "`";
  }
  return out;
}

// Strips every optional layer, so callers see the type of the value itself. Null passes through,
// and an optional without an element function is returned as it is.
const TypeInfo* unwrap_optional(const TypeInfo* type) {
  while (type != nullptr && type->kind == FieldKind::optional && type->element != nullptr) type = type->element();
  return type;
}

// Optional layers leave no trace in the text: an optional list of strings reads "配列（要素: 文字列）", and
// whether the key may be left out is told by presence_text. Lists and maps recurse into their
// element, but a record is only named, which ends the recursion there.
std::string kind_text(const TypeInfo* type) {
  type = unwrap_optional(type);
  if (type == nullptr) return "任意のJSON値";
  switch (type->kind) {
    case FieldKind::text: return "文字列";
    case FieldKind::boolean: return "真偽値";
    case FieldKind::u64:
    case FieldKind::u32: return "0以上の整数";
    case FieldKind::i64: return "整数";
    case FieldKind::f64: return "数値";
    case FieldKind::triple: return "数値3つの配列 [x, y, z]";
    case FieldKind::quadruple: return "数値4つの配列 [x, y, z, w]";
    case FieldKind::list: return "配列（要素: " + kind_text(type->element != nullptr ? type->element() : nullptr) + "）";
    case FieldKind::map: return "オブジェクト（値: " + kind_text(type->element != nullptr ? type->element() : nullptr) + "）";
    // Reached only by an optional that has no element function, since unwrap_optional removes the
    // others.
    case FieldKind::optional: return "任意のJSON値";
    case FieldKind::json_value: return "任意のJSON値";
    case FieldKind::json_object: return "オブジェクト";
    case FieldKind::scalar: return "数値・文字列・真偽値";
    case FieldKind::record: return "オブジェクト " + type->record()->name;
    case FieldKind::unit_enum: return "文字列（" + enum_names(*type->unit_enum()) + "）";
    case FieldKind::tagged: {
      const TaggedInfo& tagged = *type->tagged();
      return "オブジェクト " + tagged.name + "（`" + tagged.tag + "` で種類を選ぶ）";
    }
  }
  return "任意のJSON値";
}

std::string presence_text(Presence presence) {
  switch (presence) {
    case Presence::required: return "必須";
    case Presence::optional: return "省略可";
    case Presence::defaulted: return "省略可";
    case Presence::defaulted_not_null: return "省略可（null は不可）";
  }
  return "省略可";
}

// The record a field's value is (itself, or the element of its list), when the reference lists
// that record's keys under the field.
const RecordInfo* nested_record(const TypeInfo* type) {
  type = unwrap_optional(type);
  // Only one list level is opened, so a list of lists, like a map, gets no nested rows.
  if (type != nullptr && type->kind == FieldKind::list) type = unwrap_optional(type->element ? type->element() : nullptr);
  if (type != nullptr && type->kind == FieldKind::record) return type->record();
  return nullptr;
}

// Writes a row for each field, followed directly by the rows of the record nested in it. For a
// list field "a" of records with a key "b", the keys are "a" and "a[].b"; for a plain record field
// the second is "a.b". `depth` falls by one per level, which also ends the walk for a record that
// contains itself: starting from 2, at most three levels of keys appear.
void append_rows(std::string& out, const RecordInfo& record, const std::string& prefix, int depth) {
  for (const FieldInfo& field : record.fields) {
    const std::string key = prefix + std::string(field.name);
    out += "| `" + key + "` | " + kind_text(field.type()) + " | " + presence_text(field.presence) + " |\n";
    if (depth > 0)
      if (const RecordInfo* inner = nested_record(field.type())) {
        // Not null here, because nested_record found a record through the same unwrapping. The
        // optional must come off first, or an optional list would get "." instead of "[].".
        const TypeInfo* outer = unwrap_optional(field.type());
        append_rows(out, *inner, key + (outer->kind == FieldKind::list ? "[]." : "."), depth - 1);
      }
  }
  if (record.flatten.kind == FlattenInfo::Kind::extras)
    out += "| `" + prefix + "…` | そのほかのキー | 省略可（そのまま保存されます） |\n";
}

// The table of a record's keys, up to its last row's end (without the line feed).
std::string field_table(const RecordInfo& record, std::string_view first_row) {
  // `first_row` is either empty or a whole row with its own line feed, since the next row is
  // appended straight after it.
  std::string out = "| キー | 型 | 指定 |\n|---|---|---|\n";
  out += first_row;
  append_rows(out, record, "", 2);
  out.pop_back();
  return out;
}

// What guide/edit_operations.md says of one operation under its heading: what the operation does,
// and its example, one element of `operations` written against the starter world (object.root,
// object.floor, object.spawn, object.light, scene.start), which a test sends to a new project.
struct OperationText {
  std::string_view note;
  std::optional<std::string_view> example;
};

// The leading line feed ties a match to the start of a line, and the backtick to headings that
// open with a quoted name.
constexpr std::string_view operation_heading = "\n#### `";

std::string_view without_line_feeds_around(std::string_view text) {
  while (text.starts_with('\n')) text.remove_prefix(1);
  while (text.ends_with('\n')) text.remove_suffix(1);
  return text;
}

// The file before its first operation: the section's opening, with slots for what the tables give.
std::string_view opening_of(std::string_view file) {
  // Without any operation heading, find gives npos and the whole file is the opening.
  return without_line_feeds_around(file.substr(0, file.find(operation_heading)));
}

// The heading is matched up to its closing backtick and line feed, so a type "add" can't match the
// heading of "add_item". A type without a heading gives an empty note and no example. The returned
// views point into `file`.
OperationText text_of(std::string_view file, std::string_view type) {
  const std::string heading = std::string(operation_heading) + std::string(type) + "`\n";
  const std::size_t start = file.find(heading);
  if (start == std::string_view::npos) return {};
  std::string_view body = file.substr(start + heading.size());
  body = body.substr(0, body.find(operation_heading));
  constexpr std::string_view fence = "```json\n";
  const std::size_t open = body.find(fence);
  // The note is what stands before the first JSON fence, or the whole body when there is none.
  // Text after the example is not carried over.
  OperationText text{without_line_feeds_around(body.substr(0, open)), std::nullopt};
  if (open == std::string_view::npos) return text;
  const std::size_t close = body.find("\n```", open + fence.size());
  // The fence is 8 characters long, so with `open` at 40 and `close` at 100 the example is the 52
  // characters from 48. The line feed before the closing fence is left out, and build_reference
  // puts it back. An unclosed fence leaves the note without an example.
  if (close != std::string_view::npos) text.example = body.substr(open + fence.size(), close - open - fence.size());
  return text;
}

std::string build_reference() {
  const TaggedInfo& operations = *protocol::codec::Codec<protocol::EditOperation>::tagged();
  const RecordInfo& batch = *protocol::codec::Codec<protocol::EditBatch>::record();
  const RecordInfo& precondition = *protocol::codec::Codec<protocol::Precondition>::record();
  const std::string_view file = guide_file("edit_operations.md");

  const std::string operation_count = std::to_string(operations.names.size());
  const std::string batch_fields = field_table(batch, "");
  const std::string precondition_fields = field_table(precondition, "");
  const GuideSlot slots[] = {{"operation_count", operation_count},
                             {"tag", operations.tag},
                             {"batch_record", batch.name},
                             {"batch_fields", batch_fields},
                             {"precondition_record", precondition.name},
                             {"precondition_fields", precondition_fields}};
  // Only the opening goes through the slots; the notes and examples below are inserted as they
  // stand.
  std::string out = fill_guide_slots(opening_of(file), slots);
  for (std::size_t i = 0; i < operations.names.size(); ++i) {
    const std::string type(operations.names[i]);
    // `names` and `variant_records` are read by the same index and must keep the same order and
    // length.
    const RecordInfo& record = *operations.variant_records[i]();
    const OperationText text = text_of(file, type);
    out += "\n\n#### `" + type + "`\n\n";
    if (!text.note.empty()) out += std::string(text.note) + "\n\n";
    out += "項目（" + record.name + "）:\n\n";
    // The tag's row is passed in separately because append_rows writes only what the record
    // describes.
    out += field_table(record, "| `" + operations.tag + "` | \"" + type + "\" | 必須 |\n");
    if (text.example) out += "\n\n例:\n\n```json\n" + std::string(*text.example) + "\n```";
  }
  return out;
}

}  // namespace

const std::string& edit_operation_reference() {
  // Initialised on the first call, safely even when several threads arrive together, so the
  // returned reference stays valid after the call.
  static const std::string text = build_reference();
  return text;
}

}  // namespace vornakel::local_authoring::mcp
