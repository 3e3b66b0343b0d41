#pragma once
// A session command its gate has read: admission and the handlers take the payload as that one
// reading has it, the rules of its record (where the domain declares them) judged from the record
// the gate's reader read, never from a second reading of the payload.
#include <string_view>

#include "domain/session/command_context.hpp"
#include "protocol/commands/command.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// `payload`: the payload as the personal data scrub leaves it (what the receipt keeps and the rules
// judge; null when missing), `sent`: the payload the gate's reader read `read` from, where the
// scrub rewrote it (else null: `payload` is that payload). A record the scrub changed is judged
// with the values the scrub left, so no value it removed or rewrote is handed on. A type as sent
// that is not the one the gate's reader read (a type given in another form) is read from the type
// as sent, as read_admitted_command reads it.
AdmittedCommand judged_admitted_command(std::string_view type, const Json& payload, protocol::Command read,
                                        const Json* sent);

}  // namespace vornakel::domain
