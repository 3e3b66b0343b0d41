#pragma once
// "manifest.json": the asset files the world file's document needs, described one entry each.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "local_authoring/core/project_state.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// The content of manifest.json for the state.
Json manifest_file_value(const ProjectState& state);
// The same, with the asset ids the document in use names already known (`document_asset_ids`
// of that document).
Json manifest_file_value(const ProjectState& state, std::set<std::string> document_ids);

// The same as manifest_file_value(state), handing back in `document_ids` the asset ids the
// document in use names (none without one).
Json manifest_file_value_noting_ids(const ProjectState& state, std::set<std::string>& document_ids);

// The asset ids a world document names, before the asset records' own dependencies are added.
std::set<std::string> document_asset_ids(const Json& document);
// The same for a document `after` saved over `before`, which names `before_ids`: `rewritten` names,
// for each member that is an object on both sides, the keys of the entries not written alike
// (see domain::SavedDocumentChanges). Only those entries and the other members that differ are
// walked, on both sides; where they lose an id `before` named the rest of the document may or may
// not name it too, and nullopt says the document must be walked whole.
std::optional<std::set<std::string>> saved_document_asset_ids(
    const Json& before, const Json& after, const std::set<std::string>& before_ids,
    const std::map<std::string, std::vector<std::string>, std::less<>>& rewritten);

// The manifest entries of every "ready" or "missing" asset, in id order.
Json project_assets_json(const ProjectState& state);

// The manifest form of one asset record; none unless its status is "ready" or "missing".
std::optional<Json> manifest_asset_entry(const Json& record);

// A manifest's `assets` array read back into asset records keyed by id.
Result<Json, CodeMessageError> parse_manifest_asset_records(const Json& assets);

// format "morvelt-world", format_version the integer 1, schema_version "1.0.0", document
// "world.json"; else `invalid_request` "manifest.jsonの形式が不正です。".
Result<void, CodeMessageError> check_manifest_header(const Json& manifest);

}  // namespace vornakel::local_authoring
