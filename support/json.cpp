/*
 * Compares JSON trees and reads single values out of them. Both public comparisons run one
 * recursive walk and differ only in how it treats the sign of zero; binary values holding kept
 * texts or typed arrays go to helpers that return to the walk for their elements or trees. Member
 * lookups go through find_member, and the typed shorthands pass its result to a typed view, so a
 * missing member and one of the wrong kind give the same empty answer. Returned pointers and
 * references lead into the caller's tree, or to the shared null, and copy nothing.
 */
#include "support/json.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <type_traits>

#include "support/json_kept_text.hpp"
#include "support/key_order.hpp"
#include "support/json_number_array.hpp"
#include "support/json_same_text.hpp"

namespace vornakel::support {

namespace {

// Declared ahead because the helpers below and this function call each other: an array element may
// itself be a kept text or a typed array.
bool equal(const Json& a, const Json& b, bool signed_zeros);

// A typed number array against any value, element by element as the ordinary array it stands for.
bool number_array_equal(const NumberArrayView& a, const Json& b, bool signed_zeros) {
  if (const auto typed = json_number_array(b)) {
    if (typed->size != a.size) return false;
    for (std::size_t i = 0; i < a.size; ++i)
      if (!equal(a.element(i), typed->element(i), signed_zeros)) return false;
    return true;
  }
  // An ordinary array must match in length first, which also keeps b[i] within bounds.
  if (!b.is_array() || b.size() != a.size) return false;
  for (std::size_t i = 0; i < a.size; ++i)
    if (!equal(a.element(i), b[i], signed_zeros)) return false;
  return true;
}

// A kept text against any value: the same text at the same depth is the same value written
// alike; anything else is compared as the trees the texts stand for.
bool kept_text_equal(const Json& a, const Json& b, bool signed_zeros) {
  const auto ka = json_kept_text(a);
  const auto kb = json_kept_text(b);
  // Equal texts settle both modes, since a zero's sign is part of its text. The depth must agree
  // too; otherwise the slower steps below decide.
  if (ka && kb && ka->depth == kb->depth && ka->text == kb->text) return true;
  const auto ca = json_compact_kept_text(a);
  const auto cb = json_compact_kept_text(b);
  if (ca && cb && *ca == *cb) return true;
  // The storages are declared here so that a tree built in them outlives the comparison. A text
  // that yields no tree makes the values unequal.
  Json storage_a, storage_b;
  const auto tree_a = json_kept_text_tree(a, storage_a);
  const auto tree_b = json_kept_text_tree(b, storage_b);
  return tree_a && tree_b && equal(**tree_a, **tree_b, signed_zeros);
}

// `signed_zeros`: 0.0 and -0.0, equal numbers, count as different (their texts differ).
// Trees of documents are compared whole on every save: the containers are walked directly, and
// kept texts and typed arrays are looked for only in binary values, where they live.
bool equal(const Json& a, const Json& b, bool signed_zeros) {
  using V = Json::value_t;
  const V ta = a.type();
  const V tb = b.type();
  // This must come before the type check further down: a kept text is binary, yet may equal an
  // ordinary object or array.
  if (ta == V::binary || tb == V::binary) {
    if (json_kept_text(a) || json_kept_text(b) || json_compact_kept_text(a) || json_compact_kept_text(b))
      return kept_text_equal(a, b, signed_zeros);
    if (const auto typed = json_number_array(a)) return number_array_equal(*typed, b, signed_zeros);
    // The arguments are swapped so that the typed array comes first; equality is the same either
    // way round.
    if (const auto typed = json_number_array(b)) return number_array_equal(*typed, a, signed_zeros);
  }
  const bool a_int = ta == V::number_integer || ta == V::number_unsigned;
  const bool b_int = tb == V::number_integer || tb == V::number_unsigned;
  if (a_int && b_int) {
    if (ta == tb) return a == b;
    // One signed and one unsigned integer: the sign is tested before the cast, or -1 would become
    // 18446744073709551615 and equal that unsigned value. Signed 5 and unsigned 5 are equal.
    const Json& s = ta == V::number_integer ? a : b;
    const Json& u = ta == V::number_integer ? b : a;
    const auto sv = s.get<std::int64_t>();
    return sv >= 0 && static_cast<std::uint64_t>(sv) == u.get<std::uint64_t>();
  }
  // Integers have been dealt with, so 2 against 2.0 ends here as different.
  if (ta != tb) return false;
  switch (ta) {
    case V::array: {
      const Json::array_t& xa = *a.get_ptr<const Json::array_t*>();
      const Json::array_t& xb = *b.get_ptr<const Json::array_t*>();
      if (xa.size() != xb.size()) return false;
      for (std::size_t i = 0; i < xa.size(); ++i)
        if (!equal(xa[i], xb[i], signed_zeros)) return false;
      return true;
    }
    case V::object: {
      const Json::object_t& ma = *a.get_ptr<const Json::object_t*>();
      const Json::object_t& mb = *b.get_ptr<const Json::object_t*>();
      if (ma.size() != mb.size()) return false;
      // Both maps have the same order and size, so walking them in step pairs equal keys, and `ib`
      // can't run past its end.
      for (auto ia = ma.begin(), ib = mb.begin(); ia != ma.end(); ++ia, ++ib)
        if (ia->first != ib->first || !equal(ia->second, ib->second, signed_zeros)) return false;
      return true;
    }
    case V::string:
      return *a.get_ptr<const std::string*>() == *b.get_ptr<const std::string*>();
    case V::number_float: {
      const double x = a.get<double>();
      const double y = b.get<double>();
      // 0.0 == -0.0 holds, so only signbit tells them apart. NaN equals nothing, so a tree holding
      // one differs even from itself.
      return x == y && (!signed_zeros || std::signbit(x) == std::signbit(y));
    }
    default:
      return a == b;
  }
}

}  // namespace

bool json_equal(const Json& a, const Json& b) { return equal(a, b, false); }

// Stricter than json_equal only for zeros: signed 5 and unsigned 5 still count as the same, since
// both are written "5".
bool json_same_text(const Json& a, const Json& b) { return equal(a, b, true); }

namespace {

// One body for const and mutable trees; the constness of `Value` carries through to the returned
// pointer.
template <class Value>
Value* find_member(Value& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  // get_ref throws on a wrong kind, so the object test above has to stay first.
  auto& members = value.template get_ref<std::conditional_t<std::is_const_v<Value>, const Json::object_t&, Json::object_t&>>();
  auto it = members.find(key);
  return it == members.end() ? nullptr : &it->second;
}

}  // namespace

const Json* json_member(const Json& value, std::string_view key) { return find_member(value, key); }

const Json* json_present_member(const Json& value, std::string_view key) {
  const Json* member = json_member(value, key);
  return member && !member->is_null() ? member : nullptr;
}

Json* json_member(Json& value, std::string_view key) { return find_member(value, key); }

const Json& null_json() {
  static const Json null_value;
  return null_value;
}

const Json& member_or_null(const Json& value, std::string_view key) {
  const Json* found = json_member(value, key);
  return found == nullptr ? null_json() : *found;
}

// A missing or non-boolean member gives nullopt, which equals neither true nor false, so this and
// member_is_false can both be false.
bool member_is_true(const Json& value, std::string_view key) {
  return json_bool_member(value, key) == std::optional<bool>(true);
}

bool member_is_false(const Json& value, std::string_view key) {
  return json_bool_member(value, key) == std::optional<bool>(false);
}

bool member_equals_text(const Json& value, std::string_view key, std::string_view text) {
  const std::string* found = json_string_member(value, key);
  return found != nullptr && *found == text;
}

const std::string* json_string(const Json& value) { return value.get_ptr<const std::string*>(); }

std::optional<bool> json_bool(const Json& value) {
  if (!value.is_boolean()) return std::nullopt;
  return value.get<bool>();
}

// is_number_integer also holds for unsigned values, so these are taken first; read as signed,
// those above INT64_MAX would look negative and be refused.
std::optional<std::uint64_t> json_u64(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v >= 0) return static_cast<std::uint64_t>(v);
  }
  return std::nullopt;
}

