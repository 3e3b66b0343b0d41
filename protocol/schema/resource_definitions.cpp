/*
 * Builds the schema bodies for the web service's resources and responses: worlds with their
 * sharing, drafts and versions, assets, prefabs, character templates, jobs, sessions and accounts.
 * Most bodies follow one path: start an object, add members, then open it to further keys at the
 * end. Larger records are made either by referring to a named definition or by flattening another
 * body into their own. World documents, session status, chat messages and server frames come from
 * the neighbouring schema units, so a change there shows up in these responses too.
 */
#include "protocol/schema/resource_definitions.hpp"

#include <string_view>
#include <utility>

#include "protocol/payloads/character_payloads.hpp"
#include "protocol/resources/draft_index.hpp"
#include "protocol/resources/world_settings.hpp"
#include "protocol/world/world_document_tables.hpp"
#include "protocol/schema/forms.hpp"
#include "protocol/schema/frame_definitions.hpp"
#include "protocol/schema/projection_definitions.hpp"
#include "protocol/schema/world_definitions.hpp"

namespace vornakel::protocol::schema {

namespace {

Json visibility_ref(SchemaGen& gen) { return gen.type_form("WorldVisibility", world_visibility_json_schema); }
Json world_role_ref(SchemaGen& gen) { return gen.type_form("WorldRole", world_role_json_schema); }
// Used where a role is granted to others; `world_role_ref` serves where the owner may also appear.
Json assignable_role_ref(SchemaGen& gen) {
  return gen.type_form("WorldAssignableRole", world_assignable_role_json_schema);
}
Json general_access_ref(SchemaGen& gen) {
  return gen.type_form("WorldGeneralAccess", world_general_access_json_schema);
}
Json world_summary_ref(SchemaGen& gen) { return gen.type_form("WorldSummary", world_summary_json_schema); }
Json version_summary_ref(SchemaGen& gen) { return gen.type_form("VersionSummary", version_summary_json_schema); }
Json sharing_member_ref(SchemaGen& gen) {
  return gen.type_form("WorldSharingMember", world_sharing_member_json_schema);
}
Json asset_status_ref(SchemaGen& gen) { return gen.type_form("AssetStatus", asset_status_json_schema); }

// Records of the web service keep every further key: a catch-all flattened in last.
Json open_record() { return object_schema(); }
// Takes the record by value so that callers can move theirs in and return the result. It closes
// the building of a body; bodies that flatten an open record need no call, because the merge takes
// over `additionalProperties`.
Json close_open(Json record) {
  flatten_catch_all(record);
  return record;
}

}  // namespace

Json world_list_item_ref(SchemaGen& gen) { return gen.type_form("WorldListItem", world_list_item_json_schema); }
Json draft_resource_ref(SchemaGen& gen) { return gen.type_form("DraftResource", draft_resource_json_schema); }
Json asset_resource_ref(SchemaGen& gen) { return gen.type_form("AssetResource", asset_resource_json_schema); }
Json prefab_resource_ref(SchemaGen& gen) { return gen.type_form("PrefabResource", prefab_resource_json_schema); }
Json character_template_resource_ref(SchemaGen& gen) {
  return gen.type_form("CharacterTemplateResource", character_template_resource_json_schema);
}
Json session_summary_ref(SchemaGen& gen) { return gen.type_form("SessionSummary", session_summary_json_schema); }

Json world_visibility_json_schema() { return string_enum({"private", "unlisted", "public"}); }
Json world_role_json_schema() { return string_enum({"viewer", "editor", "owner"}); }
// WorldRole without `owner`: an invite, a general role or an access claim that names the owner
// role fails validation.
Json world_assignable_role_json_schema() { return string_enum({"viewer", "editor"}); }
Json world_general_access_json_schema() { return string_enum({"restricted", "anyone"}); }
Json world_notification_status_json_schema() { return string_enum({"sent", "failed", "skipped"}); }

// The sharing members are nullable here, so a summary may omit them; WorldSharingState requires
// the same four. `owner` is a plain string in this body and a member object in that one.
Json world_summary_json_schema(SchemaGen& gen) {
  Json out = open_record();
  add_required(out, "id", string_form());
  add_required(out, "name", string_form());
  add_required(out, "owner", string_form());
  add_required(out, "visibility", visibility_ref(gen));
  add_nullable(out, "description", string_form());
  add_nullable(out, "updated_at", int64_form());
  add_nullable(out, "created_at", int64_form());
  add_nullable(out, "general_access", general_access_ref(gen));
  add_nullable(out, "general_role", assignable_role_ref(gen));
  add_nullable(out, "editors_can_share", boolean_form());
  add_nullable(out, "sharing_revision", uint64_form());
  add_nullable(out, "settings", form_of<WorldSettings>(gen));
  add_nullable(out, "settings_revision", uint64_form());
  for (std::string_view name : {"preview_asset_id", "preview_url", "preview_source"})
    add_nullable(out, name, string_form());
  return close_open(std::move(out));
}

// The summary's members stand directly in the list item. Its required names come first and
// `can_edit` is appended, giving id, name, owner, visibility, can_edit.
Json world_list_item_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  // Calls the body function instead of taking the reference, since the merge needs the properties
  // themselves. The summary's openness to further keys comes along with them.
  flatten_into(out, world_summary_json_schema(gen));
  add_required(out, "can_edit", boolean_form());
  return out;
}

