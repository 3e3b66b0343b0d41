#pragma once
// The game master's handout commands: create (unshared), update the content, publish.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/session/command_context.hpp"
#include "domain/session/payload_rules.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

// What the handout commands read: create's nested input (else the payload itself is the input),
// the handout an update or a publish names, and the changes and audience as sent (stored or
// normalised as the rules judge them).
struct HandoutCommandRead {
  Json handout;
  std::string handout_id;
  Json changes;
  Json audience;
};
VORNAKEL_RECORD(HandoutCommandRead, ignore_unknown_keys, VORNAKEL_FIELD(handout, defaulted),
                VORNAKEL_FIELD(handout_id, defaulted), VORNAKEL_FIELD(changes, defaulted),
                VORNAKEL_FIELD(audience, defaulted))
VORNAKEL_PAYLOAD_RULES(HandoutCommandRead, field_rule("handout").null_is_value(),
                       field_rule("handout_id").required_text(), field_rule("changes").null_is_value(),
                       field_rule("audience").null_is_value())

// A new handout's input: a title or body of another kind leaves the default, the assets are kept
// as sent when they are a list.
struct HandoutInputRead {
  std::optional<std::string> title;
  std::optional<std::string> body;
  Json asset_ids;
};
VORNAKEL_RECORD(HandoutInputRead, ignore_unknown_keys, VORNAKEL_FIELD(title, defaulted), VORNAKEL_FIELD(body, defaulted),
                VORNAKEL_FIELD(asset_ids, defaulted))
VORNAKEL_PAYLOAD_RULES(HandoutInputRead, field_rule("title"), field_rule("body"), field_rule("asset_ids").null_is_value())

// An update's changes: each field given replaces the stored one as sent (null too).
struct HandoutChangesRead {
  Json title;
  Json body;
  Json asset_ids;
};
VORNAKEL_RECORD(HandoutChangesRead, ignore_unknown_keys, VORNAKEL_FIELD(title, defaulted),
                VORNAKEL_FIELD(body, defaulted), VORNAKEL_FIELD(asset_ids, defaulted))
VORNAKEL_PAYLOAD_RULES(HandoutChangesRead, field_rule("title").null_is_value(), field_rule("body").null_is_value(),
                       field_rule("asset_ids").null_is_value())

// Gives {"handout_id"}.
DomainResult<Json> handle_handout_command(const CommandContext& context, const PayloadReading<HandoutCommandRead>& payload);

}  // namespace vornakel::domain
