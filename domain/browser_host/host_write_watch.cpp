#include "domain/browser_host/host_write_watch.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "domain/browser_host/access_snapshot.hpp"
#include "domain/browser_host/hosted_members.hpp"
#include "domain/browser_host/view_input_watch.hpp"
#include "domain/session/state_access.hpp"
#include "support/key_order.hpp"

namespace vornakel::domain {

void hear_writes(HeardWrites& heard, const StateWriteNotes::Written& written) {
  // The notes name a few members each: they are walked once rather than looked up by name.
  heard.document = heard.document || written.document;
  for (const std::string_view key : written.replaced) {
    if (key == "document") {
      heard.document = heard.document_replaced = true;
    } else if (key == "status" || key == "active_scene_id") {
      heard.status_or_scene = true;
    } else if (key == "runtime_spawned") {
      heard.runtime_spawned = true;
    } else if (key == "runtime_objects") {
      heard.runtime_objects = true;
    } else if (key == "participants") {
      heard.participants_replaced = true;
    } else if (key == "characters") {
      heard.characters_replaced = true;
    } else if (key == "resource_acl") {
      heard.access_entries_replaced = true;
    }
  }
  if (!heard.document_replaced)
    for (const auto& [collection, ids] : written.document_entries) heard.document_entries[collection].insert(ids.begin(), ids.end());
  for (const auto& [name, entries] : written.entries) {
    const std::string_view key = name;
    if (key == "runtime_spawned") {
      heard.runtime_spawned = true;
    } else if (key == "runtime_objects") {
      for (const auto& [id, before] : entries) heard.runtime_entries.insert(id);
    } else if (key == "participants") {
      for (const auto& [id, before] : entries) heard.participant_entries.insert(id);
    } else if (key == "characters") {
      for (const auto& [id, before] : entries) heard.character_entries.insert(id);
    } else if (key == "resource_acl") {
      for (const auto& [entry, before] : entries)
        if (entry.starts_with("character:")) heard.character_access_entries.insert(entry.substr(10));
    }
  }
}

void hear_followed_writes(HeardWrites& heard, const StateWriteNotes::Written& written,
                          std::span<const std::string_view> followed) {
  // The notes name a few members; each is looked for among the followed ones.
  const auto is_followed = [followed](std::string_view key) { return std::ranges::find(followed, key) != followed.end(); };
  for (const std::string& key : written.replaced)
    if (is_followed(key)) heard.followed_replaced.emplace(key);
  for (const auto& [key, entries] : written.entries) {
    if (!is_followed(key) || written.replaced.contains(key)) continue;
    TextSet& ids = heard.followed_entries[key];
    for (const auto& [id, before] : entries) ids.insert(id);
  }
}

namespace {

// What the view watch reads of a step's writes: of its followed maps which were replaced and the
// entries written of the others, and of the other members it compares, which were written at all
// (under followed_replaced too: each is compared whole). The followed maps are compared members
// too, so a member replaced is heard when it is compared at all; each member named is looked at
// once.
void hear_view_writes(HeardWrites& heard, const StateWriteNotes::Written& written) {
  for (const std::string& key : written.replaced)
    if (view_compares_member(key)) heard.followed_replaced.emplace(key);
  for (const auto& [key, entries] : written.entries) {
    if (std::ranges::find(view_followed_members, key) == view_followed_members.end()) {
      if (view_compares_member(key)) heard.followed_replaced.emplace(key);
    } else if (!written.replaced.contains(key)) {
      TextSet& ids = heard.followed_entries[key];
      for (const auto& [id, before] : entries) ids.insert(id);
    }
  }
}

void add_item_objects(TextSet& out, const std::string& id, const Json* item) {
  out.insert(id);
  if (item == nullptr) return;
  if (const Json& ids = member_or_null(*item, "object_ids"); ids.is_array())
    for (const Json& element : ids)
      if (const std::string* text = support::json_string(element)) out.insert(*text);
}

}  // namespace

namespace {

// What hear_object_writes adds to hear_writes: the items and characters written.
void hear_item_writes(HeardWrites& heard, const StateWriteNotes::Written& written, const Json& state) {
  for (const std::string_view key : written.replaced) {
    if (key == "items") heard.items = true;
    else if (key == "characters") heard.characters = true;
  }
  for (const auto& [name, entries] : written.entries) {
    const std::string_view key = name;
    if (key == "characters") {
      heard.characters = true;
    } else if (key == "items") {
      const Json& items = member_or_null(state, "items");
      for (const auto& [id, before] : entries) {
        add_item_objects(heard.item_objects, id, before ? &*before : nullptr);
        add_item_objects(heard.item_objects, id, items.is_object() ? support::json_member(items, id) : nullptr);
      }
    }
  }
}

// Adds to `heard` what hear_writes heard of one state's notes into `step` (which heard nothing
// else): the same as hearing those notes again.
void add_heard_writes(HeardWrites& heard, const HeardWrites& step) {
  heard.document = heard.document || step.document;
  heard.document_replaced = heard.document_replaced || step.document_replaced;
  heard.status_or_scene = heard.status_or_scene || step.status_or_scene;
  heard.runtime_spawned = heard.runtime_spawned || step.runtime_spawned;
  heard.runtime_objects = heard.runtime_objects || step.runtime_objects;
  heard.participants_replaced = heard.participants_replaced || step.participants_replaced;
  heard.characters_replaced = heard.characters_replaced || step.characters_replaced;
  heard.access_entries_replaced = heard.access_entries_replaced || step.access_entries_replaced;
  if (!heard.document_replaced)
    for (const auto& [collection, ids] : step.document_entries) heard.document_entries[collection].insert(ids.begin(), ids.end());
  for (auto [into, from] : {std::pair{&heard.runtime_entries, &step.runtime_entries},
                            std::pair{&heard.participant_entries, &step.participant_entries},
                            std::pair{&heard.character_entries, &step.character_entries},
                            std::pair{&heard.character_access_entries, &step.character_access_entries}})
    if (!from->empty()) into->insert(from->begin(), from->end());
}

}  // namespace

void hear_object_writes(HeardWrites& heard, const StateWriteNotes::Written& written, const Json& state) {
  hear_writes(heard, written);
  hear_item_writes(heard, written, state);
}

namespace {

// Of the receipts only: what their index reads again.
void hear_receipt_writes(HeardWrites& heard, const StateWriteNotes::Written& written) {
  heard.operations = heard.operations || written.replaced.contains("operations");
  if (heard.all || heard.operations) return;
  if (const auto entries = written.entries.find("operations"); entries != written.entries.end())
    for (const auto& [key, before] : entries->second) heard.operation_entries.insert(key);
}

// Of the dice jobs only: what their index reads again.
void hear_dice_job_writes(HeardWrites& heard, const StateWriteNotes::Written& written) {
  heard.dice_jobs = heard.dice_jobs || written.replaced.contains("dice_jobs");
  if (heard.all || heard.dice_jobs) return;
  if (const auto entries = written.entries.find("dice_jobs"); entries != written.entries.end())
    for (const auto& [key, before] : entries->second) heard.dice_job_entries.insert(key);
}

}  // namespace

const DiceJobIndex& hosted_dice_jobs(BrowserHost& host) {
  // Of these notes only what the dice jobs' hearing writes is read.
  HeardWrites& heard = host.dice_job_writes;
  if (heard.all || heard.dice_jobs) {
    host.dice_jobs.rebuild(host.read_state());
  } else {
    for (const std::string& key : heard.dice_job_entries) host.dice_jobs.refresh(host.read_state(), key);
  }
  heard.all = heard.dice_jobs = false;
  heard.dice_job_entries.clear();
  return host.dice_jobs;
}

namespace {

// Brings `schedule` up to date with the playback collections heard replaced and the entries heard
// written of the others.
void follow_playback_writes(PlaybackSchedule& schedule, const Json& state, const TextSet& replaced,
                            const std::map<std::string, TextSet, std::less<>>& entries) {
  for (std::string_view collection : playback_collections) {
    if (replaced.contains(collection)) {
      schedule.rebuild(state, collection);
    } else if (const auto ids = entries.find(collection); ids != entries.end()) {
      for (const std::string& id : ids->second) schedule.refresh(state, collection, id);
    }
  }
}

}  // namespace

const PlaybackSchedule& hosted_playback_schedule(BrowserHost& host) {
  HeardWrites& heard = host.playback_writes;
  if (heard.all)
    host.playback_schedule.rebuild(host.read_state());
  else
    follow_playback_writes(host.playback_schedule, host.read_state(), heard.followed_replaced, heard.followed_entries);
  heard = HeardWrites::none();
  return host.playback_schedule;
}

const ObjectChildrenIndex& hosted_object_children(BrowserHost& host) {
  host.object_parent_writes.apply(host.object_children, host.read_state());
  return host.object_children;
}

const ChatReceiptIndex& hosted_chat_receipts(BrowserHost& host) {
  HeardWrites& heard = host.receipt_writes;
  if (heard.all || heard.operations) {
    host.chat_receipts.rebuild(host.read_state());
  } else {
    for (const std::string& key : heard.operation_entries) host.chat_receipts.refresh(host.read_state(), key);
  }
  // Of these notes only what the receipts' hearing writes is read, and only that is cleared.
  heard.all = heard.operations = false;
  heard.operation_entries.clear();
  return host.chat_receipts;
}

namespace {

// Of the entries written, the items alone are read as they were (the objects they held).
constexpr std::string_view host_valued_maps[] = {"items"};

// The members hear_writes and hear_object_writes read the notes of.
constexpr std::string_view heard_members[] = {"document",        "status",     "active_scene_id",
                                              "runtime_spawned", "runtime_objects", "participants",
                                              "characters",      "resource_acl", "items"};

// Those, and the members the access snapshot, the playback schedule and the kept views follow,
// sorted for halving.
const std::vector<std::string_view>& followed_by_keepers() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> all(std::begin(heard_members), std::end(heard_members));
    for (const std::span<const std::string_view> more :
         {access_followed_members(), std::span<const std::string_view>(playback_collections),
          std::span<const std::string_view>(view_followed_members)})
      all.insert(all.end(), more.begin(), more.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
  }();
  return names;
}

// Whether the notes hold a write that the keepers of the host's records read besides the
// receipts, the dice jobs and the objects' parents (heard apart): the document, or a member they
// follow replaced or written entry by entry. A step that wrote none of them (a chat line, which
// writes the receipts and the counters) leaves those keepers as they were.
bool writes_heard_members(const StateWriteNotes::Written& written) {
  if (written.document || !written.document_entries.empty()) return true;
  const std::vector<std::string_view>& followed = followed_by_keepers();
  const auto heard = [&followed](std::string_view key) { return support::sorted_keys_hold(followed, key); };
  for (const auto& [key, entries] : written.entries)
    if (heard(key)) return true;
  for (const std::string& key : written.replaced)
    if (heard(key)) return true;
  return false;
}

}  // namespace

