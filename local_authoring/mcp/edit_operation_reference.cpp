#include "local_authoring/mcp/edit_operation_reference.hpp"

#include <optional>
#include <string_view>
#include <vector>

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

// What each operation does when it is applied; the keys and kinds come from the tables.
struct OperationNote {
  std::string_view type;
  std::string_view text;
};

constexpr OperationNote operation_notes[] = {
    {"document.set_initial_scene",
     "`scene_id` のシーンを最初のシーンにします。シーンは order 順（同じ order は id 順）に並ぶため、"
     "指定したシーンの order を先頭より小さい値に変えます。制作ソースの編集権限が必要で、存在しないシーンは "
     "invalid_scene「シーンが存在しません」です。"},
    {"document.set_model_lod",
     "`base_asset_id` のモデル素材に距離別の段階（`levels`）を設定します。各段階は、画面上の高さが画面の高さに対する "
     "`switch_below_screen_height` の割合を下回ったときに使う `asset_id` です。空の `levels` は設定を削除します。"
     "素材はどれも選択中のプロジェクトに登録済みでなければならず、ない素材は asset_unavailable です。"
     "precondition の entity_type は model_lod_sets、entity_id は base_asset_id です。"},
    {"object.create",
     "物体を作ります。`object.id` を省略すると \"object_\" で始まるIDが振られ、同じIDがあれば conflict"
     "「Object IDが存在します」です。`parent_id` を省略すると根（root_object_id）の子、`transform` を省略すると"
     "原点・回転なし・等倍です。`scene_id` を省略した物体はすべてのシーンに共通です。新しい物体には precondition は要りません。"},
    {"object.set_transform",
     "物体の transform を全体で置き換えます。position・rotation・scale の3項目がすべて必要です。"
     "rotation は [x, y, z, w] の順の四元数で、二乗和が 1±0.002 に入らなければ拒否されます。"
     "物体が選択中シーンの object_overrides に transform を持つ場合は、その上書きの側が変わります。"
     "`duration_ms`・`easing`・`scope`・`scene_id` はギミックの移動アクションと共通の項目で、下書きの編集では文書の値だけが変わります。"},
    {"object.set_component",
     "物体のコンポーネントを一つ、`value` で全体を置き換えます。`component` は note、rain、model、light、audio、"
     "panel、effect、socket、physics、geometry、material、collision、animation、character、visibility、soundproof、"
     "subsurface、interaction、description、volumetric_fog、character_entity のいずれかで、ほかは invalid_component"
     "「未対応componentです」です。null も値として保存されます。既存の設定の一部だけを変える場合は、get_draft で読んだ値を"
     "コピーして変更します。"},
    {"object.rename", "物体の名前を変えます。名前は先頭の256文字までが保存されます。"},
    {"object.reparent",
     "物体を `parent_id` の子へ移します。`order` を指定すると兄弟の中の順序も変わります。根は移動できず（root_protected"
     "「rootは移動できません」）、循環する親子関係や存在しない親は文書の検査で拒否されます。"},
    {"object.set_scene",
     "物体を `scene_id` のシーンに属させます。`scene_id` を省略するか null にすると、すべてのシーンに共通の物体になります。"},
    {"object.delete",
     "物体とその子孫をすべて削除します。根は削除できません（root_protected「rootは削除できません」）。"},
    {"object.duplicate",
     "物体とその子孫を新しいIDで複製します。複製の根は X 方向へ 0.5 メートルずれ、複製した物体どうしの参照は新しいIDへ"
     "書き換えられます（名前や本文は変わりません）。"},
    {"collection.upsert",
     "コレクションの項目を `entity` で全体を置き換えます（差分ではありません）。`collection` は scene_presets、handouts、"
     "automations、lua_scripts、cutins、character_templates のいずれかで、`entity.id` が辞書のキーになります。"
     "既存の項目を変える場合は get_draft で読んだ項目全体をコピーし、変える項目だけを書き換えて送ります。"},
    {"collection.delete", "コレクションの項目 `id` を削除します。`collection` は collection.upsert と同じ6種類です。"},
    {"scene.upsert",
     "古い形式のシーン保存です。`value` が項目全体で、IDは `scene_id`、なければ `value.id`、どちらもなければ新しく振られます。"
     "新しく作る場合は collection.upsert を使ってください。"},
    {"scene.delete", "古い形式のシーン削除です。`scene_id` のシーンを削除します。"},
    {"handout.upsert", "古い形式の資料保存です。IDは `handout_id`、なければ `value.id` です。"},
    {"handout.delete", "古い形式の資料削除です。`handout_id` の資料を削除します。"},
    {"automation.upsert", "古い形式のギミック保存です。IDは `automation_id`、なければ `value.id` です。"},
    {"automation.delete", "古い形式のギミック削除です。`automation_id` のギミックを削除します。"},
    {"lua.upsert", "古い形式のLuaスクリプト保存です。IDは `script_id`、なければ `value.id` です。"},
    {"lua.delete", "古い形式のLuaスクリプト削除です。`script_id` のスクリプトを削除します。"},
    {"cutin.upsert", "古い形式のカットイン保存です。IDは `cutin_id`、なければ `value.id` です。"},
    {"cutin.delete", "古い形式のカットイン削除です。`cutin_id` のカットインを削除します。"},
    {"character_template.upsert", "古い形式のキャラクター原型保存です。IDは `character_id`、なければ `value.id` です。"},
    {"character_template.delete", "古い形式のキャラクター原型削除です。`character_id` の原型を削除します。"},
};

