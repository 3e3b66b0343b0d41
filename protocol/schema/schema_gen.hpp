#pragma once
// The generator of one schema document: it hands out the form of every type used by a
// definition body, placing each named type under "$defs" once. A name is assigned before its
// body runs, so a type met again while its own body is being built (Action through
// TimelineStep) is written as a reference and the recursion ends.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "support/json.hpp"

namespace vornakel::protocol::schema {

inline constexpr std::string_view metaschema_uri = "https://json-schema.org/draft/2020-12/schema";

class SchemaGen;
using SchemaBody = Json (*)(SchemaGen&);

// {"$ref": "#/$defs/<name>"}.
Json definition_ref(std::string_view name);

class SchemaGen {
 public:
  // The reference to the named type `name`; runs `body` only the first time the name is met.
  Json type_form(std::string_view name, SchemaBody body);
  // Enumerations and other fixed bodies need no generator.
  Json type_form(std::string_view name, Json (*body)());
  // As type_form, with a body that carries what it is built from (a record's table).
  template <class Build>
  Json define(std::string_view name, Build&& build) {
    if (!assigned_.contains(name)) {
      assigned_.emplace(name);
      Json definition = build();
      definitions_.insert_or_assign(std::string(name), std::move(definition));
    }
    return definition_ref(name);
  }

  const std::map<std::string, Json, std::less<>>& definitions() const { return definitions_; }
  std::map<std::string, Json, std::less<>> take_definitions() { return std::move(definitions_); }

 private:
  std::set<std::string, std::less<>> assigned_;
  std::map<std::string, Json, std::less<>> definitions_;
};

// Puts "title", "$schema" and (when any type was reached) "$defs" beside the root schema.
Json finish_document(Json root, std::string_view title, SchemaGen& gen);

}  // namespace vornakel::protocol::schema
