// Handouts, channels, messages, playback entries and leases of the view.
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <array>
#include <vector>

#include "domain/world/world_queries.hpp"
#include "domain/participants/audiences.hpp"
#include "domain/participants/handout_sharing.hpp"
#include "domain/participants/personal_data.hpp"
#include "domain/projection/kept_page_text.hpp"
#include "domain/projection/message_visibility.hpp"
#include "domain/projection/retained_playback.hpp"
#include "domain/projection/view_entries.hpp"
#include "domain/projection/view_steps.hpp"
#include "domain/projection/view_text.hpp"
#include "domain/projection/chat_selections.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/json_kept_text.hpp"
#include "support/json_text.hpp"
#include "support/key_order.hpp"

namespace vornakel::domain {

namespace {

Json handout_entry(const Json& state, const Json& handout) {
  Json entry = handout;
  entry["audience"] = effective_handout_audience(state, handout);
  entry.erase("owner_participant_id");
  if (std::optional<Json> owner = find_participant_id_by_identity(state, member_or_null(handout, "owner"));
      owner && owner->is_string())
    entry["owner_participant_id"] = std::move(*owner);
  return entry;
}

bool playback_entry_shown(const ViewerContext& viewer, const Json& view, std::string_view kind, const Json& entry,
                          std::vector<std::pair<std::string, bool>>* looked_for) {
  if (const std::string* target = string_member(entry, "target_object_id")) {
    const bool listed = !member_or_null(member_or_null(view, "objects"), *target).is_null();
    if (looked_for != nullptr) looked_for->emplace_back(*target, listed);
    if (!listed) return false;
  }
  if (member_is_true(entry, "completed")) return false;
  if (!resource_visible_to_participant(viewer.state, kind, entry, viewer.viewer)) return false;
  if (!record_source_visible(viewer, entry)) return false;
  if (const std::string* scene = string_member(entry, "scene_id")) return viewer.scene && *viewer.scene == *scene;
  return true;
}

std::string lease_key(const ViewerContext& viewer, const std::string& lease_id, const Json& lease) {
  if (member_equals_text(lease, "holder", viewer.participant_id)) return lease_id;
  const std::string* holder = string_member(lease, "holder");
  return (holder != nullptr ? *holder : std::string("other")) + ":" +
         std::to_string(support::json_u64(member_or_null(lease, "generation")).value_or(0));
}


// The entry of one message the viewer's list holds, as its text, with foreign owners hidden.
std::optional<KeptMessagePage::Entry> page_entry(const ViewerContext& viewer, KeptMessagePage& kept,
                                                 const Json& message, std::size_t place) {
  std::optional<std::string> text = visible_message_entry_text(
      viewer.state, message, viewer.viewer, kept.names, [&](Json& entry) { hide_foreign_owner(entry, viewer); },
      kept.shared_texts.get(), place);
  if (!text) return std::nullopt;
  return KeptMessagePage::Entry{std::move(*text), member_or_null(message, "id"), Json()};
}

constexpr std::size_t page_size = 100;

// The page built afresh, as recent_visible_messages finds it, with foreign owners hidden, and the
// display names its entries were given.
void build_page(const ViewerContext& viewer, KeptMessagePage& kept) {
  kept.names = participant_display_names(viewer.state);
  kept.names_unsure = false;
  kept.entries.clear();
  kept.cursor = nullptr;
  if (const Json& messages = member_or_null(viewer.state, "messages"); messages.is_array())
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
      if (kept.entries.size() == page_size) {
        if (!message_visible_by_mode(viewer.state, *it, viewer.viewer)) continue;
        kept.cursor = kept.entries.front().id;
        break;
      }
      const auto place = static_cast<std::size_t>(std::distance(it, messages.rend())) - 1;
      if (auto entry = page_entry(viewer, kept, *it, place)) kept.entries.push_front(std::move(*entry));
    }
  kept.built = true;
}

// Brings the kept page to the state: the messages appended since alone are looked at while the
// history was only appended to and the page's other inputs stayed the same. That the history was
// only appended to is the host's to tell: its steps drop the page when they hear the history
// written otherwise (ViewInputWatch), and so does a write outside them, so what the page holds
// is read as it stands. The participants' display names are compared again only after the
// host's steps heard one written.
void refresh_page(const ViewerContext& viewer, KeptMessagePage& kept) {
  const Json& messages = member_or_null(viewer.state, "messages");
  const std::size_t length = messages.is_array() ? messages.size() : 0;
  // Built for the viewer's id, identity and role.
  const std::string& viewer_key = viewer.part_key;
  bool follows = kept.built && kept.viewer_key == viewer_key && kept.edits == chat_history_edit_count() &&
                 length >= kept.length;
  if (follows && kept.names_unsure) {
    follows = participant_display_names(viewer.state) == kept.names;
    kept.names_unsure = false;
  }
  if (follows && length == kept.length) return;
  if (!follows) {
    build_page(viewer, kept);
  } else {
    const std::size_t before = kept.entries.size();
    for (std::size_t i = kept.length; i < length; ++i)
      if (auto entry = page_entry(viewer, kept, messages[i], i)) kept.entries.push_back(std::move(*entry));
    if (kept.entries.size() != before) {
      // Those that fall off the page were visible: the oldest kept is then the cursor.
      while (kept.entries.size() > page_size) {
        kept.entries.pop_front();
        kept.cursor = kept.entries.front().id;
      }
    }
  }
  kept.viewer_key = viewer_key;
  kept.length = length;
  kept.edits = chat_history_edit_count();
}

std::vector<Json> array_copy(const Json& value) {
  return value.is_array() ? std::vector<Json>(value.begin(), value.end()) : std::vector<Json>{};
}

}  // namespace

