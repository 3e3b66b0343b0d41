/*
 * Builds the JSON Schema bodies for scene environments, scene presets and rendering components.
 * Small helpers make bounded forms, which the component builders collect in a RecordParts and hand
 * to body_of together with the record's own table. The table decides which fields exist and
 * whether they are required, while the parts replace the form of single fields. Rules between
 * fields, such as a setting that needs its image, are added to the finished body afterwards. The
 * builders share no state except the generator, which holds the named types they refer to.
 */
#include "protocol/schema/component_definitions.hpp"

#include <cstdint>
#include <string_view>

#include "protocol/payloads/authoring_resource.hpp"
#include "protocol/rendering_components/rendering_component.hpp"
#include "protocol/scene_presets/scene_environment.hpp"
#include "protocol/world/transform.hpp"
#include "protocol/schema/forms.hpp"
#include "protocol/schema/world_definitions.hpp"

namespace vornakel::protocol::schema {

namespace {

// Takes the form by value and replaces a description it already has, so the text given last is the
// one that stays.
Json described(Json form, std::string_view text) { return with(std::move(form), "description", std::string(text)); }

// A 64-bit float between two bounds, both included.
Json ranged_number(double minimum, double maximum) {
  Json out = number_form();
  out["minimum"] = minimum;
  out["maximum"] = maximum;
  return out;
}


// Both limits are inclusive. With (1, 200) an empty string is refused, so a field without a value
// has to be left out instead of being sent as "".
Json bounded_text(std::uint64_t min_length, std::uint64_t max_length) {
  Json out = string_form();
  out["minLength"] = min_length;
  out["maxLength"] = max_length;
  return out;
}

// Exactly three entries are accepted, because fixed_list_form sets minItems and maxItems to 3. The
// range of an entry is stated once, in EffectVolumeDimension, so fog and rain volumes keep the
// same limits.
Json volume_size(SchemaGen& gen, std::string_view text) {
  return described(fixed_list_form(gen.type_form("EffectVolumeDimension", effect_volume_dimension_json_schema), 3),
                   text);
}

// The key is required and no other key is allowed, so an object holding both "rain" and
// "subsurface" matches neither alternative.
Json single_key_alternative(std::string_view key, Json form) {
  Json out = object_schema();
  out["additionalProperties"] = false;
  add_required(out, key, std::move(form));
  return out;
}

// Gives a bare {"required": [name]} without a type. It is used as a dependentSchemas entry, which
// is applied to the whole parameter object once the triggering key is present.
Json only_required(std::string_view name) {
  Json out = Json::object();
  out["required"] = Json::array({std::string(name)});
  return out;
}

}  // namespace

Json scene_environment_json_schema(SchemaGen&) {
  Json out = object_schema();
  add_optional(out, "background", described(string_form(), "パノラマ画像を使わないときの背景色。"));
  add_optional(out, "panorama_asset_id",
               described(bounded_text(1, 200),
                         "パノラマ背景の画像素材ID（200バイト以内）。横縦比2:1の正距円筒360度画像を推奨します。"
                         "背景描画用に最大4096×2048ピクセルに調整します。"));
  add_optional(out, "panorama_rotation_deg",
               with(described(ranged_number(-360.0, 360.0), "背景の向き（度）。Y軸を中心に回転します。"), "default",
                    0.0));
  add_optional(out, "panorama_intensity",
               with(described(ranged_number(0.0, 10.0), "背景の明るさ。0で黒、1で元の明るさです。"), "default", 1.0));
  // Keys not listed above stay valid with any value, so lighting, fog and other settings pass
  // through this schema unchecked.
  flatten_catch_all(out);
  out["description"] =
      "シーンの環境設定。パノラマは背景だけを変えます。単色のbackground、照明、霧など他の設定は保持してください。"
      "画像を外すときはpanorama_で始まる3項目を削除します。物体の環境反射は別の設定です。";
  out["examples"] = Json::array({scene_presets::scene_environment_example_value()});
  // The dependency runs one way: {"panorama_intensity": 2.0} without panorama_asset_id is refused,
  // while panorama_asset_id alone is accepted. The defaults above are annotations and do not make
  // a missing key count as present.
  Json dependent = Json::object();
  dependent["panorama_rotation_deg"] = Json::array({"panorama_asset_id"});
  dependent["panorama_intensity"] = Json::array({"panorama_asset_id"});
  out["dependentRequired"] = std::move(dependent);
  return out;
}

Json scene_preset_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  // Copies the resource's properties into this body instead of referring to it. Flattening comes
  // before the environment is added, so the typed environment form stands even if the resource
  // body has a property of that name.
  flatten_into(out, body_of<AuthoringResource>(gen));
  add_optional(out, "environment", gen.type_form("SceneEnvironment", scene_environment_json_schema));
  return out;
}