HostWriteWatch::HostWriteWatch(BrowserHost& host)
    : host_(host), found_state_(&host.read_state()), notes_(host_valued_maps),
      enclosing_physics_watch_(host.physics.watch) {
  if (host_.write_watches == 0) {
    dice_jobs_in_use_.emplace(static_cast<DiceJobIndexKeeper&>(*this));
    object_children_in_use_.emplace(static_cast<ObjectChildrenKeeper&>(*this));
  }
  ++host_.write_watches;
  host_.physics.watch = this;
}

void HostWriteWatch::hear_physics() {
  const Json& state = host_.read_state();
  const Json* sides[] = {found_state_, &state};
  for (const Json* side : sides) {
    if (const StateWriteNotes::Written* written = notes_.on(*side); written != nullptr && writes_heard_members(*written))
      hear_object_writes(host_.physics.writes, *written, state);
    if (sides[0] == sides[1]) break;
  }
}

HostWriteWatch::~HostWriteWatch() {
  --host_.write_watches;
  host_.physics.watch = enclosing_physics_watch_;
  // The step may have copied the state it found (another holder still read it) and written the copy.
  const Json& state = host_.read_state();
  const Json* sides[] = {found_state_, &state};
  for (const Json* side : sides) {
    if (const StateWriteNotes::Written* written = notes_.on(*side)) {
      if (writes_heard_members(*written)) {
        // Heard once, then added to each keeper's notes.
        HeardWrites step = HeardWrites::none();
        hear_writes(step, *written);
        for (HeardWrites* heard :
             {&host_.physics.writes, &host_.access_writes, &host_.area_writes, &host_.character_writes})
          add_heard_writes(*heard, step);
        hear_item_writes(host_.physics.writes, *written, state);
        if (step.document || !step.document_entries.empty()) host_.document_known_valid = false;
        hear_followed_writes(host_.access_writes, *written, access_followed_members());
        if (!host_.playback_writes.all) hear_followed_writes(host_.playback_writes, *written, playback_collections);
      }
      if (!host_.view_writes.all) hear_view_writes(host_.view_writes, *written);
      hear_receipt_writes(host_.receipt_writes, *written);
      hear_dice_job_writes(host_.dice_job_writes, *written);
      hear_member_writes(host_.member_writes, *written);
      hear_voice_writes(host_.voice_writes, *written);
      host_.object_parent_writes.hear(*written);
    }
    if (sides[0] == sides[1]) break;
  }
}

