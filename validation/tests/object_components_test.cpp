/*
 * Feeds component JSON to validate_object_components and collision shapes to
 * validate_collision_mesh, and compares the outcome with the exact message expected. Both tests
 * loop over a table of Case rows: the row's text is parsed with json, passed to the validator, and
 * the result goes to expect_rule, where an empty message stands for a pass. Several rows break two
 * rules at once, so the tables fix the order of the checks as well as the checks themselves. Rows
 * share no state, so one can be added without touching the others.
 */
#include "validation/components/collision_mesh.hpp"
#include "validation/components/object_components.hpp"
#include "validation/tests/rule_cases.hpp"

namespace vornakel::validation {
namespace {

using testing_support::expect_rule;
using testing_support::json;

struct Case {
  // Written without quotes: the loop adds them to make a JSON string. The collision mesh table
  // leaves it empty, as its loop does not read it.
  const char* kind;
  // JSON text held by pointer, so text built at run time must live in a named string declared
  // before the table; c_str() of a temporary would dangle by the time the loop reads it.
  const char* components;
  const char* message;  // "" passes
};

// Four corners that do not lie in one plane, the fewest points that enclose a volume. It is a bare
// member without braces, so it can be spliced in after "shape" and followed by an "indices"
// member.
constexpr const char* kTetra = R"("vertices":[0,0,0, 1,0,0, 0,1,0, 0,0,1])";

TEST(ObjectComponents, ChecksInOrder) {
  const std::string text4000(4000, 'a');
  // The kana takes three bytes in UTF-8, so this text has 4000 characters but 12000 bytes. Its row
  // passes, which shows that the limit counts characters and not bytes.
  std::string kana4000;
  for (int i = 0; i < 4000; ++i) kana4000 += "あ";
  // The added b makes 4001 characters, one past the limit, while the kana text stops exactly on
  // it.
  const std::string long_text = R"({"description":{"text":")" + text4000 + R"(b"}})";
  const std::string kana_text = R"({"description":{"text":")" + kana4000 + R"("}})";
  // Where a row has two faults, the message tells which check runs first. The soundproof row with
  // size 1000 and the extra key x gets the key message, and a dynamic body with a switched-off
  // mesh that lacks indices gets the index message. Switching collision off skips the shape name
  // check, so "cylinder" passes there.
  const Case cases[] = {
      {"mesh", "null", ""},
      {"group", "null", ""},
      {"mesh", "[]", "componentsは辞書です"},
      {"mesh", R"({"description":null})", ""},
      {"mesh", kana_text.c_str(), ""},
      {"mesh", long_text.c_str(), "description.textは4000文字以内にしてください"},
      {"mesh", R"({"description":"x"})", "descriptionは辞書です"},
      {"mesh", R"({"description":{"text":"a","title":"t"}})", "descriptionにはtextだけを指定してください"},
      {"mesh", R"({"description":{}})", "description.textには文字列が必要です"},
      {"mesh", R"({"visibility":{"audience":{"scope":"nobody"}}})", "不正な公開範囲"},
      // Soundproofing
      {"volume", R"({"soundproof":null})", "soundproofは辞書です"},
      {"volume", R"({"soundproof":{"enabled":false,"size":[2,2,2]}})", ""},
      {"volume", R"({"soundproof":{"enabled":true,"size":[1000,1000,1000],"x":1}})",
       "soundproofにはenabledとsizeだけを指定してください"},
      {"volume", R"({"soundproof":{"size":[1,1,1]}})", "遮音空間の有効設定にはON/OFFを指定してください"},
      {"volume", R"({"soundproof":{"enabled":true,"size":[0,1,1]}})",
       "遮音空間の寸法は0より大きく1000以下の数値を3つ指定してください"},
      {"volume", R"({"soundproof":{"enabled":true,"size":[1,1,1001]}})",
       "遮音空間の寸法は0より大きく1000以下の数値を3つ指定してください"},
      {"volume", R"({"soundproof":{"enabled":true,"size":[1,1,1]},"visibility":{"audience":null}})",
       "遮音空間の公開範囲は全員にしてください"},
      {"mesh", R"({"visibility":{"audience":null}})", ""},
      {"mesh", R"({"soundproof":{"enabled":true,"size":[1,1,1]}})", "遮音空間にはvolumeオブジェクトを使用してください"},
      {"mesh", R"({"interaction":{"storable":null}})", "収納可能にはON/OFFを指定してください"},
      {"mesh", R"({"interaction":"x"})", ""},
      // Collision
      {"mesh", R"({"collision":{"enabled":true,"shape":"cylinder"}})", "不正な衝突形状"},
      {"mesh", R"({"collision":{"enabled":true,"shape":"box"}})", "衝突寸法かgeometryが必要です"},
      {"mesh", R"({"collision":{"enabled":true,"shape":"box"},"geometry":{}})", ""},
      {"mesh", R"({"collision":{"enabled":false,"shape":"cylinder"}})", ""},
      {"mesh", R"({"collision":{"enabled":true,"shape":"mesh"},"physics":{"body_type":"dynamic"}})",
       "mesh colliderはstatic物体だけで使用できます"},
      // A mesh collider on a dynamic body fails also when it is switched off, after its mesh passed.
      {"mesh", R"({"collision":{"enabled":false,"shape":"mesh","vertices":[0,0,0,1,0,0,0,1,0],"indices":[0,1,2]},
                  "physics":{"body_type":"dynamic"}})",
       "mesh colliderはstatic物体だけで使用できます"},
      {"mesh", R"({"collision":{"enabled":false,"shape":"mesh","vertices":[0,0,0,1,0,0,0,1,0]},
                  "physics":{"body_type":"dynamic"}})",
       "衝突メッシュは三角形indexの配列が必要です"},
      {"mesh", R"({"collision":{"enabled":true,"shape":"mesh","vertices":[0,0,0,1,0,0,0,1,0],"indices":[0,1,2]},
                  "physics":{"body_type":"static"}})",
       ""},
      // A flat convex shape
      {"mesh", R"({"collision":{"enabled":true,"shape":"convex","vertices":[0,0,0,1,0,0,0,1,0,1,1,0]}})",
       "凸形状に体積がありません"},
      {"mesh", R"({"collision":{"size":[100000,1,1]}})", ""},
      {"mesh", R"({"collision":{"size":[100001,1,1]}})", "不正な衝突寸法です"},
      {"mesh", R"({"collision":{"size":null}})", "不正な衝突寸法です"},
      // Material and physics
      {"mesh", R"({"material":{"preset":"metal"}})", "未対応material: metal"},
      {"mesh", R"({"material":{"preset":7}})", ""},
      {"mesh", R"({"material":{"preset":"toon","parameters":{"normal_asset_id":"n"}}})",
       "PBRテクスチャにはpbrマテリアルを使用してください"},
      {"mesh", R"({"material":{"preset":"interior_mapping"}})",
       "奥行き背景にはモデル素材を指定せず、平面の形状を使用してください"},
      {"group", R"({"material":{"preset":"interior_mapping","parameters":{"layout":"back_wall","depth_m":2}},
                   "geometry":{"primitive":"plane","size":[1,1,1]}})",
       "奥行き背景はmeshオブジェクトに設定してください"},
      {"mesh", R"({"physics":{"body_type":"floating"}})", "不正な物理種別です"},
      {"mesh", R"({"physics":{"body_type":3}})", ""},
      {"mesh", R"({"physics":{"mass":0}})", "不正な物理係数: mass"},
      {"mesh", R"({"physics":{"gravity_scale":-100,"mass":1000000}})", ""},
      {"mesh", R"({"physics":{"friction":"1"}})", "不正な物理係数: friction"},
      {"mesh", R"({"physics":{"restitution":0.5,"linear_damping":101}})", "不正な物理係数: linear_damping"},
      {"mesh", R"({"physics":"x"})", "不正なcomponent: physics"},
      {"mesh", R"({"collision":[],"physics":"x"})", "不正なcomponent: collision"},
      {"mesh", R"({"material":true})", "不正なcomponent: material"},
      // Scattering runs first and its placement last.
      {"mesh", R"({"subsurface":{},"description":"x"})", "SSSの設定項目が不正です"},
      {"mesh", R"({"rain":{"intensity":0.5,"size":[1,1,1]}})", "雨にはvolumeオブジェクトを使用してください"},
  };
  // A failed row does not stop the loop: the ASSERT inside expect_rule returns from that helper,
  // not from the test.
  for (const Case& c : cases) {
    // Names the row in a failure. The cut at 200 keeps the 4000-character texts out of the log.
    SCOPED_TRACE(std::string(c.kind) + " " + std::string(c.components).substr(0, 200));
    expect_rule(validate_object_components(json(std::string("\"") + c.kind + "\""), json(c.components)), c.message);
  }
  // A default Json is null, which stands for an object without a kind. It is refused like any kind
  // other than volume. The call sits outside the table because the loop would turn the kind into a
  // quoted string.
  expect_rule(validate_object_components(Json(), json(R"({"soundproof":{"enabled":true,"size":[1,1,1]}})")),
              "遮音空間にはvolumeオブジェクトを使用してください");
}

