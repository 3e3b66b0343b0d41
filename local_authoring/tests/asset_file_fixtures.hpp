#pragma once
// Real asset files for the upload tests, made by the asset checks' own fixture builders.
#include <string>

namespace vornakel::local_authoring::testing_support {

std::string png_file(unsigned width = 4, unsigned height = 4);
std::string ogg_file();
std::string effect_package_file();
// A triangle whose GLB carries its own binary chunk.
std::string triangle_glb();

// A triangle whose vertex data lives beside the model: `glb` names buffer "mesh.bin" (and, when
// asked, an image "tex/wood.png") by URI (or `buffer_uri` for the buffer) and has no binary chunk; `bin` is mesh.bin.
struct ExternalBufferModel {
  std::string glb;
  std::string gltf_text;
  std::string bin;
};
ExternalBufferModel external_buffer_model(bool with_image = false, const std::string& buffer_uri = "mesh.bin");

// A GLB whose binary chunk is `size` bytes, a triangle in its first bytes.
std::string large_triangle_glb(std::size_t size);

}  // namespace vornakel::local_authoring::testing_support
