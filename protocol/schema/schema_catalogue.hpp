#pragma once
// Schema documents by name: 39 kebab-case names, each one self-contained JSON Schema
// (draft 2020-12) document built afresh on every call.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace vornakel::protocol::schema {

struct SchemaCatalogueRow {
  std::string_view name;
  std::string_view title;
  std::size_t definition_count;  // entries under "$defs"
  bool protocol;                 // served by protocol_schema_by_name itself
  Json (*build)();
};

// The 39 rows in name order.
std::span<const SchemaCatalogueRow> schema_catalogue();

// The document for an exact catalogue name (no trimming, no case folding, no ".json").
std::optional<Json> protocol_schema_by_name(std::string_view name);
// Only the 29 web-service resource names.
std::optional<Json> resource_schema_by_name(std::string_view name);

Json rendering_components_schema_document();

// The file form of a document: two-space indentation, keys in byte order, UTF-8 text
// unescaped, one closing line break.
std::string schema_file_text(const Json& document);

}  // namespace vornakel::protocol::schema
