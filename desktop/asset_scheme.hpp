#pragma once
// The project-asset URI scheme `vornakel-asset`: a page asks for "id:" and an asset id
// (percent-encoded twice) and gets the file of the open project, whole or one byte range (a list
// of ranges is answered with the whole file).
// Every refusal is an empty 404; nothing may be cached.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/desktop_state.hpp"
#include "platform/webview_app.hpp"

namespace vornakel::desktop {

inline constexpr std::string_view asset_scheme_name = "vornakel-asset";

// The origins whose pages may read assets: the program's own page origin in its
// custom-scheme, http and https forms, and in development builds the front end's development
// server.
std::vector<std::string> allowed_asset_origins();

// The asset id a request path names, after both decodings; nothing when the path is refused.
std::optional<std::string> asset_id_from_path(std::string_view path);

// The whole answer to one request; never fails.
platform::SchemeResponse serve_asset_request(DesktopState& state, const platform::SchemeRequest& request);

// The scheme's handler: each request read on the worker pool, answered from there.
platform::SchemeHandler asset_scheme_handler(SharedDesktopState state);

}  // namespace vornakel::desktop
