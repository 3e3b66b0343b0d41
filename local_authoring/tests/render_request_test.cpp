// The checks that run before a scene is drawn: the camera record and its rules, the image size,
// the order of the render request's checks against the draft snapshot, and the bounds put on
// the PNG that comes back.
#include <gtest/gtest.h>

#include "asset_validation/tests/media_fixtures.hpp"
#include "local_authoring/mcp/render_request.hpp"
#include "support/json_text.hpp"

namespace vornakel::local_authoring::mcp {
namespace {

// For texts the tests know to be valid JSON; the result is unwrapped without a check.
Json parse(std::string_view text) { return support::parse_json_text(text).value(); }

// Code and message are joined into one string, so a table row can state a whole outcome as text.
std::string outcome(const Result<void, CodeMessageError>& result) {
  return result ? "ok" : result.error().code + ": " + result.error().message;
}

// A camera can fail in two stages, and the prefix tells them apart: "reader: " means the record
// could not be read, while anything else comes from the rules applied to a record that was read.
std::string camera_outcome(std::string_view text) {
  auto camera = read_camera_json(parse(text));
  if (!camera) return "reader: " + camera.error().code;
  return outcome(validate_render_camera(*camera));
}

// The rules on projection, view, distances and fit share this one message, so a row shows that a
// camera is refused but not by which rule.
constexpr std::string_view camera_refusal = "invalid_request: カメラの投影・向き・位置・表示範囲を確認してください。";
constexpr std::string_view id_list_refusal = "invalid_request: 重複のないObject IDを1〜128件で指定してください。";

TEST(RenderCamera, RulesTable) {
  struct Case {
    std::string_view camera;
    std::string_view expected;
  };
  // Limits are tested on both sides: fov runs from 10 to 120 inclusive, the orthographic size
  // starts at 0.1 and a coordinate may reach 1000000. A position needs a target at another point,
  // and object_ids and the "selection" fit need each other. An fov of 5 is refused even for an
  // orthographic camera, which shows that its range is checked in either projection. A null
  // position counts as absent, while a null fov does not even read.
  const Case cases[] = {
      {R"({})", "ok"},
      {R"({"position":[0,1,2]})", camera_refusal},
      {R"({"position":[0,1,2],"target":[0,1,2]})", camera_refusal},
      {R"({"position":[0,0,0],"target":[0.001,0,0]})", "ok"},
      {R"({"position":[1000000,0,0],"target":[0,0,0]})", "ok"},
      {R"({"position":[1000000.5,0,0],"target":[0,0,0]})", camera_refusal},
      {R"({"fov":10})", "ok"},
      {R"({"fov":120})", "ok"},
      {R"({"fov":9.99})", camera_refusal},
      {R"({"fov":120.01})", camera_refusal},
      {R"({"projection":"orthographic","fov":5})", camera_refusal},
      {R"({"orthographic_size":2})", camera_refusal},
      {R"({"projection":"orthographic","orthographic_size":0.1})", "ok"},
      {R"({"projection":"orthographic","orthographic_size":0.09})", camera_refusal},
      {R"({"projection":"fisheye"})", camera_refusal},
      {R"({"view":"back"})", camera_refusal},
      {R"({"fit":"selection"})", camera_refusal},
      {R"({"object_ids":["a"]})", camera_refusal},
      {R"({"fit":"scene","object_ids":["a"]})", camera_refusal},
      {R"({"fit":"selection","object_ids":["a","a"]})", id_list_refusal},
      {R"({"fit":"selection","object_ids":["a"],"position":null,"target":null})", "ok"},
      {R"({"zoom":2})", "reader: invalid_json"},
      {R"({"fov":null})", "reader: invalid_json"},
      {R"({"position":[0,1]})", "reader: invalid_json"},
  };
  for (const auto& c : cases) EXPECT_EQ(camera_outcome(c.camera), c.expected) << c.camera;
}

TEST(RenderCamera, DefaultsAndWrittenForm) {
  const Camera camera = read_camera_json(parse("{}")).value();
  EXPECT_EQ(camera.projection, "perspective");
  EXPECT_EQ(camera.view, "free");
  EXPECT_EQ(camera.fov, 50);
  // Optional members that are not set are left out of the written form instead of being written as
  // null.
  EXPECT_TRUE(support::json_equal(camera_to_json(camera), parse(R"({"projection":"perspective","view":"free","fov":50.0})")));
  // The array form in field order, trailing members defaulted.
  auto read = read_camera_json(parse(R"(["orthographic","top"])"));
  // Two elements are enough here, unlike the project state's array form, which demands its
  // required members.
  ASSERT_TRUE(read) << read.error().message;
  const Camera listed = *read;
  EXPECT_EQ(listed.projection, "orthographic");
  EXPECT_EQ(listed.view, "top");
}

TEST(RenderCamera, ObjectIdList) {
  // 200 characters is the longest id accepted; one more, as in the refused lists below, is too
  // long.
  const std::string longest(200, 'a');
  std::vector<std::string> many;
  // The 129 ids all differ, so the full list can be refused for its count and nothing else.
  for (int i = 0; i < 129; ++i) many.push_back("o" + std::to_string(i));
  const std::vector<std::string> first128(many.begin(), many.begin() + 128);
  EXPECT_EQ(outcome(check_object_id_list({longest})), "ok");
  EXPECT_EQ(outcome(check_object_id_list(first128)), "ok");
  // In order: an empty list, an id of 201 characters, a repeated id, an id of spaces, and one id
  // too many.
  for (const auto& ids : std::vector<std::vector<std::string>>{{}, {longest + "a"}, {"a", "a"}, {"  "}, many})
    EXPECT_EQ(outcome(check_object_id_list(ids)), id_list_refusal);
}

// A snapshot as the tool reads it: revision 4, one scene, the starter objects.
const Json snapshot = parse(R"({"draft_revision":4,"document":{"scene_presets":{"scene.start":{}},
  "objects":{"object.root":{},"object.floor":{}}}})");

