#pragma once
// Failures are values: every fallible operation returns Result<T, E>.
#include <expected>
#include <utility>

namespace vornakel {

template <class T, class E>
using Result = std::expected<T, E>;

// Returns the error of `expr` upward, or yields its value (nothing for Result<void, E>).
// Uses a GNU statement expression so it can stand inside an expression.
#define TRY(expr)                                                   \
  ({                                                                \
    auto&& vornakel_try_result_ = (expr);                           \
    if (!vornakel_try_result_.has_value()) [[unlikely]]             \
      return std::unexpected(std::move(vornakel_try_result_).error()); \
    std::move(vornakel_try_result_).value();                        \
  })

}  // namespace vornakel
