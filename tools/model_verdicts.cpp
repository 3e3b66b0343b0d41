// Writes the model check's verdicts for the end-to-end comparison with the reference glTF
// validator (tests/e2e/gltf_reference.test.mjs). FOLDER holds `files.txt` (one path per line,
// checked as a model, or a path, a tab and the upload kind to check it as);
// the synthesised VRM avatar and VRMA motion of the asset tests are written there too, and
// `verdicts.json` receives {path: "ok" or the refusal's message}.
//   model_verdicts FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "asset_validation/asset_file.hpp"
#include "asset_validation/bytes.hpp"
#include "asset_validation/tests/gltf_builder.hpp"
#include "support/files.hpp"
#include "support/json_text.hpp"

namespace {

namespace fs = std::filesystem;
using vornakel::Json;

// A file that cannot be read gets the check's verdict on no bytes.
std::string read_file(const fs::path& path) { return vornakel::support::read_file_no_follow(path).value_or(""); }

std::string verdict(const std::string& bytes, const char* kind = "model") {
  auto checked = vornakel::asset_validation::validate_asset_file(Json{{"kind", kind}},
                                                                 vornakel::asset_validation::bytes_of(bytes));
  return checked ? "ok" : checked.error().message;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: model_verdicts FOLDER\n");
    return 1;
  }
  namespace testing = vornakel::asset_validation::testing;
  const fs::path out = argv[1];
  const std::string avatar = testing::vrm_avatar().glb();
  const std::string motion = testing::vrma_motion(2.5f).glb();
  std::ofstream(out / "vrm_avatar.glb", std::ios::binary) << avatar;
  std::ofstream(out / "vrma_motion.glb", std::ios::binary) << motion;
  Json verdicts = Json::object();
  verdicts[(out / "vrm_avatar.glb").string()] = verdict(avatar, "avatar_model");
  verdicts[(out / "vrma_motion.glb").string()] = verdict(motion, "avatar_motion");
  std::ifstream list(out / "files.txt");
  if (!list) {
    std::fprintf(stderr, "model_verdicts: cannot read %s\n", (out / "files.txt").c_str());
    return 1;
  }
  for (std::string line; std::getline(list, line);) {
    if (line.empty()) continue;
    const std::size_t tab = line.find('\t');
    const std::string path = line.substr(0, tab);
    verdicts[path] = tab == std::string::npos ? verdict(read_file(path)) : verdict(read_file(path), line.c_str() + tab + 1);
  }
  std::ofstream written(out / "verdicts.json", std::ios::binary | std::ios::trunc);
  written << vornakel::support::to_pretty_json(verdicts);
  return written ? 0 : 1;
}
