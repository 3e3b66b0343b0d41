/*
 * Judges the values an admitted operation brings into the session against the state's asset
 * catalog before the operation runs. Each command type picks two values for the check: the old one
 * the write replaces (null where nothing is replaced) and the new one. An edit batch is walked in
 * order, and a lazily copied view of the objects follows its creations, new parents, component
 * sets and deletions, so a later operation is judged on what the earlier ones leave. The state is
 * only read. A separate entry point judges references to motion assets.
 */
#include "domain/admission/operation_asset_use.hpp"

#include <optional>
#include <string>
#include <variant>

#include "domain/admission/member_settings.hpp"
#include "domain/editing/edit_batch.hpp"
#include "domain/editing/edit_operations.hpp"
#include "domain/world/world_queries.hpp"
#include "domain/characters/character_commands.hpp"
#include "domain/characters/session_upkeep.hpp"
#include "domain/handouts/handout_commands.hpp"
#include "domain/materials/asset_use.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/scenes/audio_commands.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {
namespace {

using support::json_member;
using support::json_string_member;

// The parent links and contents of objects as the batch has left them so far.
class BatchObjects {
 public:
  explicit BatchObjects(const Json& document) : document_(document) {}

  // Must run after the checks of the same operation, since they need the objects as they stood
  // before it. An operation that cannot be followed (a creation without an id or an object, a
  // target that is not there) is passed over without an error.
  void apply(const EditOperationRead& operation) {
    if (const auto* create = std::get_if<PayloadReading<protocol::ObjectCreate>>(&operation.record)) {
      const Json& object = create->record.object.value;
      const std::optional<std::string>& id = operation.new_id;
      if (!id || !object.is_object()) return;
      Json stored = object;
      // A new object sent without a parent hangs under the document's root object, so that a later
      // duplicate of the root or of another ancestor finds it in subtree().
      if (member_or_null(stored, "parent_id").is_null()) stored["parent_id"] = member_or_null(document_, "root_object_id");
      view()[*id] = std::move(stored);
      return;
    }
    // Only a new parent, a component set or a deletion changes what the later checks read; any
    // other operation leaves the objects as they are, and so uncopied.
    const bool parent_set = std::holds_alternative<PayloadReading<protocol::ObjectParent>>(operation.record);
    const bool reparent = parent_set && operation.new_parent;
    const auto* change = std::get_if<PayloadReading<protocol::ObjectComponent>>(&operation.record);
    const bool sets_component = change != nullptr && change->holds<&protocol::ObjectComponent::component>();
    const bool deletes = !parent_set && change == nullptr && operation.kind == EditKind::object_delete;
    if (!reparent && !sets_component && !deletes) return;
    const std::string& target = operation.target.target_object_id;
    // Looked up before view() is called, so an unknown target does not cost a copy of all the
    // objects.
    const Json* found = json_member(objects(), target);
    if (!found || !found->is_object()) return;
    if (deletes) {
      // subtree() gives its ids as a finished list before the first erase, so removing entries
      // does not disturb the walk.
      for (const std::string& id : subtree(target)) view().erase(id);
      return;
    }
    // Looked up again instead of using `found`, which may still point into the document; the view
    // holds the same objects, so the target is there.
    Json& object = *json_member(view(), target);
    if (reparent) {
      object["parent_id"] = *operation.new_parent;
      return;
    }
    Json& components = object["components"];
    // An object without components, or with something else in their place, gets an empty set
    // first; otherwise the assignment by component name below would not work on it.
    if (!components.is_object()) components = Json::object();
    components[change->record.component] = change->record.value;
  }

  // The document's own objects until the first change, the copy from then on. A reference taken
  // before that change does not show it, so callers ask again for each operation.
  const Json& objects() const { return view_ ? *view_ : member_or_null(document_, "objects"); }