Json rendering_component_json_schema(SchemaGen& gen) {
  using namespace rendering_components;
  Json out = Json::object();
  // Two alternatives use the key "material", one for the interior form and one for PBR. With anyOf
  // a value that fits more than one alternative is still valid, which oneOf would refuse.
  out["anyOf"] = Json::array({
      single_key_alternative("subsurface", form_of<Subsurface>(gen)),
      single_key_alternative("volumetric_fog", form_of<VolumetricFog>(gen)),
      single_key_alternative("rain", form_of<Rain>(gen)),
      single_key_alternative("material", form_of<InteriorMaterial>(gen)),
      single_key_alternative("material", form_of<PbrMaterial>(gen)),
  });
  out["description"] =
      "描画用コンポーネント。object.set_componentのcomponentとvalueに対応する設定例です。"
      "SSSはメッシュ/モデル、霧と雨は専用のvolume、奥行き背景は平面メッシュ、PBRテクスチャは基本形状メッシュのmaterialに設定します。";
  Json examples = Json::array();
  // The examples are encoded by the components' own JSON writer, so their key names follow that
  // writer and need no second copy here.
  for (const auto& component : rendering_component_examples()) examples.push_back(rendering_component_to_json(component));
  out["examples"] = std::move(examples);
  return out;
}

// The component bodies below take their fields, kinds and presence from the records' tables;
// what a table cannot say (ranges, colour and asset id forms, descriptions) is given here.

Json subsurface_json_schema(SchemaGen& gen) {
  using rendering_components::Subsurface;
  // Keeps the list form derived from the member's type and lays the limit of 64 entries and the
  // description over it. A change of the member's element type therefore reaches the schema
  // without an edit here.
  RecordParts parts;
  parts.fields.emplace_back(
      "materials",
      described(with(form_of<decltype(Subsurface::materials)>(gen), "maxItems", std::uint64_t{64}),
                "材質番号は重複不可です。ローカル制作MCPのrender_sceneはrender.material_choicesに対象オブジェクトの"
                "indexとsupportedを返します。本番API向けMCPには画像描画・材質一覧取得ツールはありません。"
                "標準PBR材質にのみ適用し、VRMのMToon等は変更しません。"));
  return body_of<Subsurface>(gen, parts);
}

Json subsurface_material_json_schema(SchemaGen& gen) {
  using rendering_components::SubsurfaceMaterial;
  RecordParts parts;
  // index keeps the form of its C++ type and gains a description, while strength and thickness get
  // a new form with a range, since the table cannot state one.
  parts.fields = {
      {"index", described(form_of<decltype(SubsurfaceMaterial::index)>(gen),
                          "読み込んだオブジェクト内で材質が最初に出現する順の番号。glTFファイル自体のmaterial番号とは限りません。")},
      {"strength", ranged_number(0.0, 1.0)},
      {"thickness", ranged_number(0.0, 1.0)},
  };
  return body_of<SubsurfaceMaterial>(gen, parts);
}

