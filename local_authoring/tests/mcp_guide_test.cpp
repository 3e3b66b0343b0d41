// The guide's edit-operation reference against the protocol's tables and the real draft route:
// every operation is listed with every key of its record, and every example is read by the
// protocol and accepted by a draft made from the starter world. The topics against the Markdown
// files they are served from.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "local_authoring/api/local_api_request.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "local_authoring/mcp/edit_operation_reference.hpp"
#include "local_authoring/mcp/guide_files.hpp"
#include "local_authoring/mcp/guide_text.hpp"
#include "project_fixture.hpp"
#include "protocol/codec/codec.hpp"
#include "protocol/payloads/authoring_resource.hpp"
#include "support/json_text.hpp"

namespace vornakel::local_authoring::mcp {
namespace {

using protocol::codec::Codec;
using protocol::codec::FieldInfo;
using protocol::codec::FieldKind;
using protocol::codec::RecordInfo;
using protocol::codec::TypeInfo;

Json parse(std::string_view text) { return support::parse_json_text(text).value(); }

// The part of the api topic between one operation's heading and the next heading.
std::string operation_section(const std::string& api, std::string_view type) {
  const std::string heading = "#### `" + std::string(type) + "`\n";
  const std::size_t start = api.find(heading);
  if (start == std::string::npos) return {};
  const std::size_t end = api.find("\n#", start + heading.size());
  return api.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The JSON text of a section's example block, or none.
std::optional<std::string> example_in(const std::string& section) {
  const std::string open = "```json\n";
  const std::size_t start = section.find(open);
  if (start == std::string::npos) return std::nullopt;
  const std::size_t end = section.find("\n```", start + open.size());
  if (end == std::string::npos) return std::nullopt;
  return section.substr(start + open.size(), end - start - open.size());
}

// Every operation's example as the guide shows it, in the protocol's order.
std::vector<std::pair<std::string, std::string>> guide_examples() {
  const std::string api = mcp_guide_text("api").value();
  std::vector<std::pair<std::string, std::string>> examples;
  for (std::string_view type : Codec<protocol::EditOperation>::tagged()->names)
    if (auto example = example_in(operation_section(api, type))) examples.emplace_back(std::string(type), *example);
  return examples;
}

const RecordInfo* record_of(const TypeInfo* type) {
  while (type != nullptr && (type->kind == FieldKind::optional || type->kind == FieldKind::list) && type->element)
    type = type->element();
  return type != nullptr && type->kind == FieldKind::record ? type->record() : nullptr;
}

TEST(McpGuide, EveryEditOperationIsListedWithEveryKeyAndAnExample) {
  const std::string api = mcp_guide_text("api").value();
  const auto& operations = *Codec<protocol::EditOperation>::tagged();
  const auto examples = guide_examples();
  ASSERT_EQ(examples.size(), operations.names.size());
  for (std::size_t i = 0; i < operations.names.size(); ++i) {
    const std::string_view type = operations.names[i];
    const std::string section = operation_section(api, type);
    ASSERT_FALSE(section.empty()) << type;
    const RecordInfo& record = *operations.variant_records[i]();
    for (const FieldInfo& field : record.fields) {
      EXPECT_NE(section.find("| `" + std::string(field.name) + "` |"), std::string::npos) << type << " " << field.name;
      if (const RecordInfo* inner = record_of(field.type())) {
        for (const FieldInfo& member : inner->fields)
          EXPECT_NE(section.find("." + std::string(member.name) + "` |"), std::string::npos)
              << type << " " << field.name << "." << member.name;
      }
    }
    EXPECT_EQ(examples[i].first, type);
    auto read = protocol::codec::read_value<protocol::EditOperation>(parse(examples[i].second), protocol::codec::TreeMode::buffered);
    ASSERT_TRUE(read) << type << ": " << read.error().to_string();
    EXPECT_EQ(static_cast<std::size_t>(read->type), i) << type;
  }
}

// Each example, in the reference's order, as its own batch on one draft of a new project. The
// model LOD example names model assets, which a new project has not registered.
TEST(McpGuide, TheExamplesAreAcceptedByANewProjectsDraft) {
  testing_support::TempFolder temp;
  ProjectSession session = create_project_session(temp.path() / "project", "例").value();
  const std::string commands =
      "/api/worlds/" + open_project_world_id(session).value() + "/drafts/" + session.state.active_draft_id + "/commands";
  int n = 0;
  for (const auto& [type, example] : guide_examples()) {
    const Json body{{"operation_id", "example-" + std::to_string(++n)},
                    {"type", "edit.batch"},
                    {"payload", Json{{"operations", Json::array({parse(example)})}}}};
    auto reply = local_api_request(session, "POST", commands, body, std::nullopt);
    if (type == "document.set_model_lod") {
      EXPECT_EQ(reply ? "ok" : reply.error().code, "asset_unavailable");
      continue;
    }
    EXPECT_TRUE(reply) << type << ": " << (reply ? "" : reply.error().to_string());
  }
}

TEST(McpGuide, TopicsKeepTheirFrame) {
  const std::string guide = mcp_guide_text("guide").value();
  ASSERT_TRUE(guide.starts_with(mcp_connection_instructions()));
  EXPECT_TRUE(guide.substr(mcp_connection_instructions().size()).starts_with("\n\n# ヴォルナケル AI向け制作ガイド\n"));
  EXPECT_TRUE(mcp_guide_text("api")->starts_with("# AI制作向け MCP・HTTP API リファレンス\n"));
  EXPECT_TRUE(mcp_guide_text("zip")->starts_with("# ワールドZIP制作仕様\n"));
  EXPECT_TRUE(mcp_guide_text("effects")->starts_with("# エフェクト素材の制作と利用\n"));
}

// A Markdown file of the guide as it stands in the source tree.
std::string guide_source(std::string_view name) {
  std::ifstream in(std::string(VORNAKEL_GUIDE_DIR) + "/" + std::string(name), std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What is served is the files' own bytes: zip and effects whole, guide with the instructions in
// its slot, api with the generated edit-operation section in its slot.
TEST(McpGuide, TopicsAreTheMarkdownFilesByteForByte) {
  const std::string instructions = guide_source("instructions.md");
  EXPECT_EQ(mcp_connection_instructions(), instructions);
  EXPECT_EQ(mcp_guide_text("zip").value(), guide_source("zip.md"));
  EXPECT_EQ(mcp_guide_text("effects").value(), guide_source("effects.md"));

  const std::string guide_md = guide_source("guide.md");
  const std::string_view instructions_slot = "{{instructions}}";
  ASSERT_TRUE(guide_md.starts_with(instructions_slot));
  EXPECT_EQ(mcp_guide_text("guide").value(), instructions + guide_md.substr(instructions_slot.size()));

  const std::string api_md = guide_source("api.md");
  const std::string_view operations_slot = "{{edit_operations}}";
  const std::size_t slot = api_md.find(operations_slot);
  ASSERT_NE(slot, std::string::npos);
  EXPECT_EQ(mcp_guide_text("api").value(),
            api_md.substr(0, slot) + edit_operation_reference() + api_md.substr(slot + operations_slot.size()));
}

// A note whose operation left the protocol would never be shown; the file names only operations
// the tables have.
TEST(McpGuide, EveryOperationNoteNamesAnOperation) {
  const std::string notes = guide_source("edit_operations.md");
  const auto& names = Codec<protocol::EditOperation>::tagged()->names;
  const std::string heading = "\n#### `";
  std::size_t count = 0;
  for (std::size_t at = notes.find(heading); at != std::string::npos; at = notes.find(heading, at + 1), ++count) {
    const std::size_t start = at + heading.size();
    const std::string type = notes.substr(start, notes.find('`', start) - start);
    EXPECT_NE(std::find(names.begin(), names.end(), type), names.end()) << type;
  }
  EXPECT_EQ(count, names.size());
}

TEST(McpGuide, NoTopicKeepsASlot) {
  for (std::string_view topic : {"guide", "api", "zip", "effects"})
    EXPECT_EQ(mcp_guide_text(topic)->find("{{"), std::string::npos) << topic;
}

TEST(McpGuide, SlotsAreFilledOnceAndOtherBracesStay) {
  const GuideSlot slots[] = {{"a", "{{b}}"}, {"b", "B"}};
  EXPECT_EQ(fill_guide_slots("{{a}}/{{b}}/{{c}}/{ {b} }/{{b", slots), "{{b}}/B/{{c}}/{ {b} }/{{b");
}

}  // namespace
}  // namespace vornakel::local_authoring::mcp
