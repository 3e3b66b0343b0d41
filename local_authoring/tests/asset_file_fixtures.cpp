/*
 * Builds the bytes of small image, audio, effect and model files in memory and returns them as
 * strings, ready to be sent or written. The builders of the asset checks do the encoding; the code
 * here picks their parameters and rearranges the triangle model where its data should lie outside
 * the GLB.
 */
#include "asset_file_fixtures.hpp"

#include "asset_validation/tests/effect_test_support.hpp"
#include "asset_validation/tests/gltf_builder.hpp"
#include "asset_validation/tests/media_fixtures.hpp"
#include "support/json_text.hpp"

namespace vornakel::local_authoring::testing_support {

namespace {

std::string text_of(const std::vector<std::uint8_t>& file) { return std::string(file.begin(), file.end()); }

}  // namespace

std::string png_file(unsigned width, unsigned height) { return text_of(asset_validation::testing::make_png(width, height)); }

std::string ogg_file() { return text_of(asset_validation::testing::make_ogg_vorbis(48'000, 1, 4800)); }

std::string effect_package_file() {
  const std::string manifest = R"({"format":"vornakel-effect","version":1,"target":"screen","renderer":"image",)"
                               R"("name":"ビネット","default_duration_ms":4000,"image":"textures/vignette.png"})";
  return asset_validation::effect_test::libzip_archive(
      {{"LICENSE.txt", "CC0 1.0\n"}, {"manifest.json", manifest}, {"textures/vignette.png", png_file(16, 8)}});
}

std::string triangle_glb() { return asset_validation::testing::GltfBuilder::triangle().glb(); }

ExternalBufferModel external_buffer_model(bool with_image, const std::string& buffer_uri) {
  const auto builder = asset_validation::testing::GltfBuilder::triangle();
  Json doc = builder.doc;
  // Replaces the builder's buffer list with one entry that has a URI. Its byteLength must match
  // the bytes returned as bin.
  doc["buffers"] = Json::array({Json{{"byteLength", std::uint64_t{builder.bin.size()}}, {"uri", buffer_uri}}});
  if (with_image) doc["images"] = Json::array({Json{{"uri", "tex/wood.png"}}});
  std::string json = support::to_compact_json(doc);
  // Copied before the padding, so gltf_text has no trailing spaces. The GLB's JSON chunk needs a
  // length divisible by four: 101 bytes would get three spaces.
  const std::string gltf_text = json;
  while (json.size() % 4 != 0) json.push_back(' ');
  return {asset_validation::testing::raw_glb(json, std::nullopt), gltf_text, builder.bin};
}

std::string large_triangle_glb(std::size_t size) {
  auto builder = asset_validation::testing::GltfBuilder::triangle();
  // Growing appends zeros behind the triangle's data; a size below that data would cut it off.
  builder.bin.resize(size, '\0');
  return builder.glb();
}

}  // namespace vornakel::local_authoring::testing_support
