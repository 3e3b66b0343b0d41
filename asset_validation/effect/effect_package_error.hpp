#pragma once
// Every refusal of an effect package carries the same code and the same leading words, so the
// user sees at once which part of the upload failed.
#include <string>
#include <string_view>

#include "support/code_message_error.hpp"

namespace vornakel::asset_validation {

inline CodeMessageError effect_package_error(std::string_view sentence) {
  std::string message = "エフェクト素材: ";
  message += sentence;
  return new_code_message_error("invalid_request", std::move(message));
}

}  // namespace vornakel::asset_validation
