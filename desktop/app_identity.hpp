#pragma once
// Who this program is: the identifier that names its per-user folders, its version, and the
// web service it belongs to.
#include <string_view>

namespace vornakel::desktop {

inline constexpr std::string_view application_identifier = "com.quendrel.vornakel.authoring";
inline constexpr std::string_view application_version = "0.1.31";
// The web service: account, sync and the release manifest of updates.
inline constexpr std::string_view web_service_base_url = "https://vornakel.quendrel.com";

}  // namespace vornakel::desktop