// One operation's example as the reference shows it: JSON text of one element of `operations`.
struct EditOperationExample {
  std::string_view type;
  std::string_view json;
};

// One example per type, written against the starter world (object.root, object.floor,
// object.spawn, object.light, scene.start); a test reads each one through the protocol.
const std::vector<EditOperationExample> examples = {
    {"document.set_initial_scene", R"({"type": "document.set_initial_scene", "scene_id": "scene.start"})"},
    {"document.set_model_lod",
     R"({"type": "document.set_model_lod", "base_asset_id": "asset.tree_high", "levels": [{"asset_id": "asset.tree_low", "switch_below_screen_height": 0.2}]})"},
    {"object.create",
     R"({"type": "object.create", "object": {"kind": "mesh", "id": "object.crate", "name": "木箱", "parent_id": "object.root", "order": 1, "scene_id": "scene.start", "transform": {"position": [1.5, 0.5, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]}, "components": {"geometry": {"primitive": "box", "size": [1, 1, 1]}, "material": {"preset": "pbr", "parameters": {"base_color": "#8a5a2b"}}, "collision": {"enabled": true, "shape": "box"}, "physics": {"body_type": "static"}}}})"},
    {"object.set_transform",
     R"({"type": "object.set_transform", "target_object_id": "object.light", "transform": {"position": [3, 6, 2], "rotation": [0, 0.7071068, 0, 0.7071068], "scale": [1, 1, 1]}})"},
    {"object.set_component",
     R"({"type": "object.set_component", "target_object_id": "object.light", "component": "light", "value": {"type": "directional", "color": "#ffffff", "intensity": 1.5}})"},
    {"object.rename", R"({"type": "object.rename", "target_object_id": "object.floor", "name": "石の床"})"},
    {"object.reparent",
     R"({"type": "object.reparent", "target_object_id": "object.light", "parent_id": "object.floor", "order": 0})"},
    {"object.set_scene", R"({"type": "object.set_scene", "target_object_id": "object.light", "scene_id": null})"},
    {"object.delete", R"({"type": "object.delete", "target_object_id": "object.crate"})"},
    {"object.duplicate", R"({"type": "object.duplicate", "target_object_id": "object.floor"})"},
    {"collection.upsert",
     R"({"type": "collection.upsert", "collection": "handouts", "entity": {"id": "handout.letter", "title": "古い手紙", "body": "地下室の鍵は井戸の中にある。", "audience": {"scope": "gm"}, "order": 0}})"},
    {"collection.delete", R"({"type": "collection.delete", "collection": "handouts", "id": "handout.letter"})"},
    {"scene.upsert",
     R"({"type": "scene.upsert", "scene_id": "scene.hall", "value": {"id": "scene.hall", "title": "大広間", "audience": {"scope": "all"}, "order": 1, "object_overrides": {}}})"},
    {"scene.delete", R"({"type": "scene.delete", "scene_id": "scene.hall"})"},
    {"handout.upsert",
     R"({"type": "handout.upsert", "handout_id": "handout.map", "value": {"title": "館の見取り図", "body": "一階と地下の図。", "audience": {"scope": "gm"}}})"},
    {"handout.delete", R"({"type": "handout.delete", "handout_id": "handout.map"})"},
    {"automation.upsert",
     R"({"type": "automation.upsert", "automation_id": "automation.light_off", "value": {"name": "灯りを消す", "scene_id": "scene.start", "trigger": {"type": "manual.triggered"}, "capabilities": {"actions": ["object.set_visible"], "objects": ["object.light"]}, "actions": [{"type": "object.set_visible", "target_object_id": "object.light", "visible": false}]}})"},
    {"automation.delete", R"({"type": "automation.delete", "automation_id": "automation.light_off"})"},
    {"lua.upsert",
     R"({"type": "lua.upsert", "script_id": "script.counter", "value": {"name": "回数", "source": "local count = 0\nreturn count"}})"},
    {"lua.delete", R"({"type": "lua.delete", "script_id": "script.counter"})"},
    {"cutin.upsert",
     R"({"type": "cutin.upsert", "cutin_id": "cutin.title", "value": {"name": "タイトル", "title": "第一夜"}})"},
    {"cutin.delete", R"({"type": "cutin.delete", "cutin_id": "cutin.title"})"},
    {"character_template.upsert",
     R"({"type": "character_template.upsert", "character_id": "character.guide", "value": {"name": "案内人", "profile": "館の案内人。"}})"},
    {"character_template.delete", R"({"type": "character_template.delete", "character_id": "character.guide"})"},
};

std::string enum_names(const EnumInfo& info) {
  std::string out;
  for (std::string_view name : info.names) {
    if (!out.empty()) out += "・";
    out += "`" + std::string(name) + "`";
  }
  return out;
}

const TypeInfo* unwrap_optional(const TypeInfo* type) {
  while (type != nullptr && type->kind == FieldKind::optional && type->element != nullptr) type = type->element();
  return type;
}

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
  if (type != nullptr && type->kind == FieldKind::list) type = unwrap_optional(type->element ? type->element() : nullptr);
  if (type != nullptr && type->kind == FieldKind::record) return type->record();
  return nullptr;
}

void append_rows(std::string& out, const RecordInfo& record, const std::string& prefix, int depth) {
  for (const FieldInfo& field : record.fields) {
    const std::string key = prefix + std::string(field.name);
    out += "| `" + key + "` | " + kind_text(field.type()) + " | " + presence_text(field.presence) + " |\n";
    if (depth > 0)
      if (const RecordInfo* inner = nested_record(field.type())) {
        const TypeInfo* outer = unwrap_optional(field.type());
        append_rows(out, *inner, key + (outer->kind == FieldKind::list ? "[]." : "."), depth - 1);
      }
  }
  if (record.flatten.kind == FlattenInfo::Kind::extras)
    out += "| `" + prefix + "…` | そのほかのキー | 省略可（そのまま保存されます） |\n";
}

// The table of a record's keys, up to its last row's end (without the line feed).
std::string field_table(const RecordInfo& record, std::string_view first_row) {
  std::string out = "| キー | 型 | 指定 |\n|---|---|---|\n";
  out += first_row;
  append_rows(out, record, "", 2);
  out.pop_back();
  return out;
}

std::string_view note_of(std::string_view type) {
  for (const OperationNote& note : operation_notes)
    if (note.type == type) return note.text;
  return {};
}

std::optional<std::string_view> example_of(std::string_view type) {
  for (const EditOperationExample& example : examples)
    if (example.type == type) return example.json;
  return std::nullopt;
}

std::string build_reference() {
  const TaggedInfo& operations = *protocol::codec::Codec<protocol::EditOperation>::tagged();
  const RecordInfo& batch = *protocol::codec::Codec<protocol::EditBatch>::record();
  const RecordInfo& precondition = *protocol::codec::Codec<protocol::Precondition>::record();

  std::string out = "### 編集操作の一覧\n\n";
  out += "edit_draft の `operations` には次の " + std::to_string(operations.names.size()) +
         " 種類の操作を 1〜128 件並べます。どの操作も、キー `" + operations.tag +
         "` に種類の名前を入れたオブジェクトで、操作の項目は `" + operations.tag +
         "` と同じ階層に並べます（\"payload\" の下には入れません）。種類の名前は大文字・小文字を含めて完全に一致させます。"
         "表にないキーは読み飛ばされます。「省略可」の項目に null を入れると、省略したのと同じです（「省略可（null は不可）」の項目を除く）。"
         "一つでも読めない操作があれば、バッチ全体が保存されません。\n\n";
  out += "edit.batch の項目（" + batch.name + "）:\n\n" + field_table(batch, "") + "\n\n";
  out += "preconditions の各項目（" + precondition.name + "）:\n\n" + field_table(precondition, "");
  for (std::size_t i = 0; i < operations.names.size(); ++i) {
    const std::string type(operations.names[i]);
    const RecordInfo& record = *operations.variant_records[i]();
    out += "\n\n#### `" + type + "`\n\n";
    if (std::string_view note = note_of(type); !note.empty()) out += std::string(note) + "\n\n";
    out += "項目（" + record.name + "）:\n\n";
    out += field_table(record, "| `" + operations.tag + "` | \"" + type + "\" | 必須 |\n");
    if (std::optional<std::string_view> example = example_of(type))
      out += "\n\n例:\n\n```json\n" + std::string(*example) + "\n```";
  }
  return out;
}

}  // namespace

const std::string& edit_operation_reference() {
  static const std::string text = build_reference();
  return text;
}

}  // namespace vornakel::local_authoring::mcp