void share_entry_texts(std::map<std::string, KeptMessagePage, std::less<>>& pages, KeptMessagePage& page) {
  if (page.shared_texts) return;
  for (const auto& [identity, other] : pages)
    if (other.shared_texts) {
      page.shared_texts = other.shared_texts;
      return;
    }
  page.shared_texts = std::make_shared<EntryTextCache>();
}

const Json& kept_message_entry_value(KeptMessagePage::Entry& entry) {
  if (entry.value.is_null())
    if (auto value = support::parse_json_text(entry.text)) entry.value = std::move(*value);
  return entry.value;
}

Json shared_records_list_view(const ViewerContext& viewer, std::string_view key) {
  const Json& state = viewer.state;
  const bool handout = key == "handouts";
  Json entries = Json::object();
  if (const Json& stored = member_or_null(state, key); stored.is_object())
    for (const auto& [id, entry] : stored.items())
      if (resource_visible_to_participant(state, handout ? "handout" : "channel", id, entry, viewer.viewer))
        entries[id] = handout ? handout_entry(state, entry) : entry;
  return entries;
}

namespace {

// A member of an entry written in place of the stored one (or where it would stand), or left out.
struct EntryOverride {
  std::string_view key;
  const Json* value = nullptr;  // none: left out
};

// The compact text of `entry` (an object) with `overrides` (in key order) put in, as the writer
// writes the object they make.
void append_entry_with(std::string& out, const Json& entry, std::span<const EntryOverride> overrides) {
  char separator = '{';
  const auto put = [&](std::string_view key, const Json& value) {
    out.push_back(separator);
    separator = ',';
    append_compact_key(out, key);
    append_compact_json(out, value);
  };
  auto next = overrides.begin();
  const auto put_overrides_before = [&](std::string_view key) {
    for (; next != overrides.end() && support::compare_keys(next->key, key) < 0; ++next)
      if (next->value != nullptr) put(next->key, *next->value);
  };
  for (const auto& [key, value] : entry.get_ref<const Json::object_t&>()) {
    put_overrides_before(key);
    if (next != overrides.end() && next->key == key) {
      if (next->value != nullptr) put(key, *next->value);
      ++next;
      continue;
    }
    put(key, value);
  }
  for (; next != overrides.end(); ++next)
    if (next->value != nullptr) put(next->key, *next->value);
  if (separator == '{') out.push_back('{');
  out.push_back('}');
}

}  // namespace