// The service's summary of a draft is the project index's record, open to further keys, and
// may come without a name.
Json draft_summary_json_schema(SchemaGen& gen) {
  // A fresh copy of the body, so the changes below leave the definition of DraftIndex itself
  // untouched.
  Json out = body_of<DraftIndex>(gen);
  // Both steps are needed: this one lets the name be absent, and the next lets it be null when it
  // is present.
  drop_required(out, "name");
  // The old form is moved out, widened and stored back under the same key, so whatever the table
  // says about the name is kept.
  out["properties"]["name"] = nullable_form(std::move(out["properties"]["name"]));
  return close_open(std::move(out));
}

// Also the base of VersionResource, which flattens this body: a member added here appears in both.
Json version_summary_json_schema(SchemaGen&) {
  Json out = open_record();
  add_required(out, "id", string_form());
  add_required(out, "world_id", string_form());
  add_nullable(out, "name", string_form());
  add_nullable(out, "source_draft_id", string_form());
  add_nullable(out, "source_revision", uint64_form());
  add_nullable(out, "created_at", int64_form());
  return close_open(std::move(out));
}

// Just the role is certain, so a reader cannot count on an id or a name; WorldSharingMember
// requires both.
Json world_member_resource_json_schema(SchemaGen& gen) {
  Json out = open_record();
  add_required(out, "role", world_role_ref(gen));
  for (std::string_view name : {"id", "display_name", "email"}) add_nullable(out, name, string_form());
  return close_open(std::move(out));
}

// The five permission flags are required, so a denied right is sent as false and not left out.
// `members` is a map here, whereas the sharing state holds a list.
Json world_detail_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  flatten_into(out, world_summary_json_schema(gen));
  for (std::string_view name : {"can_edit", "can_run", "can_export", "can_publish", "can_manage_sharing"})
    add_required(out, name, boolean_form());
  add_required(out, "effective_role", world_role_ref(gen));
  add_required(out, "drafts", list_form(gen.type_form("DraftSummary", draft_summary_json_schema)));
  add_required(out, "versions", list_form(version_summary_ref(gen)));
  add_nullable(out, "members", map_form(gen.type_form("WorldMemberResource", world_member_resource_json_schema)));
  return out;
}

Json world_sharing_member_json_schema(SchemaGen& gen) {
  Json out = open_record();
  add_required(out, "id", string_form());
  add_required(out, "display_name", string_form());
  add_required(out, "role", world_role_ref(gen));
  add_nullable(out, "email", string_form());
  return close_open(std::move(out));
}

// Identified by an email address and not by a display name, which this body does not list.
// Creation and expiry are both required, so an invite without an end time is invalid.
Json world_pending_invite_json_schema(SchemaGen& gen) {
  Json out = open_record();
  add_required(out, "id", string_form());
  add_required(out, "email", string_form());
  add_required(out, "role", assignable_role_ref(gen));
  add_required(out, "created_at", int64_form());
  add_required(out, "expires_at", int64_form());
  return close_open(std::move(out));
}

// The status is required and the message is not, so a reader must be able to report a failed
// notification without any text.
Json world_sharing_notification_json_schema(SchemaGen& gen) {
  Json out = open_record();
  add_required(out, "status", gen.type_form("WorldNotificationStatus", world_notification_status_json_schema));
  add_nullable(out, "message", string_form());
  return close_open(std::move(out));
}

