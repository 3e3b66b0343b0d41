// Writes the protocol schema documents as <folder>/<name>.json for embedding among the
// front-end files. The names the build expects follow the folder; the program refuses to run
// when they differ from the catalogue, so the two lists cannot drift apart, and when a record or
// enum table it writes from is unsound, so no schema is written from a faulty table.
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "protocol/codec/descriptors.hpp"
#include "protocol/schema/schema_catalogue.hpp"
#include "support/files.hpp"

namespace {

namespace codec = vornakel::protocol::codec;
namespace schema = vornakel::protocol::schema;

int fail(const std::string& text) {
  std::fprintf(stderr, "export_schemas: %s\n", text.c_str());
  return 1;
}

// The problems of every table the program holds: names repeated or empty, a field the array
// form needs after a defaulted one, a presence that does not fit its member.
std::vector<std::string> table_problems() {
  std::vector<std::string> problems;
  const auto add = [&](std::vector<std::string> found) { problems.insert(problems.end(), found.begin(), found.end()); };
  for (const codec::RecordInfo* info : codec::registered_records()) add(codec::check_record(*info));
  for (const codec::EnumInfo* info : codec::registered_unit_enums()) add(codec::check_unit_enum(*info));
  for (const codec::TaggedInfo* info : codec::registered_tagged_enums()) add(codec::check_tagged_enum(*info));
  return problems;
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

  if (const std::vector<std::string> problems = table_problems(); !problems.empty()) {
    for (const std::string& problem : problems) std::fprintf(stderr, "export_schemas: %s\n", problem.c_str());
    return fail("a table the schemas are written from is unsound");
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