// A request that passes is shown by its image size, which makes the default size visible too. The
// snapshot is given as a tree here, without its text.
std::string request_outcome(std::string_view arguments) {
  auto request = validate_render_request(parse(arguments), snapshot);
  if (!request) return request.error().code + ": " + request.error().message;
  return std::to_string(request->width) + "x" + std::to_string(request->height);
}

TEST(RenderRequest, ChecksInOrder) {
  // One message covers every bad size, whether the value is out of range, null, negative or
  // written as 512.0, so the size is not left to a reader's type error.
  constexpr std::string_view size_refusal = "invalid_request: 画像サイズは256〜2048ピクセルです。";
  constexpr std::string_view missing = "not_found: 指定したローカルデータがありません。";
  struct Case {
    std::string_view arguments;
    std::string_view expected;
  };
  // Both limits are inclusive, as the 256 by 2048 row shows. A scene or object named in the
  // request must exist in the snapshot's document, and a null camera is treated as no camera.
  const Case cases[] = {
      {R"({"draft_id":"d","draft_revision":4})", "960x540"},
      {R"({"draft_id":"d","draft_revision":4,"width":256,"height":2048})", "256x2048"},
      {R"({"draft_id":"d","draft_revision":4,"width":0})", size_refusal},
      {R"({"draft_id":"d","draft_revision":4,"width":100000})", size_refusal},
      {R"({"draft_id":"d","draft_revision":4,"width":2049})", size_refusal},
      {R"({"draft_id":"d","draft_revision":4,"width":null})", size_refusal},
      {R"({"draft_id":"d","draft_revision":4,"width":512.0})", size_refusal},
      {R"({"draft_id":"d","draft_revision":4,"height":-300})", size_refusal},
      // A stale revision is refused before anything else is looked at.
      {R"({"draft_id":"d","draft_revision":3,"width":0,"scene_id":"nowhere"})",
       "conflict: 下書きが更新されています。読み直してから撮影してください。"},
      {R"({"draft_id":"d","draft_revision":4,"scene_id":"scene.start"})", "960x540"},
      {R"({"draft_id":"d","draft_revision":4,"scene_id":"scene.other"})", missing},
      {R"({"draft_id":"d","draft_revision":4,"camera":{"fit":"selection","object_ids":["object.floor"]}})", "960x540"},
      {R"({"draft_id":"d","draft_revision":4,"camera":{"fit":"selection","object_ids":["object.gone"]}})", missing},
      {R"({"draft_id":"d","draft_revision":4,"camera":null})", "960x540"},
      {R"({"draft_id":"d","draft_revision":4,"camera":{"fov":"wide"}})", "invalid_json"},
  };
  // A prefix is compared because the last row states the error code alone and leaves the message
  // open.
  for (const auto& c : cases) EXPECT_TRUE(request_outcome(c.arguments).starts_with(c.expected)) << c.arguments << " → " << request_outcome(c.arguments);
}