// Joins count copies of a number with commas for arrays too long to write out: numbers(3, "0")
// gives 0,0,0 and a count of 0 gives an empty text.
std::string numbers(std::size_t count, const char* each) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += (i ? "," : "") + std::string(each);
  return out;
}

TEST(CollisionMesh, VerticesHullAndTriangles) {
  // 300000 numbers are 100000 vertices, the largest count allowed. They are all the same point and
  // still pass, since the duplicate check belongs to the convex shape and this row names no shape.
  const std::string many = R"({"vertices":[)" + numbers(300000, "0") + "]}";
  // Three numbers more, not one, so that the list still divides into whole vertices and it is the
  // count of 100001 that fails. The rows with 8 and 10 numbers cover a list that does not divide
  // by three.
  const std::string too_many = R"({"vertices":[)" + numbers(300003, "0") + "]}";
  // For a convex shape, null indices count as absent and the row passes.
  const std::string tetra_null = std::string(R"({"shape":"convex",)") + kTetra + R"(,"indices":null})";
  // Indices are optional for a convex shape, but once given they must form triangles: two of them
  // are refused.
  const std::string tetra_short = std::string(R"({"shape":"convex",)") + kTetra + R"(,"indices":[0,1]})";
  const std::string tetra = std::string(R"({"shape":"convex",)") + kTetra + "}";
  // The convex rows climb one dimension at a time: points that coincide, points on one line,
  // points in one plane, then the tetrahedron that passes. For the mesh rows three vertices allow
  // indices 0 to 2, so 3 is out of range, and 2.0 is refused too because an index must be an
  // integer. The triangle 0,0,1 uses a corner twice and so has no area.
  const Case cases[] = {
      {"", R"({"vertices":[0,0,0,1,0,0,0,1,0]})", ""},
      {"", R"({"vertices":[0,0,0,1,0,0,0,1]})", "衝突メッシュは3頂点以上・100000頂点以下が必要です"},
      {"", R"({"vertices":[0,0,0,1,0,0,0,1,0,1]})", "衝突メッシュは3頂点以上・100000頂点以下が必要です"},
      {"", many.c_str(), ""},
      {"", too_many.c_str(), "衝突メッシュは3頂点以上・100000頂点以下が必要です"},
      {"", R"({"shape":"convex"})", "衝突メッシュは3頂点以上・100000頂点以下が必要です"},
      {"", R"("x")", "衝突メッシュは3頂点以上・100000頂点以下が必要です"},
      {"", R"({"vertices":[100000,-100000,0,1,0,0,0,1,0]})", ""},
      {"", R"({"vertices":[100000.5,0,0,1,0,0,0,1,0]})", "衝突メッシュの座標が不正です"},
      {"", R"({"vertices":[0,0,0,1,"0",0,0,1,0]})", "衝突メッシュの座標が不正です"},
      {"", R"({"vertices":[0,0,0,1,null,0,0,1,0]})", "衝突メッシュの座標が不正です"},
      {"", R"({"shape":"convex","vertices":[1,1,1,1,1,1,1,1,1]})", "凸形状の頂点が重複しています"},
      // 1e-9 apart: squared distance 1e-18 counts as the same point.
      {"", R"({"shape":"convex","vertices":[0,0,0,1e-9,0,0,0,0,1e-9]})", "凸形状の頂点が重複しています"},
      {"", R"({"shape":"convex","vertices":[0,0,0,1,1,1,2,2,2]})", "凸形状に面がありません"},
      {"", R"({"shape":"convex","vertices":[0,0,0,1,0,0,1,1,0,0,1,0]})", "凸形状に体積がありません"},
      {"", tetra.c_str(), ""},
      {"", tetra_null.c_str(), ""},
      {"", tetra_short.c_str(), "衝突メッシュは三角形indexの配列が必要です"},
      // A flat set of points is fine for a triangle mesh.
      {"", R"({"shape":"mesh","vertices":[0,0,0,1,0,0,0,1,0],"indices":[0,1,2]})", ""},
      {"", R"({"shape":"mesh","vertices":[0,0,0,1,0,0,0,1,0]})", "衝突メッシュは三角形indexの配列が必要です"},
      {"", R"({"shape":"mesh","vertices":[0,0,0,1,0,0,0,1,0],"indices":[0,1]})", "衝突メッシュは三角形indexの配列が必要です"},
      {"", R"({"shape":"mesh","vertices":[0,0,0,1,0,0,0,1,0],"indices":[0,1,3]})", "衝突メッシュのindexが範囲外です"},
      {"", R"({"shape":"mesh","vertices":[0,0,0,1,0,0,0,1,0],"indices":[-1,0,1]})", "衝突メッシュのindexが範囲外です"},
      {"", R"({"shape":"mesh","vertices":[0,0,0,1,0,0,0,1,0],"indices":[0,1,2.0]})", "衝突メッシュのindexが範囲外です"},
      {"", R"({"shape":"mesh","vertices":[0,0,0,1,0,0,0,1,0],"indices":[0,1,2,0,0,1]})",
       "衝突メッシュに面積のない三角形があります"},
      // A bad index is reported before the area of its triangle.
      {"", R"({"shape":"mesh","vertices":[0,0,0,1,0,0,0,1,0],"indices":[0,0,9]})", "衝突メッシュのindexが範囲外です"},
  };
  for (const Case& c : cases) {
    // The two largest rows hold about 600000 characters each; the first 120 are enough to
    // recognise a row.
    SCOPED_TRACE(std::string(c.components).substr(0, 120));
    // Called directly, without an object around the shape, so rules that need the object, such as
    // the static body for a mesh collider, play no part here.
    expect_rule(validate_collision_mesh(json(c.components)), c.message);
  }
}

}  // namespace
}  // namespace vornakel::validation
