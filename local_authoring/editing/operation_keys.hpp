#pragma once
// Keys of the `save_operations` entries written under a draft. The draft id stands
// percent-encoded, so it holds no ":" and a key names one draft and one operation id only;
// the leading word keeps saves and arrangements apart.
#include <string>
#include <string_view>

namespace vornakel::local_authoring {

// "save:" + encoded draft id + ":" + operation id
std::string draft_save_operation_key(std::string_view draft_id, std::string_view operation_id);
// "arrange:" + encoded draft id + ":" + operation id
std::string draft_arrangement_operation_key(std::string_view draft_id, std::string_view operation_id);

}  // namespace vornakel::local_authoring
