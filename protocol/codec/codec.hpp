#pragma once
// The protocol's record codec: each record, unit enum and tagged enum is declared once, and
// its reader (object and array forms, every road of input.hpp), its writer and its error texts
// all come from that one table.
//
// Declaring a record (inside the record's own namespace; no semicolon after the macro):
//
//   struct AutomationRun {
//     std::string automation_id;
//     std::optional<bool> confirmed;
//   };
//   VORNAKEL_RECORD(AutomationRun, refuse_unknown_keys,
//                   VORNAKEL_FIELD(automation_id),
//                   VORNAKEL_FIELD(confirmed, defaulted))
//
// A field's kind follows its member's type: std::string (text), bool, std::uint64_t,
// std::uint32_t, std::uint8_t, std::int64_t, double, std::array<double, 2, 3 or 4>, std::vector<X> (list),
// std::set<X> (list), std::map<std::string, X> (map), std::optional<X>, Json (any JSON value), JsonObject, Scalar, a
// named text (NamedText below), and every
// declared record, unit enum and tagged enum. Presence words: required (the default),
// optional, defaulted (the member's initial value stands when absent), defaulted_not_null;
// `write_null_when_absent` writes an absent optional member as null instead of leaving it out;
// `as_map` makes a Json member hold an object, read as a JsonObject is. VORNAKEL_FIELD_AS("private", is_private)
// gives a field a key other than its member's name. A field the session's rules judge carries its
// rule as one more option (`rule()…`, protocol/codec/field_rules.hpp). Record options, joined with |:
// ignore_unknown_keys (the default), refuse_unknown_keys, struct_variant, and
// flatten<&T::member>() for the part that takes every other entry (a JsonObject keeps them as
// they are; a record takes the keys it declares and drops the rest; any other type with a
// codec, a tagged enum say, reads them as an object of its own), and marks_array_form<&T::flag>()
// for a bool member (not a field) set when the record was read from its array form, for a
// reader that tells the two forms apart. VORNAKEL_RECORD_NAMED gives
// the name the messages use when it differs from the type's ("Audience::Participants").
//
//   enum class VoiceMode { off, proximity, group };
//   VORNAKEL_UNIT_ENUM(VoiceMode, "off", "proximity", "group")
//
//   struct Audience : codec::TaggedValue<AudienceScope, AudienceAll, AudienceParticipants> {};
//   VORNAKEL_TAGGED(Audience, "scope",
//                   VORNAKEL_VARIANT("all", AudienceAll),
//                   VORNAKEL_VARIANT("participants", AudienceParticipants))
//
// Reading: read_value<T>(tree, TreeMode::direct or ::buffered), read_text<T>(text); writing:
// write_value(value), write_in_declared_order(record). Readers of shapes the macros do not
// cover are written against `Input` (input.hpp) and reuse its roads.
#include <array>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "protocol/codec/descriptors.hpp"
#include "protocol/codec/input.hpp"
#include "support/json_same_text.hpp"

