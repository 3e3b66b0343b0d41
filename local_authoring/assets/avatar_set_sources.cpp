#include "local_authoring/assets/avatar_set_sources.hpp"

namespace vornakel::local_authoring {

Result<void, CodeMessageError> attach_avatar_set_sources_to_session(const ProjectState& state, Json& value) {
  if (value.is_array()) {
    for (Json& element : value) TRY(attach_avatar_set_sources_to_session(state, element));
  } else if (value.is_object()) {
    if (const std::string* id = support::json_string_member(value, "avatar_set_id"); id != nullptr && !id->empty())
      if (!state.avatar_sets.is_object() || !state.avatar_sets.contains(*id))
        return std::unexpected(new_code_message_error("avatar_set_unavailable", "アバターセットがこのプロジェクトにありません。"));
    for (auto& [key, member] : value.items()) TRY(attach_avatar_set_sources_to_session(state, member));
  }
  return {};
}

}  // namespace vornakel::local_authoring
