#pragma once
// Who this program is: the identifier that names its per-user folders, and its version.
#include <string_view>

namespace vornakel::desktop {

inline constexpr std::string_view application_identifier = "com.quendrel.vornakel.authoring";
inline constexpr std::string_view application_version = "0.1.31";

}  // namespace vornakel::desktop