namespace vornakel::protocol::codec {

template <class T>
struct Tag {};

// A JSON object carried through unchanged (keys in byte order; a repeated key keeps its last
// value).
struct JsonObject {
  Json value = Json::object();
};

// A number (integers held as the nearest float), a text or a boolean, tried in that order.
using Scalar = std::variant<double, std::string, bool>;

// The value of an internally tagged enum: which variant, and its record.
template <class Type, class... Payloads>
struct TaggedValue {
  Type type{};
  std::variant<Payloads...> payload;
};

template <class T>
struct Codec;

// ---------------------------------------------------------------------------------------------
// Writers shared by the descriptors

Json write_record(const RecordInfo& info, const void* record);
void write_record_into(const RecordInfo& info, const void* record, Json& object);
// A float as JSON: null when it is not finite.
Json write_f64(double value);
// A signed integer as JSON: unsigned when 0 or more.
Json write_i64(std::int64_t value);

// Whether a value as its writer writes it has the text of `sent` (support::json_same_text),
// told from the value itself without writing it: the readings that keep what a record does not
// give back of a payload compare every member they read against what was sent.
bool same_u64(std::uint64_t value, const Json& sent);
bool same_i64(std::int64_t value, const Json& sent);
bool same_f64(double value, const Json& sent);
bool same_record(const RecordInfo& info, const void* record, const Json& sent, std::string_view tag = {});
// Whether the record, written, holds `sent` under `key` with its text.
bool record_gives_back(const RecordInfo& info, const void* record, std::string_view key, const Json& sent);

template <class T>
concept ComparesWritten = requires(const T& value, const Json& sent) {
  { Codec<T>::same(value, sent) } -> std::same_as<bool>;
};

// The writer's text of `value` against `sent`: compared in place where the codec can, else
// written and compared (a value kept as its binary form is compared as written).
template <class T>
bool written_as(const T& value, const Json& sent) {
  if constexpr (ComparesWritten<T>)
    if (!sent.is_binary()) return Codec<T>::same(value, sent);
  return support::json_same_text(Codec<T>::write(value), sent);
}

// ---------------------------------------------------------------------------------------------
// Scalars and generic shapes

template <>
struct Codec<std::string> {
  static ReadResult<void> read(Input& in, std::string& out) {
    out = TRY(in.read_string());
    return {};
  }
  static Json write(const std::string& value) { return value; }
  static bool same(const std::string& value, const Json& sent) {
    return sent.is_string() && sent.get_ref<const std::string&>() == value;
  }
  static const TypeInfo* type() {
    static const TypeInfo info{FieldKind::text};
    return &info;
  }
};

// A text of a named kind (a colour, say): a std::string with a `type_name`, read and written as
// text; schemas refer to the kind's own definition.
template <class T>
concept NamedText = std::derived_from<T, std::string> && requires {
  { T::type_name } -> std::convertible_to<std::string_view>;
};

template <NamedText T>
struct Codec<T> {
  static ReadResult<void> read(Input& in, T& out) {
    static_cast<std::string&>(out) = TRY(in.read_string());
    return {};
  }
  static Json write(const T& value) { return static_cast<const std::string&>(value); }
  static bool same(const T& value, const Json& sent) {
    return Codec<std::string>::same(static_cast<const std::string&>(value), sent);
  }
  static const TypeInfo* type() {
    static const TypeInfo info{.kind = FieldKind::text, .name = T::type_name};
    return &info;
  }
};

template <>
struct Codec<bool> {
  static ReadResult<void> read(Input& in, bool& out) {
    out = TRY(in.read_bool());
    return {};
  }
  static Json write(bool value) { return value; }
  static bool same(bool value, const Json& sent) { return sent.is_boolean() && sent.get<bool>() == value; }
  static const TypeInfo* type() {
    static const TypeInfo info{FieldKind::boolean};
    return &info;
  }
};

template <>
struct Codec<std::uint64_t> {
  static ReadResult<void> read(Input& in, std::uint64_t& out) {
    out = TRY(in.read_u64());
    return {};
  }
  static Json write(std::uint64_t value) { return value; }
  static bool same(std::uint64_t value, const Json& sent) { return same_u64(value, sent); }
  static const TypeInfo* type() {
    static const TypeInfo info{FieldKind::u64};
    return &info;
  }
};

template <>
struct Codec<std::uint32_t> {
  static ReadResult<void> read(Input& in, std::uint32_t& out) {
    out = static_cast<std::uint32_t>(TRY(in.read_unsigned(UINT32_MAX, "u32")));
    return {};
  }
  static Json write(std::uint32_t value) { return static_cast<std::uint64_t>(value); }
  static bool same(std::uint32_t value, const Json& sent) { return same_u64(value, sent); }
  static const TypeInfo* type() {
    static const TypeInfo info{FieldKind::u32};
    return &info;
  }
};

// An unsigned byte: read within 0..255, written and described as an integer of that range.
template <>
struct Codec<std::uint8_t> {
  static ReadResult<void> read(Input& in, std::uint8_t& out) {
    out = static_cast<std::uint8_t>(TRY(in.read_unsigned(UINT8_MAX, "u8")));
    return {};
  }
  static Json write(std::uint8_t value) { return static_cast<std::uint64_t>(value); }
  static bool same(std::uint8_t value, const Json& sent) { return same_u64(value, sent); }
  static const TypeInfo* type() {
    static const TypeInfo info{.kind = FieldKind::u32, .maximum = UINT8_MAX};
    return &info;
  }
};

template <>
struct Codec<std::int64_t> {
  static ReadResult<void> read(Input& in, std::int64_t& out) {
    out = TRY(in.read_i64());
    return {};
  }
  static Json write(std::int64_t value) { return write_i64(value); }
  static bool same(std::int64_t value, const Json& sent) { return same_i64(value, sent); }
  static const TypeInfo* type() {
    static const TypeInfo info{FieldKind::i64};
    return &info;
  }
};

template <>
struct Codec<double> {
  static ReadResult<void> read(Input& in, double& out) {
    out = TRY(in.read_f64());
    return {};
  }
  static Json write(double value) { return write_f64(value); }
  static bool same(double value, const Json& sent) { return same_f64(value, sent); }
  static const TypeInfo* type() {
    static const TypeInfo info{FieldKind::f64};
    return &info;
  }
};

// A pair is a list of two numbers; triples and quadruples (vectors, quaternions) are kinds of
// their own.
template <std::size_t N>
  requires(N == 2 || N == 3 || N == 4)
struct Codec<std::array<double, N>> {
  static ReadResult<void> read(Input& in, std::array<double, N>& out) {
    return in.read_numbers(out);
  }
  static Json write(const std::array<double, N>& value) {
    Json out = Json::array();
    for (double number : value) out.push_back(write_f64(number));
    return out;
  }
  static bool same(const std::array<double, N>& value, const Json& sent) {
    if (!sent.is_array() || sent.size() != N) return false;
    for (std::size_t i = 0; i < N; ++i)
      if (!written_as(value[i], sent[i])) return false;
    return true;
  }
  static const TypeInfo* type() {
    static const TypeInfo info = N == 2   ? TypeInfo{.kind = FieldKind::list, .element = &Codec<double>::type, .length = N}
                                 : N == 3 ? TypeInfo{.kind = FieldKind::triple}
                                          : TypeInfo{.kind = FieldKind::quadruple};
    return &info;
  }
};

template <>
struct Codec<Json> {
  static ReadResult<void> read(Input& in, Json& out) {
    out = TRY(in.read_json_value());
    return {};
  }
  static Json write(const Json& value) { return value; }
  static bool same(const Json& value, const Json& sent) { return support::json_same_text(value, sent); }
  static const TypeInfo* type() {
    static const TypeInfo info{FieldKind::json_value};
    return &info;
  }
};

template <>
struct Codec<JsonObject> {
  static ReadResult<void> read(Input& in, JsonObject& out) {
    out.value = TRY(in.read_json_object());
    return {};
  }
  static Json write(const JsonObject& value) {
    return value.value.is_object() ? value.value : Json::object();
  }
  static bool same(const JsonObject& value, const Json& sent) {
    if (!value.value.is_object()) return sent.is_object() && sent.empty();
    return support::json_same_text(value.value, sent);
  }
  static const TypeInfo* type() {
    static const TypeInfo info{FieldKind::json_object};
    return &info;
  }
};

ReadResult<void> read_scalar(Input& in, Scalar& out);
Json write_scalar(const Scalar& value);

template <>
struct Codec<Scalar> {
  static ReadResult<void> read(Input& in, Scalar& out) { return read_scalar(in, out); }
  static Json write(const Scalar& value) { return write_scalar(value); }
  static const TypeInfo* type() {
    static const TypeInfo info{FieldKind::scalar};
    return &info;
  }
};

// Lists and sets read and write alike: a list of T; a set keeps a repeated element once and
// writes in its own order.
template <class Container, class T>
struct SequenceCodec {
  static ReadResult<void> read_element(Input& in, void* list) {
    T element{};
    TRY(Codec<T>::read(in, element));
    Container& out = *static_cast<Container*>(list);
    if constexpr (requires { out.push_back(std::move(element)); }) out.push_back(std::move(element));
    else out.insert(std::move(element));
    return {};
  }
  static ReadResult<void> read(Input& in, Container& out) {
    out.clear();
    return in.read_list(&read_element, &out);
  }
  static Json write(const Container& value) {
    Json out = Json::array();
    for (const auto& element : value) out.push_back(Codec<T>::write(element));
    return out;
  }
  static bool same(const Container& value, const Json& sent) {
    if (!sent.is_array() || sent.size() != value.size()) return false;
    std::size_t i = 0;
    for (const auto& element : value)
      if (!written_as(element, sent[i++])) return false;
    return true;
  }
  static const TypeInfo* type() {
    static const TypeInfo info{FieldKind::list, &Codec<T>::type};
    return &info;
  }
};

template <class T>
struct Codec<std::vector<T>> : SequenceCodec<std::vector<T>, T> {};

template <class T>
struct Codec<std::set<T>> : SequenceCodec<std::set<T>, T> {};

// A map from text keys to T, written in key order; a repeated key keeps the later entry.
template <class T>
struct Codec<std::map<std::string, T>> {
  static ReadResult<void> read_entry(std::string key, Input& in, void* map) {
    T value{};
    TRY(Codec<T>::read(in, value));
    static_cast<std::map<std::string, T>*>(map)->insert_or_assign(std::move(key), std::move(value));
    return {};
  }
  static ReadResult<void> read(Input& in, std::map<std::string, T>& out) {
    out.clear();
    return in.read_map(&read_entry, &out);
  }
  static Json write(const std::map<std::string, T>& value) {
    Json out = Json::object();
    for (const auto& [key, element] : value) out[key] = Codec<T>::write(element);
    return out;
  }
  static bool same(const std::map<std::string, T>& value, const Json& sent) {
    if (!sent.is_object() || sent.size() != value.size()) return false;
    auto it = sent.cbegin();
    for (const auto& [key, element] : value) {
      if (it.key() != key || !written_as(element, it.value())) return false;
      ++it;
    }
    return true;
  }
  static const TypeInfo* type() {
    static const TypeInfo info{FieldKind::map, &Codec<T>::type};
    return &info;
  }
};

template <class T>
struct Codec<std::optional<T>> {
  static ReadResult<void> read(Input& in, std::optional<T>& out) {
    if (TRY(in.take_null())) {
      out.reset();
      return {};
    }
    T value{};
    TRY(Codec<T>::read(in, value));
    out = std::move(value);
    return {};
  }
  static Json write(const std::optional<T>& value) {
    return value ? Codec<T>::write(*value) : Json();
  }
  static bool same(const std::optional<T>& value, const Json& sent) {
    return value ? written_as(*value, sent) : sent.is_null();
  }
  static const TypeInfo* type() {
    static const TypeInfo info{FieldKind::optional, &Codec<T>::type};
    return &info;
  }
};

// ---------------------------------------------------------------------------------------------
// Records

struct RecordOptions {
  UnknownKeys unknown = UnknownKeys::ignore;
  bool struct_variant = false;
  FlattenInfo flatten;
  void (*mark_array_form)(void* record) = nullptr;