// The full sharing settings, with the revision required beside them. The owner has a member of its
// own and uses the same form as the entries of `members`, so one reader serves both.
Json world_sharing_state_json_schema(SchemaGen& gen) {
  Json out = open_record();
  add_required(out, "owner", sharing_member_ref(gen));
  add_required(out, "members", list_form(sharing_member_ref(gen)));
  add_required(out, "pending", list_form(gen.type_form("WorldPendingInvite", world_pending_invite_json_schema)));
  add_required(out, "general_access", general_access_ref(gen));
  add_required(out, "general_role", assignable_role_ref(gen));
  add_required(out, "editors_can_share", boolean_form());
  add_required(out, "sharing_revision", uint64_form());
  add_required(out, "can_manage_sharing", boolean_form());
  add_required(out, "mail_available", boolean_form());
  add_nullable(out, "notification",
               gen.type_form("WorldSharingNotification", world_sharing_notification_json_schema));
  return close_open(std::move(out));
}

// Carries the world and the role obtained; the role comes from the assignable list, so a claim
// cannot report ownership.
Json world_access_claim_response_json_schema(SchemaGen& gen) {
  Json out = open_record();
  add_required(out, "world_id", string_form());
  add_required(out, "role", assignable_role_ref(gen));
  return close_open(std::move(out));
}

// The document is required and comes whole, unlike in a version or a prefab, where it may be
// missing. `entity_revisions` maps keys to unsigned revisions, separate from the single
// `draft_revision`.
Json draft_resource_json_schema(SchemaGen& gen) {
  Json out = open_record();
  add_required(out, "id", string_form());
  add_required(out, "world_id", string_form());
  add_required(out, "owner", string_form());
  add_required(out, "document", world_document_ref(gen));
  add_required(out, "draft_revision", uint64_form());
  add_nullable(out, "name", string_form());
  add_nullable(out, "base_version_id", string_form());
  add_nullable(out, "editors", list_form(string_form()));
  add_nullable(out, "entity_revisions", map_form(uint64_form()));
  return close_open(std::move(out));
}

// Both parts are required, so a created world is answered together with its first draft. The
// import result refers to this body as one of its alternatives.
Json world_create_response_json_schema(SchemaGen& gen) {
  Json out = open_record();
  add_required(out, "world", world_summary_ref(gen));
  add_required(out, "draft", draft_resource_ref(gen));
  return close_open(std::move(out));
}

// Flattening leaves `id` and `world_id` as the required names, since the four members added here
// are nullable. A version can therefore be sent without its document.
Json version_resource_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  flatten_into(out, version_summary_json_schema(gen));
  add_nullable(out, "document", world_document_ref(gen));
  add_nullable(out, "document_hash", string_form());
  add_nullable(out, "policy_version", string_form());
  add_nullable(out, "asset_refs", map_form(any_form()));
  return out;
}

// The second alternative is an inline object that requires nothing but `objects`. `anyOf` accepts
// a value that meets both alternatives, which `oneOf` would refuse.
Json editor_document_json_schema(SchemaGen& gen) {
  Json objects = object_schema();
  add_required(objects, "objects", map_form(form_of<DocumentObject>(gen)));
  Json out = Json::object();
  out["anyOf"] = Json::array({world_document_ref(gen), std::move(objects)});
  return out;
}

// `source_access` is required, so the lack of access is stated as false. The revisions are
// nullable and must not be relied on.
Json editor_state_response_json_schema(SchemaGen& gen) {
  Json out = open_record();
  add_required(out, "document", gen.type_form("EditorDocument", editor_document_json_schema));
  add_required(out, "source_access", boolean_form());
  add_nullable(out, "authoring_revision", uint64_form());
  add_nullable(out, "entity_revisions", map_form(uint64_form()));
  return close_open(std::move(out));
}

// A closed list: an asset resource of a new kind validates only after the kind is added here.
Json asset_kind_json_schema() {
  return string_enum({"model", "avatar_model", "avatar_motion", "character_image", "image", "audio", "effect",
                      "texture", "gltf_dependency"});
}
// Shared by the asset resource and the upload intent response, so a new status reaches both.
Json asset_status_json_schema() {
  return string_enum({"uploading", "validating", "ready", "failed", "rejected", "deleted", "unavailable"});
}
Json job_kind_json_schema() { return string_enum({"import", "export"}); }
Json job_status_json_schema() { return string_enum({"queued", "running", "complete", "failed"}); }
Json export_format_json_schema() { return string_enum({"json", "html", "zip"}); }

