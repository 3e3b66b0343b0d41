#pragma once
// Selections over the session state for the projection and for chat and dice.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/participants/personal_data.hpp"
#include "domain/session/domain_error.hpp"
#include "domain/session/services/dice_job_status.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

using RunIdSet = std::set<std::optional<std::string>>;

// Keeps the entries whose text "run_id" (none without one) is in the set.
void retain_entries_in_run_ids(std::vector<Json>& entries, const RunIdSet& run_ids);
// Each a text of 1 to 64 bytes of ASCII letters, digits, "-", ".", ":" and "_".
DomainResult<std::vector<std::string>> collect_receipt_id_texts(const Json& ids);
// One id of that kind.
bool is_receipt_id_text(const Json& id);
// Ids of the records not removed or banned to whom the channel is visible.
std::vector<Json> collect_channel_audience_ids(const Json& state, const Json& channel);
// The view entry of a message the viewer's list holds (sealed posts of others as placeholders,
// personal data scrubbed, stale values dropped, character privacy applied), or none.
std::optional<Json> visible_message_entry(const Json& state, const Json& message, const Json& viewer,
                                         const DisplayNameTable& names);
// The texts of plain lines' entries as written for some viewer, for every other viewer whose
// entry of the line has the same bytes: one viewer's entry of a plain line differs from another's
// only in its speaker's name and whether its owner is shown, so those and the line's place in
// the history find it. It follows the history while that is only appended to (its holder drops
// it otherwise; an edit of any history empties it) and keeps the newest places only.
struct EntryTextCache {
  std::uint64_t edits = 0;
  std::map<std::pair<std::size_t, std::string>, std::string> texts;
};
// The compact text of that entry after `finish` (which may take away its "owner" and touches
// nothing else), written from the stored message where it stands: a line with nothing for the
// scrub to cut out is written as it is stored with the steps' changes put in where they fall
// (or taken from `cache`, where the message stands at `place`), any other message copied and
// put through the steps.
std::optional<std::string> visible_message_entry_text(const Json& state, const Json& message, const Json& viewer,
                                                      const DisplayNameTable& names,
                                                      const std::function<void(Json&)>& finish,
                                                      EntryTextCache* cache = nullptr, std::size_t place = 0);
// Ids of the records not removed or banned who may read the message, as a JSON array.
Json collect_message_reader_ids(const Json& state, const Json& message);
// The spawn point entries of the listed objects that the viewer may see, in list order.
Json collect_projection_entries_by_audience(const Json& state, const Json& viewer,
                                            const std::vector<std::string>& object_ids);
// The expression with the longest name ending the text, the later of equal lengths.
const Json* expression_names(const Json& expressions, std::string_view text);
void keep_lua_script_resources(std::vector<Json>& resources);
void keep_ids_in_set(std::vector<Json>& ids, const std::set<std::string, std::less<>>& wanted);
const Json* find_expression_by_id(const Json& expressions, std::string_view id);
// Takes out settled jobs with an unrecognised status, a key over 160 bytes, or 24 hours old.
std::vector<std::pair<std::string, Json>> collect_dice_jobs_by_status(Json& dice_jobs, std::int64_t now);
// Whether collect_dice_jobs_by_status takes the job under `key` out.
bool dice_job_is_collected(std::string_view key, const Json& job, std::int64_t now);
// The same, of a job whose status and time (its finish, else its creation) were read already.
bool dice_job_is_collected(std::string_view key, DiceJobStatusKind kind, std::optional<std::int64_t> time,
                           std::int64_t now);
bool dice_job_is_stale(const Json& job, std::int64_t now);

}  // namespace vornakel::domain