  friend RecordOptions operator|(RecordOptions a, const RecordOptions& b) {
    if (b.unknown == UnknownKeys::refuse) a.unknown = UnknownKeys::refuse;
    a.struct_variant = a.struct_variant || b.struct_variant;
    if (b.flatten.kind != FlattenInfo::Kind::none) a.flatten = b.flatten;
    if (b.mark_array_form != nullptr) a.mark_array_form = b.mark_array_form;
    return a;
  }
};

template <class T>
class Record final : public RecordInfo {
 public:
  Record(std::string record_name, RecordOptions options, std::vector<FieldInfo> declared);
};


template <class T>
Record<T>::Record(std::string record_name, RecordOptions options, std::vector<FieldInfo> declared) {
  name = std::move(record_name);
  unknown = options.unknown;
  struct_variant = options.struct_variant;
  flatten = options.flatten;
  mark_array_form = options.mark_array_form;
  fields = std::move(declared);
  for (const auto& field : fields) names.push_back(field.name);
  register_record(this);
}

// A value kept as it was sent, described and read as a T: the record reader and the schema ask
// for a T, while a reader that judges the payload itself (the domain's rules) keeps whatever
// was sent, for a handler that stores it unchanged. Null when not given.
// The record reader holds the T it read (`record`) and writes no value of its own: the rules that
// judge the reader's record keep the value as sent beside it, so the value is read once, as a T,
// and kept once, as sent, and a caller may take the value's parts from that one reading instead of
// reading the value again. There is no record where the value was not read as a T (the rules kept
// it unread) or was replaced after the reading. Where no rules follow, the record stands for the
// value, and the member is written and compared as the T writes that record.
template <class T>
struct AsSent {
  Json value;
  std::optional<T> record{};
  AsSent() = default;
  AsSent(std::nullopt_t) {}
  AsSent(const T& given) : value(Codec<T>::write(given)) {}
  template <class U>
    requires std::constructible_from<T, U&&>
  AsSent(U&& given) : value(Codec<T>::write(T(std::forward<U>(given)))) {}
  // Whether the member holds anything: a value, or the reader's record standing for one (a record
  // of an optional that holds none stands for none).
  bool given() const {
    if (record) {
      if constexpr (requires { record->has_value(); }) return record->has_value();
      return true;
    }
    return !value.is_null();
  }
  // The value is what the member is; the record beside it is one reading of it, and stands for it
  // where no value was kept.
  bool operator==(const AsSent& other) const {
    if ((value.is_null() && record) || (other.value.is_null() && other.record))
      return Codec<AsSent>::write(*this) == Codec<AsSent>::write(other);
    return value == other.value;
  }
};

template <class T>
struct Codec<AsSent<T>> {
  // The reader holds the T it read and no value: only the rules keep what was sent, and a record
  // read and written again stays in its one written form.
  static ReadResult<void> read(Input& in, AsSent<T>& out) {
    T read{};
    TRY(Codec<T>::read(in, read));
    out.value = nullptr;
    out.record = std::move(read);
    return {};
  }
  // Written as the T it reads as, so that a form built from the record (a command's digest form)
  // does not depend on how the value was spelled; a value kept unread is written as it is.
  static Json write(const AsSent<T>& value) {
    if (value.record) return Codec<T>::write(*value.record);
    TreeInput check(value.value, TreeMode::buffered);
    T typed{};
    if (!Codec<T>::read(check, typed)) return value.value;
    return Codec<T>::write(typed);
  }
  static bool same(const AsSent<T>& value, const Json& sent) {
    if (value.record) return written_as(*value.record, sent);
    return support::json_same_text(write(value), sent);
  }
  static const TypeInfo* type() { return Codec<T>::type(); }
};

template <class T>
concept DeclaredRecord = requires {
  { describe(Tag<T>{}) } -> std::same_as<const Record<T>&>;
};

template <DeclaredRecord T>
struct Codec<T> {
  static ReadResult<void> read(Input& in, T& out) { return in.read_record(describe(Tag<T>{}), &out); }
  static Json write(const T& value) { return write_record(describe(Tag<T>{}), &value); }
  static bool same(const T& value, const Json& sent) { return same_record(describe(Tag<T>{}), &value, sent); }
  static const RecordInfo* record() { return &describe(Tag<T>{}); }
  static const TypeInfo* type() {
    static const TypeInfo info{FieldKind::record, nullptr, &Codec<T>::record};
    return &info;
  }
};

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <auto Member>
struct MemberOf;
template <class C, class M, M C::*P>
struct MemberOf<P> {
  using Class = C;
  using Type = M;
};

template <class T>
struct IsAsSent : std::false_type {};
template <class T>
struct IsAsSent<AsSent<T>> : std::true_type {
  static constexpr bool holds_absence = IsOptional<T>::value;  // as the T it stands for
};

template <auto Member>
inline constexpr char member_identity = 0;

struct WriteNullWhenAbsent {};
struct AsMap {};

inline void apply(FieldInfo& info, Presence presence) { info.presence = presence; }
// An option that puts itself on the field: the field's rule (field_rules.hpp).
template <class Option>
  requires requires(const Option& option, FieldInfo& info) { option.apply_to(info); }
void apply(FieldInfo& info, const Option& option) {
  option.apply_to(info);
}
inline void apply(FieldInfo& info, WriteNullWhenAbsent) { info.write_null_when_absent = true; }
inline void apply(FieldInfo&, AsMap) {}

}  // namespace detail

