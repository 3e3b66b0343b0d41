#pragma once
// Sealed posts: chat texts shown only to their sender until revealed, the "s:" shorthand that marks
// a post or roll as secret, and the reveal that makes sealed posts of one channel public at once.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/session/domain_error.hpp"
#include "protocol/payloads/chat_payloads.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

// A leading "s:" or "S:" on the body (`command` when given, else `text`) is taken off with the
// white space after it, and the payload becomes secret.
protocol::ChatSend apply_secret_prefix(protocol::ChatSend payload);
// Not empty after trimming, at most 8 KiB, not beginning with "/" or ":".
DomainResult<void> check_sealed_text(std::string_view text);

struct SealedPost {
  const Json& participant;
  const Json& character;  // null without a speaking character
  std::optional<std::string> character_id;
  std::string_view channel_id;
  std::string_view body;
  std::string_view operation_id;
  std::int64_t now = 0;
};
DomainResult<Json> create_sealed_post(Json& state, const SealedPost& post, support::RandomSource& random);

// All or nothing: every id is checked (in byte order) before the revealed posts move to the end.
DomainResult<Json> reveal_sealed_posts(Json& state, const Json& participant, const protocol::ChatReveal& payload,
                                       std::int64_t now, support::RandomSource& random);

// The speaker of a post: the character's name, or the sender's cleaned display name.
Json chat_speaker_name(const Json& participant, const Json& character);

}  // namespace vornakel::domain
