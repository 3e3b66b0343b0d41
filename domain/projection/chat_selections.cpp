/*
 * Selects what a viewer, an audience or a cleanup gets from a session: message entries as Json or
 * as text, reader ids, expressions and outdated dice jobs. A message must first pass the
 * visibility test; its entry is then scrubbed, loses stale used values and goes through character
 * privacy. The text route has a shortcut that writes plain lines straight from the stored message
 * and otherwise falls back to the Json steps. Both routes must give the same text, so a change to
 * those steps has to be carried over to the shortcut and its member table.
 */
#include "domain/projection/chat_selections.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>

#include "domain/participants/audiences.hpp"
#include "domain/characters/character_privacy.hpp"
#include "domain/participants/personal_data.hpp"
#include "domain/participants/speaker_names.hpp"
#include "domain/projection/message_visibility.hpp"
#include "domain/projection/view_entries.hpp"
#include "domain/session/services/dice_job_status.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/json_text.hpp"
#include "support/key_order.hpp"
#include "support/saturating.hpp"

namespace vornakel::domain {

namespace {

constexpr std::int64_t dice_job_lifetime_ms = 86'400'000;
constexpr std::size_t max_dice_job_key_bytes = 160;

// The ranges are ASCII only, so any byte of a multi-byte UTF-8 character fails the test.
bool receipt_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == ':' || c == '_';
}

// An empty name counts as no name, because every text ends with the empty string and such an
// expression would match them all.
const std::string* nonempty_name(const Json& expression) {
  const std::string* name = string_member(expression, "name");
  return name != nullptr && !name->empty() ? name : nullptr;
}

}  // namespace

void retain_entries_in_run_ids(std::vector<Json>& entries, const RunIdSet& run_ids) {
  std::erase_if(entries, [&](const Json& entry) {
    const std::string* run = entry.is_object() ? string_member(entry, "run_id") : nullptr;
    // An entry without a string "run_id" is looked up as the empty value, so it stays only when
    // the set itself holds that value.
    return !run_ids.contains(run != nullptr ? std::optional<std::string>(*run) : std::nullopt);
  });
}

bool is_receipt_id_text(const Json& id) {
  const std::string* text = support::json_string(id);
  // The limit is in bytes, which here equals characters because the allowed ones take one byte
  // each.
  return text != nullptr && !text->empty() && text->size() <= 64 &&
         std::all_of(text->begin(), text->end(), receipt_id_char);
}

DomainResult<std::vector<std::string>> collect_receipt_id_texts(const Json& ids) {
  std::vector<std::string> out;
  if (!ids.is_array()) return out;
  for (const Json& id : ids) {
    // One bad id fails the whole list, and the ids gathered before it are dropped. Input that is
    // not an array is no error and gives an empty list.
    if (!is_receipt_id_text(id))
      return std::unexpected(domain_error_with_code("invalid_command", "チャット操作の結果が不正です。"));
    out.push_back(id.get_ref<const std::string&>());
  }
  return out;
}

// The ids come from each record's own "id" member, not from the key it is filed under.
std::vector<Json> collect_channel_audience_ids(const Json& state, const Json& channel) {
  std::vector<Json> ids;
  const Json& participants = member_or_null(state, "participants");
  if (!participants.is_object()) return ids;
  for (const auto& [key, record] : participants.items())
    if (!member_is_true(record, "removed") && !member_is_true(record, "banned") &&
        resource_visible_to_participant(state, "channel", channel, record))
      ids.push_back(member_or_null(record, "id"));
  return ids;
}

