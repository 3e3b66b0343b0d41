/*
 * Converts a `ProjectState` to and from JSON, with one table of names serving both directions.
 * Reading goes from `deserialize_project_state` through `read_state`, which hands each member to
 * `read_field` by its place in the table; the first failure ends the read and comes back as an API
 * error. Writing goes through `serialize_project_state`, which feeds a sink and so serves both the
 * in-memory text and the staged file. The remaining functions complete folder sets with their
 * ancestors and compare two states.
 */
#include "local_authoring/project/project_state.hpp"

#include <array>
#include <optional>

#include "local_authoring/api/api_error.hpp"
#include "protocol/codec/messages.hpp"

namespace vornakel::local_authoring {

namespace codec = protocol::codec;
using ReadError = support::JsonReadError;
template <class T>
using ReadResult = Result<T, ReadError>;

namespace {

// The position of a name is its meaning: the cases of `read_field`, the rows of
// `serialize_project_state` and the array form in `read_state` all count by it. A name inserted in
// the middle shifts all three.
constexpr std::array<std::string_view, 13> kFieldNames = {
    "format_version", "generation", "world", "active_draft_id", "drafts", "versions", "mirror_versions",
    "assets", "prefabs", "avatar_sets", "folders", "jobs", "save_operations"};
// The first five names must be present in the object form. A later one may be absent and then
// keeps the value a fresh `ProjectState` gives it.
constexpr std::size_t kRequiredFields = 5;

// The JSON library keeps signed and unsigned integers as separate kinds, and a value built from a
// signed integer can be non-negative, so both are accepted. A float such as 3.0 gives none.
std::optional<std::uint64_t> non_negative_integer(const Json& value) {
  if (value.type() == Json::value_t::number_unsigned) return value.get_ref<const Json::number_unsigned_t&>();
  if (value.type() == Json::value_t::number_integer) {
    const auto v = value.get_ref<const Json::number_integer_t&>();
    if (v >= 0) return static_cast<std::uint64_t>(v);
  }
  return std::nullopt;
}

// `max` is inclusive. With the u32 limit, 4294967295 is read, while 4294967296 is refused as an
// invalid value, not as an invalid type.
ReadResult<std::uint64_t> read_unsigned(const Json& value, std::uint64_t max, std::string_view expected) {
  if (auto v = non_negative_integer(value)) {
    if (*v <= max) return *v;
    return std::unexpected(codec::invalid_value(codec::describe_found(value), expected));
  }
  // Only a negative integer still has this kind here: its type is right and its value is not, so
  // the error says so.
  if (value.type() == Json::value_t::number_integer)
    return std::unexpected(codec::invalid_value(codec::describe_found(value), expected));
  return std::unexpected(codec::invalid_type_of(value, expected));
}

// Checks the outer kind alone; entries are taken as they stand, so a malformed draft or asset
// inside does not fail the read here.
ReadResult<Json> read_map(const Json& value) {
  if (!value.is_object()) return std::unexpected(codec::invalid_type_of(value, "a map"));
  return value;
}

// Duplicates collapse and the order of the array is lost: ["b", "a", "b"] becomes {a, b}. One
// element that is not a string fails the whole field.
ReadResult<std::set<std::string>> read_text_set(const Json& value) {
  if (!value.is_array()) return std::unexpected(codec::invalid_type_of(value, "a sequence"));
  std::set<std::string> out;
  for (const Json& element : value) {
    const std::string* text = support::json_string(element);
    if (text == nullptr) return std::unexpected(codec::invalid_type_of(element, "a string"));
    out.insert(*text);
  }
  return out;
}

// Converts one field's value; `index` is its place in the declaration order.
ReadResult<void> read_field(ProjectState& state, std::size_t index, const Json& value) {
  switch (index) {
    // The limit passed to `read_unsigned` is what keeps this cast from losing bits.
    case 0: state.format_version = static_cast<std::uint32_t>(TRY(read_unsigned(value, 0xFFFFFFFFu, "u32"))); break;
    case 1: state.generation = TRY(read_unsigned(value, UINT64_MAX, "u64")); break;
    case 2: state.world = value; break;
    case 3: {
      const std::string* text = support::json_string(value);
      if (text == nullptr) return std::unexpected(codec::invalid_type_of(value, "a string"));
      state.active_draft_id = *text;
      break;
    }
    case 4: state.drafts = TRY(read_map(value)); break;
    case 5: state.versions = TRY(read_map(value)); break;
    case 6: {
      auto flag = support::json_bool(value);
      if (!flag) return std::unexpected(codec::invalid_type_of(value, "a boolean"));
      state.mirror_versions = *flag;
      break;
    }
    case 7: state.assets = TRY(read_map(value)); break;
    case 8: state.prefabs = TRY(read_map(value)); break;
    case 9: state.avatar_sets = TRY(read_map(value)); break;
    case 10: state.folders = TRY(read_text_set(value)); break;
    case 11: state.jobs = TRY(read_map(value)); break;
    case 12: state.save_operations = TRY(read_map(value)); break;
    default: break;
  }
  return {};
}

ReadResult<ProjectState> read_state(const Json& value) {
  ProjectState state;
  if (value.is_object()) {
    std::array<bool, kFieldNames.size()> seen{};
    for (const auto& [key, member] : value.items()) {
      // A key that matches no name falls out of this loop without an error. It is not kept in the
      // state, so writing the state again drops it.
      for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
        if (key != kFieldNames[i]) continue;
        TRY(read_field(state, i, member));
        seen[i] = true;
        break;
      }
    }
    // Runs after the members are read, so a bad value is reported ahead of a missing field, and of
    // several missing fields the first in the table is named.
    for (std::size_t i = 0; i < kRequiredFields; ++i)
      if (!seen[i]) return std::unexpected(codec::missing_field(kFieldNames[i]));
    return state;
  }
  // The same state as a bare array, matched by position. Seven elements fill `format_version`
  // through `mirror_versions` and leave the rest at their initial values; fewer than 5 or more
  // than 13 are refused.
  if (value.is_array()) {
    const std::size_t count = value.size();
    if (count < kRequiredFields)
      return std::unexpected(codec::invalid_length(count, "struct ProjectState with 13 elements"));
    if (count > kFieldNames.size()) return std::unexpected(codec::invalid_length(count, "fewer elements in array"));
    for (std::size_t i = 0; i < count; ++i) TRY(read_field(state, i, value[i]));
    return state;
  }
  return std::unexpected(codec::invalid_type_of(value, "struct ProjectState"));
}

}  // namespace