// The identity of a member (&T::member) a field is declared for: the same address wherever the
// member is named.
template <auto Member>
constexpr const void* member_id() {
  return &detail::member_identity<Member>;
}

template <auto Member, class... Options>
FieldInfo field(std::string_view name, Options... options) {
  using C = typename detail::MemberOf<Member>::Class;
  using M = typename detail::MemberOf<Member>::Type;
  FieldInfo info;
  info.name = name;
  info.member = member_id<Member>();
  (detail::apply(info, options), ...);
  if constexpr (detail::IsAsSent<M>::value) info.member_is_optional = detail::IsAsSent<M>::holds_absence;
  else info.member_is_optional = detail::IsOptional<M>::value;
  info.type = &Codec<M>::type;
  info.read = [](Input& in, void* record) -> ReadResult<void> {
    return Codec<M>::read(in, static_cast<C*>(record)->*Member);
  };
  if constexpr (detail::IsOptional<M>::value) {
    // A given value must be of the inner kind: null is refused like any other misfit.
    if (info.presence == Presence::defaulted_not_null) {
      info.read = [](Input& in, void* record) -> ReadResult<void> {
        typename M::value_type value{};
        TRY(Codec<typename M::value_type>::read(in, value));
        static_cast<C*>(record)->*Member = std::move(value);
        return {};
      };
    }
  }
  if constexpr ((std::is_same_v<Options, detail::AsMap> || ...)) {
    // A Json member that must hold an object, read as a JsonObject is.
    static_assert(std::is_same_v<M, Json>, "as_map is for Json members");
    info.type = &Codec<JsonObject>::type;
    info.read = [](Input& in, void* record) -> ReadResult<void> {
      static_cast<C*>(record)->*Member = TRY(in.read_json_object());
      return {};
    };
  }
  if constexpr (detail::IsAsSent<M>::value) {
    info.keep_as_sent = [](const Json& value, void* record) { (static_cast<C*>(record)->*Member).value = value; };
    info.forget_read_record = [](void* record) { (static_cast<C*>(record)->*Member).record.reset(); };
  }
  info.write = [](const FieldInfo& self, const void* record, Json& object) {
    const M& member = static_cast<const C*>(record)->*Member;
    if constexpr (detail::IsAsSent<M>::value) {
      if (!member.given()) {
        if (self.write_null_when_absent) object[std::string(self.name)] = nullptr;
        return;
      }
    }
    if constexpr (detail::IsOptional<M>::value) {
      if (!member) {
        if (self.write_null_when_absent) object[std::string(self.name)] = nullptr;
        return;
      }
    }
    object[std::string(self.name)] = Codec<M>::write(member);
  };
  info.writes = [](const FieldInfo& self, const void* record) {
    const M& member = static_cast<const C*>(record)->*Member;
    if constexpr (detail::IsAsSent<M>::value)
      if (!member.given()) return self.write_null_when_absent;
    if constexpr (detail::IsOptional<M>::value)
      if (!member) return self.write_null_when_absent;
    return true;
  };
  info.written_as = [](const FieldInfo& self, const void* record, const Json& sent) {
    const M& member = static_cast<const C*>(record)->*Member;
    if constexpr (detail::IsAsSent<M>::value)
      if (!member.given()) return self.write_null_when_absent && sent.is_null();
    if constexpr (detail::IsOptional<M>::value)
      if (!member) return self.write_null_when_absent && sent.is_null();
    return written_as(member, sent);
  };
  return info;
}

