// Writes the Markdown image collector's answers for the end-to-end comparison with the
// CommonMark reference parser (tests/e2e/markdown_images.test.mjs). FOLDER holds texts.json
// (an array of texts); images.json receives the image ids found in each text, and
// rewritten.json each text with every such id mapped to "new/" + id.
//   markdown_images FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "support/files.hpp"
#include "support/json_text.hpp"
#include "validation/markdown/handout_markdown.hpp"

namespace {

namespace fs = std::filesystem;
using vornakel::Json;

int fail(const std::string& text) {
  std::fprintf(stderr, "markdown_images: %s\n", text.c_str());
  return 1;
}

bool write(const fs::path& path, const Json& value) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << vornakel::support::to_compact_json(value);
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage: markdown_images FOLDER");
  const fs::path folder = argv[1];
  auto input = vornakel::support::read_file_no_follow(folder / "texts.json");
  if (!input) return fail(input.error().to_string());
  auto texts = vornakel::support::parse_json_text(*input);
  if (!texts || !texts->is_array()) return fail("texts.json is no array");
  Json images = Json::array();
  Json rewritten = Json::array();
  for (const Json& entry : *texts) {
    const std::string* text = vornakel::support::json_string(entry);
    if (text == nullptr) return fail("texts.json holds a value that is no text");
    Json ids = Json::array();
    std::map<std::string, std::string> mapping;
    for (const std::string& id : vornakel::validation::collect_markdown_image_asset_ids(*text)) {
      ids.push_back(id);
      mapping.emplace(id, "new/" + id);
    }
    images.push_back(std::move(ids));
    rewritten.push_back(vornakel::validation::rewrite_handout_markdown_assets(*text, mapping));
  }
  if (!write(folder / "images.json", images) || !write(folder / "rewritten.json", rewritten))
    return fail("cannot write the answers");
  return 0;
}
