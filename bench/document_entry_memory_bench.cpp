// The heap a draft's document costs to read from its text, as the file holds it (three levels
// down in project.json): read as one tree, against read one member at a time, each object of the
// dictionary a tree of its own dropped before the next is read. And the heap it costs to read it
// as a kept text (the state holding it as its text), made from the tree read, against laid out
// by the reader that keeps texts as it reads. The floor is the text's own size, which the state
// holds either way; each reading prints its peak over what was held before it, and that peak's
// ratio to the floor. Last, the heap the check of the document costs (the document rules and
// its typed reading, as a draft's open runs them): on the tree read from the text (the reading
// counted in), against on the text itself, read entry by entry into an index of its objects.
// And the heap that naming the asset ids of the document held as its text costs (as the manifest
// counts those of a saved version's document): read back as one tree and walked, against read
// entry by entry (local_authoring::document_asset_ids).
// Run: build/bench/bench_document_entry_memory_bench [objects]
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bench_world.hpp"
#include "local_authoring/documents/manifest_file.hpp"
#include "support/json_entry_reader.hpp"
#include "support/json_kept_text.hpp"
#include "support/json_text.hpp"
#include "validation/references/asset_references.hpp"
#include "validation/world_document_rules.hpp"

namespace {

// Every allocation through operator new, counted by the size malloc gave it.
std::atomic<std::size_t> held_bytes{0}, peak_bytes{0};

void count_in(void* block) {
  if (block == nullptr) return;
  const std::size_t now = held_bytes.fetch_add(malloc_usable_size(block)) + malloc_usable_size(block);
  std::size_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
}

void count_out(void* block) {
  if (block != nullptr) held_bytes.fetch_sub(malloc_usable_size(block));
}

void* counted_new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  count_in(block);
  return block;
}

void counted_delete(void* block) {
  count_out(block);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return counted_new(size); }
void* operator new[](std::size_t size) { return counted_new(size); }
void operator delete(void* block) noexcept { counted_delete(block); }
void operator delete[](void* block) noexcept { counted_delete(block); }
void operator delete(void* block, std::size_t) noexcept { counted_delete(block); }
void operator delete[](void* block, std::size_t) noexcept { counted_delete(block); }

