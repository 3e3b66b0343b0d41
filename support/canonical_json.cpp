#include "support/canonical_json.hpp"

#include <algorithm>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "support/beside_thread.hpp"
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
      if (json_kept_text(value) || json_compact_kept_text(value)) {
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

// Handed to the hash in runs of this many bytes: each hand-over costs a call into the hash, and
// values of megabytes are hashed.
constexpr std::size_t digest_chunk = 16 * 1024;

using json_writer_detail::ChunkedOutput;
using Entries = Json::object_t::const_iterator;

// The compact text of a run of entries of one table, joined by commas, without the braces.
void write_entries(Entries from, Entries to, ChunkedOutput& out) {
  for (Entries at = from; at != to; ++at) {
    if (at != from) out.put(',');
    json_writer_detail::write_string(at->first, out);
    out.put(':');
    json_writer_detail::write_compact(at->second, out);
  }
}

// Writing the compact text of a large tree is mostly waiting for memory. Tables of many entries
// (a world document's objects) near the top of the value are therefore written in runs of
// entries, each run but the first into a text of its own on a thread of its own, while the
// caller writes the rest into the hash; the runs' texts then go in where they belong. The hash
// reads the same bytes in the same order as from one walk. A run of a few hundred objects takes
// far longer than starting its thread.
constexpr std::size_t kEntriesPerRun = 256;
// More than a save's comparison of the same body takes (domain/editing/saved_document.cpp):
// writing a value's text costs more than comparing it.
constexpr std::size_t kMostRuns = 8;
// Tables are looked for in the value, its members and theirs.
constexpr std::size_t kRunsDepth = 2;

class RunWriter {
 public:
  explicit RunWriter(const Json& value) { plan(value, 0); }
  RunWriter(const RunWriter&) = delete;
  RunWriter& operator=(const RunWriter&) = delete;

  // The value's compact text, as write_compact writes it.
  void write(const Json& value, ChunkedOutput& out, std::size_t depth) {
    const Json::object_t* members = value.get_ptr<const Json::object_t*>();
    if (members == nullptr || depth > kRunsDepth || out.failed()) {
      json_writer_detail::write_compact(value, out);
      return;
    }
    out.put('{');
    if (Table* table = table_of(value)) {
      write_entries(table->bounds[0], table->bounds[1], out);
      for (std::size_t i = 1; i < table->texts.size(); ++i) {
        table->written[i].get();
        out.put(',');
        out.append(table->texts[i]);
      }
    } else {
      write_members(*members, out, depth);
    }
    out.put('}');
  }

  // The members of an object at `depth`, as write_compact writes them between its braces; the
  // text of the member named `kept` is kept in `kept_text` on the way, where that is given.
  void write_members(const Json::object_t& members, ChunkedOutput& out, std::size_t depth,
                     std::string_view kept = {}, std::string* kept_text = nullptr) {
    bool first = true;
    for (const auto& [key, member] : members) {
      if (!first) out.put(',');
      first = false;
      json_writer_detail::write_string(key, out);
      out.put(':');
      const bool keep = kept_text != nullptr && key == kept;
      if (keep) out.begin_capture(*kept_text);
      write(member, out, depth + 1);
      if (keep) out.end_capture();
    }
  }

 private:
  struct Table {
    const Json* value = nullptr;
    std::vector<Entries> bounds;  // run i holds the entries from bounds[i] up to bounds[i + 1]
    std::vector<std::string> texts;  // of each run but the first
    std::vector<std::future<void>> written;
  };

  void plan(const Json& value, std::size_t depth) {
    const Json::object_t* members = value.get_ptr<const Json::object_t*>();
    if (members == nullptr || depth > kRunsDepth) return;
    const std::size_t runs = runs_beside(members->size(), kEntriesPerRun, kMostRuns);
    if (runs < 2) {
      for (const auto& [key, member] : *members) plan(member, depth + 1);
      return;
    }
    auto table = std::make_unique<Table>();
    table->value = &value;
    table->bounds.push_back(members->begin());
    for (std::size_t i = 1; i < runs; ++i)
      table->bounds.push_back(std::next(table->bounds.back(), static_cast<std::ptrdiff_t>(members->size() / runs)));
    table->bounds.push_back(members->end());
    table->texts.resize(runs);
    table->written.resize(runs);
    for (std::size_t i = 1; i < runs; ++i)
      table->written[i] = beside_this_thread([from = table->bounds[i], to = table->bounds[i + 1], &text = table->texts[i]] {
        StringByteSink sink(text);
        ChunkedOutput out(sink, digest_chunk);
        write_entries(from, to, out);
        (void)out.flush();  // a text in memory never fails
      });
    tables_.push_back(std::move(table));
  }

  Table* table_of(const Json& value) {
    for (const auto& table : tables_)
      if (table->value == &value) return table.get();
    return nullptr;
  }

  // Each table's runs are waited for when the table goes (also when the caller stops early).
  std::vector<std::unique_ptr<Table>> tables_;
};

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

// The hash of this thread's digests, set up once: setting one up costs more than hashing a
// command. A digest left unfinished (a failed allocation on the way) hands it back reset; one
// made while another is under way on the thread takes a hash of its own.
class ThreadHash {
 public:
  ThreadHash() {
    Shared& shared = thread_shared();
    if (shared.busy) {
      own_.emplace();
      hash_ = &*own_;
    } else {
      shared.busy = true;
      hash_ = &shared.hash;
    }
  }
  ~ThreadHash() {
    if (own_) return;
    if (!finished_) hash_->reset();
    thread_shared().busy = false;
  }
  ThreadHash(const ThreadHash&) = delete;
  ThreadHash& operator=(const ThreadHash&) = delete;
  Sha256& hash() { return *hash_; }
  std::string finish_hex() {
    finished_ = true;
    return hash_->finish_hex();
  }

 private:
  struct Shared {
    Sha256 hash;
    bool busy = false;
  };
  static Shared& thread_shared() {
    thread_local Shared shared;
    return shared;
  }
  std::optional<Sha256> own_;
  Sha256* hash_ = nullptr;
  bool finished_ = false;
};

}  // namespace