void HostWriteWatch::hear_receipts() {
  const Json* sides[] = {found_state_, &host_.read_state()};
  for (const Json* side : sides) {
    if (const StateWriteNotes::Written* written = notes_.on(*side)) hear_receipt_writes(host_.receipt_writes, *written);
    if (sides[0] == sides[1]) break;
  }
}

CharacterUpkeepScope::Names HostWriteWatch::take_character_upkeep() {
  const Json* sides[] = {found_state_, &host_.read_state()};
  for (const Json* side : sides) {
    if (const StateWriteNotes::Written* written = notes_.on(*side)) hear_writes(host_.character_writes, *written);
    if (sides[0] == sides[1]) break;
  }
  HeardWrites& heard = host_.character_writes;
  CharacterUpkeepScope::Names names;
  // Inside another step, what that one wrote so far is not heard yet.
  const bool followed = !heard.all && host_.write_watches == 1;
  if (followed && !heard.characters_replaced && !heard.access_entries_replaced) {
    names.characters.emplace(std::move(heard.character_entries));
    names.characters->insert(heard.character_access_entries.begin(), heard.character_access_entries.end());
  }
  if (followed && !heard.participants_replaced) names.participants.emplace(std::move(heard.participant_entries));
  names.possessions_read_written = !followed || heard.document || heard.status_or_scene;
  heard = HeardWrites::none();
  return names;
}

