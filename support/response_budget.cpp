/*
 * Takes the size of a JSON value's compact text off a shared budget without building that whole
 * text. The walk goes through the tree recursively and charges each piece in output order, so it
 * stops at the first piece that does not fit, and the error passes up through every level. What
 * was charged before that point stays charged. The sums hold only while they match what the
 * compact writer emits, so a change to its output needs the same change here.
 */
#include "support/response_budget.hpp"

#include "support/json_compact_texts.hpp"
#include "support/json_kept_text.hpp"
#include "support/json_number_array.hpp"
#include "support/json_text.hpp"

namespace vornakel::support {

// All or nothing: a charge that does not fit leaves `remaining` as it was and sets `exceeded`,
// which nothing here clears. A charge equal to `remaining` still fits and leaves 0.
Result<void, std::string> charge_mcp_response_budget(McpResponseBudget& budget, std::uint64_t n) {
  if (n == 0) return {};
  if (budget.remaining < n) {
    budget.exceeded = true;
    return std::unexpected(std::string(mcp_response_budget_exceeded_text));
  }
  budget.remaining -= n;
  return {};
}

namespace {

// Bytes from 0x7F up count as plain, one each, so UTF-8 text is charged by its byte length.
constexpr bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }
constexpr bool has_short_escape(unsigned char c) {
  return c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Charged bit by bit as the compact writer emits it: quote, each run of plain bytes, each
// escape, quote.
Result<void, std::string> charge_string(std::string_view text, McpResponseBudget& budget) {
  TRY(charge_mcp_response_budget(budget, 1));
  std::size_t run = 0;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (!needs_escape(c)) {
      ++run;
      continue;
    }
    // The pending run goes first to keep output order; between adjacent escapes it is 0 and costs
    // nothing. The text a"b is charged 1, 1, 2, 1, 1: six bytes with its quotes.
    TRY(charge_mcp_response_budget(budget, run));
    run = 0;
    TRY(charge_mcp_response_budget(budget, has_short_escape(c) ? 2 : 6));
  }
  TRY(charge_mcp_response_budget(budget, run));
  return charge_mcp_response_budget(budget, 1);
}

// Keeps only the length of what is written to it, and no write fails.
struct CountingSink final : ByteSink {
  std::uint64_t size = 0;
  Result<void, OsError> write(std::string_view bytes) override {
    size += bytes.size();
    return {};
  }
};

Result<void, std::string> charge_value(const Json& value, McpResponseBudget& budget) {
  switch (value.type()) {
    case Json::value_t::array: {
      TRY(charge_mcp_response_budget(budget, 1));
      bool first = true;
      for (const auto& element : value) {
        if (!first) TRY(charge_mcp_response_budget(budget, 1));
        first = false;
        TRY(charge_value(element, budget));
      }
      return charge_mcp_response_budget(budget, 1);
    }
    case Json::value_t::object: {
      TRY(charge_mcp_response_budget(budget, 1));
      bool first = true;
      // An object costs its braces, a comma before each member but the first, and a colon after
      // each key: {"a":[1,2]} comes to 1 + 3 + 1 + 5 + 1 = 11.
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) TRY(charge_mcp_response_budget(budget, 1));
        first = false;
        TRY(charge_string(it.key(), budget));
        TRY(charge_mcp_response_budget(budget, 1));
        TRY(charge_value(it.value(), budget));
      }
      return charge_mcp_response_budget(budget, 1);
    }
    case Json::value_t::string:
      return charge_string(*value.get_ptr<const std::string*>(), budget);
    case Json::value_t::binary:
      // Binary nodes carry number arrays and kept texts, so each form is tried in turn before the
      // node counts as null.
      if (const auto array = json_number_array(value)) {
        TRY(charge_mcp_response_budget(budget, 1));
        std::string element;
        for (std::size_t i = 0; i < array->size; ++i) {
          if (i > 0) TRY(charge_mcp_response_budget(budget, 1));
          // One string is reused for all elements, so memory stays at about one number's text
          // however long the array is.
          element.clear();
          array->append_element(element, i);
          TRY(charge_mcp_response_budget(budget, element.size()));
        }
        return charge_mcp_response_budget(budget, 1);
      }
      if (const auto compact = json_compact_kept_text(value)) return charge_mcp_response_budget(budget, compact->size());
      if (const auto kept = json_kept_text(value)) {
        // The kept text is in the pretty layout, so its own size would overcharge; it is run
        // through the compact rewriter just to be counted.
        CountingSink counted;
        (void)write_compact_json_of_pretty(kept->text, counted);
        return charge_mcp_response_budget(budget, counted.size);
      }
      return charge_mcp_response_budget(budget, 4);  // written as null
    default: {
      std::string scalar;
      append_json_scalar(scalar, value);
      if (scalar.empty()) scalar = "null";  // kinds a parsed tree never holds
      return charge_mcp_response_budget(budget, scalar.size());
    }
  }
}

}  // namespace

Result<void, std::string> serialize_json_within_response_budget(const Json& value,
                                                                McpResponseBudget& budget) {
  return charge_value(value, budget);
}

}  // namespace vornakel::support
