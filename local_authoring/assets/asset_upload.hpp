#pragma once
// A new asset enters the project in three requests, each committed on its own: the intent
// (declared name, kind, MIME type and size under the asset policy), the raw bytes, and the
// completion (dependencies embedded, file checked by kind, summary recorded, status "ready").
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "local_authoring/core/file_stamp.hpp"
#include "support/clock.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/random.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

inline constexpr std::size_t kMaxProjectAssets = 2000;
inline constexpr std::size_t kMaxCompletionDependencies = 256;

// A new "uploading" record under a fresh id; replies id, status, upload URL and policy.
Result<Json, CodeMessageError> create_asset_upload_intent(Json& assets, const Json& body,
                                                          support::RandomSource& random = support::OsRandomSource::instance(),
                                                          const support::Clock& clock = support::SystemClock::instance());

// The file a raw upload wrote, and what a completion without dependencies makes of its bytes
// (the file summary or the refusal), worked out from the bytes in memory beside writing and
// hashing them, for the kind and MIME type the record had then (`checked_as`).
struct UploadedAssetFile {
  WrittenProjectFile file;
  Json checked_as;
  Result<Json, CodeMessageError> outcome;
};

// Exactly the declared number of bytes replace the record's file; the hash and upload length
// are recorded. Repeatable while the record is "uploading". `written`, when given, is set to
// the file written with the outcome of its check (or emptied when it is not certain which file
// is there now).
Result<Json, CodeMessageError> store_asset_upload_content(const std::filesystem::path& root, Json& assets,
                                                          std::string_view id, std::string_view bytes,
                                                          std::optional<UploadedAssetFile>* written = nullptr);

// Checks and stores the final file and makes the record "ready"; a ready record answers its
// view unchanged. When the final bytes differ from the uploaded ones they go to a new file the
// record then names, so the uploaded file stays whole until the request is committed (the
// request cycle removes whichever file the kept state no longer names).
// `uploaded`: the file a raw upload wrote, when the caller knows it. While the record's file is
// still that file, holding the bytes whose hash the record carries, and the record is of the
// kind and MIME type it was checked as, a completion without dependencies takes the upload's
// outcome and reads nothing.
Result<Json, CodeMessageError> complete_asset_upload(const std::filesystem::path& root, Json& assets,
                                                     std::string_view id, const Json& body,
                                                     support::RandomSource& random = support::OsRandomSource::instance(),
                                                     const UploadedAssetFile* uploaded = nullptr);

}  // namespace vornakel::local_authoring
