#pragma once
// What a project holds, read from its state file in one forward pass without building the
// whole state: five top-level fields and three fields of each draft and version. Everything
// else is checked for syntax as it streams past and never held.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "protocol/codec/codec.hpp"
#include "protocol/resources/draft_index.hpp"
#include "support/json.hpp"
#include "support/json_text.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

using protocol::DraftIndex;

struct VersionIndex {
  std::string id;
  std::string name;
  std::optional<std::int64_t> created_at;  // none when absent or null
};
VORNAKEL_RECORD(VersionIndex, ignore_unknown_keys,
                VORNAKEL_FIELD(id),
                VORNAKEL_FIELD(name),
                VORNAKEL_FIELD(created_at, optional))

struct ProjectIndex {
  std::uint32_t format_version = 0;
  Json world;  // kept whole, unchecked
  std::string active_draft_id;
  std::map<std::string, DraftIndex> drafts;
  std::map<std::string, VersionIndex> versions;
};
VORNAKEL_RECORD(ProjectIndex, ignore_unknown_keys,
                VORNAKEL_FIELD(format_version),
                VORNAKEL_FIELD(world),
                VORNAKEL_FIELD(active_draft_id),
                VORNAKEL_FIELD(drafts),
                VORNAKEL_FIELD(versions, defaulted))

// Reads the stream to its end (the reader buffers 8 KiB at a time). Errors carry the reader's
// text and position.
Result<ProjectIndex, support::JsonReadError> read_project_index(support::ByteSource& stream);

}  // namespace vornakel::local_authoring
