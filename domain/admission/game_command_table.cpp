/*
 * Dispatches a typed command by one lookup in a constant array of function pointers, indexed by
 * the numeric value of its CommandType. The array is expanded from the protocol's own list, and
 * each entry is an instance of run_bound, which picks its handler by tag at compile time. The list
 * and the handlers' bindings therefore meet here, and a type without a handler stops the build.
 */
#include "domain/admission/game_command_table.hpp"

#include <array>
#include <cstddef>

#include "domain/admission/member_settings.hpp"
#include "domain/admission/operation_application.hpp"
#include "domain/admission/world_commands.hpp"
#include "domain/automation/automation_execution.hpp"
#include "domain/automation/manual_automation.hpp"
#include "domain/automation/session_timers.hpp"
#include "domain/characters/avatar_motions.hpp"
#include "domain/characters/character_avatars.hpp"
#include "domain/characters/character_commands.hpp"
#include "domain/characters/voice_groups.hpp"
#include "domain/editing/lease_commands.hpp"
#include "domain/editing/session_edit_commands.hpp"
#include "domain/handouts/handout_commands.hpp"
#include "domain/lifecycle/lifecycle.hpp"
#include "domain/participants/blocking.hpp"
#include "domain/participants/item_commands.hpp"
#include "domain/participants/participant_updates.hpp"
#include "domain/world/world_queries.hpp"

namespace vornakel::domain {
namespace {

// Holds only when the bound handler returns exactly DomainResult<Json>; a type merely convertible
// to it does not count.
template <protocol::CommandType Type>
concept BoundCommand = requires(const CommandContext& context, const AdmittedCommand& command) {
  { run_command(CommandTag<Type>{}, context, command) } -> std::same_as<DomainResult<Json>>;
};

template <protocol::CommandType Type>
DomainResult<Json> run_bound(const CommandContext& context, const AdmittedCommand& command) {
  static_assert(BoundCommand<Type>, "a command type of the list is bound to no handler (VORNAKEL_COMMAND_HANDLER)");
  return run_command(CommandTag<Type>{}, context, command);
}

using BoundHandler = DomainResult<Json> (*)(const CommandContext&, const AdmittedCommand&);

// In the order of CommandType.
#define VORNAKEL_COMMAND_BOUND(enumerator, wire_name, Record) &run_bound<protocol::CommandType::enumerator>,
// The list must keep the enum's order and match the count: value 3 runs the fourth entry, and a
// list shorter than the count would leave null pointers at the end.
constexpr std::array<BoundHandler, protocol::command_type_count> kHandlers{
    VORNAKEL_COMMAND_TYPES(VORNAKEL_COMMAND_BOUND)};
#undef VORNAKEL_COMMAND_BOUND

}  // namespace

std::optional<DomainResult<Json>> run_game_command(const CommandContext& context, const AdmittedCommand& command) {
  if (!command.command_type) return std::nullopt;
  const auto index = static_cast<std::size_t>(*command.command_type);
  // Keeps a value outside the table from being used as an index.
  if (index >= kHandlers.size()) return std::nullopt;
  return kHandlers[index](context, command);
}

}  // namespace vornakel::domain
