#pragma once
// The borders of a project: asset files that move through a world archive are checked again
// (portable, declared type and licence matching the content, licence
// allowing redistribution); names of files a glTF model refers to; kind and MIME type pairs.
#include <cstdint>
#include <string>
#include <string_view>

#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::asset_validation {

// The description's mime_type, else metadata.mime_type, else "" (strings only).
std::string declared_asset_mime_type(const Json& description);
// metadata.license when present and not null, else the description's license when it is an
// object; nullptr for none.
const Json* declared_asset_license(const Json& description);
// "audio/mp3" → "audio/mpeg", "application/vrm" → "model/gltf-binary", ...; others unchanged.
std::string_view canonical_asset_mime_type(std::string_view mime_type);

// Re-checks the bytes of an asset file that moves through a world archive (read, and hashed, by
// the caller) against its description, then returns its summary. Codes: invalid_archive,
// export_forbidden, or those of the asset check. A VRM 0.x model whose licenceName is
// "Redistribution_Prohibited" is refused with export_forbidden like a VRM 1.0 licence that
// forbids redistribution.
Result<Json, CodeMessageError> check_packaged_asset_bytes(std::string_view bytes, const Json& description);

// 1 to 1,024 bytes, not starting with "/" or "\", without ":", "?", "#" or NUL.
Result<void, CodeMessageError> check_gltf_dependency_name(std::string_view name);

// The pair must be one the asset type table allows.
Result<void, CodeMessageError> check_asset_kind_mime(std::string_view kind, std::string_view mime_type);

}  // namespace vornakel::asset_validation
