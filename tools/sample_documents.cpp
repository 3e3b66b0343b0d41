// Prints documents that the program itself builds, keyed by the name of the schema each must
// satisfy: {"<schema name>": [document, ...]}. The end-to-end schema test validates them.
#include <cstdio>
#include <string>

#include "domain/authoring/starter_world.hpp"
#include "support/json_text.hpp"

int main() {
  vornakel::Json samples = vornakel::Json::object();
  samples["world-document"] = vornakel::Json::array({vornakel::domain::build_starter_world_document()});
  const std::string text = vornakel::support::to_compact_json(samples);
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
