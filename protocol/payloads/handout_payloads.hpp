#pragma once
// Payloads of creating, changing and publishing handouts. `handout.create` carries the handout
// nested under `handout` and spread over its own keys, and keeps both (the handler prefers the
// nested one).
#include <optional>
#include <string>
#include <vector>

#include "protocol/codec/codec.hpp"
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

// Object form only; `handout` is read when met, the spread keys after the last entry.
struct HandoutCreate {
  codec::AsSent<std::optional<HandoutInput>> handout;  // read again as the input, when given
  HandoutInput top_level;
};
VORNAKEL_RECORD(HandoutCreate, flatten<&Self::top_level>(), VORNAKEL_FIELD(handout, defaulted))

struct HandoutUpdate {
  std::string handout_id;
  codec::AsSent<HandoutInput> changes;  // read again as the input
};
VORNAKEL_RECORD(HandoutUpdate, ignore_unknown_keys, VORNAKEL_FIELD(handout_id),
                VORNAKEL_FIELD(changes))

struct HandoutPublish {
  std::string handout_id;
  codec::AsSent<std::optional<Audience>> audience;  // judged and normalised by the session as sent
};
VORNAKEL_RECORD(HandoutPublish, ignore_unknown_keys, VORNAKEL_FIELD(handout_id),
                VORNAKEL_FIELD(audience, defaulted))

}  // namespace vornakel::protocol
