// Builds every table declared in protocol's headers at start-up, so that the registry holds them
// all wherever it is read, not only those some object has described already. Every header of
// protocol/ that declares a table is included here (cmake/declared_tables_check.cmake checks).
#define VORNAKEL_CODEC_REGISTER 1

#include "protocol/codec/codec.hpp"
#include "protocol/commands/precondition.hpp"
#include "protocol/commands/session_command.hpp"
#include "protocol/payloads/audience.hpp"
#include "protocol/payloads/authoring_resource.hpp"
#include "protocol/payloads/automation_payloads.hpp"
#include "protocol/payloads/avatar_payloads.hpp"
#include "protocol/payloads/character_payloads.hpp"
#include "protocol/payloads/chat_payloads.hpp"
#include "protocol/payloads/edit_payloads.hpp"
#include "protocol/payloads/handout_payloads.hpp"
#include "protocol/payloads/interaction_payloads.hpp"
#include "protocol/payloads/lease_payloads.hpp"
#include "protocol/payloads/object_payloads.hpp"
#include "protocol/payloads/participant_payloads.hpp"
#include "protocol/payloads/presentation_payloads.hpp"
#include "protocol/payloads/scene_audio_payloads.hpp"
#include "protocol/payloads/session_view_records.hpp"
#include "protocol/payloads/unit_enums.hpp"
#include "protocol/rendering_components/pbr_material.hpp"
#include "protocol/rendering_components/rendering_component.hpp"
#include "protocol/resources/draft_index.hpp"
#include "protocol/resources/world_settings.hpp"
#include "protocol/world/transform.hpp"
#include "protocol/world/world_document_tables.hpp"

namespace vornakel::protocol::codec {

void link_declared_tables() {}

}  // namespace vornakel::protocol::codec