std::optional<std::int64_t> json_i64(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    // 9223372036854775807 still fits; one more gives nullopt instead of wrapping to a negative
    // number.
    if (v <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(v);
    return std::nullopt;
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// Integers beyond 2^53 may be rounded: 9007199254740993 comes back as 9007199254740992.
std::optional<double> json_number(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

const std::string* json_string_member(const Json& object, std::string_view key) {
  const Json* m = json_member(object, key);
  return m ? json_string(*m) : nullptr;
}
std::optional<bool> json_bool_member(const Json& object, std::string_view key) {
  const Json* m = json_member(object, key);
  return m ? json_bool(*m) : std::nullopt;
}
std::optional<std::uint64_t> json_u64_member(const Json& object, std::string_view key) {
  const Json* m = json_member(object, key);
  return m ? json_u64(*m) : std::nullopt;
}
std::optional<std::int64_t> json_i64_member(const Json& object, std::string_view key) {
  const Json* m = json_member(object, key);
  return m ? json_i64(*m) : std::nullopt;
}

std::string fixed_decimal_text(double value) {
  // The longest fixed form of a double (a subnormal) has under 330 characters.
  std::array<char, 400> digits{};
  const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  // to_chars writes no terminating zero, so `end` alone marks the length.
  return std::string(digits.data(), end);
}

}  // namespace vornakel::support
