#pragma once
// Effect packages (`.vkeffect`): a ZIP with manifest.json, an optional LICENSE.txt and exactly
// the files the manifest names. Three kinds: a screen picture ("screen"/"image"), a screen
// fragment shader ("screen"/"glsl") and a spatial Effekseer effect ("world"/"effekseer").
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "asset_validation/bytes.hpp"
#include "asset_validation/effect/effect_archive.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::asset_validation {

inline constexpr std::string_view effect_package_mime_type = "application/vnd.vornakel.effect+zip";

// The asset summary of an effect file: {"decoded_texture_bytes", "effect": {"default_duration_ms"?,
// "name"?, "parameters", "renderer", "target"}, "expanded_bytes", "mime_type"}.
Result<Json, CodeMessageError> validate_effect_package(Bytes package);

// A manifest member naming a packaged file: a safe relative path present in `files`. The name
// joins `declared`; returns the name and the file's bytes.
Result<std::pair<std::string, std::string_view>, CodeMessageError> resolve_effect_file_reference(
    const Json& manifest, std::string_view key, const EffectFiles& files, std::set<std::string>& declared);

// True when a packaged file is neither the manifest, the licence nor a named file.
bool has_undeclared_file(const EffectFiles& files, const std::set<std::string>& declared);

}  // namespace vornakel::asset_validation
