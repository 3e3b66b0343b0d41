#pragma once
#include <cstdint>
#include <string_view>

#include "asset_validation/effect/effect_archive.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::asset_validation {

// The `.efkpkg` of a spatial effect: a ZIP under the same archive rules, sharing the outer
// package's expanded budget, holding metafile.json and exactly the files it lists, with one
// Effect resource. Texture resources are decoded and added to `decoded_total`.
Result<void, CodeMessageError> validate_effekseer_package(std::string_view package, std::uint64_t& expanded_budget,
                                                          std::uint64_t& decoded_total);

// The Effect resource's binary ("SKFE", optionally inside an "EFKE" chunk container): every
// resource path it names must be a file of the package listed in `files` (the metafile's list).
Result<void, CodeMessageError> validate_effekseer_runtime_data(std::string_view data, const Json& files,
                                                               const EffectFiles& package_files);

}  // namespace vornakel::asset_validation