namespace {

// The steps every entry of a message goes through.
void finish_message_entry(const Json& state, const Json& message, Json& entry, const Json& viewer,
                          const DisplayNameTable& names) {
  // Privacy comes last and works on the already scrubbed entry, with the stored message beside it.
  // The plain line shortcut keeps this order for the speaker's name: scrub first, then privacy.
  scrub_value_personal_data(entry, names);
  drop_stale_used_values(entry);
  project_message_character_privacy(state, message, entry, viewer);
}

// A sealed post of someone else, which the viewer sees as a placeholder.
bool sealed_for_another(const Json& message, const Json& viewer) {
  return member_equals_text(message, "visibility", "sealed") &&
         !support::json_equal(member_or_null(message, "owner"), member_or_null(viewer, "identity_id"));
}

// What the entry's steps may do to each member of a plain line: a line with no personal keys, no
// display or sender name, no records the scrub rewrites (speaker, command, nested results,
// participants) and no status snapshot of its character; any other member makes it not one.
enum class LineMember : std::uint8_t { as_is, speaker_name, used_values, snapshot, owner };
// The rows must stay in key order, because they are walked side by side with the message's sorted
// keys. A declared size larger than the number of rows would leave empty names at the end, which
// the sort check below refuses. Mark a new key as_is only when no step changes or removes it,
// since its stored value is then written out untouched.
constexpr std::array<std::pair<std::string_view, LineMember>, 26> line_members = {{
    {"actor", LineMember::as_is},
    {"audience", LineMember::as_is},
    {"audience_policy", LineMember::as_is},
    {"channel_id", LineMember::as_is},
    {"character_id", LineMember::as_is},
    {"character_privacy", LineMember::snapshot},
    {"created_at", LineMember::as_is},
    {"deleted", LineMember::as_is},
    {"dice_job_id", LineMember::as_is},
    {"dice_result", LineMember::as_is},
    {"edited_at", LineMember::as_is},
    {"expression_id", LineMember::as_is},
    {"id", LineMember::as_is},
    {"identity_id", LineMember::as_is},
    {"kind", LineMember::as_is},
    {"operation_id", LineMember::as_is},
    {"owner", LineMember::owner},
    {"participant_id", LineMember::as_is},
    {"portrait_asset_id", LineMember::as_is},
    {"secret", LineMember::as_is},
    {"secret_visibility", LineMember::as_is},
    {"speaker_name", LineMember::speaker_name},
    {"system_id", LineMember::as_is},
    {"text", LineMember::as_is},
    {"used_values", LineMember::used_values},
    {"visibility", LineMember::as_is},
}};
static_assert(std::ranges::is_sorted(line_members, {}, [](const auto& member) { return member.first; }));
// Bounds the array that remembers each member's kind. Keys in an object are unique, so a line made
// only of table keys has at most 26 members. Were the table to outgrow this limit, longer lines
// would take the slower Json route rather than overrun the array.
constexpr std::size_t max_line_members = 32;
// Room a line's text is given at first: most lines fit.
constexpr std::size_t line_text_room = 512;
// Entries' texts an EntryTextCache holds at most, a few pages' worth for a few kinds of viewer.
constexpr std::size_t max_cached_entry_texts = 1024;

// The sink has to be built over this same text: strings and scalars are appended directly and
// nested values go through the sink, so the pieces land in order only when both write to one
// place.
void append_compact(std::string& text, support::StringByteSink& sink, const Json& value) {
  if (const std::string* string = support::json_string(value))
    support::append_json_string(text, *string);
  else if (value.is_primitive())
    support::append_json_scalar(text, value);
  else
    (void)support::write_compact_json(value, sink);
}

// The entry's text of a plain line the viewer's list holds, written from the message with the
// steps' changes put in where they fall; none when the message is not a plain line.
std::optional<std::string> plain_line_entry_text(const Json& state, const Json& message, const Json& viewer,
                                                 const DisplayNameTable& names,
                                                 const std::function<void(Json&)>& finish, EntryTextCache* cache,
                                                 std::size_t place) {
  // The caller has already made sure that the message is an object, is visible to the viewer and
  // is not sealed for them; none of this is tested again here.
  const Json::object_t& stored = message.get_ref<const Json::object_t&>();
  if (stored.size() > max_line_members) return std::nullopt;
  std::array<LineMember, max_line_members> kinds{};
  std::size_t at = 0;
  std::size_t known = 0;
  // Both sides are sorted, so the table position only moves forward. For the keys "id" and "text"
  // it stops at each with order 0. For a key "mood" it stops at "operation_id" with a positive
  // order, and the line is not plain.
  for (const auto& [key, value] : stored) {
    int order = -1;
    while (known < line_members.size() && (order = support::compare_keys(line_members[known].first, key)) < 0) ++known;
    if (known == line_members.size() || order != 0) return std::nullopt;
    kinds[at++] = line_members[known].second;
  }
  const bool speaks_as_character = string_member(message, "character_id") != nullptr;
  std::optional<Json> speaker = scrubbed_speaker_name(message, names);
  if (speaks_as_character) {
    // The character's privacy may hide the speaker's name; a status snapshot rewrites the text.
    if (string_member(member_or_null(message, "character_privacy"), "status_id") != nullptr) return std::nullopt;
    // Privacy runs on a small object holding just the name, which shows what it does to the name
    // without copying the message. Afterwards the name may be the same, changed or gone.
    Json seen = Json::object();
    if (speaker) seen["speaker_name"] = std::move(*speaker);
    project_message_character_privacy(state, message, seen, viewer);
    speaker.reset();
    if (Json* name = support::json_member(seen, "speaker_name")) speaker = std::move(*name);
  }
  std::optional<Json> owner;
  if (const Json* stored_owner = support::json_member(message, "owner")) {
    // The caller's finish step sees only the owner here, while on the Json route it gets the whole
    // entry. It may therefore neither change another member of a plain line nor let its result
    // depend on one, or the two routes would differ.
    Json seen = Json::object();
    seen.get_ref<Json::object_t&>().emplace("owner", *stored_owner);
    finish(seen);
    if (Json* kept = support::json_member(seen, "owner")) owner = std::move(*kept);
  }
  const bool stale_values = used_values_are_stale(message);

  std::string* cached = nullptr;
  if (cache != nullptr) {
    // Cached texts were written from the messages as they stood, so any counted edit of the chat
    // history empties the whole cache.
    if (cache->edits != chat_history_edit_count()) {
      cache->texts.clear();
      cache->edits = chat_history_edit_count();
    }
    // The oldest places go first: the pages hold the newest lines.
    if (cache->texts.size() >= max_cached_entry_texts)
      cache->texts.erase(cache->texts.begin(),
                         std::next(cache->texts.begin(), static_cast<std::ptrdiff_t>(max_cached_entry_texts / 2)));
    // The key holds what can differ between viewers of one line: whether the owner stays, and the
    // speaker's name. A kept owner and the name Mira give o"Mira", and neither gives a lone dash.
    // The owner's value is not part of the key, so finish may keep or drop it but must not give
    // viewers who share a cache different values. The rest of the text follows from the message at
    // that place.
    std::string seen = owner ? "o" : "-";
    if (speaker) seen += support::to_compact_json(*speaker);
    const auto [found, added] = cache->texts.try_emplace({place, std::move(seen)});
    if (!added) return found->second;
    // The slot just added is still empty and is filled once the text is complete. Nothing may
    // touch the cache in between, or this pointer could dangle.
    cached = &found->second;
  }
  std::string text;
  text.reserve(line_text_room);
  support::StringByteSink sink(text);
  text.push_back('{');
  // The keys are those of the table, which need no escapes.
  const auto put = [&](std::string_view key, const Json& value) {
    // A size of 1 means that only the opening brace is written, so the first member gets no comma.
    text.append(text.size() > 1 ? ",\"" : "\"");
    text.append(key);
    text.append("\":");
    append_compact(text, sink, value);
  };
  // The speaker's name may be given to a line that had none.
  constexpr std::string_view speaker_key = "speaker_name";
  at = 0;
  for (const auto& [key, value] : stored) {
    const LineMember kind = kinds[at++];
    // The name is put in at its sorted position, so the text matches that of an object with sorted
    // keys. A line with "id" and "text" that is given a name writes "id", then "speaker_name" just
    // before "text". The reset keeps it from being written twice.
    if (speaker && key > speaker_key) {
      put(speaker_key, *speaker);
      speaker.reset();
    }
    switch (kind) {
      case LineMember::as_is: put(key, value); break;
      // The stored name is skipped on purpose: the settled one goes out before the next key or
      // after the loop. If the steps left no name, the key disappears.
      case LineMember::speaker_name: break;
      case LineMember::used_values:
        if (!stale_values) put(key, value);
        break;
      case LineMember::snapshot:
        // When a character speaks, the line leaves out its "character_privacy" member.
        if (!speaks_as_character) put(key, value);
        break;
      case LineMember::owner:
        if (owner) put(key, *owner);
        break;
    }
  }
  // Reached with a name still waiting when no key of the line sorts after "speaker_name".
  if (speaker) put(speaker_key, *speaker);
  text.push_back('}');
  if (cached != nullptr) *cached = text;
  return text;
}

}  // namespace

