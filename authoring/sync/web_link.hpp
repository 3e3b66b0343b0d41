#pragma once
// The link of a project folder to a web world, ".vornakel/web-link.json": which project,
// service, account and world belong together, which local and web versions correspond, and
// the one push whose outcome is not recorded yet. "web-link.lock" beside it lets one sync
// action at a time work on the project, across processes.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "authoring/client/authoring_error.hpp"
#include "protocol/codec/codec.hpp"
#include "support/file_lock.hpp"
#include "support/result.hpp"

namespace vornakel::authoring {

enum class PairDirection { upload, download };

// The texts a stored direction may have: the older words "push" and "pull" are still read.
enum class PairDirectionText { push, upload, download, pull };
VORNAKEL_UNIT_ENUM(PairDirectionText, "push", "upload", "download", "pull")

struct Pair {
  std::string local_id;
  std::string web_id;
  PairDirection direction = PairDirection::upload;
};

struct Pending {
  std::string operation_id;
  std::string local_id;
  std::optional<std::string> target;
  std::string expected;
};

struct Link {
  std::string project_id;
  std::string endpoint;
  std::string user_id;
  std::optional<std::string> world_id;
  std::vector<Pair> pairs;
  std::optional<Pending> pending;
};

}  // namespace vornakel::authoring

namespace vornakel::protocol::codec {
template <>
struct Codec<authoring::PairDirection> {
  static ReadResult<void> read(Input& in, authoring::PairDirection& out) {
    const auto text = static_cast<authoring::PairDirectionText>(
        TRY(in.read_unit_enum(describe(Tag<authoring::PairDirectionText>{}))));
    out = text == authoring::PairDirectionText::push || text == authoring::PairDirectionText::upload
              ? authoring::PairDirection::upload
              : authoring::PairDirection::download;
    return {};
  }
  static Json write(authoring::PairDirection value) {
    return value == authoring::PairDirection::upload ? "upload" : "download";
  }
  static const TypeInfo* type() { return Codec<authoring::PairDirectionText>::type(); }
};
}  // namespace vornakel::protocol::codec

namespace vornakel::authoring {

VORNAKEL_RECORD(Pair, ignore_unknown_keys,
                VORNAKEL_FIELD(local_id),
                VORNAKEL_FIELD(web_id),
                VORNAKEL_FIELD(direction))
VORNAKEL_RECORD(Pending, ignore_unknown_keys,
                VORNAKEL_FIELD(operation_id),
                VORNAKEL_FIELD(local_id),
                VORNAKEL_FIELD(target, optional, write_null_when_absent),
                VORNAKEL_FIELD(expected))
VORNAKEL_RECORD(Link, ignore_unknown_keys,
                VORNAKEL_FIELD(project_id),
                VORNAKEL_FIELD(endpoint),
                VORNAKEL_FIELD(user_id),
                VORNAKEL_FIELD(world_id, optional, write_null_when_absent),
                VORNAKEL_FIELD(pairs),
                VORNAKEL_FIELD(pending, optional, write_null_when_absent))

// The link file's path and, when asked for, the held exclusive lock of "web-link.lock".
struct WebLinkHandle {
  std::filesystem::path path;
  support::FileLock lock;
};

AuthoringClientError authoring_io_error();
AuthoringClientError authoring_json_error();
AuthoringClientError web_link_busy_error();

// Whether a regular file is at the path; a folder, a link or an entry that can't be examined
// is refused.
Result<bool, AuthoringClientError> check_link_file_path(const std::filesystem::path& path);

Result<WebLinkHandle, AuthoringClientError> open_web_link(const std::filesystem::path& project_folder, bool lock);
// None when the project is not linked.
Result<std::optional<Link>, AuthoringClientError> read_web_link(const WebLinkHandle& handle);
Result<void, AuthoringClientError> write_web_link(const WebLinkHandle& handle, const Link& link);
Result<void, AuthoringClientError> remove_web_link(const WebLinkHandle& handle);

// The compact text the file holds: every key present, in the file's order.
std::string web_link_text(const Link& link);

// Clears the pending push and stores the link, or removes the file when the link still has no
// world (a first push to a new world leaves the project unlinked again).
Result<void, AuthoringClientError> drop_pending_operation(const WebLinkHandle& handle, Link& link);

}  // namespace vornakel::authoring