std::string canonical_json_digest(const Json& value) {
  ThreadHash thread_hash;
  Sha256& hash = thread_hash.hash();
  HashSink sink(hash);
  ChunkedOutput out(sink, digest_chunk);
  RunWriter runs(value);
  runs.write(value, out, 0);
  (void)out.flush();  // the hash never fails
  return thread_hash.finish_hex();
}

std::string canonical_text_digest(void (*write)(const void* context, CanonicalTextOut& out), const void* context) {
  ThreadHash thread_hash;
  Sha256& hash = thread_hash.hash();
  HashSink sink(hash);
  ChunkedOutput out(sink, digest_chunk);
  class Out final : public CanonicalTextOut {
   public:
    explicit Out(ChunkedOutput& out) : out_(out) {}
    void raw(std::string_view bytes) override { out_.append(bytes); }
    void string(std::string_view text) override { json_writer_detail::write_string(text, out_); }
    void value(const Json& value) override { json_writer_detail::write_compact(value, out_); }

   private:
    ChunkedOutput& out_;
  } text(out);
  write(context, text);
  (void)out.flush();  // the hash never fails
  return thread_hash.finish_hex();
}

std::string canonical_json_digest(const Json& value, std::string_view member, std::string& member_text) {
  member_text.clear();
  const Json::object_t* members = value.get_ptr<const Json::object_t*>();
  if (members == nullptr) return canonical_json_digest(value);
  ThreadHash thread_hash;
  Sha256& hash = thread_hash.hash();
  HashSink sink(hash);
  ChunkedOutput out(sink, digest_chunk);
  RunWriter runs(value);
  // The object as write_compact writes it, the one member's text kept on the way.
  out.put('{');
  runs.write_members(*members, out, 0, member, &member_text);
  out.put('}');
  (void)out.flush();  // the hash never fails
  return thread_hash.finish_hex();
}

}  // namespace vornakel::support