// The eight required members are id, owner, name, kind, mime_type, size and status together with
// nothing on sharing or origin, which stay nullable.
Json asset_resource_json_schema(SchemaGen& gen) {
  Json out = open_record();
  for (std::string_view name : {"id", "owner", "name"}) add_required(out, name, string_form());
  add_required(out, "kind", gen.type_form("AssetKind", asset_kind_json_schema));
  add_required(out, "mime_type", string_form());
  add_required(out, "size", uint64_form());
  add_required(out, "status", asset_status_ref(gen));
  add_nullable(out, "shared", boolean_form());
  add_nullable(out, "export_allowed", boolean_form());
  add_nullable(out, "session_scope", string_form());
  add_nullable(out, "created_at", int64_form());
  add_nullable(out, "validated_at", int64_form());
  add_nullable(out, "content_hash", string_form());
  add_nullable(out, "rejection_reason", string_form());
  add_nullable(out, "dependency_asset_ids", list_form(string_form()));
  add_nullable(out, "revoked", boolean_form());
  for (std::string_view name : {"folder", "source", "license"}) add_nullable(out, name, string_form());
  add_nullable(out, "tags", list_form(string_form()));
  add_nullable(out, "thumbnail_asset_id", string_form());
  return close_open(std::move(out));
}

// The status is the general asset status and is not pinned to `uploading`, so a reader should look
// at it. `policy` is an open map whose values are unrestricted.
Json upload_intent_response_json_schema(SchemaGen& gen) {
  Json out = open_record();
  add_required(out, "id", string_form());
  add_required(out, "upload_url", string_form());
  add_required(out, "status", asset_status_ref(gen));
  add_nullable(out, "policy", map_form(any_form()));
  return close_open(std::move(out));
}

// `uploaded` is a plain boolean, so a response with false is valid and has to be checked by the
// reader.
Json asset_upload_response_json_schema(SchemaGen&) {
  Json out = open_record();
  add_required(out, "id", string_form());
  add_required(out, "uploaded", boolean_form());
  return close_open(std::move(out));
}

// The document is nullable, so a prefab can be listed without its content. The five permission and
// sharing flags are nullable too, and a missing flag differs from an explicit false.
Json prefab_resource_json_schema(SchemaGen& gen) {
  Json out = open_record();
  for (std::string_view name : {"id", "name", "owner"}) add_required(out, name, string_form());
  add_nullable(out, "revision", uint64_form());
  add_nullable(out, "document", world_document_ref(gen));
  add_nullable(out, "folder", string_form());
  add_nullable(out, "description", string_form());
  add_nullable(out, "tags", list_form(string_form()));
  add_nullable(out, "thumbnail_asset_id", string_form());
  add_nullable(out, "thumbnail_url", string_form());
  add_nullable(out, "thumbnail_unavailable", boolean_form());
  add_nullable(out, "source", string_form());
  add_nullable(out, "license", string_form());
  for (std::string_view name : {"shared", "export_allowed", "can_edit", "can_use", "can_export"})
    add_nullable(out, name, boolean_form());
  add_nullable(out, "use_unavailable_reason", string_form());
  add_nullable(out, "created_at", int64_form());
  add_nullable(out, "updated_at", int64_form());
  return close_open(std::move(out));
}

// Merges the character's fields with the forms of their table, so statuses here do not have the
// masked form that a projected character shows.
Json character_template_resource_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "id", string_form());
  add_required(out, "owner", string_form());
  add_required(out, "revision", uint64_form());
  // Optional and not nullable: the folder may be left out, in which case the default applies, but
  // null is refused.
  add_optional(out, "folder", with(string_form(), "default", ""));
  // The merge comes after the template's own members, so the character's required names follow id,
  // owner and revision.
  flatten_into(out, body_of<CharacterFields>(gen));
  add_nullable(out, "updated_at", int64_form());
  return out;
}

// The alternatives carry no tag and are told apart by their required members: world with draft,
// world with version, character, or prefab. A reader has to test for the members to learn what was
// imported.
Json import_result_json_schema(SchemaGen& gen) {
  Json world_version = object_schema();
  add_required(world_version, "world", world_summary_ref(gen));
  add_required(world_version, "version", version_summary_ref(gen));
  Json character = object_schema();
  add_required(character, "character", character_template_resource_ref(gen));
  Json prefab = object_schema();
  add_required(prefab, "prefab", prefab_resource_ref(gen));
  Json out = Json::object();
  // A value with world, draft and version would meet two alternatives, which `anyOf` allows. The
  // three local objects are moved in and not used afterwards.
  out["anyOf"] = Json::array({gen.type_form("WorldCreateResponse", world_create_response_json_schema),
                              std::move(world_version), std::move(character), std::move(prefab)});
  return out;
}

