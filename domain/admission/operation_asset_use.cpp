#include "domain/admission/operation_asset_use.hpp"

#include <optional>
#include <string>
#include <variant>

#include "domain/authoring/editing/edit_batch.hpp"
#include "domain/authoring/editing/edit_operations.hpp"
#include "domain/authoring/world_queries.hpp"
#include "domain/materials/asset_use.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {
namespace {

using support::json_member;
using support::json_string_member;

// The parent links and contents of objects as the batch has left them so far.
class BatchObjects {
 public:
  explicit BatchObjects(const Json& document) : document_(document) {}

  void apply(const EditOperationRead& operation) {
    if (const auto* create = std::get_if<PayloadReading<protocol::ObjectCreate>>(&operation.record)) {
      const Json& object = create->record.object.value;
      const std::optional<std::string> id = read_object_ids(object).id;
      if (!id || !object.is_object()) return;
      Json stored = object;
      if (member_or_null(stored, "parent_id").is_null()) stored["parent_id"] = member_or_null(document_, "root_object_id");
      view()[*id] = std::move(stored);
      return;
    }
    const std::string& target = operation.target.target_object_id;
    Json* object = json_member(view(), target);
    if (!object || !object->is_object()) return;
    if (std::holds_alternative<PayloadReading<protocol::ObjectParent>>(operation.record)) {
      if (operation.new_parent) (*object)["parent_id"] = *operation.new_parent;
    } else if (const auto* change = std::get_if<PayloadReading<protocol::ObjectComponent>>(&operation.record)) {
      if (change->holds("component")) {
        Json& components = (*object)["components"];
        if (!components.is_object()) components = Json::object();
        components[change->record.component] = change->record.value;
      }
    } else if (operation.kind == EditKind::object_delete) {
      for (const std::string& id : subtree(target)) view().erase(id);
    }
  }

  const Json& objects() const { return view_ ? *view_ : member_or_null(document_, "objects"); }

  // Smallest pending id first; children by the parent links of the current objects.
  std::vector<std::string> subtree(const std::string& root) const {
    const Json& objects_now = objects();
    std::multimap<std::string, std::string> children;
    if (objects_now.is_object())
      for (const auto& [id, object] : objects_now.items())
        if (const std::string* parent = json_string_member(object, "parent_id")) children.emplace(*parent, id);
    std::set<std::string> pending = {root}, visited;
    std::vector<std::string> order;
    while (!pending.empty()) {
      const std::string id = *pending.begin();
      pending.erase(pending.begin());
      if (!visited.insert(id).second) continue;
      order.push_back(id);
      const auto [first, last] = children.equal_range(id);
      for (auto it = first; it != last; ++it) pending.insert(it->second);
    }
    return order;
  }

 private:
  Json& view() {
    if (!view_) {
      const Json& objects_then = member_or_null(document_, "objects");
      view_ = objects_then.is_object() ? objects_then : Json::object();
    }
    return *view_;
  }

