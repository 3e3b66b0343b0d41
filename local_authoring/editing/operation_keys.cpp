/*
 * Both public functions pick the leading word and leave the joining to key_of. The operation id
 * goes last and stays unencoded, so draft "a:b" with operation "c:d" gives "save:a%3Ab:c:d", and a
 * colon in it cannot shift the parts before.
 */
#include "local_authoring/editing/operation_keys.hpp"

#include "local_authoring/core/listing.hpp"

namespace vornakel::local_authoring {

namespace {

std::string key_of(std::string_view kind, std::string_view draft_id, std::string_view operation_id) {
  std::string key(kind);
  key += ':';
  key += percent_encode_url_component(draft_id);
  key += ':';
  key += operation_id;
  return key;
}

}  // namespace

std::string draft_save_operation_key(std::string_view draft_id, std::string_view operation_id) {
  return key_of("save", draft_id, operation_id);
}

std::string draft_arrangement_operation_key(std::string_view draft_id, std::string_view operation_id) {
  return key_of("arrange", draft_id, operation_id);
}

}  // namespace vornakel::local_authoring