// The checks read from the snapshot's text, through its outline, answer as they do on the tree
// the text is of, whatever shape the members they look at have; the outline holds nothing else.
TEST(RenderRequest, OutlineOfTheTextAnswersAsTheTree) {
  // Rows are picked by index further down, so a new one belongs at the end. The second entry is
  // two raw strings joined into one text. It repeats `objects` under assets, revisions and a
  // child, where an outline that matched by key name alone would pick up the wrong ones.
  const std::string_view snapshots[] = {
      R"({"draft_revision":4,"document":{"scene_presets":{"scene.start":{}},"objects":{"object.root":{},"object.floor":{}}}})",
      R"({"assets":[{"document":{"objects":{"object.floor":1}}}],"draft_revision":4,"entity_revisions":{"objects":{"object.gone":1}},)"
      R"("document":{"name":"d","objects":{"object.floor":{"children":{"objects":{"x":{}}}},"object.gone":null},"scene_presets":{"scene.start":[1,[2]]}}})",
      R"({"draft_revision":4.0,"document":{"scene_presets":{"scene.start":{}}}})",
      R"({"draft_revision":-4})",
      R"({"draft_revision":"4"})",
      R"({"draft_revision":4,"document":[{"objects":{"object.floor":{}}}]})",
      R"({"draft_revision":4,"document":{"objects":["object.floor"],"scene_presets":"scene.start"}})",
      R"({"draft_revision":4,"document":null})",
      R"([{"draft_revision":4}])",
      R"(4)",
      R"({"draft_revision":4,"document":{"objects":{)",
  };
  // The arguments cover requests that look at nothing but the revision, those that look up a scene
  // or objects, and camera records that are malformed or break a rule.
  const std::string_view arguments[] = {
      R"({"draft_id":"d","draft_revision":4})",
      R"({"draft_id":"d","draft_revision":4,"scene_id":"scene.start"})",
      R"({"draft_id":"d","draft_revision":4,"scene_id":"scene.other"})",
      R"({"draft_id":"d","draft_revision":4,"camera":{"fit":"selection","object_ids":["object.floor"]}})",
      R"({"draft_id":"d","draft_revision":4,"camera":{"fit":"selection","object_ids":["object.gone"]}})",
      R"({"draft_id":"d","draft_revision":4,"camera":{"fit":"selection","object_ids":["x"]}})",
      R"({"draft_id":"d","draft_revision":4,"camera":{"fit":"selection","object_ids":["object.floor","object.gone"]}})",
      R"({"draft_id":"d","draft_revision":4,"camera":{"fit":"selection","object_ids":["object.floor",7]}})",
      R"({"draft_id":"d","draft_revision":4,"camera":{"fit":"scene","object_ids":["object.floor"]}})",
      R"({"draft_id":"d","draft_revision":4,"camera":{"fit":"selection","object_ids":"object.floor"}})",
  };
  // Success becomes the size and refusal the code with its message, so two requests can be
  // compared as strings.
  const auto shown = [](const Result<RenderSceneRequest, CodeMessageError>& request) {
    return request ? std::to_string(request->width) + "x" + std::to_string(request->height)
                   : request.error().code + ": " + request.error().message;
  };
  for (const std::string_view text : snapshots) {
    // Passing false turns parse exceptions off, so the cut-off last snapshot comes back as a
    // discarded value. It is replaced by null, which is also what the outline gives for such a
    // text.
    Json tree = Json::parse(text, nullptr, false);
    if (tree.is_discarded()) tree = Json();
    const Json outline = render_snapshot_outline(text);
    for (const std::string_view given : arguments) {
      // The text travels with the outline, because a request that passes has to carry the full
      // snapshot and the outline no longer has it.
      const auto from_text = validate_render_request(parse(given), outline, support::TextPieces{std::string(text)});
      EXPECT_EQ(shown(from_text), shown(validate_render_request(parse(given), tree))) << text << " with " << given;
      // An outline keeping only the objects the arguments name answers the same.
      const RenderObjectIds asked = render_object_ids_asked(parse(given), std::nullopt);
      // The set is passed by pointer; without one, all objects of the document are kept.
      const Json named = render_snapshot_outline(text, &asked);
      EXPECT_EQ(shown(validate_render_request(parse(given), named, support::TextPieces{std::string(text)})), shown(from_text))
          << text << " with " << given;
      // When the text is supplied, the request hands that text on unchanged and leaves the tree
      // member null, so a reader of the result must look at snapshot_text.
      if (from_text) {
        EXPECT_EQ(support::joined_text(from_text->snapshot_text), text);
        EXPECT_TRUE(from_text->snapshot.is_null());
      }
    }
  }
  // Read from pieces, cut anywhere (inside a key, a text, a number), the text gives the same outline.
  for (const std::string_view text : snapshots) {
    const Json whole = render_snapshot_outline(text);
    // The cut runs from 0 to the full length inclusive, so the first and the last piece are each
    // empty once.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      // The empty piece in the middle must not be taken for the end of the text.
      const support::TextPieces pieces{std::string(text.substr(0, cut)), "", std::string(text.substr(cut))};
      EXPECT_EQ(render_snapshot_outline(pieces), whole) << text << " cut at " << cut;
    }
  }
  // Containers keep their kind and lose their content: the floor with its children becomes {}, and
  // the preset [1,[2]] becomes []. A null stays null, and `name`, `assets` and `entity_revisions`
  // disappear.
  EXPECT_EQ(support::to_compact_json(render_snapshot_outline(snapshots[1])),
            R"({"document":{"objects":{"object.floor":{},"object.gone":null},"scene_presets":{"scene.start":[]}},"draft_revision":4})");
  // With no document to thin out, the outline equals the whole snapshot, and the negative revision
  // is kept for the check to judge.
  EXPECT_EQ(render_snapshot_outline(snapshots[3]), parse(snapshots[3]));
  // Named objects only: a preset of the same id, a nested `objects` and the revisions' are not the
  // document's objects; ids of a surface count as well as the camera's.
  const RenderObjectIds asked =
      render_object_ids_asked(parse(R"({"camera":{"object_ids":["object.gone","scene.start",1]}})"),
                              std::vector<std::string>{"x", "object.root"});
  // The two sources are merged into one sorted set, and the number 1 is skipped since it is not a
  // string.
  EXPECT_EQ(asked, (RenderObjectIds{"object.gone", "object.root", "scene.start", "x"}));
  // "object.floor" is dropped because nobody asked for it. The preset stays, as the set narrows
  // the objects and not the presets.
  EXPECT_EQ(support::to_compact_json(render_snapshot_outline(snapshots[1], &asked)),
            R"({"document":{"objects":{"object.gone":null},"scene_presets":{"scene.start":[]}},"draft_revision":4})");
  // An `objects` member that is an array is kept as an empty array, so the check still sees the
  // wrong shape.
  EXPECT_EQ(support::to_compact_json(render_snapshot_outline(snapshots[6], &asked)),
            R"({"document":{"objects":[],"scene_presets":"scene.start"},"draft_revision":4})");
  // An empty set is not the same as no set: it drops all objects, while a missing pointer keeps
  // them all.
  const RenderObjectIds none;
  EXPECT_EQ(support::to_compact_json(render_snapshot_outline(snapshots[0], &none)),
            R"({"document":{"objects":{},"scene_presets":{"scene.start":{}}},"draft_revision":4})");
  // These are the snapshot that is an array, the bare number and the cut-off text.
  for (const std::size_t broken : {8, 9, 10}) EXPECT_TRUE(render_snapshot_outline(snapshots[broken]).is_null()) << broken;
}