template <auto Member>
RecordOptions flatten() {
  using C = typename detail::MemberOf<Member>::Class;
  using M = typename detail::MemberOf<Member>::Type;
  RecordOptions options;
  if constexpr (std::is_same_v<M, JsonObject>) {
    options.flatten.kind = FlattenInfo::Kind::extras;
    options.flatten.extras = [](void* record) -> Json* {
      return &(static_cast<C*>(record)->*Member).value;
    };
    options.flatten.extras_const = [](const void* record) -> const Json* {
      return &(static_cast<const C*>(record)->*Member).value;
    };
  } else if constexpr (!DeclaredRecord<M>) {
    options.flatten.kind = FlattenInfo::Kind::value;
    options.flatten.read = [](Input& entries, void* record) -> ReadResult<void> {
      return Codec<M>::read(entries, static_cast<C*>(record)->*Member);
    };
    options.flatten.write = [](const void* record, Json& object) {
      Json part = Codec<M>::write(static_cast<const C*>(record)->*Member);
      if (!part.is_object()) return;
      for (auto it = part.cbegin(); it != part.cend(); ++it) {
        if (!object.contains(it.key())) object[it.key()] = it.value();
      }
    };
  } else {
    options.flatten.kind = FlattenInfo::Kind::record;
    options.flatten.record = &Codec<M>::record;
    options.flatten.member = [](void* record) -> void* { return &(static_cast<C*>(record)->*Member); };
    options.flatten.member_const = [](const void* record) -> const void* {
      return &(static_cast<const C*>(record)->*Member);
    };
  }
  return options;
}

