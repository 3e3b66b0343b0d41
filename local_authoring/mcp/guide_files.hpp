#pragma once
// The guide's Markdown files (local_authoring/mcp/guide/), carried inside the program byte for
// byte; the build writes their table. A file may hold slots, "{{NAME}}", that a topic fills with
// what the program computes (the connection instructions, the edit-operation section).
#include <span>
#include <string>
#include <string_view>

namespace vornakel::local_authoring::mcp {

struct GuideFileEntry {
  std::string_view path;  // "/NAME.md"
  std::span<const unsigned char> bytes;
};

// The program's own copy of the table, sorted by path; written by the build.
std::span<const GuideFileEntry> embedded_guide_files();

// The text of the file with exactly this name ("api.md"); empty when there is none.
std::string_view guide_file(std::string_view name);

struct GuideSlot {
  std::string_view name;
  std::string_view value;
};

// The text with every "{{NAME}}" of the given slots replaced by its value. Values are put in as
// they are and not searched again; any other braces stay.
std::string fill_guide_slots(std::string_view text, std::span<const GuideSlot> slots);

}  // namespace vornakel::local_authoring::mcp
