/*
 * Turns each refusal of an asset or avatar-set choice into the error code and message the caller
 * returns, and fills the bounded text buffer piece by piece.
 */
#include "domain/session/services/asset_choice.hpp"

namespace vornakel::domain {

DomainError asset_choice_error(AssetChoiceRefusal refusal) {
  switch (refusal) {
    case AssetChoiceRefusal::first_use_needs_server:
      return domain_error_with_code("server_required", "初めて使う素材はサーバーで確認してください");
    case AssetChoiceRefusal::asset_not_from_own_library:
      return domain_error("FORBIDDEN", "新しく使用する素材は自分のライブラリから選択してください");
    case AssetChoiceRefusal::effect_asset_required:
      return domain_error_with_code("invalid_effect_asset", "エフェクトの再生にはエフェクト素材を選択してください");
    case AssetChoiceRefusal::avatar_set_needs_server:
      return domain_error_with_code("server_required", "アバターセットをサーバーで確認してください");
    case AssetChoiceRefusal::avatar_set_model_unavailable:
      return domain_error("FORBIDDEN", "アバターセットのモデルを利用できません");
    case AssetChoiceRefusal::avatar_set_not_own:
      return domain_error("FORBIDDEN", "自分のアバターセットを選択してください");
  }
  // Reached only by a value outside the enumerators.
  return domain_error("FORBIDDEN", "自分のアバターセットを選択してください");
}

bool BoundedTextSink::write(std::string_view piece) {
  // The held size never exceeds the capacity, so the subtraction cannot wrap. With 8190 bytes
  // held, a piece of 2 fits and one of 3 is refused.
  if (piece.size() > capacity - text_.size()) return false;
  text_.append(piece);
  return true;
}

}  // namespace vornakel::domain