Json volumetric_fog_json_schema(SchemaGen& gen) {
  RecordParts parts;
  // These names must match the field names in the record's table, because the parts are looked up
  // by name. Both ends of a range are allowed, so an anisotropy of 0.9 passes and 0.95 does not.
  parts.fields = {
      {"size", volume_size(gen, "ローカル空間の幅・高さ・奥行き（メートル）。")},
      {"density", ranged_number(0.0, 2.0)},
      {"anisotropy", ranged_number(-0.9, 0.9)},
  };
  // The description is set on the finished body, since RecordParts as used here carries forms for
  // fields and not text for the record. The exclusions it lists are prose and are not enforced by
  // this schema.
  Json out = body_of<rendering_components::VolumetricFog>(gen, parts);
  out["description"] =
      "kind:volumeの専用オブジェクトに設定します。geometry/model/light/soundproof/effect/rain、有効なcollision、"
      "dynamic物理とは併用できません。位置・回転・拡縮には通常のtransformを使います。";
  return out;
}

Json rain_json_schema(SchemaGen& gen) {
  RecordParts parts;
  // An intensity of 0 is valid and means no rain, whereas a size of 0 is refused by the dimension
  // type.
  parts.fields = {
      {"intensity", described(ranged_number(0.0, 1.0), "雨の強さ。0は雨なし、1は最大です。")},
      {"size", volume_size(gen, "降雨範囲のローカル空間の幅・高さ・奥行き（メートル）。")},
  };
  Json out = body_of<rendering_components::Rain>(gen, parts);
  out["description"] =
      "kind:volumeの専用オブジェクトに設定します。geometry/model/light/soundproof/effect/volumetric_fog、有効なcollision、"
      "dynamic物理とは併用できません。位置・回転・拡縮には通常のtransformを使います。";
  return out;
}

// Zero is excluded and 1000 is included, which is why ranged_number with its two inclusive bounds
// does not fit here: 0.001 passes, 0 fails and 1000 passes.
Json effect_volume_dimension_json_schema() {
  Json out = number_form();
  out["maximum"] = 1000.0;
  out["exclusiveMinimum"] = 0.0;
  return out;
}

Json interior_material_json_schema(SchemaGen& gen) {
  // tagged_schema returns one oneOf entry per variant, in table order. The description below goes
  // to entry 0, so reordering the variants or putting a new one first would attach the text to the
  // wrong variant.
  Json out = tagged_schema(gen, *codec::Codec<rendering_components::InteriorMaterial>::tagged());
  out["oneOf"][0]["description"] =
      "kindがmesh、geometry.primitiveがplaneのオブジェクト用。geometry.sizeは[幅, 高さ, 1]で、幅・高さは0.001〜1000メートルです。";
  return out;
}

Json interior_parameters_json_schema(SchemaGen& gen) {
  using rendering_components::InteriorParameters;
  RecordParts parts;
  // depth_m starts at 0.001 rather than 0, so a flat interior is refused. Fields of the table not
  // named here keep the form derived from their type.
  parts.fields = {
      {"layout", described(form_of<decltype(InteriorParameters::layout)>(gen),
                           "back_wallは1枚の画像を奥壁に貼ります。atlas_3x2は上段が左壁・奥壁・右壁、下段が天井・床・未使用です。")},
      {"depth_m", described(ranged_number(0.001, 1000.0), "ローカル空間の奥行き（メートル）。")},
      {"texture_asset_id",
       described(bounded_text(1, 200), "画像素材のID（200バイト以内）。省略すると色だけの背景になります。")},
  };
  return body_of<InteriorParameters>(gen, parts);
}

Json pbr_material_json_schema(SchemaGen& gen) {
  RecordParts parts;
  // Fixes the value to "pbr" without making the key required; whether it may be left out is
  // decided by the record's table.
  parts.fields = {{"preset", with(string_form(), "const", "pbr")}};
  Json out = body_of<rendering_components::PbrMaterial>(gen, parts);
  out["description"] =
      "kindがmeshの基本形状専用。modelやgeometry.asset_idは併用できません。preset省略時もpbrです。"
      "object.set_componentはmaterial全体を置換するため、既存の設定をコピーし、割り当てるキーだけを変更します。"
      "解除時はそのキーを削除します。";
  return out;
}

