// A real capture child started by the scene capture runner, drawing a GLB model of the
// project's assets: the picture shows the model's colour where the camera looks, and an asset
// the project lacks is reported in the metadata instead of failing the picture.
#include <gtest/gtest.h>
#include <spng.h>

#include <memory>

#include "desktop/capture/scene_capture_runner.hpp"
#include "desktop/tests/helpers.hpp"
#include "domain/world/starter_world.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "platform/webview_app.hpp"
#include "support/files.hpp"
#include "tests/e2e/window/window_driver.hpp"

namespace vornakel::desktop {
namespace {

namespace fs = std::filesystem;

// Hangs the mesh directly under the root in scene.start, at unit scale and with the identity
// rotation (0, 0, 0, 1). The asset id goes in unchecked, which is how the test below gets an
// object whose asset does not exist.
Json mesh_with_model(std::string_view id, std::string_view asset, std::array<double, 3> position) {
  return Json{{"id", id},
              {"name", id},
              {"kind", "mesh"},
              {"parent_id", "object.root"},
              {"order", 5u},
              {"scene_id", "scene.start"},
              {"transform", Json{{"position", Json::array({position[0], position[1], position[2]})},
                                 {"rotation", Json::array({0.0, 0.0, 0.0, 1.0})},
                                 {"scale", Json::array({1.0, 1.0, 1.0})}}},
              {"components", Json{{"model", Json{{"asset_id", asset}}}}}};
}

// Decodes the whole PNG to read one pixel and drops its alpha. x and y count from the top left and
// must lie inside the picture.
std::array<std::uint8_t, 3> pixel(const std::vector<std::uint8_t>& png, std::uint32_t x, std::uint32_t y) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
  // The context reads from the caller's bytes rather than a copy, so png has to outlive the
  // decoding.
  spng_set_png_buffer(ctx.get(), png.data(), png.size());
  spng_ihdr header{};
  spng_get_ihdr(ctx.get(), &header);
  std::size_t size = 0;
  spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size);
  std::vector<std::uint8_t> rgba(size);
  spng_decode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_RGBA8, 0);
  // Rows are packed without padding, four bytes a pixel: (160, 128) in a picture 320 wide starts
  // at (128 * 320 + 160) * 4 = 164480.
  const std::size_t at = (static_cast<std::size_t>(y) * header.width + x) * 4;
  return {rgba[at], rgba[at + 1], rgba[at + 2]};
}

TEST(SceneCapture, DrawsAModelOfTheProject) {
  if (!platform::display_available()) GTEST_SKIP() << "no display server could be started";
  testing::TempFolder temp;
  auto session = local_authoring::create_project_session(temp.path() / "project", "模型").value();
  const std::string glb = window_testing::square_glb(0.0, 0.8, 0.0);
  ASSERT_TRUE(support::atomic_replace_file(session.root / "assets/square.glb", glb));
  session.state.assets["asset_square"] = {{"id", "asset_square"}, {"status", "ready"},   {"kind", "model"},
                                          {"path", "assets/square.glb"}, {"mime_type", "model/gltf-binary"},
                                          {"size", glb.size()},      {"revoked", false}};
  // The capture job receives the project's root and not this session, so the asset record must be
  // on disk before the job starts.
  ASSERT_TRUE(local_authoring::commit_project_transaction(session.root, session.state));

  Json document = domain::build_starter_world_document();
  document["objects"]["object.square"] = mesh_with_model("object.square", "asset_square", {0, 1, 0});
  // Three units to the side, so it stays clear of the square at the centre.
  document["objects"]["object.lost"] = mesh_with_model("object.lost", "asset_lost", {3, 1, 0});
  RenderSceneRequest request;
  request.draft_id = session.state.active_draft_id;
  request.draft_revision = 1;
  request.width = 320;
  request.height = 256;
  request.camera = local_authoring::mcp::Camera{};
  // Level with the square and four units in front of it, looking straight at it, which puts the
  // square on the middle pixel (160, 128).
  request.camera->position = std::array{0.0, 1.0, 4.0};
  request.camera->target = std::array{0.0, 1.0, 0.0};
  // The asset list is empty, leaving the committed project as the only source for the square's
  // model.
  request.snapshot = Json{{"draft_revision", 1u}, {"document", document}, {"assets", Json::array()}};

  CaptureRunnerOptions options{fs::path(VORNAKEL_BINARY_DIR) / "desktop/vornakel", temp.path(),
                               std::chrono::milliseconds(90'000)};
  auto output = run_scene_capture_job(session.root, request, options);
  ASSERT_TRUE(output) << output.error().to_string();
  const auto [r, g, b] = pixel(output->png, 160, 128);
  // Compares ratios because shading changes the brightness: (10, 90, 10) passes, grey (90, 90, 90)
  // does not. The int casts print numbers instead of characters.
  EXPECT_TRUE(g > 2 * r && g > 2 * b) << int(r) << "," << int(g) << "," << int(b);
  // Exact equality also proves that asset_square was found.
  EXPECT_EQ(output->metadata["missing_asset_ids"], Json::array({"asset_lost"}));
  EXPECT_EQ(output->metadata["width"], 320u);
  // Only the project is left in the temporary folder: the job folder is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace vornakel::desktop