std::optional<Json> visible_message_entry(const Json& state, const Json& message, const Json& viewer,
                                         const DisplayNameTable& names) {
  static constexpr std::string_view placeholder_keys[] = {
      "id",         "kind",       "owner",      "participant_id", "speaker_name", "character_id",
      "character_privacy", "channel_id", "created_at", "visibility", "deleted"};
  if (!message_visible_by_mode(state, message, viewer)) return std::nullopt;
  Json entry;
  if (sealed_for_another(message, viewer)) {
    entry = Json{{"placeholder", true}};
    // A placeholder is built up from these keys instead of being cut down from the message, so the
    // text, dice results and whatever else is not listed stay out. It still goes through the same
    // finishing steps as a full entry.
    for (std::string_view key : placeholder_keys)
      if (const Json* value = support::json_member(message, key)) entry[std::string(key)] = *value;
  } else {
    entry = message;
  }
  finish_message_entry(state, message, entry, viewer, names);
  return entry;
}

std::optional<std::string> visible_message_entry_text(const Json& state, const Json& message, const Json& viewer,
                                                      const DisplayNameTable& names,
                                                      const std::function<void(Json&)>& finish,
                                                      EntryTextCache* cache, std::size_t place) {
  // Sealed posts must leave before the shortcut. Their keys can all be in the member table, and
  // the shortcut would write the sealed text out in full.
  if (!message.is_object() || sealed_for_another(message, viewer)) {
    std::optional<Json> entry = visible_message_entry(state, message, viewer, names);
    if (!entry) return std::nullopt;
    finish(*entry);
    return support::to_compact_json(*entry);
  }
  if (!message_visible_by_mode(state, message, viewer)) return std::nullopt;
  if (std::optional<std::string> text = plain_line_entry_text(state, message, viewer, names, finish, cache, place))
    return text;
  // Visibility has been tested above, so the steps run directly on a copy without asking again.
  Json entry = message;
  finish_message_entry(state, message, entry, viewer, names);
  finish(entry);
  return support::to_compact_json(entry);
}