void HostWriteWatch::give_back_character_upkeep(const CharacterUpkeepScope& scope, bool stood) {
  HeardWrites& heard = host_.character_writes;
  // What a step's upkeeps left undone is heard as written, so that the next command's upkeeps
  // take it; all of it when the command was refused, which put back what they did. The
  // possessions are looked at with the placements, of the participants and the characters named.
  if (!stood || !scope.walked() || !scope.placed()) {
    if (!scope.ids()) heard.all = true;
    else heard.character_entries.insert(scope.ids()->begin(), scope.ids()->end());
  }
  if (!stood || !scope.synced() || !scope.placed()) {
    if (!scope.participant_ids()) heard.all = true;
    else heard.participant_entries.insert(scope.participant_ids()->begin(), scope.participant_ids()->end());
  }
  if ((!stood || !scope.placed()) && scope.possessions_read_written()) heard.status_or_scene = true;
}

const DiceJobIndex* HostWriteWatch::dice_jobs_of(const Json& state) {
  if (&state != &host_.read_state()) return nullptr;
  // What the earlier steps wrote, then what this one has written so far (read again each time:
  // a work refused since may have put an entry back).
  hosted_dice_jobs(host_);
  DiceJobIndex& index = host_.dice_jobs;
  const Json* sides[] = {found_state_, &state};
  for (const Json* side : sides) {
    if (const StateWriteNotes::Written* written = notes_.on(*side)) {
      if (written->replaced.contains("dice_jobs")) {
        index.rebuild(state);
        return &index;
      }
      if (const auto entries = written->entries.find("dice_jobs"); entries != written->entries.end())
        for (const auto& [key, before] : entries->second) index.refresh(state, key);
    }
    if (sides[0] == sides[1]) break;
  }
  return &index;
}

const PlaybackSchedule* HostWriteWatch::playback_schedule() {
  if (host_.write_watches != 1) return nullptr;
  // What the earlier steps wrote, then what this one has written so far (read again each time:
  // a work refused since may have put an entry back).
  hosted_playback_schedule(host_);
  HeardWrites step = HeardWrites::none();
  const Json* sides[] = {found_state_, &host_.read_state()};
  for (const Json* side : sides) {
    if (const StateWriteNotes::Written* written = notes_.on(*side))
      hear_followed_writes(step, *written, playback_collections);
    if (sides[0] == sides[1]) break;
  }
  follow_playback_writes(host_.playback_schedule, host_.read_state(), step.followed_replaced, step.followed_entries);
  return &host_.playback_schedule;
}

const ObjectChildrenIndex* HostWriteWatch::object_children_of(const Json& state) {
  if (&state != &host_.read_state()) return nullptr;
  // What the earlier steps wrote, then what this one has written so far (read again each time:
  // a work refused since may have put an entry back).
  hosted_object_children(host_);
  ObjectParentWrites step = ObjectParentWrites::none();
  const Json* sides[] = {found_state_, &state};
  for (const Json* side : sides) {
    if (const StateWriteNotes::Written* written = notes_.on(*side)) step.hear(*written);
    if (sides[0] == sides[1]) break;
  }
  step.apply(host_.object_children, state);
  return &host_.object_children;
}

const ChatReceiptIndex& HostWriteWatch::chat_receipts() {
  hear_receipts();
  return hosted_chat_receipts(host_);
}

}  // namespace vornakel::domain