template <auto Flag>
RecordOptions marks_array_form() {
  using C = typename detail::MemberOf<Flag>::Class;
  static_assert(std::is_same_v<typename detail::MemberOf<Flag>::Type, bool>);
  RecordOptions options;
  options.mark_array_form = [](void* record) { static_cast<C*>(record)->*Flag = true; };
  return options;
}

// The words of a declaration.
namespace decl {
inline constexpr Presence required = Presence::required;
inline constexpr Presence optional = Presence::optional;
inline constexpr Presence defaulted = Presence::defaulted;
inline constexpr Presence defaulted_not_null = Presence::defaulted_not_null;
inline constexpr detail::WriteNullWhenAbsent write_null_when_absent{};
inline constexpr detail::AsMap as_map{};
inline const RecordOptions ignore_unknown_keys{};
inline const RecordOptions refuse_unknown_keys{UnknownKeys::refuse, false, {}};
inline const RecordOptions struct_variant{UnknownKeys::ignore, true, {}};
using codec::flatten;
using codec::marks_array_form;
}  // namespace decl

// ---------------------------------------------------------------------------------------------
// Unit enums

template <class E>
class UnitEnum final : public EnumInfo {
 public:
  UnitEnum(std::string enum_name, std::vector<std::string_view> variant_names) {
    name = std::move(enum_name);
    names = std::move(variant_names);
    register_unit_enum(this);
  }
};

template <class E>
concept DeclaredUnitEnum = std::is_enum_v<E> && requires {
  { describe(Tag<E>{}) } -> std::same_as<const UnitEnum<E>&>;
};

template <DeclaredUnitEnum E>
struct Codec<E> {
  static ReadResult<void> read(Input& in, E& out) {
    out = static_cast<E>(TRY(in.read_unit_enum(describe(Tag<E>{}))));
    return {};
  }
  static Json write(E value) {
    const auto& names = describe(Tag<E>{}).names;
    auto index = static_cast<std::size_t>(value);
    return index < names.size() ? Json(std::string(names[index])) : Json();
  }
  static bool same(E value, const Json& sent) {
    const auto& names = describe(Tag<E>{}).names;
    auto index = static_cast<std::size_t>(value);
    if (index >= names.size()) return sent.is_null();
    return sent.is_string() && sent.get_ref<const std::string&>() == names[index];
  }
  static const EnumInfo* unit_enum() { return &describe(Tag<E>{}); }
  static const TypeInfo* type() {
    static const TypeInfo info{FieldKind::unit_enum, nullptr, nullptr, &Codec<E>::unit_enum};
    return &info;
  }
};

// The name of a unit enum value ("" for a value outside the table).
template <DeclaredUnitEnum E>
std::string_view name_of(E value) {
  const auto& names = describe(Tag<E>{}).names;
  auto index = static_cast<std::size_t>(value);
  return index < names.size() ? names[index] : std::string_view();
}

