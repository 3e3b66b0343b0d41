// Chat lines from an untrusted sender: hostile bodies (long runs of "{", "@" and digits, refs that
// never close, status lines that fail at their last byte) go through variable expansion, the
// status-line grammar and the whole chat entry. Time per byte is printed for 1, 2, 4 and 8 KiB; a
// ratio near 1 between 8 KiB and 1 KiB shows time linear in length. The floor is one copy and one
// memchr scan of the same bytes. Run: build/bench/bench_chat_expansion_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "domain/chat/chat_commands.hpp"
#include "domain/chat/variable_expansion.hpp"
#include "protocol/codec/codec.hpp"
#include "support/random.hpp"

namespace {

using vornakel::Json;
namespace domain = vornakel::domain;

// Only whole copies of the piece are added, and room for the tail is kept, so the result can fall
// short of the asked length: "H" with tail "+9x" at 1020 bytes gives 1017 copies and then the
// tail. The piece must not be empty, or the loop would not end.
std::string fill(std::string_view piece, std::size_t bytes, std::string_view tail = "") {
  std::string out;
  while (out.size() + piece.size() + tail.size() <= bytes) out += piece;
  out += tail;
  return out;
}

// Best of several rounds, in nanoseconds per byte.
double ns_per_byte(const std::string& text, const std::function<void(const std::string&)>& run) {
  // Each round covers about 200,000 bytes whatever the length, 195 runs at 1024 bytes and 24 at
  // 8192, so short bodies are not timed by a few clock ticks. Very long bodies still get 4 runs.
  const int repeats = std::max(4, static_cast<int>(200000 / (text.size() + 1)));
  double best = 1e300;
  for (int round = 0; round < 7; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i) run(text);
    const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
    // A round of 195 runs over 1024 bytes that takes 399,360 ns counts as 2 ns per byte. Any fixed
    // cost of a run is spread over its bytes, so it weighs more on short bodies and can pull the
    // 8K/1K ratio below 1.
    best = std::min(best, spent.count() / repeats / static_cast<double>(text.size()));
  }
  return best;
}

// Volatile, so the compiler must keep the writes and cannot drop the work whose results feed them.
volatile std::size_t sink = 0;

}  // namespace

int main() {
  vornakel::support::SeededRandomSource random(1);
  // The owner of c1 is the identity of p1, and its status HP is the name the "{HP}" and ":HP+"
  // bodies use.
  Json state{{"status", "open"},
             {"messages", Json::array()},
             {"channels", Json{{"main", Json{{"id", "main"}, {"audience", Json{{"scope", "all"}}}, {"archived", false}}}}},
             {"participants", Json{{"p1", Json{{"id", "p1"}, {"identity_id", "i1"}, {"role", "gm"}}}}},
             {"characters", Json{{"c1", Json{{"id", "c1"}, {"owner", "i1"}, {"name", "A"}, {"listed", true},
                                             {"private_fields", Json::array()}, {"secret_profile", ""},
                                             {"statuses", Json::array({Json{{"id", "hp"}, {"name", "HP"},
                                                                            {"value", 10}, {"private", false}}})},
                                             {"expressions", Json::array({Json{{"id", "e"}, {"name", "@9"}}})}}}}}};
  const Json participant = state["participants"]["p1"];
  const Json& character = state["characters"]["c1"];
  const Json audience{{"scope", "all"}, {"include_gm", false}};
  // Answers at once with an empty value, so no automation work enters the entry times.
  const domain::ChatHook hook = [](Json&, const domain::ChatAutomationStep&) -> domain::DomainResult<Json> {
    return Json();
  };

  struct Shape {
    const char* name;
    std::function<std::string(std::size_t)> make;
  };
  // The status bodies pass a reduced length to leave room for their prefix: at 1024 they come to
  // 1021 and 1023 bytes.
  const std::vector<Shape> shapes = {
      {"braces", [](std::size_t n) { return fill("{", n); }},
      {"open refs", [](std::size_t n) { return fill("{a", n); }},
      {"at signs", [](std::size_t n) { return fill("@", n); }},
      {"digits", [](std::size_t n) { return fill("9", n); }},
      {"refs", [](std::size_t n) { return fill("{HP}", n); }},
      {"status line", [](std::size_t n) { return ":" + fill("H", n - 4, "+9x"); }},
      {"status digits", [](std::size_t n) { return ":HP+" + fill("9", n - 5, "x"); }},
  };
  struct Road {
    const char* name;
    std::function<void(const std::string&)> run;
  };
  // The floor must stay last, since the baseline below is taken from the back of this list.
  const std::vector<Road> roads = {
      {"expand", [&](const std::string& text) {
         auto out = domain::expand_message_variables(state, participant, character, text, audience, false);
         sink = sink + (out ? out->text.size() : 1);
       }},
      {"status", [&](const std::string& text) {
         auto out = domain::parse_status_line(text, std::string("c1"));
         sink = sink + (out ? 1 : 2);
       }},
      {"entry", [&](const std::string& text) {
         // A fresh copy for each run keeps one run's changes out of the next; its cost is part of
         // the entry time.
         Json work = state;
         auto command = vornakel::protocol::codec::read_value<vornakel::protocol::Command>(
             Json{{"type", "chat.send"}, {"payload", Json{{"text", text}, {"character_id", "c1"}}}});
         auto out = domain::handle_chat_command(work, participant, *command, "chat.b.1", 1, hook, random);
         sink = sink + (out ? 1 : 2);
       }},
      {"floor", [&](const std::string& text) {
         // In the "{HP}" bodies the scan stops at the fourth byte; the other bodies hold no "}"
         // and are scanned to the end.
         const std::string copy = text;
         sink = sink + (std::memchr(copy.data(), '}', copy.size()) != nullptr ? 1 : 0);
       }},
  };

  // The order is tied to the printed columns and to the ratios, which take index 0 as 1 KiB and
  // index 3 as 8 KiB.
  const std::vector<std::size_t> lengths = {1024, 2048, 4096, 8192};
  std::printf("%-14s %-7s %10s %10s %10s %10s  %s  %s\n", "body", "road", "1KiB", "2KiB", "4KiB", "8KiB",
              "8K/1K per byte", "8KiB/floor");
  for (const Shape& shape : shapes) {
    std::vector<double> floor;
    for (std::size_t n : lengths) floor.push_back(ns_per_byte(shape.make(n), roads.back().run));
    for (const Road& road : roads) {
      std::vector<double> per_byte;
      for (std::size_t n : lengths) per_byte.push_back(ns_per_byte(shape.make(n), road.run));
      // 2.0 ns at 1 KiB and 2.1 ns at 8 KiB print 1.05, while quadratic work would come near 8.
      std::printf("%-14s %-7s %8.2fns %8.2fns %8.2fns %8.2fns  %14.2f  %10.1f\n", shape.name, road.name,
                  per_byte[0], per_byte[1], per_byte[2], per_byte[3], per_byte[3] / per_byte[0],
                  per_byte[3] / floor[3]);
    }
  }
  return sink == 0xFFFFFFFF ? 1 : 0;
}