TEST(RenderRequest, RenderedPngBounds) {
  // The size is set directly, since the PNG check compares the picture with the request.
  RenderSceneRequest request;
  request.width = 300;
  request.height = 300;
  // Builds a real PNG of the given size, so the first three outcomes depend on the dimensions and
  // not on broken bytes.
  const auto png = [](std::uint32_t w, std::uint32_t h) {
    const auto bytes = asset_validation::testing::make_png(w, h);
    return CaptureOutput{std::vector<std::uint8_t>(bytes.begin(), bytes.end()), Json()};
  };
  EXPECT_EQ(outcome(check_rendered_png(png(300, 300), request)), "ok");
  // A picture larger than the request is refused as no valid PNG, while a smaller one, as in the
  // next check, is reported as a size mismatch. The two messages show the requested size acting
  // first as an upper bound and then as the exact size.
  EXPECT_EQ(outcome(check_rendered_png(png(301, 300), request)), "render_failed: 描画結果が有効なPNG画像ではありません。");
  EXPECT_EQ(outcome(check_rendered_png(png(300, 299), request)), "render_failed: 描画画像のサイズが一致しません。");
  // The byte count is 7 times 1024 times 1024, plus one. The bytes are all zero and so not a PNG,
  // yet the answer is about capacity, which means the length is judged before the content.
  CaptureOutput huge{std::vector<std::uint8_t>(7'340'033, 0), Json()};
  EXPECT_EQ(outcome(check_rendered_png(huge, request)),
            "render_failed: 画像の容量が大きすぎます。width/heightを小さくして撮影してください。");
}

}  // namespace
}  // namespace vornakel::local_authoring::mcp