// The value a name stands for; none for a name outside the table (compared byte for byte).
template <DeclaredUnitEnum E>
std::optional<E> value_of(std::string_view name) {
  const auto& names = describe(Tag<E>{}).names;
  for (std::size_t index = 0; index < names.size(); ++index)
    if (names[index] == name) return static_cast<E>(index);
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Internally tagged enums

template <class T>
struct Variant {
  std::string_view name;
  ReadResult<void> (*read)(Input& in, T& out) = nullptr;
  const RecordInfo* (*record)() = nullptr;
};

template <class T, class Payload>
Variant<T> variant(std::string_view name) {
  static_assert(DeclaredRecord<Payload>, "a variant carries a declared record");
  Variant<T> v;
  v.name = name;
  v.read = [](Input& in, T& out) -> ReadResult<void> {
    Payload payload{};
    TRY(Codec<Payload>::read(in, payload));
    out.payload = std::move(payload);
    return {};
  };
  v.record = &Codec<Payload>::record;
  return v;
}

template <class T>
class TaggedEnum final : public TaggedInfo {
 public:
  TaggedEnum(std::string enum_name, std::string tag_key, std::vector<Variant<T>> declared)
      : variants_(std::move(declared)) {
    name = std::move(enum_name);
    tag = std::move(tag_key);
    for (const auto& v : variants_) {
      names.push_back(v.name);
      variant_records.push_back(v.record);
    }
    read_variant = [](const TaggedInfo& self, std::size_t index, Input& payload,
                      void* value) -> ReadResult<void> {
      const auto& table = static_cast<const TaggedEnum&>(self);
      T& out = *static_cast<T*>(value);
      out.type = static_cast<decltype(out.type)>(index);
      return table.variants_[index].read(payload, out);
    };
    register_tagged_enum(this);
  }

 private:
  std::vector<Variant<T>> variants_;
};

template <class T>
concept DeclaredTagged = requires {
  { describe(Tag<T>{}) } -> std::same_as<const TaggedEnum<T>&>;
};

template <DeclaredTagged T>
struct Codec<T> {
  static ReadResult<void> read(Input& in, T& out) { return in.read_tagged(describe(Tag<T>{}), &out); }
  // The record's entries with the tag beside them.
  static Json write(const T& value) {
    const auto& info = describe(Tag<T>{});
    Json out = std::visit([](const auto& payload) { return Codec<std::decay_t<decltype(payload)>>::write(payload); },
                          value.payload);
    auto index = static_cast<std::size_t>(value.type);
    if (index < info.names.size()) out[info.tag] = std::string(info.names[index]);
    return out;
  }
  static bool same(const T& value, const Json& sent) {
    const auto& info = describe(Tag<T>{});
    auto index = static_cast<std::size_t>(value.type);
    if (index >= info.names.size()) {
      return std::visit([&](const auto& payload) { return written_as(payload, sent); }, value.payload);
    }
    const Json* tag = support::json_member(sent, info.tag);
    if (tag == nullptr || !tag->is_string() || tag->get_ref<const std::string&>() != info.names[index]) return false;
    return std::visit(
        [&](const auto& payload) {
          using P = std::decay_t<decltype(payload)>;
          return same_record(*Codec<P>::record(), &payload, sent, info.tag);
        },
        value.payload);
  }
  static const TaggedInfo* tagged() { return &describe(Tag<T>{}); }
  static const TypeInfo* type() {
    static const TypeInfo info{FieldKind::tagged, nullptr, nullptr, nullptr, &Codec<T>::tagged};
    return &info;
  }
};

// ---------------------------------------------------------------------------------------------
// Tables built at start-up (the macros below say which)

template <bool AtStartup, class T>
struct StartupTable {
  static constexpr bool built = false;
};

template <class T>
struct StartupTable<true, T> {
  inline static const bool built = (describe(Tag<T>{}), true);
};

// ---------------------------------------------------------------------------------------------
// Entry points

// From a value tree: `direct` reads the tree itself, `buffered` as content held below a tag,
// a payload or a flattened part.
template <class T>
ReadResult<T> read_value(const Json& value, TreeMode mode = TreeMode::buffered) {
  TreeInput input(value, mode);
  T out{};
  TRY(Codec<T>::read(input, out));
  return out;
}

// From a whole JSON text (only white space may follow the value); messages carry positions.
template <class T>
ReadResult<T> read_text(std::string_view text) {
  support::JsonTextReader reader(text);
  TextInput input(reader);
  T out{};
  TRY(Codec<T>::read(input, out));
  TRY(reader.end());
  return out;
}

// From a stream of JSON text, read forward once: only the fields a record declares are held,
// everything else is checked for syntax as it streams past.
template <class T>
ReadResult<T> read_stream(support::ByteSource& source) {
  support::JsonTextReader reader(source);
  TextInput input(reader);
  T out{};
  TRY(Codec<T>::read(input, out));
  TRY(reader.end());
  return out;
}

template <class T>
Json write_value(const T& value) {
  return Codec<T>::write(value);
}

// A record's entries in declared order (flattened entries after them), for writers that keep
// the declaration's order.
template <DeclaredRecord T>
std::vector<std::pair<std::string, Json>> write_in_declared_order(const T& value) {
  const RecordInfo& info = describe(Tag<T>{});
  std::vector<std::pair<std::string, Json>> out;
  Json object = write_record(info, &value);
  for (auto name : info.names) {
    if (const Json* member = support::json_member(object, name)) {
      out.emplace_back(std::string(name), *member);
      object.erase(std::string(name));
    }
  }
  for (auto& [key, member] : object.items()) out.emplace_back(key, member);
  return out;
}

}  // namespace vornakel::protocol::codec

