/*
 * Finds the expression a chat line asks for and, for a public line, makes its portrait the
 * character's own. The lookups read a character record handed in by the caller, while the portrait
 * change goes to the record stored in the state.
 */
#include "domain/chat/chat_expressions.hpp"

#include "domain/participants/audiences.hpp"
#include "domain/chat/chat_channels.hpp"
#include "domain/chat/chat_text.hpp"
#include "domain/projection/chat_selections.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {

std::optional<Json> match_expression_suffix(const Json& character, std::string_view text) {
  if (const Json* found = expression_names(member_or_null(character, "expressions"), chat_text::trim_end(text)))
    return *found;
  return std::nullopt;
}

DomainResult<Json> resolve_chat_expression(const Json& character, std::string_view text,
                                           const std::optional<std::string>& expression_id) {
  // A name at the end of the text wins over the id, so an unknown id causes no error when the text
  // matches. An empty id counts as none given.
  if (std::optional<Json> matched = match_expression_suffix(character, text)) return *std::move(matched);
  if (!expression_id || expression_id->empty()) return Json();
  if (const Json* found = find_expression_by_id(member_or_null(character, "expressions"), *expression_id))
    return *found;
  return std::unexpected(domain_error("NOT_FOUND", "表情がありません"));
}

std::string_view strip_expression_marker(std::string_view text) { return text.substr(0, text.find('@')); }

void apply_expression_portrait(Json& state, const std::optional<std::string>& character_id, const Json& expression,
                               std::string_view channel_id, const Json& line_audience, bool secret) {
  if (!character_id || secret || expression.is_null()) return;
  // Both the line and the channel as it stands now must be open, since the portrait is stored on
  // the character itself.
  if (!audience_is_all(line_audience) || !audience_is_all(channel_message_audience(state, channel_id))) return;
  const Json& found = member_or_null(member_or_null(state, "characters"), *character_id);
  if (!found.is_object()) return;
  const Json& portrait = member_or_null(expression, "portrait_asset_id");
  // An unchanged portrait returns here, so the character's revision does not rise for nothing.
  if (support::json_equal(member_or_null(found, "portrait_asset_id"), portrait)) return;
  (*existing_entry_for_write(state, "characters", *character_id))["portrait_asset_id"] = portrait;
  bump_entity_revision(state, "character", *character_id);
}

}  // namespace vornakel::domain