  // Smallest pending id first; children by the parent links of the current objects.
  std::vector<std::string> subtree(const std::string& root) const {
    const Json& objects_now = objects();
    std::multimap<std::string, std::string> children;
    if (objects_now.is_object())
      for (const auto& [id, object] : objects_now.items())
        if (const std::string* parent = json_string_member(object, "parent_id")) children.emplace(*parent, id);
    // With c and b under a, and z under b, the walk from a gives a, b, c, z: b comes out before c
    // and adds z, which then waits behind c. The root is listed even when no object has its id;
    // its lookup then yields null.
    std::set<std::string> pending = {root}, visited;
    std::vector<std::string> order;
    while (!pending.empty()) {
      const std::string id = *pending.begin();
      pending.erase(pending.begin());
      // Parent links may form a loop, as when x is under y and y under x. An id already visited is
      // dropped here, which is what ends the walk.
      if (!visited.insert(id).second) continue;
      order.push_back(id);
      const auto [first, last] = children.equal_range(id);
      for (auto it = first; it != last; ++it) pending.insert(it->second);
    }
    return order;
  }

 private:
  // The copy is made on the first write only; a batch that changes no object never pays for it.
  // Objects that are missing or of another shape start as an empty set.
  Json& view() {
    if (!view_) {
      const Json& objects_then = member_or_null(document_, "objects");
      view_ = objects_then.is_object() ? objects_then : Json::object();
    }
    return *view_;
  }

  // Held by reference, so the document has to outlive this object and stay unchanged while the
  // batch is judged.
  const Json& document_;
  std::optional<Json> view_;
};

// The entry an upsert writes over: the one stored under its id, none for a fresh entry.
const Json& written_entry(const Json& document, std::string_view collection, const std::optional<std::string>& id) {
  if (!id) return support::null_json();
  return member_or_null(member_or_null(document, collection), *id);
}

// Checks each operation, then applies it to the object view, and stops at the first refusal. If a
// batch creates object n and then duplicates it, the second step finds n in the view although the
// document does not have it yet.
DomainResult<void> check_edit_batch(const Json& state, const Json& catalog, std::string_view identity,
                                    const AdmittedCommand& command) {
  const Json& document = member_or_null(state, "document");
  BatchObjects objects(document);
  const Json& operations = rule_reading<protocol::EditBatch>(command).record.operations.value;
  const std::vector<EditOperationRead>& read = edit_batch_operations(command);
  // The read operations and the sent list run in parallel: read[i] is the reading of
  // operations[i], so both are indexed together.
  for (std::size_t i = 0; i < read.size(); ++i) {
    const EditOperationRead& operation = read[i];
    const Json& sent = operations[i];
    const std::string& target = operation.target.target_object_id;
    if (operation.kind == EditKind::object_duplicate) {
      // The copies replace nothing, so the old value is null, and every object of the subtree is
      // judged, not just the one named.
      for (const std::string& id : objects.subtree(target))
        TRY(check_value_asset_use(state, catalog, identity, support::null_json(), member_or_null(objects.objects(), id)));
    } else if (const auto* edit = std::get_if<PayloadReading<protocol::CollectionUpsert>>(&operation.record)) {
      // The collection as named, known or not: the edit itself refuses an unknown one later. The
      // entry's id: `id` beside the record's own keys when it is a text, else the entity's own.
      const Json& entity = edit->record.entity.value;
      const std::string* named = support::json_string(edit->unheld("id"));
      if (named == nullptr) named = json_string_member(entity, "id");
      const std::optional<std::string> id = named != nullptr ? std::optional<std::string>(*named) : std::nullopt;
      const std::string* collection = support::json_string(edit->record.collection.value);
      TRY(check_value_asset_use(state, catalog, identity,
                                written_entry(document, collection != nullptr ? *collection : std::string(), id),
                                entity));
    } else if (const auto* change = std::get_if<PayloadReading<protocol::ObjectComponent>>(&operation.record)) {
      // Taken from the view, so a component set twice in one batch is compared the second time
      // with the value of the first.
      const Json& object = member_or_null(objects.objects(), target);
      const Json& old = member_or_null(member_or_null(object, "components"), change->record.component);
      TRY(check_value_asset_use(state, catalog, identity, old, change->record.value));
    } else if (const auto* lod = std::get_if<PayloadReading<protocol::DocumentModelLod>>(&operation.record)) {
      const std::string base = *TRY(require_text(&lod->record.base_asset_id, "base_asset_id"));
      const Json& sets = member_or_null(document, "model_lod_sets");
      const Json& levels = lod->record.levels.value;
      // The base asset is judged by itself only when this edit starts a set for it: none is stored
      // yet and there is at least one level. An empty list of levels, or a base that already has a
      // set, skips this step; the levels are judged either way.
      if (!json_member(sets, base) && levels.is_array() && !levels.empty())
        TRY(check_asset_source(state, catalog, identity, base));
      TRY(check_value_asset_use(state, catalog, identity, member_or_null(sets, base), levels));
    } else if (const auto* entry = std::get_if<EntryEdit>(&operation.record); entry != nullptr && entry->upsert) {
      TRY(check_value_asset_use(state, catalog, identity, written_entry(document, entry->kind->collection, entry->id),
                                entry->value));
    } else {
      // Everything else, object creations included, is judged as the whole operation sent, with
      // nothing as its old value.
      TRY(check_value_asset_use(state, catalog, identity, support::null_json(), sent));
    }
    objects.apply(operation);
  }
  return {};
}

// The channel whose playing sound is the old value of a sound started: the one named; a text
// that names none of the channels (refused later by the audio rules) is still its own channel,
// whose sound there is none; anything else is the first music channel.
std::string played_channel(const PayloadReading<protocol::AudioPlay>& play) {
  if (play.record.channel) return std::string(protocol::codec::name_of(*play.record.channel));
  if (const std::string* named = support::json_string(play.unheld("channel"))) return *named;
  return "bgm1";
}

}  // namespace

