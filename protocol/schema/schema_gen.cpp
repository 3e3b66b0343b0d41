/*
 * Writes references into "$defs" and completes a document by joining its root with the definitions
 * its generator gathered.
 */
#include "protocol/schema/schema_gen.hpp"

#include <utility>

namespace vornakel::protocol::schema {

Json definition_ref(std::string_view name) {
  Json ref = Json::object();
  ref["$ref"] = "#/$defs/" + std::string(name);
  return ref;
}

// Passes this same generator on, so types nested in the body land in the same document.
Json SchemaGen::type_form(std::string_view name, SchemaBody body) {
  return define(name, [&] { return body(*this); });
}

Json SchemaGen::type_form(std::string_view name, Json (*body)()) { return define(name, body); }

Json finish_document(Json root, std::string_view title, SchemaGen& gen) {
  // A title already set by the body wins over the argument.
  if (!root.contains("title")) root["title"] = std::string(title);
  root["$schema"] = std::string(metaschema_uri);
  // The root must be fully built by now, since building it is what fills this map.
  auto definitions = gen.take_definitions();
  if (!definitions.empty()) {
    Json defs = Json::object();
    for (auto& [name, definition] : definitions) defs[name] = std::move(definition);
    root["$defs"] = std::move(defs);
  }
  return root;
}

}  // namespace vornakel::protocol::schema
