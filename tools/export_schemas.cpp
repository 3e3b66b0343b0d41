// Writes the protocol schema documents as <folder>/<name>.json for embedding among the
// front-end files. The names the build expects follow the folder; the program refuses to run
// when they differ from the catalogue, so the two lists cannot drift apart.
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "protocol/schema/schema_catalogue.hpp"
#include "support/files.hpp"

namespace {

namespace schema = vornakel::protocol::schema;

int fail(const std::string& text) {
  std::fprintf(stderr, "export_schemas: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return fail("usage: export_schemas FOLDER [EXPECTED-NAME...]");
  const std::filesystem::path folder = argv[1];

  if (argc > 2) {
    std::set<std::string, std::less<>> expected(argv + 2, argv + argc);
    std::set<std::string, std::less<>> known;
    for (const auto& row : schema::schema_catalogue()) known.emplace(row.name);
    if (expected != known) return fail("the expected schema names differ from the catalogue");
  }

  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail(folder.string() + ": " + error.message());

  for (const auto& row : schema::schema_catalogue()) {
    auto document = schema::protocol_schema_by_name(row.name);
    if (!document) return fail("no document for " + std::string(row.name));
    const std::filesystem::path target = folder / (std::string(row.name) + ".json");
    if (auto written = vornakel::support::atomic_replace_file(target, schema::schema_file_text(*document));
        !written) {
      return fail(target.string() + ": " + written.error().to_string());
    }
  }
  return 0;
}
