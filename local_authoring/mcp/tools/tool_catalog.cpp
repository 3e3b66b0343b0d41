/*
 * Builds the tool definitions a client is shown: name, description, input schema and behaviour
 * hints. Small helpers make schema fragments, each tool is gathered in a ToolSpec, and
 * `definition` turns that into the final Json. There is one catalog per mode, differing in how
 * projects are listed, opened and created. Each is built once and kept for the life of the
 * program, and a name index points into it. The call entry looks tools up through that index and
 * refuses arguments their schema does not declare, so the definitions here also decide what a call
 * may contain.
 */
#include "local_authoring/mcp/tools/tool_catalog.hpp"

#include <initializer_list>
#include <string>
#include <unordered_map>
#include <string_view>

namespace vornakel::local_authoring::mcp {

namespace {

// --- argument schemas

Json typed(std::string_view type) { return Json{{"type", type}}; }

// Keeps the given order: {"x", "y", "z"} becomes {"type":"string","enum":["x","y","z"]}.
Json string_enum(std::initializer_list<std::string_view> values) {
  Json schema = typed("string");
  schema["enum"] = Json::array();
  for (const std::string_view v : values) schema["enum"].push_back(v);
  return schema;
}

// The anchors make the pattern cover the whole value: `draft_1.a` matches, while an empty string,
// a value with a slash or space, or one of 201 characters does not.
Json id_schema() {
  Json s = typed("string");
  s["pattern"] = "^[A-Za-z0-9_.-]{1,200}$";
  return s;
}

// Both bounds are inclusive, and JSON Schema counts characters, not bytes: 120 Japanese characters
// fit a maximum of 120 although they take 360 bytes in UTF-8.
Json bounded_string(int min_length, int max_length) {
  Json s = typed("string");
  s["minLength"] = min_length;
  s["maxLength"] = max_length;
  return s;
}

Json name_schema() { return bounded_string(1, 120); }
// Also the item form of object id sets, so those ids are bounded only in length and do not have to
// match the pattern of `id_schema`.
Json label_schema() { return bounded_string(1, 200); }
// An operation id is free text within its length, without the character limits of `id_schema`.
Json operation_id_schema() { return bounded_string(1, 160); }

// Zero is accepted and there is no upper bound. Lease generations use the same form.
Json revision_schema() {
  Json s = typed("integer");
  s["minimum"] = 0;
  return s;
}

// The schema itself bounds only the length. The rules on `..`, hidden paths and symbolic links
// stand in the description text, so passing this schema says nothing about them.
Json relative_path_schema() {
  Json s = bounded_string(1, 1000);
  s["description"] = "許可フォルダ（registered では選択中のワールド）からの相対パス。..・隠しパス・シンボリックリンク不可。";
  return s;
}

// Accepts an object with any members. It is used where the content has a format of its own, such
// as a world document, which validate_document hands to its parser.
Json object_schema() { return typed("object"); }

// Holds 1 to 128 distinct ids: [] and ["a","a"] both fail.
Json object_id_set_schema() {
  Json s = typed("array");
  s["minItems"] = 1;
  s["maxItems"] = 128;
  s["uniqueItems"] = true;
  s["items"] = label_schema();
  return s;
}

// Equal minimum and maximum fix the length at three, so [0,1] and [0,1,2,3] fail.
Json vector3_schema() {
  Json s = typed("array");
  s["minItems"] = 3;
  s["maxItems"] = 3;
  s["items"] = typed("number");
  return s;
}

// Sets an upper bound only, so an empty array and repeated items pass. Use `object_id_set_schema`
// where the set must be non-empty and distinct.
Json array_of(Json items, int max_items) {
  Json s = typed("array");
  s["maxItems"] = max_items;
  s["items"] = std::move(items);
  return s;
}

// Makes the `required` lists. A single name still gives an array: names({"name"}) is ["name"].
Json names(std::initializer_list<std::string_view> list) {
  Json out = Json::array();
  for (const std::string_view n : list) out.push_back(n);
  return out;
}

// --- tool definitions

struct ToolSpec {
  // A view of a literal; `definition` stores it as a string of the catalog's own, which the name
  // index later refers to.
  std::string_view name;
  std::string_view description;
  // Keyed by argument name. The call entry refuses any name that is not a key here, so a handler
  // can read a new argument only after it is added.
  Json properties;
  // Names from `properties` that a call must carry. The call entry does not read this list, so a
  // handler still has to deal with a missing value.
  Json required;
  // True for any lasting effect, not just on documents: selecting a project and exporting a file
  // count as well.
  bool writes;
  // Set for tools that delete or change existing content. Those that only add something, such as
  // create_draft or save_version, leave it false.
  bool destructive;
};

Json definition(ToolSpec spec) {
  // Tools that only read count as idempotent, and so do the five writing tools named here:
  // get_world and create_draft get true, save_version gets false. A new writing tool gets false
  // unless its name is added.
  const bool idempotent = !spec.writes || spec.name == "create_draft" || spec.name == "delete_draft" ||
                          spec.name == "delete_version" || spec.name == "arrange_objects";
  Json input = Json::object();
  input["type"] = "object";
  input["properties"] = std::move(spec.properties);
  input["required"] = std::move(spec.required);
  // States to clients the rule the call entry applies itself to the top-level argument names.
  input["additionalProperties"] = false;
  // These are hints for the client; the call entry does not read them, so changing one does not
  // change what a call may do.
  Json annotations = Json::object();
  annotations["readOnlyHint"] = !spec.writes;
  annotations["destructiveHint"] = spec.destructive;
  annotations["idempotentHint"] = idempotent;
  annotations["openWorldHint"] = false;
  Json tool = Json::object();
  tool["name"] = spec.name;
  tool["description"] = spec.description;
  tool["inputSchema"] = std::move(input);
  tool["annotations"] = std::move(annotations);
  return tool;
}

// An empty object, not a missing member: the call entry dereferences `properties` for every tool.
Json no_arguments() { return Json::object(); }

}  // namespace

// No member is required, so {} is a valid camera, while an undeclared member is not. The defaults
// are declared for the client; the schema does not fill them in.
Json render_camera_json_schema() {
  Json projection = string_enum({"perspective", "orthographic"});
  projection["default"] = "perspective";
  Json view = string_enum({"free", "top", "front", "right"});
  view["default"] = "free";
  Json fov = typed("number");
  fov["minimum"] = 10;
  fov["maximum"] = 120;
  fov["default"] = 50;
  Json size = typed("number");
  // Zero and negative sizes fail the minimum. Unlike fov, this member declares no default.
  size["minimum"] = 0.1;
  size["maximum"] = 1000000;
  Json properties = Json::object();
  properties["projection"] = std::move(projection);
  properties["view"] = std::move(view);
  properties["position"] = vector3_schema();
  properties["target"] = vector3_schema();
  properties["fov"] = std::move(fov);
  properties["orthographic_size"] = std::move(size);
  // Nothing in the schema ties "selection" to `object_ids`; a camera with one and not the other
  // passes.
  properties["fit"] = string_enum({"scene", "selection"});
  properties["object_ids"] = object_id_set_schema();
  Json camera = typed("object");
  camera["properties"] = std::move(properties);
  camera["additionalProperties"] = false;
  return camera;
}

// Only the project tools depend on `registered`; the others are the same in both modes, which lets
// a handler look up its own definition in either. A tool added here also needs a branch in the
// dispatcher or in the draft tools, or its calls end as unknown_tool.
Json mcp_tool_catalog(bool registered) {
  Json tools = Json::array();
  const auto add = [&](ToolSpec spec) { tools.push_back(definition(std::move(spec))); };

  {
    // The handler reads the topic with a limit of 20, so a new topic name has to fit it. When
    // topic is omitted the handler uses default_guide_topic(), so the default declared below
    // should name the same topic.
    Json topic = string_enum({"guide", "api", "zip", "effects"});
    topic["default"] = "guide";
    add({"get_authoring_guide",
         "最初に読む。ローカル制作手順・編集API・ZIP・エフェクト形式を同梱。topicを省略すると制作ガイド。",
         Json{{"topic", std::move(topic)}}, Json::array(), false, false});
  }
  add({"get_schema",
       "共通の最新制作JSON Schemaを読む。PBRテクスチャ（環境反射・粗さ・金属度・高さマップ・視差・UV調整・切り抜き・半透明）・SSS・ボリューム霧・雨・奥行き背景はrendering-componentsに制約とobject.set_component用の設定例があります。シーンのパノラマ背景はworld-documentのSceneEnvironmentとdraft-commandのCollectionUpsertの例を参照してください。",
       Json{{"name", string_enum({"world-document", "draft-command", "draft-ack", "draft-resource", "world-resource",
                                  "asset-resource", "character-template-resource", "prefab-resource",
                                  "rendering-components"})}},
       names({"name"}), false, false});
  add({"get_project",
       "許可フォルダ、選択中プロジェクト、下書き・バージョン概要、既定の編集方法と編集可能な下書きを読む。",
       no_arguments(), Json::array(), false, false});
  // open_project and create_project exist in both modes under the same names but with different
  // arguments. The entry checks against the mode's own catalog, so relative_path is refused in
  // registered mode and project_key in local mode.
  if (registered) {
    add({"list_projects",
         "このPCの制作ツールに登録されたワールドの一覧を取得。名前と保存場所で対象を特定し、project_key を open_project に指定。",
         no_arguments(), Json::array(), false, false});
    // Marked as writing although no document changes, because it replaces the connection's
    // selection.
    add({"open_project", "登録したワールドを選択。以前の下書きの編集許可は解除。",
         Json{{"project_key", id_schema()}}, names({"project_key"}), true, false});
    add({"create_project", "制作ツールのデータフォルダに新しいワールドを作成し、一覧に登録して選択。",
         Json{{"name", name_schema()}}, names({"name"}), true, false});
  } else {
    add({"open_project", "workspace内の既存制作フォルダを開く。以前の作業下書き許可は解除。",
         Json{{"relative_path", relative_path_schema()}}, names({"relative_path"}), true, false});
    add({"create_project", "workspace内の新規フォルダにワールドを作成する。既存フォルダ不可。",
         Json{{"relative_path", relative_path_schema()}, {"name", name_schema()}}, names({"relative_path", "name"}),
         true, false});
  }
  add({"get_world", "選択したワールドの設定・下書き・バージョンを読む。", no_arguments(), Json::array(), false,
       false});
  add({"get_draft", "下書き文書、revision、entity_revisions、素材カタログを読む。", Json{{"draft_id", id_schema()}},
       names({"draft_id"}), false, false});
  add({"get_version", "凍結された保存バージョンの文書を読む。", Json{{"version_id", id_schema()}},
       names({"version_id"}), false, false});
  add({"create_draft",
       "選択中プロジェクトに空の作業下書きを作成する。base_version_id指定時はそのバージョンから作る。下書きが0件でも利用可能。再送は同じoperation_idと内容。大きい結果はsaved:true・document_omitted:trueとID・revision等で保存成功を返す。",
       Json{{"base_version_id", id_schema()}, {"name", name_schema()}, {"operation_id", operation_id_schema()}},
       names({"name", "operation_id"}), true, false});
  {
    // With const true and the name in both `required` lists, neither false nor an omitted confirm
    // fits the schema. The value is copied, not moved, because both delete tools use it.
    Json confirm = typed("boolean");
    confirm["const"] = true;
    add({"delete_draft",
         "利用者の明示依頼に従って選択中プロジェクトの下書きを削除する。編集用コピー以外や最後の1件も対象。confirm:trueと最新revision必須。再送は同じoperation_idと内容。素材・バージョンは削除しない。既定の編集方法がcopyの接続では、この接続で作成した下書き（編集用コピーを含む）だけが対象。",
         Json{{"draft_id", id_schema()},
              {"expected_draft_revision", revision_schema()},
              {"operation_id", operation_id_schema()},
              {"confirm", confirm}},
         names({"draft_id", "expected_draft_revision", "operation_id", "confirm"}), true, true});
    // Takes no expected revision, unlike delete_draft: a saved version is frozen, so its id alone
    // settles what is deleted.
    add({"delete_version",
         "利用者の明示依頼に従って選択中プロジェクトの保存バージョンを削除する。confirm:true必須。再送は同じoperation_idと内容。素材・下書きは削除しない。既定の編集方法がcopyの接続では、この接続で保存したバージョンだけが対象。",
         Json{{"version_id", id_schema()}, {"operation_id", operation_id_schema()}, {"confirm", confirm}},
         names({"version_id", "operation_id", "confirm"}), true, true});
  }
  // The mode declares no default, since the default belongs to the connection; get_authoring_guide
  // reports it as draft_edit_mode.
  add({"prepare_draft",
       "下書きの編集開始時に呼び、返されたidを編集する。指示がなければ確認せずmodeを省略。利用者が上書きを指定したときだけoverwrite、複製や上書き禁止を指定したときはcopy。複製先はこの接続で再利用する。再送は同じoperation_idと内容。",
       Json{{"draft_id", id_schema()},
            {"operation_id", operation_id_schema()},
            {"mode", string_enum({"overwrite", "copy"})},
            {"name", name_schema()}},
       names({"draft_id", "operation_id"}), true, false});
  // Either a draft or a version can be the source, so neither id is in `required`. A call with
  // both or with neither passes the schema and is left to the tool.
  add({"create_working_draft",
       "下書きかバージョンを編集用に複製。元文書は変更しない。再送は同じoperation_idと内容。大きい結果はsaved:true・document_omitted:trueとID・revision等で保存成功を返す。",
       Json{{"source_draft_id", id_schema()},
            {"base_version_id", id_schema()},
            {"name", name_schema()},
            {"operation_id", operation_id_schema()}},
       names({"name", "operation_id"}), true, false});
  {
    // A batch holds 1 to 128 operations. Their form is not spelled out here beyond being objects;
    // clients read it through get_schema under draft-command.
    Json operations = typed("array");
    operations["minItems"] = 1;
    operations["maxItems"] = 128;
    operations["items"] = object_schema();
    // Ties one entity to the revision the client last saw, for which all three members are needed.
    Json precondition = typed("object");
    precondition["properties"] =
        Json{{"entity_type", typed("string")}, {"entity_id", id_schema()}, {"revision", revision_schema()}};
    precondition["required"] = names({"entity_type", "entity_id", "revision"});
    precondition["additionalProperties"] = false;
    // preconditions must be present but may be empty, as `array_of` sets no minimum. The lease
    // token and generation are optional.
    add({"edit_draft",
         "作業下書きを共通edit.batchで保存する。既存資源のentity_revisionsをpreconditionsで指定。collection.upsertは全置換。シーン背景の変更時はscene_presetsの既存シーンをコピーし、environmentの対象項目だけを変更。再送は同じoperation_idと内容。",
         Json{{"draft_id", id_schema()},
              {"operation_id", operation_id_schema()},
              {"operations", std::move(operations)},
              {"preconditions", array_of(std::move(precondition), 2000)},
              {"lease_token", typed("string")},
              {"lease_generation", revision_schema()}},
         names({"draft_id", "operation_id", "operations", "preconditions"}), true, true});
  }
  // What each mode needs in addition is told only in the description: an update without
  // expected_draft_revision still fits this schema, because `required` lists just what both modes
  // share.
  add({"save_draft",
       "作業下書きを全文保存。updateはexpected_draft_revision必須。newはname必須。全文保存はundo履歴をリセット。大きい結果はsaved:true・document_omitted:trueとID・revision等で保存成功を返す。",
       Json{{"draft_id", id_schema()},
            {"operation_id", operation_id_schema()},
            {"mode", string_enum({"new", "update"})},
            {"expected_draft_revision", revision_schema()},
            {"name", name_schema()},
            {"document", object_schema()}},
       names({"draft_id", "operation_id", "mode", "document"}), true, true});
  add({"draft_history", "作業下書きの差分編集をundo/redoする。全文保存より前へは戻せない。",
       Json{{"draft_id", id_schema()},
            {"operation_id", operation_id_schema()},
            {"action", string_enum({"undo", "redo"})}},
       names({"draft_id", "operation_id", "action"}), true, true});
  {
    Json resource = typed("object");
    // The const pins the collection to a single value: {"collection":"lua_scripts","id":"a"} fits,
    // and another collection name does not.
    resource["properties"] = Json{{"collection", Json{{"const", "lua_scripts"}}}, {"id", id_schema()}};
    resource["required"] = names({"collection", "id"});
    // One schema serves acquire, renew and release, so the token, the generation and both id lists
    // stay optional.
    add({"draft_lease", "作業下書きの編集対象の操作権を確保・更新・解放。返却値の有効条件を確認する。",
         Json{{"draft_id", id_schema()},
              {"operation_id", operation_id_schema()},
              {"action", string_enum({"acquire", "renew", "release"})},
              {"object_ids", array_of(id_schema(), 128)},
              {"resource_ids", array_of(std::move(resource), 128)},
              {"token", typed("string")},
              {"generation", revision_schema()}},
         names({"draft_id", "operation_id", "action"}), true, false});
  }
  add({"validate_document", "保存せず共通Schema・意味検証・選択中プロジェクトの素材参照を検証。",
       Json{{"document", object_schema()}}, names({"document"}), false, false});
  // The handler checks the event against the type declared in this entry, so changing the event's
  // schema here changes what a preview accepts.
  add({"preview_automation",
       "指定revisionのギミックを隔離状態で検証。本番セッションへ発火しない。"
       "eventはオブジェクト。手動ギミックは{\"type\":\"manual.triggered\",\"payload\":{\"automation_id\":\"ギミックID\"}}。"
       "ほかはtrigger.typeと同じtypeに、triggerのobject_idやlabelを合わせる: "
       "{\"type\":\"interaction.used\",\"object_id\":\"物体ID\"}、"
       "{\"type\":\"chat.label_matched\",\"payload\":{\"label\":\"ラベル\"}}、"
       "{\"type\":\"area.entered\",\"object_id\":\"範囲の物体ID\"}、{\"type\":\"custom.名前\"}。",
       Json{{"draft_id", id_schema()}, {"draft_revision", revision_schema()}, {"event", object_schema()}},
       names({"draft_id", "draft_revision", "event"}), false, false});
  add({"list_assets", "選択中プロジェクトの素材一覧。", no_arguments(), Json::array(), false, false});
  add({"get_asset_policy", "ローカル素材のサイズ・形式・モデル検証上限。", no_arguments(), Json::array(), false,
       false});
  // kind and mime_type are independent enums: "audio" with "image/png" fits the schema, and
  // judging the pair is left to the tool's validation.
  add({"upload_asset", "許可フォルダ内の素材を登録し共通バリデータで検証。応答不明時は自動再送しない。",
       Json{{"relative_path", relative_path_schema()},
            {"name", label_schema()},
            {"kind", string_enum({"model", "avatar_model", "avatar_motion", "character_image", "image", "audio",
                                  "effect", "texture"})},
            {"mime_type", string_enum({"model/gltf-binary", "model/gltf+json", "image/png", "image/jpeg",
                                       "image/webp", "audio/mpeg", "audio/ogg", "audio/wav",
                                       "application/vnd.vornakel.effect+zip"})}},
       names({"relative_path", "name", "kind", "mime_type"}), true, false});
  // There is no operation_id to recognise a repeated call by, which agrees with the idempotent
  // hint being false here.
  add({"save_version",
       "作業下書きの指定revisionを新しい不変バージョンとして保存。明示的保存で自動再送しない。大きい結果はsaved:true・document_omitted:trueとID・source_revision等で保存成功を返す。",
       Json{{"draft_id", id_schema()}, {"draft_revision", revision_schema()}, {"name", name_schema()}},
       names({"draft_id", "draft_revision", "name"}), true, false});
  // The source ids are both optional, so the schema also admits a call that names neither or both.
  add({"export_zip", "下書きかバージョンを素材入りZIPとして新規保存。許可フォルダ内のみ。既存ファイルは上書きしない。",
       Json{{"relative_path", relative_path_schema()}, {"draft_id", id_schema()}, {"version_id", id_schema()}},
       names({"relative_path"}), true, false});
  // axis, anchor and surface_object_ids are not required, as one schema covers all three modes.
  // The name also stands in the idempotent list of `definition`; renaming the tool means changing
  // it there too.
  add({"arrange_objects",
       "作業下書きの物体をGUI共通の実形状計算で整列・均等配置・床合わせし、一括保存する。配置後のPNGも返す。指定revisionと一致する場合だけ保存。同じoperation_id・全引数の再送は画像なしの受付結果を返す。",
       Json{{"draft_id", id_schema()},
            {"draft_revision", revision_schema()},
            {"operation_id", operation_id_schema()},
            {"scene_id", id_schema()},
            {"mode", string_enum({"align", "distribute", "ground"})},
            {"object_ids", object_id_set_schema()},
            {"axis", string_enum({"x", "y", "z"})},
            {"anchor", string_enum({"min", "center", "max"})},
            {"surface_object_ids", object_id_set_schema()}},
       names({"draft_id", "draft_revision", "operation_id", "mode", "object_ids"}), true, true});
  {
    Json width = typed("integer");
    width["minimum"] = 256;
    width["maximum"] = 2048;
    // Copied while width holds only its bounds, so both sides accept 256 to 2048 and then get
    // their own default.
    Json height = width;
    width["default"] = 960;
    height["default"] = 540;
    add({"render_scene",
         "下書きとシーンを指定しPNG画像を返す。正投影・上/正面/右からの表示・全体/選択への自動構図に対応。render.material_choicesはオブジェクトIDごとの材質index/name/supportedです。一覧省略時はrender.material_choices_truncatedがtrueです。camera.object_idsで対象を絞れます。SSSの対象選択と霧の見た目を実際の制作レンダラーで確認できます。Computer Use不要。",
         Json{{"draft_id", id_schema()},
              {"draft_revision", revision_schema()},
              {"scene_id", id_schema()},
              {"width", std::move(width)},
              {"height", std::move(height)},
              {"camera", render_camera_json_schema()}},
         names({"draft_id", "draft_revision"}), false, false});
  }
  return tools;
}

// The first call builds both catalogs, whichever mode it asks for, and C++ runs each static
// initialisation once even with concurrent callers. The references stay valid until the program
// ends, which the name index depends on.
const Json& mcp_tool_catalog_of_mode(bool registered) {
  static const Json registered_catalog = mcp_tool_catalog(true);
  static const Json local_catalog = mcp_tool_catalog(false);
  return registered ? registered_catalog : local_catalog;
}

namespace {

// The tools of a catalog by name; the names are the catalog's own strings, which live as long.
using ToolIndex = std::unordered_map<std::string_view, const Json*>;

// Keys and values point into `catalog`, so it must outlive the index and must not be modified
// afterwards. A tool without a string name is left out.
ToolIndex index_tools(const Json& catalog) {
  ToolIndex index;
  for (const Json& tool : catalog)
    if (const std::string* tool_name = support::json_string_member(tool, "name"))
      index.try_emplace(*tool_name, &tool);  // the first of a name
  return index;
}

}  // namespace

// Null means the mode does not offer the tool: list_projects is found only in registered mode. A
// non-null result points into the static catalog, so callers may keep it without owning it.
const Json* find_mode_catalog_tool(bool registered, std::string_view name) {
  static const ToolIndex registered_tools = index_tools(mcp_tool_catalog_of_mode(true));
  static const ToolIndex local_tools = index_tools(mcp_tool_catalog_of_mode(false));
  const ToolIndex& tools = registered ? registered_tools : local_tools;
  const auto found = tools.find(name);
  return found != tools.end() ? found->second : nullptr;
}

}  // namespace vornakel::local_authoring::mcp
