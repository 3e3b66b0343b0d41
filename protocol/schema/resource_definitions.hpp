/*
 * Declares functions that return pieces of JSON Schema in two shapes. A _json_schema function
 * gives the body of a type, which the catalogue can use as the root of a document, while the _ref
 * functions give the form that the catalogue places under "items" of a list. The SchemaGen
 * argument gathers the named types met on the way, so one generator has to be passed through all
 * the calls that make up one document.
 */
#pragma once
// The web service's resources: worlds, sharing, drafts, versions, assets, jobs, prefabs,
// character templates, sessions and accounts.
#include "protocol/schema/schema_gen.hpp"

namespace vornakel::protocol::schema {

// Without a generator parameter this matches the Json (*)() overload of SchemaGen::type_form. A
// body that starts to use named types has to take SchemaGen&, or it has nowhere to register them.
Json world_visibility_json_schema();
Json world_role_json_schema();
Json world_assignable_role_json_schema();
Json world_general_access_json_schema();
Json world_notification_status_json_schema();
Json world_summary_json_schema(SchemaGen& gen);
Json world_list_item_json_schema(SchemaGen& gen);
Json draft_summary_json_schema(SchemaGen& gen);
Json version_summary_json_schema(SchemaGen& gen);
Json world_member_resource_json_schema(SchemaGen& gen);
// The catalogue serves this body under the name "world-resource", with the title WorldDetail.
Json world_detail_json_schema(SchemaGen& gen);
Json world_sharing_member_json_schema(SchemaGen& gen);
Json world_pending_invite_json_schema(SchemaGen& gen);
Json world_sharing_notification_json_schema(SchemaGen& gen);
Json world_sharing_state_json_schema(SchemaGen& gen);
Json world_access_claim_response_json_schema(SchemaGen& gen);
Json draft_resource_json_schema(SchemaGen& gen);
Json world_create_response_json_schema(SchemaGen& gen);
Json version_resource_json_schema(SchemaGen& gen);
Json editor_document_json_schema(SchemaGen& gen);
Json editor_state_response_json_schema(SchemaGen& gen);

Json asset_kind_json_schema();
Json asset_status_json_schema();
Json job_kind_json_schema();
Json job_status_json_schema();
Json export_format_json_schema();
Json asset_resource_json_schema(SchemaGen& gen);
Json upload_intent_response_json_schema(SchemaGen& gen);
Json asset_upload_response_json_schema(SchemaGen& gen);
Json prefab_resource_json_schema(SchemaGen& gen);
Json character_template_resource_json_schema(SchemaGen& gen);
Json import_result_json_schema(SchemaGen& gen);
Json job_resource_json_schema(SchemaGen& gen);
Json session_summary_json_schema(SchemaGen& gen);
Json messages_response_json_schema(SchemaGen& gen);
Json changes_response_json_schema(SchemaGen& gen);
Json entry_requirements_json_schema(SchemaGen& gen);
Json identity_resource_json_schema(SchemaGen& gen);
Json auth_response_json_schema(SchemaGen& gen);
Json auth_config_response_json_schema(SchemaGen& gen);
// Takes a generator although its catalogue row counts 0 definitions, because named_root accepts
// only the SchemaBody signature.
Json ok_response_json_schema(SchemaGen& gen);

// These six are the item types of the catalogue's six list responses.
Json world_list_item_ref(SchemaGen& gen);
Json draft_resource_ref(SchemaGen& gen);
Json asset_resource_ref(SchemaGen& gen);
Json prefab_resource_ref(SchemaGen& gen);
Json character_template_resource_ref(SchemaGen& gen);
Json session_summary_ref(SchemaGen& gen);

}  // namespace vornakel::protocol::schema
