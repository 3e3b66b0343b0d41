// Fuzz entry of the model check: any bytes as a GLB or glTF JSON file, through the model,
// motion and packaged-asset paths (libFuzzer; see cmake/vornakel_fuzz.cmake).
#include <cstddef>
#include <cstdint>

#include "asset_validation/collision/model_collision_shape.hpp"
#include "asset_validation/gltf/gltf_container.hpp"
#include "asset_validation/gltf/model_check.hpp"
#include "asset_validation/vrm/vrma_motion.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vornakel::asset_validation;
  const Bytes file(data, size);
  // Small limits reach the limit paths with small inputs too.
  auto summary = validate_model_asset(file, size % 2 ? kMaxModelBufferBytes : 4096,
                                      size % 3 ? kMaxModelDataUriBytes : 4096, true);
  if (summary) (void)check_vrma_motion(file, *summary);
  (void)build_model_collision_shape(file);
  (void)read_gltf_container(file);
  return 0;
}