void append_shared_records_text(std::string& out, const ViewerContext& viewer, std::string_view key) {
  const Json& state = viewer.state;
  const bool handout = key == "handouts";
  // As hide_foreign_owner leaves the entry.
  const auto owner_hidden = [&](const Json& entry) {
    if (viewer.gm) return false;
    const Json* owner = support::json_member(entry, "owner");
    if (owner == nullptr) return false;
    const std::string* text = support::json_string(*owner);
    return text == nullptr || *text != viewer.identity_id;
  };
  append_kept_entries(out, member_or_null(state, key), [&](const std::string& id, const Json& entry) {
    return resource_visible_to_participant(state, handout ? "handout" : "channel", id, entry, viewer.viewer);
  }, [&](std::string& text, const std::string&, const Json& entry) {
    if (!entry.is_object()) {
      Json shown = handout ? handout_entry(state, entry) : entry;
      hide_foreign_owner(shown, viewer);
      append_compact_json(text, shown);
      return;
    }
    const bool hidden = owner_hidden(entry);
    if (!handout) {
      const EntryOverride owner{"owner", nullptr};
      append_entry_with(text, entry, std::span(&owner, hidden ? 1 : 0));
      return;
    }
    const Json audience = effective_handout_audience(state, entry);
    const std::optional<Json> owner_id = find_participant_id_by_identity(state, member_or_null(entry, "owner"));
    const Json* shown_owner_id = owner_id && owner_id->is_string() ? &*owner_id : nullptr;
    std::array<EntryOverride, 3> overrides{{{"audience", &audience}, {"owner", nullptr}, {"owner_participant_id", shown_owner_id}}};
    if (!hidden) {
      overrides[1] = overrides[2];
      append_entry_with(text, entry, std::span(overrides.data(), 2));
      return;
    }
    append_entry_with(text, entry, overrides);
  });
}

void project_shared_records_view(const ViewerContext& viewer, Json& view, KeptMessagePage* kept, bool as_text,
                                 bool messages, ViewTextMembers* text, bool lists) {
  const Json& state = viewer.state;
  if (lists) {
    view["handouts"] = shared_records_list_view(viewer, "handouts");
    view["channels"] = shared_records_list_view(viewer, "channels");
  }

  if (!messages) return;
  if (kept != nullptr) {
    // The host's index of the chat keeps the entries' texts past the pages.
    if (KeptMessageIds* index = viewer.sources != nullptr ? viewer.sources->index() : nullptr;
        index != nullptr && index->dropped_on_edits) {
      if (!index->entry_texts)
        index->entry_texts = kept->shared_texts ? kept->shared_texts : std::make_shared<EntryTextCache>();
      kept->shared_texts = index->entry_texts;
    }
    refresh_page(viewer, *kept);
    if (as_text && text != nullptr) {
      text->add_list("messages", page_entry_texts(*kept));
    } else if (as_text) {
      view["messages"] = joined_page_text(*kept);
    } else {
      Json messages = Json::array();
      for (KeptMessagePage::Entry& entry : kept->entries) messages.push_back(kept_message_entry_value(entry));
      view["messages"] = std::move(messages);
    }
    if (text != nullptr)
      text->add("messages_cursor", kept->cursor);
    else
      view["messages_cursor"] = kept->cursor;
    return;
  }
  MessagePage page = recent_visible_messages(state, viewer.viewer);
  view["messages"] = std::move(page.messages);
  view["messages_cursor"] = std::move(page.cursor);
}

void project_playback_and_leases_view(const ViewerContext& viewer, Json& view, const ObjectIdSet& listed,
                                      std::vector<std::pair<std::string, bool>>* looked_for) {
  const Json& state = viewer.state;
  for (const char* kind : {"audio", "animations", "effects", "presentations"}) {
    const Json source = std::string_view(kind) == "audio" ? scene_audio_state(state, viewer.scene)
                                                          : member_or_null(state, kind);
    Json entries = Json::object();
    if (source.is_object())
      for (const auto& [id, entry] : source.items())
        if (playback_entry_shown(viewer, view, kind, entry, looked_for)) entries[id] = project_animation_entry(entry);
    view[kind] = std::move(entries);
  }

  Json leases = Json::object();
  if (const Json& stored = member_or_null(state, "leases"); stored.is_object())
    for (const auto& [id, lease] : stored.items()) {
      std::vector<Json> resources = viewer.source_editor ? array_copy(member_or_null(lease, "resource_ids"))
                                                         : std::vector<Json>{};
      keep_lua_script_resources(resources);
      std::vector<Json> objects = array_copy(member_or_null(lease, "object_ids"));
      if (looked_for != nullptr)
        for (const Json& object : objects)
          if (const std::string* id = support::json_string(object)) looked_for->emplace_back(*id, listed.contains(*id));
      keep_ids_in_set(objects, listed);
      if (objects.empty() && resources.empty()) continue;
      Json copy = lease;
      copy["resource_ids"] = Json(std::move(resources));
      copy["object_ids"] = Json(std::move(objects));
      const bool held = support::json_equal(member_or_null(lease, "holder"), Json(viewer.participant_id));
      if (!held) copy.erase("token");
      leases[lease_key(viewer, id, lease)] = std::move(copy);
    }
  view["leases"] = std::move(leases);
}