Json pbr_parameters_json_schema(SchemaGen& gen) {
  using rendering_components::ImageAssetId;
  using rendering_components::PbrParameters;
  RecordParts parts;
  // Both lambdas append to parts.fields by reference, so they have to run before body_of reads the
  // parts. The order of the calls does not set the order of the properties, which follows the
  // record's table.
  auto image = [&](std::string_view name, std::string_view text) {
    parts.fields.emplace_back(name, described(form_of<ImageAssetId>(gen), text));
  };
  // The fallback is published as "default", which tells a reader of the schema the value but does
  // not insert it during validation. It should agree with what the decoder uses when the key is
  // absent.
  auto number = [&](std::string_view name, double minimum, double maximum, double fallback, std::string_view text) {
    parts.fields.emplace_back(name, with(described(ranged_number(minimum, maximum), text), "default", fallback));
  };
  image("base_color_asset_id", "ベースカラー（sRGB）。");
  image("normal_asset_id", "法線（接空間、+Y）。");
  image("height_asset_id",
        "高さマップ（Rチャンネル、白が高く黒が低い）。法線と併用できます。陰影や視差で凹凸を表現し、形状・影の輪郭・当たり判定は変わりません。");
  number("height_scale", 0.0, 10.0, 1.0,
         "高さマップによる凹凸の強さ。0で陰影だけを止めます。height_asset_idを外すときはこのキーも削除します。");
  number("parallax_scale", 0.0, 0.1, 0.0,
         "視差の深さ。0で無効。0.02なら視線に応じて画像1枚分の最大2%ずれます。白は手前、黒は奥です。"
         "法線・凹凸の強さとは独立し、不透明時だけ有効です。切り抜き・半透明では値を保持します。"
         "height_asset_idを外すときはこのキーも削除します。");
  image("roughness_asset_id", "粗さ（Gチャンネル）。");
  number("roughness", 0.0, 1.0, 0.7, "粗さ。小さいほど映り込みが鮮明です。粗さの画像があれば画像を優先し、この値は保持します。");
  image("metalness_asset_id", "金属度（Bチャンネル）。");
  number("metalness", 0.0, 1.0, 0.05,
         "金属度。0は非金属、1は金属です。金属度の画像があれば画像を優先し、この値は保持します。");
  image("environment_asset_id",
        "この物体の環境反射に使うsRGB画像。横縦比2:1の正距円筒パノラマを推奨します。反射用に最大1024×512に調整し、"
        "UV調整・視差は適用しません。背景や他の物体は変わらず、周囲の動きも映りません。");
  number("environment_intensity", 0.0, 10.0, 1.0,
         "反射の強さ。0で無効。環境画像を差し替えるときは値を保持し、画像を外すときは削除します。");
  number("environment_rotation_deg", -360.0, 360.0, 0.0,
         "反射の向き（度）。Y軸を中心に回転します。環境画像を差し替えるときは値を保持し、画像を外すときは削除します。");
  image("ao_asset_id", "環境遮蔽（Rチャンネル）。");
  image("emissive_asset_id", "発光色（sRGB）。");
  image("alpha_asset_id", "透明度（白はそのまま、黒は透明）。Gチャンネルを基本色画像のアルファに掛けます。maskかblendで使用します。");
  parts.fields.emplace_back(
      "alpha_mode",
      described(form_of<decltype(PbrParameters::alpha_mode)>(gen),
                "opaqueは不透明、maskは切り抜き、blendは半透明です。省略時はopacityが1未満ならblend、それ以外はopaqueです。"));
  // Built by hand because the lower bound is exclusive: a cutoff of 0 is refused and 1 is
  // accepted.
  Json cutoff = number_form();
  cutoff["exclusiveMinimum"] = 0.0;
  cutoff["maximum"] = 1.0;
  cutoff["default"] = 0.5;
  parts.fields.emplace_back("alpha_cutoff",
                            described(std::move(cutoff), "mask専用。アルファがしきい値未満の箇所を透明にします。"));
  number("opacity", 0.0, 1.0, 1.0, "blendでアルファに掛ける全体の不透明度です。opaque・maskでは保持し、描画には使いません。");
  Json out = body_of<PbrParameters>(gen, parts);
  out["description"] =
      "各画像は個別に省略できます。基本色・粗さ・金属度の画像を外すと保持していた色や数値に戻ります。"
      "AO・粗さ・金属度にはそれぞれグレースケール画像を指定するか、3項目に同じORM画像を指定できます。";

  // dependentSchemas is used instead of dependentRequired because the two alpha rules below also
  // restrict a value. For instance {"height_scale": 2.0} is refused until height_asset_id is
  // present too.
  Json dependent = Json::object();
  dependent["height_scale"] = only_required("height_asset_id");
  dependent["parallax_scale"] = only_required("height_asset_id");
  dependent["environment_intensity"] = only_required("environment_asset_id");
  dependent["environment_rotation_deg"] = only_required("environment_asset_id");
  // The required entry matters as much as the enum, since "properties" says nothing about an
  // absent key. An alpha_asset_id without alpha_mode would otherwise pass; with both parts it
  // needs "mask" or "blend" written out.
  Json alpha_asset = only_required("alpha_mode");
  alpha_asset["properties"]["alpha_mode"]["enum"] = Json::array({"mask", "blend"});
  dependent["alpha_asset_id"] = std::move(alpha_asset);
  // Narrower than the rule for the alpha image: alpha_cutoff with "blend" is refused. opacity has
  // no rule here, so it may stand beside any mode.
  Json alpha_cutoff = only_required("alpha_mode");
  alpha_cutoff["properties"]["alpha_mode"]["const"] = "mask";
  dependent["alpha_cutoff"] = std::move(alpha_cutoff);
  out["dependentSchemas"] = std::move(dependent);
  return out;
}