// The branches either return a verdict or fall through to the last line, where all sent values are
// judged as new. A type that overwrites a stored entry needs a branch of its own here to have its
// old value taken into account.
DomainResult<void> check_operation_asset_use(const Json& state, std::string_view identity_id,
                                             const AdmittedCommand& command) {
  const Json* catalog_ptr = json_member(state, "_asset_use_sources");
  if (!catalog_ptr || !catalog_ptr->is_object()) return {};
  const Json& catalog = *catalog_ptr;
  using Type = protocol::CommandType;
  const std::optional<Type> type = command.command_type;
  if (type == Type::motion_play || type == Type::motion_stop) return {};
  if (type == Type::edit_batch)
    return check_edit_batch(state, catalog, identity_id, command);
  if (type == Type::avatar_set) {
    // The avatar's rules keep the id as sent: only a text names an asset.
    const Json& asset = rule_reading<protocol::AvatarSet>(command).record.asset_id.value;
    if (asset.is_string()) return check_asset_source(state, catalog, identity_id, asset.get_ref<const std::string&>());
    return {};
  }
  if (type == Type::audio_play) {
    const Json* member = TRY(find_member_participant(state, identity_id));
    // Kept in a local because the old value passed below is a reference into it. The channels are
    // those of the scene the sender is in.
    const Json audio = scene_audio_state(state, participant_scene_id(state, *member));
    const std::string channel = played_channel(rule_reading<protocol::AudioPlay>(command));
    return check_value_asset_use(state, catalog, identity_id, member_or_null(audio, channel), sent_values(command));
  }
  // An entry named by a text the rules let through; none else.
  auto entry = [&](std::string_view collection, const std::string& id) -> const Json& {
    return member_or_null(member_or_null(state, collection), id);
  };
  if (type == Type::handout_update) {
    const protocol::HandoutUpdate& update = rule_reading<protocol::HandoutUpdate>(command).record;
    return check_value_asset_use(state, catalog, identity_id, entry("handouts", update.handout_id),
                                 update.changes.value);
  }
  if (type == Type::character_update) {
    const protocol::CharacterUpdate& update = rule_reading<protocol::CharacterUpdate>(command).record;
    return check_value_asset_use(state, catalog, identity_id, entry("characters", update.character_id),
                                 update.changes.value);
  }
  // The command sends only an id, so the stored character itself is the new value: its assets are
  // judged for the participant who makes the copy.
  if (type == Type::character_duplicate) {
    const protocol::CharacterRef* copied = payload_record<protocol::CharacterRef>(command);
    return check_value_asset_use(state, catalog, identity_id, support::null_json(),
                                 entry("characters", copied != nullptr ? copied->character_id : std::string()));
  }
  return check_value_asset_use(state, catalog, identity_id, support::null_json(), sent_values(command));
}

DomainResult<void> check_motion_asset_reference(const Json& state, const AdmittedCommand& command) {
  // No value names a motion asset while the session has none.
  const Json* sources = json_member(state, "avatar_motion_sources");
  if (sources == nullptr || !sources->is_object() || sources->empty()) return {};
  return check_motion_asset_reference(state, command.type, sent_values(command));
}

}  // namespace vornakel::domain
