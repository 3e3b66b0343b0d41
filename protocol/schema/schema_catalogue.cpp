/*
 * Keeps a fixed table that maps each schema name to a function building its document, and looks
 * names up in it. A lookup finds the row, then calls its build function, which creates a fresh
 * SchemaGen, runs a body or form with it and passes both to finish_document. Nothing is cached, so
 * documents share no state and repeated lookups repeat the work. The protocol flag splits the
 * table in two: protocol_schema_by_name tries the flagged rows and then falls back to
 * resource_schema_by_name, which sees only the others.
 */
#include "protocol/schema/schema_catalogue.hpp"

#include <array>

#include "protocol/schema/component_definitions.hpp"
#include "protocol/schema/frame_definitions.hpp"
#include "protocol/schema/projection_definitions.hpp"
#include "protocol/schema/resource_definitions.hpp"
#include "protocol/schema/result_definitions.hpp"
#include "protocol/schema/schema_gen.hpp"
#include "protocol/schema/session_command_definitions.hpp"
#include "protocol/schema/world_definitions.hpp"
#include "support/json_text.hpp"

namespace vornakel::protocol::schema {

namespace {

// A named root: its own body is the root schema, never a reference to itself.
template <SchemaBody Body>
Json named_root(std::string_view title) {
  // A generator serves one document: finish_document moves its definitions out but leaves the
  // names marked as assigned, so a second document built with it would hold references to
  // definitions it lacks.
  SchemaGen gen;
  return finish_document(Body(gen), title, gen);
}

// A root that stands for a form (a list of its item type, or a reference).
template <Json (*Form)(SchemaGen&)>
Json form_root(std::string_view title) {
  // The form registers its target type with gen, so that type gets its own entry under "$defs".
  // AssetListResponse therefore has 3 definitions where AssetResource as a root has 2.
  SchemaGen gen;
  return finish_document(Form(gen), title, gen);
}

// Sets no length limits, so an empty array satisfies the schema.
Json list_of(Json item) {
  Json out = Json::object();
  out["type"] = "array";
  out["items"] = std::move(item);
  return out;
}

// These wrappers exist to give each list the Json (*)(SchemaGen&) signature that form_root needs
// as a template argument; a call to list_of could not be passed there.
Json asset_list(SchemaGen& gen) { return list_of(asset_resource_ref(gen)); }
Json character_list(SchemaGen& gen) { return list_of(character_template_resource_ref(gen)); }
Json draft_list(SchemaGen& gen) { return list_of(draft_resource_ref(gen)); }
Json prefab_list(SchemaGen& gen) { return list_of(prefab_resource_ref(gen)); }
Json session_list(SchemaGen& gen) { return list_of(session_summary_ref(gen)); }
Json world_list(SchemaGen& gen) { return list_of(world_list_item_ref(gen)); }

// Each macro yields a lambda without captures, which converts to the plain Json (*)() pointer held
// by a row and can be used in a constexpr table. Since it cannot capture, it cannot read the title
// of its row, so the title is written twice in a row and both copies must be changed together.
#define VORNAKEL_NAMED_ROOT(body, title) [] { return named_root<body>(title); }
#define VORNAKEL_FORM_ROOT(form, title) [] { return form_root<form>(title); }

// The size must equal the number of rows written out. With 40 here and 39 initialisers, the last
// row would have an empty name and a null build, and looking up an empty resource name would call
// that null pointer. The definition counts are plain literals that no build function updates, so a
// change to the types a body reaches means changing them by hand: a list row counts one more than
// its item's own row, as with 43 for DraftListResponse and 42 for DraftResource.
constexpr std::array<SchemaCatalogueRow, 39> rows{{
    {"asset-list-response", "AssetListResponse", 3, false, VORNAKEL_FORM_ROOT(asset_list, "AssetListResponse")},
    {"asset-resource", "AssetResource", 2, false, VORNAKEL_NAMED_ROOT(asset_resource_json_schema, "AssetResource")},
    {"asset-upload-response", "AssetUploadResponse", 0, false,
     VORNAKEL_NAMED_ROOT(asset_upload_response_json_schema, "AssetUploadResponse")},
    {"auth-config-response", "AuthConfigResponse", 0, false,
     VORNAKEL_NAMED_ROOT(auth_config_response_json_schema, "AuthConfigResponse")},
    {"auth-response", "AuthResponse", 1, false, VORNAKEL_NAMED_ROOT(auth_response_json_schema, "AuthResponse")},
    {"changes-response", "ChangesResponse", 43, false,
     VORNAKEL_NAMED_ROOT(changes_response_json_schema, "ChangesResponse")},
    {"character-list-response", "CharacterListResponse", 6, false,
     VORNAKEL_FORM_ROOT(character_list, "CharacterListResponse")},
    {"character-template-resource", "CharacterTemplateResource", 5, false,
     VORNAKEL_NAMED_ROOT(character_template_resource_json_schema, "CharacterTemplateResource")},
    {"client-frame", "ClientFrame", 111, true, VORNAKEL_NAMED_ROOT(client_frame_json_schema, "ClientFrame")},
    {"draft-ack", "DraftAck", 1, true, VORNAKEL_NAMED_ROOT(draft_ack_json_schema, "DraftAck")},
    {"draft-command", "DraftCommand", 53, true, VORNAKEL_NAMED_ROOT(draft_command_json_schema, "DraftCommand")},
    {"draft-list-response", "DraftListResponse", 43, false, VORNAKEL_FORM_ROOT(draft_list, "DraftListResponse")},
    {"draft-resource", "DraftResource", 42, false, VORNAKEL_NAMED_ROOT(draft_resource_json_schema, "DraftResource")},
    {"editor-state-response", "EditorStateResponse", 43, false,
     VORNAKEL_NAMED_ROOT(editor_state_response_json_schema, "EditorStateResponse")},
    {"entry-requirements", "EntryRequirements", 0, false,
     VORNAKEL_NAMED_ROOT(entry_requirements_json_schema, "EntryRequirements")},
    {"error-response", "ErrorResponse", 1, true, VORNAKEL_NAMED_ROOT(error_response_json_schema, "ErrorResponse")},
    {"identity-resource", "IdentityResource", 0, false,
     VORNAKEL_NAMED_ROOT(identity_resource_json_schema, "IdentityResource")},
    {"job-resource", "JobResource", 56, false, VORNAKEL_NAMED_ROOT(job_resource_json_schema, "JobResource")},
    {"join-response", "JoinResponse", 5, false, VORNAKEL_FORM_ROOT(projected_participant_ref, "JoinResponse")},
    {"messages-response", "MessagesResponse", 1, false,
     VORNAKEL_NAMED_ROOT(messages_response_json_schema, "MessagesResponse")},
    {"ok-response", "OkResponse", 0, false, VORNAKEL_NAMED_ROOT(ok_response_json_schema, "OkResponse")},
    {"prefab-list-response", "PrefabListResponse", 43, false, VORNAKEL_FORM_ROOT(prefab_list, "PrefabListResponse")},
    {"prefab-resource", "PrefabResource", 42, false, VORNAKEL_NAMED_ROOT(prefab_resource_json_schema, "PrefabResource")},
    {"rendering-components", "RenderingComponent", 14, true, rendering_components_schema_document},
    {"server-frame", "ServerFrame", 42, true, VORNAKEL_NAMED_ROOT(server_frame_json_schema, "ServerFrame")},
    {"session-ack", "SessionAck", 35, true, VORNAKEL_NAMED_ROOT(session_ack_json_schema, "SessionAck")},
    {"session-command", "SessionCommand", 105, true,
     VORNAKEL_NAMED_ROOT(session_command_json_schema, "SessionCommand")},
    {"session-list-response", "SessionListResponse", 2, false,
     VORNAKEL_FORM_ROOT(session_list, "SessionListResponse")},
    {"session-projection", "SessionProjection", 30, true,
     VORNAKEL_NAMED_ROOT(session_projection_json_schema, "SessionProjection")},
    {"session-summary", "SessionSummary", 1, false,
     VORNAKEL_NAMED_ROOT(session_summary_json_schema, "SessionSummary")},
    {"upload-intent-response", "UploadIntentResponse", 1, false,
     VORNAKEL_NAMED_ROOT(upload_intent_response_json_schema, "UploadIntentResponse")},
    {"version-resource", "VersionResource", 42, false,
     VORNAKEL_NAMED_ROOT(version_resource_json_schema, "VersionResource")},
    {"world-access-claim-response", "WorldAccessClaimResponse", 1, false,
     VORNAKEL_NAMED_ROOT(world_access_claim_response_json_schema, "WorldAccessClaimResponse")},
    {"world-create-response", "WorldCreateResponse", 48, false,
     VORNAKEL_NAMED_ROOT(world_create_response_json_schema, "WorldCreateResponse")},
    {"world-document", "WorldDocument", 41, true, VORNAKEL_NAMED_ROOT(world_document_json_schema, "WorldDocument")},
    {"world-list-response", "WorldListResponse", 5, false, VORNAKEL_FORM_ROOT(world_list, "WorldListResponse")},
    {"world-member-resource", "WorldMemberResource", 1, false,
     VORNAKEL_NAMED_ROOT(world_member_resource_json_schema, "WorldMemberResource")},
    {"world-resource", "WorldDetail", 8, false, VORNAKEL_NAMED_ROOT(world_detail_json_schema, "WorldDetail")},
    {"world-sharing-state", "WorldSharingState", 7, false,
     VORNAKEL_NAMED_ROOT(world_sharing_state_json_schema, "WorldSharingState")},
}};

#undef VORNAKEL_NAMED_ROOT
#undef VORNAKEL_FORM_ROOT

// Scans the whole table, so lookup does not depend on the rows being sorted. Both the flag and the
// exact name must match; a name from the other group gives null, as an unknown one does.
const SchemaCatalogueRow* find_row(std::string_view name, bool protocol) {
  for (const SchemaCatalogueRow& row : rows)
    if (row.protocol == protocol && row.name == name) return &row;
  return nullptr;
}

}  // namespace

// The span views the static table, so it and the row pointers taken from it stay valid for the
// whole run.
std::span<const SchemaCatalogueRow> schema_catalogue() { return rows; }

// Does what named_root does, but as an ordinary function with external linkage, so it can be
// called directly as well as through its catalogue row.
Json rendering_components_schema_document() {
  SchemaGen gen;
  return finish_document(rendering_component_json_schema(gen), "RenderingComponent", gen);
}

// Accepts all 39 names: "client-frame" is found here, "asset-resource" only by the fallback, and
// an unknown name comes back empty from there.
std::optional<Json> protocol_schema_by_name(std::string_view name) {
  if (const SchemaCatalogueRow* row = find_row(name, true)) return row->build();
  return resource_schema_by_name(name);
}

// A protocol name such as "client-frame" gives nullopt here, although the catalogue has it.
std::optional<Json> resource_schema_by_name(std::string_view name) {
  if (const SchemaCatalogueRow* row = find_row(name, false)) return row->build();
  return std::nullopt;
}

// Works on any document passed in, whether or not it came from the catalogue.
std::string schema_file_text(const Json& document) {
  std::string text = support::to_pretty_json(document);
  text.push_back('\n');
  return text;
}

}  // namespace vornakel::protocol::schema