// A table is built the first time it is described. `describe` is a template, so an object that
// includes a header but never reads or writes one of its records instantiates none of the
// record's fields. Tables that must be in the registry from the start are built at start-up as
// well: those declared in a source file itself, and all those a file defining
// VORNAKEL_CODEC_REGISTER before its first include reaches (protocol/codec/declared_tables.cpp).
#ifdef VORNAKEL_CODEC_REGISTER
#define VORNAKEL_CODEC_AT_STARTUP true
#else
#define VORNAKEL_CODEC_AT_STARTUP (__INCLUDE_LEVEL__ == 0)
#endif

// Declares the table of `Type` in its own namespace (found by argument-dependent lookup).
#define VORNAKEL_RECORD(Type, options, ...) VORNAKEL_RECORD_NAMED(Type, #Type, options, __VA_ARGS__)

#define VORNAKEL_RECORD_NAMED(Type, name, options, ...)                                    \
  template <::std::same_as<Type> Self>                                                     \
  const ::vornakel::protocol::codec::Record<Self>& describe(                               \
      ::vornakel::protocol::codec::Tag<Self>) {                                            \
    static const ::vornakel::protocol::codec::Record<Self> table = [] {                    \
      using namespace ::vornakel::protocol::codec::decl;                                   \
      return ::vornakel::protocol::codec::Record<Self>(name, options, {__VA_ARGS__});      \
    }();                                                                                   \
    return table;                                                                          \
  }                                                                                        \
  [[maybe_unused]] static const bool vornakel_record_##Type##_at_startup =                 \
      ::vornakel::protocol::codec::StartupTable<VORNAKEL_CODEC_AT_STARTUP, Type>::built;

// Declares the table of a record whose own declaration comes further down (records that hold
// each other).
#define VORNAKEL_RECORD_AHEAD(Type)                                                        \
  template <::std::same_as<Type> Self>                                                     \
  const ::vornakel::protocol::codec::Record<Self>& describe(                               \
      ::vornakel::protocol::codec::Tag<Self>);

// A field whose key is the member's name, or (the _AS form) a key of its own.
#define VORNAKEL_FIELD(member, ...) \
  ::vornakel::protocol::codec::field<&Self::member>(#member __VA_OPT__(, ) __VA_ARGS__)
#define VORNAKEL_FIELD_AS(key, member, ...) \
  ::vornakel::protocol::codec::field<&Self::member>(key __VA_OPT__(, ) __VA_ARGS__)

#define VORNAKEL_UNIT_ENUM(Type, ...)                                                      \
  template <::std::same_as<Type> Self>                                                     \
  const ::vornakel::protocol::codec::UnitEnum<Self>& describe(                             \
      ::vornakel::protocol::codec::Tag<Self>) {                                            \
    static const ::vornakel::protocol::codec::UnitEnum<Self> table{#Type, {__VA_ARGS__}};  \
    return table;                                                                          \
  }                                                                                        \
  [[maybe_unused]] static const bool vornakel_unit_enum_##Type##_at_startup =              \
      ::vornakel::protocol::codec::StartupTable<VORNAKEL_CODEC_AT_STARTUP, Type>::built;

#define VORNAKEL_TAGGED(Type, tag, ...)                                                    \
  template <::std::same_as<Type> Self>                                                     \
  const ::vornakel::protocol::codec::TaggedEnum<Self>& describe(                           \
      ::vornakel::protocol::codec::Tag<Self>) {                                            \
    static const ::vornakel::protocol::codec::TaggedEnum<Self> table(#Type, tag,           \
                                                                     {__VA_ARGS__});       \
    return table;                                                                          \
  }                                                                                        \
  [[maybe_unused]] static const bool vornakel_tagged_##Type##_at_startup =                 \
      ::vornakel::protocol::codec::StartupTable<VORNAKEL_CODEC_AT_STARTUP, Type>::built;

#define VORNAKEL_VARIANT(name, Payload) ::vornakel::protocol::codec::variant<Self, Payload>(name)
