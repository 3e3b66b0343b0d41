#pragma once
// Payloads of creating, changing and publishing handouts. `handout.create` carries the handout
// nested under `handout` and spread over its own keys, and keeps both (the handler prefers the
// nested one).
#include <optional>
#include <string>
#include <vector>

#include "protocol/codec/codec.hpp"
#include "protocol/codec/field_rules.hpp"
#include "protocol/payloads/audience.hpp"

namespace vornakel::protocol {

// The session stores the title, body and assets of a handout as they were sent.
struct HandoutInput {
  std::optional<std::string> id;
  codec::AsSent<std::optional<std::string>> title;
  codec::AsSent<std::optional<std::string>> body;
  codec::AsSent<std::optional<std::vector<std::string>>> asset_ids;
  std::optional<Audience> audience;
};
VORNAKEL_RECORD(HandoutInput, ignore_unknown_keys, VORNAKEL_FIELD(id, defaulted),
                VORNAKEL_FIELD(title, defaulted), VORNAKEL_FIELD(body, defaulted),
                VORNAKEL_FIELD(asset_ids, defaulted), VORNAKEL_FIELD(audience, defaulted))
// A handout's input: each field as sent (null too). A new handout takes a title or body only as
// text and the assets only as a list; an update's changes replace the stored fields as sent.
VORNAKEL_RULES(HandoutInput)

// Object form only; `handout` is read when met, the spread keys after the last entry.
struct HandoutCreate {
  codec::AsSent<std::optional<HandoutInput>> handout;  // read again as the input, when given
  HandoutInput top_level;
};
VORNAKEL_RECORD(HandoutCreate, flatten<&Self::top_level>(), VORNAKEL_FIELD(handout, defaulted))
// create's nested input (else the payload itself is the input), the handout an update or a
// publish names, and the changes and audience as sent (stored or normalised as the rules judge
// them).
VORNAKEL_RULES(HandoutCreate, payload_rule().kept_whole())

struct HandoutUpdate {
  std::string handout_id;
  codec::AsSent<HandoutInput> changes;  // read again as the input
};
VORNAKEL_RECORD(HandoutUpdate, ignore_unknown_keys, VORNAKEL_FIELD(handout_id, rule().required_text()),
                VORNAKEL_FIELD(changes))
VORNAKEL_RULES(HandoutUpdate)

struct HandoutPublish {
  std::string handout_id;
  codec::AsSent<std::optional<Audience>> audience;  // judged and normalised by the session as sent
};
VORNAKEL_RECORD(HandoutPublish, ignore_unknown_keys, VORNAKEL_FIELD(handout_id, rule().required_text()),
                VORNAKEL_FIELD(audience, defaulted))
VORNAKEL_RULES(HandoutPublish)

}  // namespace vornakel::protocol