Json collect_message_reader_ids(const Json& state, const Json& message) {
  Json ids = Json::array();
  const Json& participants = member_or_null(state, "participants");
  if (participants.is_object())
    for (const auto& [key, record] : participants.items())
      if (!member_is_true(record, "removed") && !member_is_true(record, "banned") &&
          message_visible_to_participant(state, message, record))
        ids.push_back(member_or_null(record, "id"));
  return ids;
}

Json collect_projection_entries_by_audience(const Json& state, const Json& viewer,
                                            const std::vector<std::string>& object_ids) {
  Json out = Json::array();
  // The order of the given ids is kept, but objects that are not visible leave no gap, so
  // positions in the result do not line up with the ids.
  for (const std::string& id : object_ids)
    if (auto entry = project_visible_object(state, viewer, id)) out.push_back(std::move(*entry));
  return out;
}

const Json* expression_names(const Json& expressions, std::string_view text) {
  const Json* best = nullptr;
  std::size_t best_length = 0;
  if (!expressions.is_array()) return nullptr;
  for (const Json& expression : expressions) {
    const std::string* name = nonempty_name(expression);
    if (name == nullptr || !text.ends_with(*name)) continue;
    // The longest name that ends the text wins, and among equal lengths the later expression. With
    // "joy" and "overjoy" both ending the text, 7 bytes beat 3 and "overjoy" is chosen. The
    // pointer returned leads into the given expressions and lasts only as long as they do.
    if (best == nullptr || name->size() >= best_length) {
      best = &expression;
      best_length = name->size();
    }
  }
  return best;
}