Json pbr_uv_transform_json_schema(SchemaGen& gen) {
  // Applies one range and one default to both axes. For repeat this gives two numbers from 0.01 to
  // 1024 with the default [1.0, 1.0].
  auto pair = [](double minimum, double maximum, double fallback, std::string_view text) {
    Json list = fixed_list_form(ranged_number(minimum, maximum), 2);
    list["default"] = Json::array({fallback, fallback});
    return described(std::move(list), text);
  };
  RecordParts parts;
  parts.fields = {
      {"repeat", pair(0.01, 1024.0, 1.0, "左下を起点とする繰り返し回数 [U, V]。")},
      {"offset", pair(-1024.0, 1024.0, 0.0, "参照位置の移動量 [U, V]。1が画像1枚分で、正のUは右、正のVは上です。")},
      {"rotation_deg",
       with(described(ranged_number(-360.0, 360.0), "画像の回転角度（度）。面の中心を軸に、正の値で反時計回りです。"),
            "default", 0.0)},
  };
  Json out = body_of<rendering_components::PbrUvTransform>(gen, parts);
  out["description"] =
      "環境反射を除く8枚のPBR画像に共通のUV調整です。面の中心を軸にUVを指定角度の逆向きに回し、繰り返しを掛け、"
      "オフセットを加えます。初期化するにはuv_transformを削除します。";
  return out;
}

// panorama_asset_id and texture_asset_id write the same 1 to 200 limits inline, so a new limit has
// to be set in those places as well.
Json image_asset_id_json_schema(SchemaGen&) {
  return described(bounded_text(1, 200), "登録済み画像素材のID（200バイト以内）。");
}

}  // namespace vornakel::protocol::schema
