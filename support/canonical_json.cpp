#include "support/canonical_json.hpp"

#include "support/json_kept_text.hpp"
#include "support/json_number_array.hpp"
#include "support/json_writer.hpp"
#include "support/sha256.hpp"

namespace vornakel::support {

void canonicalize_json_value(Json& value) {
  switch (value.type()) {
    case Json::value_t::array:
    case Json::value_t::object:
      for (auto& child : value) canonicalize_json_value(child);
      break;
    case Json::value_t::number_float:
      if (*value.get_ptr<double*>() == 0.0) value = 0.0;
      break;
    case Json::value_t::binary:
      if (json_kept_text(value)) {
        // The canonical form changes zeros inside: the text is read back into its tree first.
        if (json_expand_kept_text(value)) canonicalize_json_value(value);
        break;
      }
      canonicalize_number_array(value);
      break;
    default:
      break;
  }
}

namespace {

class HashSink final : public ByteSink {
 public:
  explicit HashSink(Sha256& hash) : hash_(hash) {}
  Result<void, OsError> write(std::string_view bytes) override {
    hash_.update(bytes);
    return {};
  }

 private:
  Sha256& hash_;
};

// Handed to the hash in runs of this many bytes: each hand-over costs a call into the hash, and
// values of megabytes are hashed.
constexpr std::size_t digest_chunk = 16 * 1024;

}  // namespace

std::string canonical_json_digest(const Json& value) {
  Sha256 hash;
  HashSink sink(hash);
  json_writer_detail::ChunkedOutput out(sink, digest_chunk);
  json_writer_detail::write_compact(value, out);
  (void)out.flush();  // the hash never fails
  return hash.finish_hex();
}

std::string canonical_json_digest(const Json& value, std::string_view member, std::string& member_text) {
  member_text.clear();
  const Json::object_t* members = value.get_ptr<const Json::object_t*>();
  if (members == nullptr) return canonical_json_digest(value);
  Sha256 hash;
  HashSink sink(hash);
  json_writer_detail::ChunkedOutput out(sink, digest_chunk);
  // The object as write_compact writes it, the one member's text kept on the way.
  out.put('{');
  bool first = true;
  for (const auto& [key, entry] : *members) {
    if (!first) out.put(',');
    first = false;
    json_writer_detail::write_string(key, out);
    out.put(':');
    if (key != member) {
      json_writer_detail::write_compact(entry, out);
      continue;
    }
    out.begin_capture(member_text);
    json_writer_detail::write_compact(entry, out);
    out.end_capture();
  }
  out.put('}');
  (void)out.flush();  // the hash never fails
  return hash.finish_hex();
}

}  // namespace vornakel::support