void keep_lua_script_resources(std::vector<Json>& resources) {
  std::erase_if(resources, [](const Json& r) { return !(r.is_object() && member_equals_text(r, "collection", "lua_scripts")); });
}

// Ids that are not strings are dropped too; the others keep their order and any repeats.
void keep_ids_in_set(std::vector<Json>& ids, const std::set<std::string, std::less<>>& wanted) {
  std::erase_if(ids, [&](const Json& id) {
    const std::string* text = support::json_string(id);
    return text == nullptr || !wanted.contains(*text);
  });
}

// With a repeated id the first expression wins, unlike the name search, where the later one does.
const Json* find_expression_by_id(const Json& expressions, std::string_view id) {
  if (expressions.is_array())
    for (const Json& expression : expressions)
      if (expression.is_object() && member_equals_text(expression, "id", id)) return &expression;
  return nullptr;
}

namespace {

// A job without a usable finish time ages from its creation. With neither time the result is
// empty, which counts as stale.
std::optional<std::int64_t> dice_job_time(const Json& job) {
  std::optional<std::int64_t> time = support::json_i64(member_or_null(job, "finished_at"));
  if (!time) time = support::json_i64(member_or_null(job, "created_at"));
  return time;
}

bool is_stale_time(std::optional<std::int64_t> time, std::int64_t now) {
  // The bound is inclusive: a job timed at 1,000 is stale from 86,401,000 on. The saturating
  // subtraction keeps a very low clock value from wrapping round to a huge one.
  return !time || *time <= support::sat_sub(now, dice_job_lifetime_ms);
}

}  // namespace

// Looks at age alone, so an old pending job is stale here although the collection below would keep
// it.
bool dice_job_is_stale(const Json& job, std::int64_t now) { return is_stale_time(dice_job_time(job), now); }

bool dice_job_is_collected(std::string_view key, DiceJobStatusKind kind, std::optional<std::int64_t> time,
                           std::int64_t now) {
  // Pending is tested first, so such a job is kept whatever its age or key length. An unrecognized
  // status is collected at once, even when new, and a key may have up to 160 bytes.
  if (kind == DiceJobStatusKind::pending) return false;
  return kind == DiceJobStatusKind::unrecognized || key.size() > max_dice_job_key_bytes || is_stale_time(time, now);
}

bool dice_job_is_collected(std::string_view key, const Json& job, std::int64_t now) {
  const DiceJobStatusKind kind = read_dice_job_status(job).kind;
  // The call below would give the same answer; leaving here spares reading the times of a pending
  // job.
  if (kind == DiceJobStatusKind::pending) return false;
  return dice_job_is_collected(key, kind, dice_job_time(job), now);
}

std::vector<std::pair<std::string, Json>> collect_dice_jobs_by_status(Json& dice_jobs, std::int64_t now) {
  std::vector<std::pair<std::string, Json>> removed;
  if (!dice_jobs.is_object()) return removed;
  for (auto it = dice_jobs.begin(); it != dice_jobs.end();) {
    if (dice_job_is_collected(it.key(), *it, now)) {
      // Key and value are taken out before the erase, which ends the life of both. The erase hands
      // back the next position, so the loop steps forward itself only for jobs that stay.
      removed.emplace_back(it.key(), std::move(*it));
      it = dice_jobs.erase(it);
    } else {
      ++it;
    }
  }
  return removed;
}

}  // namespace vornakel::domain
