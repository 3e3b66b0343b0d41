#include "local_authoring/core/project_state.hpp"

#include <string>
#include <utility>
#include <vector>

#include "local_authoring/core/api_error.hpp"
#include "protocol/codec/codec.hpp"
#include "protocol/codec/messages.hpp"
#include "support/json_kept_text.hpp"

namespace vornakel::local_authoring {

namespace codec = protocol::codec;
using ReadError = support::JsonReadError;
template <class T>
using ReadResult = Result<T, ReadError>;

// Fields in declaration order, which is also the order they are written in and the order of
// the array form; the first five are required.
VORNAKEL_RECORD(ProjectState, ignore_unknown_keys, VORNAKEL_FIELD(format_version), VORNAKEL_FIELD(generation),
                VORNAKEL_FIELD(world), VORNAKEL_FIELD(active_draft_id), VORNAKEL_FIELD(drafts, as_map),
                VORNAKEL_FIELD(versions, defaulted, as_map), VORNAKEL_FIELD(mirror_versions, defaulted),
                VORNAKEL_FIELD(assets, defaulted, as_map), VORNAKEL_FIELD(prefabs, defaulted, as_map),
                VORNAKEL_FIELD(avatar_sets, defaulted, as_map), VORNAKEL_FIELD(folders, defaulted),
                VORNAKEL_FIELD(jobs, defaulted, as_map), VORNAKEL_FIELD(save_operations, defaulted, as_map))

namespace {

ReadResult<ProjectState> read_state(const Json& value) {
  // The project file has always had the length of its array form judged before any element.
  if (value.is_array()) {
    const codec::RecordInfo& info = *codec::Codec<ProjectState>::record();
    std::size_t required = 0;
    for (const codec::FieldInfo& field : info.fields)
      if (field.presence == codec::Presence::required) ++required;
    if (value.size() < required) return std::unexpected(codec::invalid_length(value.size(), info.expecting_elements()));
    if (value.size() > info.fields.size())
      return std::unexpected(codec::invalid_length(value.size(), "fewer elements in array"));
  }
  return codec::read_value<ProjectState>(value, codec::TreeMode::direct);
}

}  // namespace

Result<void, support::OsError> write_project_state(const ProjectState& state, support::ByteSink& sink,
                                                   support::JsonTextCapture* capture,
                                                   std::span<const support::JsonEntryTextsUse> entry_texts) {
  // Written straight from the record: the tables hold every draft, version and the whole edit
  // history, so building a value tree of the record first would copy all of it per commit.
  const Json format_version = std::uint64_t{state.format_version};
  const Json generation = state.generation;
  const Json active_draft_id = state.active_draft_id;
  const Json mirror_versions = state.mirror_versions;
  Json folders = Json::array();
  for (const std::string& folder : state.folders) folders.push_back(folder);
  const support::JsonMemberRef members[] = {
      {"format_version", &format_version}, {"generation", &generation},
      {"world", &state.world},             {"active_draft_id", &active_draft_id},
      {"drafts", &state.drafts},           {"versions", &state.versions},
      {"mirror_versions", &mirror_versions}, {"assets", &state.assets},
      {"prefabs", &state.prefabs},         {"avatar_sets", &state.avatar_sets},
      {"folders", &folders},               {"jobs", &state.jobs},
      {"save_operations", &state.save_operations}};
  return support::write_pretty_json_object_in_order(members, sink, capture, entry_texts);
}

Result<ProjectState, CodeMessageError> read_project_state_json(const Json& value) {
  auto state = read_state(value);
  if (!state) return std::unexpected(api_error_from_json(state.error()));
  return std::move(*state);
}

Result<ProjectState, CodeMessageError> read_project_state_json(Json&& value) {
  // The tables hold every draft, version and edit history: read from a copy they would be
  // copied whole. A member that is an object can't fail the read (any keys, any values), so it
  // is taken out before the read and put in after it; anything else stays for the read to judge.
  struct Table {
    std::string_view key;
    Json ProjectState::*member;
  };
  static constexpr Table tables[] = {{"world", &ProjectState::world},           {"drafts", &ProjectState::drafts},
                                     {"versions", &ProjectState::versions},     {"assets", &ProjectState::assets},
                                     {"prefabs", &ProjectState::prefabs},       {"avatar_sets", &ProjectState::avatar_sets},
                                     {"jobs", &ProjectState::jobs},             {"save_operations", &ProjectState::save_operations}};
  Json taken[std::size(tables)];
  if (value.is_object())
    for (std::size_t i = 0; i < std::size(tables); ++i)
      if (Json* member = support::json_member(value, tables[i].key); member != nullptr && member->is_object())
        taken[i] = std::exchange(*member, Json::object());
  auto state = read_state(value);
  if (!state) return std::unexpected(api_error_from_json(state.error()));
  for (std::size_t i = 0; i < std::size(tables); ++i)
    if (taken[i].is_object()) (*state).*(tables[i].member) = std::move(taken[i]);
  return std::move(*state);
}

Json kept_version_document(const Json& document, const support::JsonEntryTexts* texts) {
  if (!document.is_object() && !document.is_array()) return document;
  // A draft's document stands at the same depth in the state file as a version's.
  constexpr std::size_t depth = std::size(kKeptVersionDocumentPath);
  return texts != nullptr ? support::json_kept_text_of(document, depth, *texts) : support::json_kept_text_of(document, depth);
}

void keep_collision_shape_texts(Json& assets) {
  Json::object_t* records = assets.get_ptr<Json::object_t*>();
  if (records == nullptr) return;
  for (auto& [id, record] : *records) {
    Json* metadata = support::json_member(record, "metadata");
    Json* shape = metadata != nullptr ? support::json_member(*metadata, "collision") : nullptr;
    if (shape != nullptr && shape->is_object()) *shape = support::json_kept_text_of(*shape, std::size(kKeptCollisionShapePath));
  }
}

Result<Json, CodeMessageError> version_document_tree(const Json& version) {
  const Json& document = support::member_or_null(version, "document");
  Json tree;
  auto read = support::json_kept_text_tree(document, tree);
  if (!read) return std::unexpected(api_error_from_json(read.error()));
  if (*read == &tree) return tree;
  return document;
}

void insert_folder_with_ancestors(std::set<std::string>& folders, std::string_view path) {
  while (!path.empty()) {
    folders.emplace(path);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return;
    path = path.substr(0, slash);
  }
}

}  // namespace vornakel::local_authoring
