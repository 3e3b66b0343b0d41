/*
 * Replaces "{...}" references in a chat text with values of a character, pass after pass until
 * none is left. Each pass scans the text once, looks up every reference, checks who would read the
 * value and writes into a bounded buffer. Its result is the next pass's input, which is how a
 * value that itself holds a reference gets resolved. The values found are kept across the passes,
 * so a repeated reference is looked up and checked once. The session state is only read.
 */
#include "domain/chat/variable_expansion.hpp"

#include <re2/re2.h>

#include <array>
#include <set>

#include "domain/participants/audiences.hpp"
#include "domain/characters/character_privacy.hpp"
#include "domain/chat/chat_text.hpp"
#include "domain/session/services/asset_choice.hpp"
#include "domain/session/state_access.hpp"
#include "support/json_text.hpp"

namespace vornakel::domain {

namespace {

constexpr int max_passes = 4;

// Compiled once; RE2 keeps every search linear in the text's length.
const RE2& variable_reference_pattern() {
  // The name may not hold braces, so the innermost pair matches first: in "{a{b}}" with b = X, one
  // pass gives "{aX}" and the next looks up "aX". An empty "{}" is no reference and stays as text.
  static const RE2 pattern(R"(\{([^{}]+)\})");
  return pattern;
}

DomainError too_long() {
  return domain_error_with_code("expansion_limit", "展開後の本文が8KiBを超えています");
}
DomainError undefined_variable() { return domain_error_with_code("undefined_variable", "参照できる変数がありません"); }
DomainError audience_expansion() { return domain_error("AUDIENCE_EXPANSION", "秘密値をこの送信先へ公開できません"); }

// Each pass writes into one buffer that holds at most what a chat text may hold.
static_assert(BoundedTextSink::capacity == chat_text::max_text_bytes);
class PassBuffer {
 public:
  DomainResult<void> append(std::string_view piece) {
    if (!text_.write(piece)) return std::unexpected(too_long());
    return {};
  }
  std::string take() { return text_.take(); }

 private:
  BoundedTextSink text_;
};

// The first entry of that name wins. The pointer leads into `character` and is good only while
// that record stays unchanged.
const Json* find_named_entry(const Json& character, std::string_view list, std::string_view name) {
  const Json& entries = member_or_null(character, list);
  if (!entries.is_array()) return nullptr;
  for (const Json& entry : entries)
    if (member_equals_text(entry, "name", name)) return &entry;
  return nullptr;
}

const Json* look_up_reference(const Json& character, std::string_view reference) {
  const std::size_t colon = reference.find(':');
  // "HP" and ":HP" search the statuses first, so a status hides a parameter of the same name. The
  // first colon splits the rest: "param:a:b" means the parameter "a:b", and an unknown prefix
  // finds nothing.
  if (colon == std::string_view::npos || colon == 0) {
    const std::string_view name = colon == 0 ? reference.substr(1) : reference;
    if (const Json* status = find_named_entry(character, "statuses", name)) return status;
    return find_named_entry(character, "parameters", name);
  }
  const std::string_view prefix = reference.substr(0, colon);
  const std::string_view name = reference.substr(colon + 1);
  if (prefix == "status") return find_named_entry(character, "statuses", name);
  if (prefix == "param") return find_named_entry(character, "parameters", name);
  return nullptr;
}

bool viewer_may_read(const Json& character, const Json& viewer, bool is_private) {
  return character_listed_for_viewer(character, viewer) &&
         (!is_private || character_viewer_access(character, viewer).sees_private);
}

DomainResult<void> check_readers(const Json& state, const Json& sender, const Json& character, const Json& entry,
                                 const Json& audience, bool secret) {
  const bool is_private = member_is_true(entry, "private");
  // A sender who may not read the value gets the same error as for a missing one, so the answer
  // does not confirm that the entry exists.
  if (!viewer_may_read(character, sender, is_private)) return std::unexpected(undefined_variable());
  // A secret text is checked against its sender alone; the audience does not count here.
  if (secret) return {};
  const bool is_public =
      !is_private && (!member_is_true(character, "stowed") || member_is_true(character, "listed"));
  // For scope "all" the value must be public in itself: not private, and not of a stowed character
  // that is unlisted. Checking today's participants alone would not be enough.
  if (member_equals_text(audience, "scope", "all") && !is_public) return std::unexpected(audience_expansion());
  const Json& participants = member_or_null(state, "participants");
  if (!participants.is_object()) return {};
  const Json& owner = member_or_null(sender, "identity_id");
  for (const auto& [key, record] : participants.items()) {
    // Removed and banned participants do not count as readers, so they cannot block an expansion.
    if (member_is_true(record, "removed") || member_is_true(record, "banned")) continue;
    if (!audience_includes_participant(audience, record, owner)) continue;
    if (!viewer_may_read(character, record, is_private)) return std::unexpected(audience_expansion());
  }
  return {};
}

// Holds references to the caller's records, so it must not outlive the call that built it.
struct Expansion {
  const Json& state;
  const Json& sender;
  const Json& character;
  const Json& audience;
  bool secret;
  Json used_values = Json::object();