namespace {

// What a kept playback part was built for beside the state.
std::string playback_viewer_key(const ViewerContext& viewer) {
  const std::string scene = viewer.scene ? "s" + *viewer.scene : std::string("-");
  return viewer_part_key(viewer, {scene, viewer.gm ? "g" : "-", viewer.source_editor ? "e" : "-"});
}

// Whether the kept part may stand for this view: the same viewer, no source it left out among
// the messages appended since, and each object it looked for listed as it was. A part that reads
// the chat is dropped by the host's steps when they hear it written otherwise than by appending
// (ViewInputWatch), and by a write outside them, so the chat's length tells what was appended.
bool playback_stands(const ObjectIdSet& listed, const KeptPlaybackPart& kept,
                     const std::string& key, const Json& messages, std::size_t chat_length) {
  if (!kept.built || kept.viewer_key != key) return false;
  if (kept.reads_chat) {
    if (kept.chat_length > chat_length) return false;
    for (std::size_t i = kept.chat_length; !kept.hidden_sources.empty() && i < chat_length; ++i)
      if (const std::string* id = string_member(messages[i], "id"); id != nullptr && kept.hidden_sources.contains(*id))
        return false;
  }
  for (const auto& [id, was] : kept.looked_for)
    if (listed.contains(id) != was) return false;
  return true;
}

}  // namespace

bool playback_reads_record_change(std::string_view viewer_identity, const Json* before, const Json* now) {
  const auto holds = [&](const Json* record) {
    return record != nullptr && member_equals_text(*record, "identity_id", viewer_identity);
  };
  if (!holds(before) && !holds(now)) return false;
  if (before == nullptr || now == nullptr || !before->is_object() || !now->is_object()) return true;
  // Whether the viewer is this record, and what the entries' audiences, the leases and the cues
  // read of it; a member missing differs from one that is null (a scene of null is none, a
  // missing one the active scene). Whether it was removed or banned is read as whether the flag
  // is true, so a record that comes back with `"removed": false` where it had none reads alike.
  for (std::string_view key : {"id", "identity_id", "role", "capabilities", "scene_id"}) {
    const Json* was = support::json_member(*before, key);
    const Json* is = support::json_member(*now, key);
    if ((was == nullptr) != (is == nullptr) || (was != nullptr && !support::json_equal(*was, *is))) return true;
  }
  for (const char* flag : {"removed", "banned"})
    if (member_is_true(*before, flag) != member_is_true(*now, flag)) return true;
  return false;
}

void project_kept_playback_view(const ViewerContext& viewer, Json& view, const ObjectIdSet& listed,
                                KeptPlaybackPart& kept, bool as_text, ViewTextMembers* text) {
  if (viewer.sources == nullptr || !viewer.sources->indexed()) {
    kept = KeptPlaybackPart{};
    project_playback_and_leases_view(viewer, view, listed);
    project_retained_playback(viewer.state, viewer.viewer, view, viewer.sources);
    return;
  }
  const Json& messages = member_or_null(viewer.state, "messages");
  const std::size_t chat_length = messages.is_array() ? messages.size() : 0;
  std::string key = playback_viewer_key(viewer);
  if (!playback_stands(listed, kept, key, messages, chat_length)) {
    kept = KeptPlaybackPart{};
    SourceMessageLookup::Named named;
    viewer.sources->note_into(&named);
    project_playback_and_leases_view(viewer, view, listed, &kept.looked_for);
    project_retained_playback(viewer.state, viewer.viewer, view, viewer.sources, &kept.looked_for);
    viewer.sources->note_into(nullptr);
    kept.built = true;
    kept.viewer_key = std::move(key);
    kept.reads_chat = named.any;
    kept.hidden_sources = std::move(named.hidden);
    for (const char* part : playback_part_keys) {
      const Json* value = support::json_member(view, part);
      kept.parts.push_back(value != nullptr ? std::optional<Json>(*value) : std::nullopt);
    }
    kept.texts.assign(kept.parts.size(), Json());
  }
  if (kept.reads_chat) kept.chat_length = chat_length;
  for (std::size_t i = 0; i < kept.parts.size(); ++i) {
    const char* part = playback_part_keys[i];
    if (!kept.parts[i]) {
      view.erase(part);
      continue;
    }
    if (!as_text) {
      view[part] = *kept.parts[i];
      continue;
    }
    if (kept.texts[i].is_null()) kept.texts[i] = support::json_compact_kept_text_of(*kept.parts[i]);
    if (text != nullptr)
      text->add_kept(part, kept.texts[i]);
    else
      view[part] = kept.texts[i];
  }
}

}  // namespace vornakel::domain