// `members` holds pointers, so the large JSON parts are written without being copied, and the
// local values made for the scalars and folders must outlive the write call.
Result<void, support::OsError> serialize_project_state(const ProjectState& state, support::ByteSink& sink) {
  const Json format_version = state.format_version;
  const Json generation = state.generation;
  const Json active_draft_id = state.active_draft_id;
  const Json mirror_versions = state.mirror_versions;
  Json folders = Json::array();
  // The set iterates in sorted order, so equal folder sets are written alike.
  for (const std::string& folder : state.folders) folders.push_back(folder);
  const std::array<support::JsonMemberRef, 13> members = {{
      {kFieldNames[0], &format_version},
      {kFieldNames[1], &generation},
      {kFieldNames[2], &state.world},
      {kFieldNames[3], &active_draft_id},
      {kFieldNames[4], &state.drafts},
      {kFieldNames[5], &state.versions},
      {kFieldNames[6], &mirror_versions},
      {kFieldNames[7], &state.assets},
      {kFieldNames[8], &state.prefabs},
      {kFieldNames[9], &state.avatar_sets},
      {kFieldNames[10], &folders},
      {kFieldNames[11], &state.jobs},
      {kFieldNames[12], &state.save_operations},
  }};
  return support::write_pretty_json_object_in_order(members, sink);
}

std::string project_state_text(const ProjectState& state) {
  std::string out;
  support::StringByteSink sink(out);
  (void)serialize_project_state(state, sink);
  return out;
}

Result<ProjectState, CodeMessageError> deserialize_project_state(const Json& value) {
  auto state = read_state(value);
  if (!state) return std::unexpected(api_error_from_json(state.error()));
  return std::move(*state);
}

Result<StagedFile, CodeMessageError> stage_project_state_file(const std::filesystem::path& root,
                                                              std::string_view relative,
                                                              const ProjectState& state) {
  // The state is streamed into the sink the staging step supplies, without first being built as
  // one string; a failed write is returned through the callback as an API error.
  return stage_project_file(root, relative, [&](support::ByteSink& sink) -> Result<void, CodeMessageError> {
    if (auto written = serialize_project_state(state, sink); !written)
      return std::unexpected(api_error_from_io(written.error()));
    return {};
  });
}

// "a/b/c" adds "a/b/c", "a/b" and "a"; an empty path adds nothing. The climb goes on past folders
// already present, and a slash at position 0 ends it, so "/a" adds only itself.
void insert_folder_with_ancestors(std::set<std::string>& folders, std::string_view path) {
  while (!path.empty()) {
    folders.emplace(path);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return;
    path = path.substr(0, slash);
  }
}

// `generation` counts, so states with the same content from different commits are unequal. Fields
// are listed by hand: one added to the state but not here would let differing states pass as
// equal.
bool project_states_equal(const ProjectState& a, const ProjectState& b) {
  using support::json_equal;
  return a.format_version == b.format_version && a.generation == b.generation && json_equal(a.world, b.world) &&
         a.active_draft_id == b.active_draft_id && json_equal(a.drafts, b.drafts) &&
         json_equal(a.versions, b.versions) && a.mirror_versions == b.mirror_versions &&
         json_equal(a.assets, b.assets) && json_equal(a.prefabs, b.prefabs) &&
         json_equal(a.avatar_sets, b.avatar_sets) && a.folders == b.folders && json_equal(a.jobs, b.jobs) &&
         json_equal(a.save_operations, b.save_operations);
}

}  // namespace vornakel::local_authoring