  DomainResult<const Json*> value_of(const std::string& reference) {
    // The key is the exact text between the braces, so "HP" and "status:HP" are checked and stored
    // separately even when both mean one entry.
    if (const Json* known = support::json_member(used_values, reference)) return known;
    const Json* entry = character.is_null() ? nullptr : look_up_reference(character, reference);
    if (entry == nullptr) return std::unexpected(undefined_variable());
    TRY(check_readers(state, sender, character, *entry, audience, secret));
    used_values[reference] = member_or_null(*entry, "value");
    return support::json_member(used_values, reference);
  }

  DomainResult<std::string> pass(std::string_view text) {
    PassBuffer out;
    std::array<re2::StringPiece, 2> groups;
    std::size_t done = 0;
    // Each search starts where the last reference ended, so the text is scanned once.
    while (done < text.size()) {
      const re2::StringPiece rest(text.data() + done, text.size() - done);
      if (!variable_reference_pattern().Match(rest, 0, rest.size(), RE2::UNANCHORED, groups.data(), 2)) break;
      // The match points into `text`, so its offset counts from the start of the text, not of
      // `rest`. For "a {HP}!" with HP = 12, `start` is 2 and `done` becomes 6, and "!" is added
      // after the loop, giving "a 12!".
      const std::size_t start = static_cast<std::size_t>(groups[0].data() - text.data());
      TRY(out.append(text.substr(done, start - done)));
      const Json* value = TRY(value_of(std::string(groups[1].data(), groups[1].size())));
      TRY(out.append(expanded_value_text(*value)));
      done = start + groups[0].size();
    }
    TRY(out.append(text.substr(done)));
    return out.take();
  }
};

bool has_reference(std::string_view text) {
  // A reference opens with "{" and closes with a later "}": a text without both holds none, and
  // is not searched.
  const std::size_t open = text.find('{');
  if (open == std::string_view::npos || text.find('}', open + 1) == std::string_view::npos) return false;
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), variable_reference_pattern());
}

}  // namespace

std::string expanded_value_text(const Json& value) {
  if (const std::string* text = support::json_string(value)) return *text;
  // is_number_integer() also holds for unsigned numbers, so they are taken first; read as signed,
  // a value above the 64-bit signed range would come out wrong.
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  if (value.is_number_float()) return support::fixed_decimal_text(value.get<double>());
  return support::to_compact_json(value);
}

DomainResult<ExpandedText> expand_message_variables(const Json& state, const Json& sender, const Json& character,
                                                    std::string_view body, const Json& audience, bool secret) {
  if (body.size() > chat_text::max_text_bytes) return std::unexpected(too_long());
  Expansion expansion{state, sender, character, audience, secret};
  std::string current(body);
  std::set<std::string> seen;
  // The text is tested for references before the limit, so one that is finished by the fourth pass
  // is still returned; only a reference left after it is an error.
  for (int passes = 0;; ++passes) {
    if (!has_reference(current)) return ExpandedText{std::move(current), std::move(expansion.used_values)};
    if (passes == max_passes) return std::unexpected(domain_error_with_code("expansion_limit", "変数展開は4段までです"));
    // A = "{A}" turns "{A}" into itself and is caught here on the second round. A = "x{A}" grows
    // each time, never repeats a text, and ends at the pass limit or the size limit instead.
    if (!seen.insert(current).second)
      return std::unexpected(domain_error_with_code("expansion_cycle", "変数参照が循環しています"));
    current = TRY(expansion.pass(current));
  }
}

}  // namespace vornakel::domain
