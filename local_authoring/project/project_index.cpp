/*
 * Hands the byte source to the codec, which the field declarations of `ProjectIndex` drive.
 */
#include "local_authoring/project/project_index.hpp"

namespace vornakel::local_authoring {

Result<ProjectIndex, support::JsonReadError> read_project_index(support::ByteSource& stream) {
  return protocol::codec::read_stream<ProjectIndex>(stream);
}

}  // namespace vornakel::local_authoring