// The schema does not tie `result` or `download_url` to a status: a job marked `complete` may lack
// both, so a reader checks the members themselves. `resource_kind` is free text, unlike `kind`,
// which is limited to import and export.
Json job_resource_json_schema(SchemaGen& gen) {
  Json out = open_record();
  add_required(out, "id", string_form());
  add_required(out, "owner", string_form());
  add_required(out, "kind", gen.type_form("JobKind", job_kind_json_schema));
  add_required(out, "status", gen.type_form("JobStatus", job_status_json_schema));
  add_nullable(out, "created_at", int64_form());
  add_nullable(out, "resource_kind", string_form());
  add_nullable(out, "resource_id", string_form());
  add_nullable(out, "format", gen.type_form("ExportFormat", export_format_json_schema));
  add_nullable(out, "download_url", string_form());
  add_nullable(out, "result", gen.type_form("ImportResult", import_result_json_schema));
  return close_open(std::move(out));
}

// Uses the same status definition as the session projection, so a list of sessions and a live view
// agree on the four states.
Json session_summary_json_schema(SchemaGen& gen) {
  Json out = open_record();
  for (std::string_view name : {"id", "name", "world_id", "world_version_id", "owner"})
    add_required(out, name, string_form());
  add_required(out, "status", session_status_ref(gen));
  add_nullable(out, "max_participants", uint64_form());
  add_nullable(out, "preview_only", boolean_form());
  add_nullable(out, "source_draft_id", string_form());
  add_nullable(out, "source_draft_revision", uint64_form());
  return close_open(std::move(out));
}

// The messages have the same form as those in a projection. The list is required even when it is
// empty, while the cursor may be absent or null.
Json messages_response_json_schema(SchemaGen& gen) {
  Json out = open_record();
  add_required(out, "messages", list_form(chat_message_ref(gen)));
  add_nullable(out, "cursor", string_form());
  return close_open(std::move(out));
}

// Frames have the ServerFrame form, tags included, so a client can handle them with the code that
// reads the live connection. A new server frame becomes valid in this response at the same time.
Json changes_response_json_schema(SchemaGen& gen) {
  Json out = open_record();
  add_required(out, "frames", list_form(server_frame_ref(gen)));
  add_nullable(out, "resume_cursor", string_form());
  return close_open(std::move(out));
}

// Both lists are required, so an entry with nothing unavailable sends an empty list and not a
// missing member.
Json entry_requirements_json_schema(SchemaGen&) {
  Json out = open_record();
  add_required(out, "required_asset_ids", list_form(string_form()));
  add_required(out, "unavailable_asset_ids", list_form(string_form()));
  return close_open(std::move(out));
}

// `guest` is required while `email` is nullable, so an account without an email address is valid
// whether or not it is a guest.
Json identity_resource_json_schema(SchemaGen&) {
  Json out = open_record();
  add_required(out, "id", string_form());
  add_required(out, "display_name", string_form());
  add_required(out, "guest", boolean_form());
  add_nullable(out, "email", string_form());
  add_nullable(out, "created_at", int64_form());
  add_nullable(out, "operator", boolean_form());
  return close_open(std::move(out));
}

// The user and the token are required together; the token is the one that client frames other than
// `subscribe` have to carry in `csrf_token`.
Json auth_response_json_schema(SchemaGen& gen) {
  Json out = open_record();
  add_required(out, "user", gen.type_form("IdentityResource", identity_resource_json_schema));
  add_required(out, "csrf_token", string_form());
  return close_open(std::move(out));
}

// Built without the catch-all, so it does not declare further keys. The length is an unsigned
// integer with no upper bound written in the schema.
Json auth_config_response_json_schema(SchemaGen&) {
  Json out = object_schema();
  add_required(out, "password_min_length", uint_form());
  return out;
}

// `ok` may be true or false under this schema, so its presence alone does not signal success.
Json ok_response_json_schema(SchemaGen&) {
  Json out = open_record();
  add_required(out, "ok", boolean_form());
  return close_open(std::move(out));
}

}  // namespace vornakel::protocol::schema
