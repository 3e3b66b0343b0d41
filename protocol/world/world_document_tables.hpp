#pragma once
// Reading tables of the document object and the model LOD level, for every reader that meets
// them (the document gate, and edit payloads that carry a kind or LOD levels). Kept apart from
// world_document.hpp so that the unit-enum table of ObjectKind can be declared between them.
#include "protocol/codec/codec.hpp"
#include "protocol/payloads/unit_enums.hpp"
#include "protocol/world/world_document.hpp"

namespace vornakel::protocol {

VORNAKEL_RECORD(ModelLodLevel, ignore_unknown_keys, VORNAKEL_FIELD(asset_id),
                VORNAKEL_FIELD(switch_below_screen_height))

// Only the first three are needed in the array form; unknown keys are dropped.
VORNAKEL_RECORD(DocumentObject, ignore_unknown_keys, VORNAKEL_FIELD(id), VORNAKEL_FIELD(kind),
                VORNAKEL_FIELD(transform), VORNAKEL_FIELD(name, defaulted), VORNAKEL_FIELD(parent_id, defaulted),
                VORNAKEL_FIELD(order, defaulted), VORNAKEL_FIELD(scene_id, defaulted),
                VORNAKEL_FIELD(components, defaulted))

}  // namespace vornakel::protocol
