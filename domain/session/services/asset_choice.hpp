#pragma once
// The refusals of asset and avatar-set choices, and the bounded buffer of expanded chat texts.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "domain/session/domain_error.hpp"

namespace vornakel::domain {

enum class AssetChoiceRefusal {
  first_use_needs_server,
  asset_not_from_own_library,
  effect_asset_required,
  avatar_set_needs_server,
  avatar_set_model_unavailable,
  avatar_set_not_own,
};

DomainError asset_choice_error(AssetChoiceRefusal refusal);

// A text buffer that never grows past 8192 bytes; a refused piece leaves it unchanged. Reserved
// at its capacity, so that filling it never moves the text.
class BoundedTextSink {
 public:
  static constexpr std::size_t capacity = 8192;
  BoundedTextSink() { text_.reserve(capacity); }
  bool write(std::string_view piece);
  const std::string& text() const { return text_; }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

}  // namespace vornakel::domain