namespace {

using vornakel::Json;
namespace support = vornakel::support;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

// The peak of `read` over what was held when it began.
template <class Read>
std::size_t peak_over_start(Read read) {
  const std::size_t start = held_bytes.load();
  peak_bytes.store(start);
  read();
  return peak_bytes.load() - start;
}

double mib(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

}  // namespace

int main(int argc, char** argv) {
  const std::size_t objects = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000;
  std::string text;
  {
    const Json kept = support::json_kept_text_of(vornakel::bench::world_document(objects), 3);
    text = std::string(support::json_kept_text(kept)->text);
  }
  std::size_t tree_objects = 0, entry_objects = 0;
  const std::size_t whole = peak_over_start([&] {
    auto tree = support::parse_json_text(text);
    if (!tree) fail("the text does not read: " + tree.error().to_string());
    tree_objects = support::member_or_null(*tree, "objects").size();
  });
  const std::size_t by_entry = peak_over_start([&] {
    const auto read = [&]() -> vornakel::Result<void, support::JsonReadError> {
      support::JsonEntryReader reader(text);
      if (!TRY(reader.enter_object())) fail("the document is no object");
      while (const auto key = TRY(reader.next_key())) {
        if (*key != "objects" || !TRY(reader.enter_object())) {
          (void)TRY(reader.value());
          continue;
        }
        while (TRY(reader.next_key())) {
          const Json object = TRY(reader.value());
          entry_objects += object.is_object() ? 1 : 0;
        }
      }
      return reader.end();
    };
    if (auto done = read(); !done) fail("the text does not read entry by entry: " + done.error().to_string());
  });
  if (tree_objects != entry_objects) fail("the two readings met different objects");
  // The document as a version's or a draft's stands in the state file, kept at its place.
  const std::string file = R"({"versions": {"v": {"document": )" + text + "}}}";
  const std::string_view path[] = {"versions", "*", "document"};
  const support::JsonKeptPath paths[] = {path};
  std::size_t from_tree_bytes = 0, kept_bytes = 0;
  const std::size_t from_tree = peak_over_start([&] {
    auto tree = support::parse_json_text(file);
    if (!tree) fail("the file does not read: " + tree.error().to_string());
    const Json kept = support::json_kept_text_of((*tree)["versions"]["v"]["document"], 3);
    from_tree_bytes = support::json_kept_text(kept)->text.size();
  });
  const std::size_t laid_out = peak_over_start([&] {
    support::StringByteSource source(file);
    auto kept = support::parse_json_stream_keeping_texts(source, paths);
    if (!kept) fail("the file does not read keeping texts: " + kept.error().to_string());
    kept_bytes = support::json_kept_text((*kept)["versions"]["v"]["document"])->text.size();
  });
  if (from_tree_bytes != text.size() || kept_bytes != text.size()) fail("a kept text is not the document's text");

  // Both checks give one answer (the benchmark's document passes).
  const auto answer = [](const vornakel::Result<vornakel::validation::RuleResult, std::string>& checked) {
    return !checked ? "reader: " + checked.error() : *checked ? std::string("pass") : "refused: " + checked->error();
  };
  std::string tree_answer, text_answer;
  const std::size_t checked_tree = peak_over_start([&] {
    auto tree = support::parse_json_text(text);
    if (!tree) fail("the text does not read: " + tree.error().to_string());
    tree_answer = answer(vornakel::validation::validate_world_document_types_first(*tree));
  });
  const std::size_t checked_text = peak_over_start([&] {
    auto checked = vornakel::validation::validate_world_document_text_types_first(text);
    if (!checked) fail("the text does not read entry by entry: " + checked.error().to_string());
    text_answer = answer(*checked);
  });
  if (tree_answer != "pass" || text_answer != tree_answer) fail("the checks answer " + tree_answer + " and " + text_answer);

  // The asset ids, held as its text as a saved version's document is.
  const Json kept_document =
      support::json_kept_text_of_bytes(std::vector<std::uint8_t>(text.begin(), text.end()), 3);
  std::set<std::string> tree_ids, entry_ids;
  const std::size_t ids_from_tree = peak_over_start([&] {
    Json storage;
    const auto tree = support::json_kept_text_tree(kept_document, storage);
    if (!tree) fail("the kept text does not read back: " + tree.error().to_string());
    vornakel::validation::collect_referenced_asset_ids(**tree, tree_ids, vornakel::validation::AssetReferenceMode::document);
  });
  const std::size_t ids_by_entry =
      peak_over_start([&] { entry_ids = vornakel::local_authoring::document_asset_ids(kept_document); });
  if (tree_ids != entry_ids) fail("the two namings of asset ids differ");

  const double floor = static_cast<double>(text.size());
  std::printf("objects %zu\n", objects);
  std::printf("text (floor)             %8.2f MiB\n", mib(text.size()));
  std::printf("read as one tree         %8.2f MiB   ratio %6.3f\n", mib(whole), static_cast<double>(whole) / floor);
  std::printf("read member by member    %8.2f MiB   ratio %6.3f\n", mib(by_entry), static_cast<double>(by_entry) / floor);
  std::printf("kept, from its tree      %8.2f MiB   ratio %6.3f\n", mib(from_tree), static_cast<double>(from_tree) / floor);
  std::printf("kept, laid out as read   %8.2f MiB   ratio %6.3f\n", mib(laid_out), static_cast<double>(laid_out) / floor);
  std::printf("checked as one tree      %8.2f MiB   ratio %6.3f\n", mib(checked_tree),
              static_cast<double>(checked_tree) / floor);
  std::printf("checked entry by entry   %8.2f MiB   ratio %6.3f\n", mib(checked_text),
              static_cast<double>(checked_text) / floor);
  std::printf("asset ids, from its tree %8.2f MiB   ratio %6.3f\n", mib(ids_from_tree),
              static_cast<double>(ids_from_tree) / floor);
  std::printf("asset ids, entry by entry%8.2f MiB   ratio %6.3f   (%zu ids)\n", mib(ids_by_entry),
              static_cast<double>(ids_by_entry) / floor, entry_ids.size());
  return 0;
}