  const Json& document_;
  std::optional<Json> view_;
};

// The entry an upsert writes over: the one stored under its id, none for a fresh entry.
const Json& written_entry(const Json& document, std::string_view collection, const std::optional<std::string>& id) {
  if (!id) return support::null_json();
  return member_or_null(member_or_null(document, collection), *id);
}

DomainResult<void> check_edit_batch(const Json& state, const Json& catalog, std::string_view identity,
                                    const Json& payload) {
  const PayloadReading<protocol::EditBatch> batch = read_payload<protocol::EditBatch>(payload);
  const Json& operations = batch.record.operations.value;
  if (!operations.is_array()) return {};
  const Json& document = member_or_null(state, "document");
  BatchObjects objects(document);
  for (const Json& sent : operations) {
    const EditOperationRead operation = read_edit_operation(sent);
    const std::string& target = operation.target.target_object_id;
    if (operation.kind == EditKind::object_duplicate) {
      for (const std::string& id : objects.subtree(target))
        TRY(check_value_asset_use(state, catalog, identity, support::null_json(), member_or_null(objects.objects(), id)));
    } else if (const auto* edit = std::get_if<PayloadReading<protocol::CollectionUpsert>>(&operation.record)) {
      // The collection as named, known or not: the edit itself refuses an unknown one later. The
      // entry's id: `id` beside the record's own keys when it is a text, else the entity's own.
      const Json& entity = edit->record.entity.value;
      const std::string* named = json_string_member(edit->sent(), "id");
      if (named == nullptr) named = json_string_member(entity, "id");
      const std::optional<std::string> id = named != nullptr ? std::optional<std::string>(*named) : std::nullopt;
      const std::string* collection = support::json_string(edit->record.collection.value);
      TRY(check_value_asset_use(state, catalog, identity,
                                written_entry(document, collection != nullptr ? *collection : std::string(), id),
                                entity));
    } else if (const auto* change = std::get_if<PayloadReading<protocol::ObjectComponent>>(&operation.record)) {
      const Json& object = member_or_null(objects.objects(), target);
      const Json& old = member_or_null(member_or_null(object, "components"), change->record.component);
      TRY(check_value_asset_use(state, catalog, identity, old, change->record.value));
    } else if (const auto* lod = std::get_if<PayloadReading<protocol::DocumentModelLod>>(&operation.record)) {
      const std::string base = *TRY(require_text(&lod->record.base_asset_id, "base_asset_id"));
      const Json& sets = member_or_null(document, "model_lod_sets");
      const Json& levels = lod->record.levels.value;
      if (!json_member(sets, base) && levels.is_array() && !levels.empty())
        TRY(check_asset_source(state, catalog, identity, base));
      TRY(check_value_asset_use(state, catalog, identity, member_or_null(sets, base), levels));
    } else if (const auto* entry = std::get_if<EntryEdit>(&operation.record); entry != nullptr && entry->upsert) {
      TRY(check_value_asset_use(state, catalog, identity, written_entry(document, entry->kind->collection, entry->id),
                                entry->value));
    } else {
      TRY(check_value_asset_use(state, catalog, identity, support::null_json(), sent));
    }
    objects.apply(operation);
  }
  return {};
}

// What the checks read of the payloads of the other commands that bring in assets.
struct AvatarAssetRead {
  std::optional<std::string> asset_id;
};
VORNAKEL_RECORD(AvatarAssetRead, ignore_unknown_keys, VORNAKEL_FIELD(asset_id, defaulted))
VORNAKEL_PAYLOAD_RULES(AvatarAssetRead, field_rule("asset_id"))

// Any text names the channel whose playing sound is the old value; none is "bgm1".
struct AudioChannelRead {
  std::optional<std::string> channel;
};
VORNAKEL_RECORD(AudioChannelRead, ignore_unknown_keys, VORNAKEL_FIELD(channel, defaulted))
VORNAKEL_PAYLOAD_RULES(AudioChannelRead, field_rule("channel"))

// The changes of an update, and the id of the entry they change (or that is copied).
struct EntryChangesUseRead {
  std::optional<std::string> handout_id;
  std::optional<std::string> character_id;
  Json changes;
};
VORNAKEL_RECORD(EntryChangesUseRead, ignore_unknown_keys, VORNAKEL_FIELD(handout_id, defaulted),
                VORNAKEL_FIELD(character_id, defaulted), VORNAKEL_FIELD(changes, defaulted))
VORNAKEL_PAYLOAD_RULES(EntryChangesUseRead, field_rule("handout_id"), field_rule("character_id"), field_rule("changes"))

}  // namespace

DomainResult<void> check_operation_asset_use(const Json& state, std::string_view identity_id, std::string_view type,
                                             const Json& payload) {
  const Json* catalog_ptr = json_member(state, "_asset_use_sources");
  if (!catalog_ptr || !catalog_ptr->is_object()) return {};
  const Json& catalog = *catalog_ptr;
  if (type == "motion.play" || type == "motion.stop") return {};
  if (type == "edit.batch") return check_edit_batch(state, catalog, identity_id, payload);
  if (type == "avatar.set") {
    if (const std::optional<std::string> asset = read_payload_record<AvatarAssetRead>(payload).asset_id)
      return check_asset_source(state, catalog, identity_id, *asset);
    return {};
  }
  if (type == "audio.play") {
    const Json* member = TRY(find_member_participant(state, identity_id));
    const Json audio = scene_audio_state(state, participant_scene_id(state, *member));
    const std::string channel = read_payload_record<AudioChannelRead>(payload).channel.value_or("bgm1");
    return check_value_asset_use(state, catalog, identity_id, member_or_null(audio, channel), payload);
  }
  auto entry = [&](std::string_view collection, const std::optional<std::string>& id) -> const Json& {
    return member_or_null(member_or_null(state, collection), id.value_or(std::string()));
  };
  if (type == "handout.update" || type == "character.update" || type == "character.duplicate") {
    const EntryChangesUseRead update = read_payload_record<EntryChangesUseRead>(payload);
    if (type == "handout.update")
      return check_value_asset_use(state, catalog, identity_id, entry("handouts", update.handout_id), update.changes);
    if (type == "character.update")
      return check_value_asset_use(state, catalog, identity_id, entry("characters", update.character_id),
                                   update.changes);
    return check_value_asset_use(state, catalog, identity_id, support::null_json(), entry("characters", update.character_id));
  }
  return check_value_asset_use(state, catalog, identity_id, support::null_json(), payload);
}

}  // namespace vornakel::domain
