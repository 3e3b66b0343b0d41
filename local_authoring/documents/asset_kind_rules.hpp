#pragma once
// Asset references of a world document that must name an asset of the right kind, and the
// ranges of the values beside them. The asset table maps asset id to an entry with `kind`.
// Each check answers nothing or the first broken rule's message.
#include <optional>
#include <string>

#include "support/json.hpp"

namespace vornakel::local_authoring {

// The rules on what one entry of a value's "objects" places (its model and material), against
// `assets`.
std::optional<std::string> check_placed_object(const Json& object, const Json& assets);
// The answer of check_placed_object for the first entry of a value's "objects" (in key order)
// that breaks them, where a walk of the value already asked every entry (`checked`).
struct PlacedObjectsCheck {
  bool checked = false;
  std::optional<std::string> message;
};

// Against the project's `assets`; with `placed` checked, the objects' entries are not asked again.
// Each entry of the members it reads is judged on its own (a save asks only the entries it
// rewrote: see check_rewritten_entries_project_refs, which names those members).
std::optional<std::string> check_document_asset_refs(const Json& value, const Json& project_assets,
                                                     const PlacedObjectsCheck* placed = nullptr);
// Against the asset entries of a world archive's manifest, keyed by id.
std::optional<std::string> check_archive_document_asset_refs(const Json& value, const Json& archive_assets);
// The texture rules of one material.
std::optional<std::string> check_material_asset_refs(const Json& material, const Json& assets);

}  // namespace vornakel::local_authoring
