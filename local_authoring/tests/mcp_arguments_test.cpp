// Argument readers, draft results within the reply budgets, tool result forms and the draft
// write access of one connection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "local_authoring/assets/asset_file_path.hpp"
#include "local_authoring/mcp/arguments.hpp"
#include "local_authoring/mcp/draft_result.hpp"
#include "local_authoring/mcp/draft_write_access.hpp"
#include "local_authoring/mcp/tool_result.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "local_authoring/tests/mcp_calls.hpp"
#include "support/json_text.hpp"

namespace vornakel::local_authoring::mcp {
namespace {

Json parse(std::string_view text) { return support::parse_json_text(text).value(); }

std::string error_message(const auto& result) { return result ? std::string("<ok>") : result.error().message; }

TEST(McpArguments, IdArgument) {
  struct Case {
    const char* arguments;
    const char* want;  // the id, or the error message
  } cases[] = {
      {R"({"draft_id":"  draft_A-1.x_2 "})", "draft_A-1.x_2"},
      {R"({"draft_id":"a b"})", "draft_idの形式が不正です。"},
      {R"({"draft_id":"下書き"})", "draft_idの形式が不正です。"},
      {R"({"draft_id":"a/b"})", "draft_idの形式が不正です。"},
      {R"({"draft_id":""})", "draft_idは1〜200文字で指定してください。"},
      {R"({"draft_id":null})", "draft_idは1〜200文字で指定してください。"},
      {R"({})", "draft_idは1〜200文字で指定してください。"},
  };
  for (const Case& c : cases) {
    auto got = require_id_argument(parse(c.arguments), "draft_id");
    EXPECT_EQ(got ? *got : got.error().message, c.want) << c.arguments;
    if (!got) {
      EXPECT_EQ(got.error().code, "invalid_request");
    }
  }
  EXPECT_TRUE(require_id_argument(Json{{"id", std::string(200, 'a')}}, "id"));
  EXPECT_FALSE(require_id_argument(Json{{"id", std::string(201, 'a')}}, "id"));
}

TEST(McpArguments, UnsignedIntegerArgument) {
  const std::string refused = "draft_revisionを0以上の整数で指定してください。";
  struct Case {
    const char* value;
    bool accepted;
    std::uint64_t want;
  } cases[] = {{"0", true, 0},          {"18446744073709551615", true, UINT64_MAX},
               {"-1", false, 0},        {"1.5", false, 0},
               {"2e3", false, 0},       {"1.0", false, 0},
               {"\"7\"", false, 0},     {"null", false, 0},
               {"18446744073709551616", false, 0}};
  for (const Case& c : cases) {
    auto got = require_unsigned_integer_argument(parse(std::string(R"({"draft_revision":)") + c.value + "}"),
                                                 "draft_revision");
    ASSERT_EQ(got.has_value(), c.accepted) << c.value;
    if (c.accepted) EXPECT_EQ(*got, c.want);
    else EXPECT_EQ(got.error().message, refused);
  }
  EXPECT_EQ(error_message(require_unsigned_integer_argument(Json::object(), "n")), "nを0以上の整数で指定してください。");
}

TEST(McpArguments, BoundedIntegerField) {
  EXPECT_EQ(read_bounded_integer_field(parse(R"({"v":0.5})"), "v", 7, 0, 1).value(), 0.5);
  EXPECT_EQ(read_bounded_integer_field(parse(R"({"v":1})"), "v", 7, 0, 1).value(), 1.0);
  EXPECT_EQ(read_bounded_integer_field(parse(R"({})"), "v", 7, 0, 1).value(), 7.0);
  EXPECT_EQ(read_bounded_integer_field(parse("[1]"), "v", 7, 0, 1).value(), 7.0);
  for (const char* bad : {R"({"v":"0.5"})", R"({"v":1.01})", R"({"v":-1})", R"({"v":null})"})
    EXPECT_EQ(error_message(read_bounded_integer_field(parse(bad), "v", 7, 0, 1)), "vの値が範囲外です。") << bad;
}

TEST(McpArguments, DraftEditModeValue) {
  struct Case {
    const char* value;
    std::optional<DraftEditMode> want;
  } cases[] = {{R"("overwrite")", DraftEditMode::overwrite}, {R"("copy")", DraftEditMode::copy},
               {R"({"copy":null})", DraftEditMode::copy},    {R"("Copy")", std::nullopt},
               {"true", std::nullopt},                        {"null", std::nullopt},
               {R"({"copy":null,"overwrite":null})", std::nullopt}, {R"({"move":null})", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(read_draft_edit_mode_json(parse(c.value)), c.want) << c.value;
}

TEST(McpArguments, ReduceAndCopyMembers) {
  const Json draft = parse(
      R"({"id":"d","name":"n","assets":[],"leases":{},"world_id":"w","document":{},"draft_revision":3,)"
      R"("entity_revisions":{},"created_at":1,"history":[1]})");
  EXPECT_TRUE(support::json_equal(
      reduce_draft_record(draft),
      parse(R"({"id":"d","name":"n","assets":[],"leases":{},"world_id":"w","document":{},"draft_revision":3,"entity_revisions":{}})")));
  EXPECT_TRUE(support::json_equal(reduce_draft_record(Json::array()), Json::array()));

  Json target = parse(R"({"a":1})");
  copy_json_members(parse(R"({"a":null,"b":2,"c":3})"), {"a", "b", "missing"}, target);
  EXPECT_TRUE(support::json_equal(target, parse(R"({"a":null,"b":2})")));
}

TEST(McpToolResult, Forms) {
  const Json value = parse(R"({"b":[1,2],"a":"x"})");
  const McpToolResult ok = mcp_tool_success_result(value).value();
  EXPECT_EQ(support::to_compact_json(ok),
            R"({"content":[{"text":"{\"a\":\"x\",\"b\":[1,2]}","type":"text"}],"structuredContent":{"ok":true,"result":{"a":"x","b":[1,2]}}})");

  // Messages are cut by characters, not bytes.
  for (const std::size_t length : {std::size_t{2000}, std::size_t{2001}}) {
    std::string message;
    for (std::size_t i = 0; i < length; ++i) message += "あ";
    const McpToolResult error = mcp_tool_error_result(new_code_message_error("conflict", message));
    const Json& structured = error["structuredContent"];
    EXPECT_EQ(*support::json_string(structured["error"]["message"]), std::string(message, 0, 2000 * 3));
    EXPECT_TRUE(support::json_equal(parse(*support::json_string(error["content"][0]["text"])), structured));
    EXPECT_TRUE(support::json_equal(error["isError"], Json(true)));
  }
  const McpToolResult io = mcp_tool_error_result(new_code_message_error("io_error", "/home/user/secret: Permission denied"));
  EXPECT_EQ(*support::json_string(io["structuredContent"]["error"]["message"]),
            "ローカルファイルを読み書きできませんでした。指定パスとアクセス権を確認してください。");
  EXPECT_EQ(support::to_compact_json(io["content"]).find("secret"), std::string::npos);
  // A missing asset file is named by the program itself, by the path the caller gave.
  const McpToolResult missing = mcp_tool_error_result(missing_asset_file_error("files/gone.png"));
  EXPECT_EQ(*support::json_string(missing["structuredContent"]["error"]["message"]), "素材ファイル「files/gone.png」が見つかりません。");
  // The project lock held by the local preview (or another window) is a reason to call again.
  const McpToolResult busy = mcp_tool_error_result(new_code_message_error("conflict", kProjectLockBusyMessage));
  EXPECT_EQ(support::to_compact_json(busy["structuredContent"]["error"]),
            R"({"code":"conflict","message":"ローカル試遊または別のウィンドウがこのプロジェクトを使用中です。少し待ってから同じ呼び出しを再試行してください。"})");
}

// A draft whose compact JSON is exactly `size` bytes.
Json draft_of_size(std::size_t size) {
  Json draft = parse(R"({"id":"d1","name":"","draft_revision":4,"created_at":null,"document":{"pad":""}})");
  const std::size_t base = support::to_compact_json(draft).size();
  draft["document"]["pad"] = std::string(size - base, 'x');
  return draft;
}

TEST(McpDraftResult, DocumentBudget) {
  const Json small = draft_of_size(1024 * 1024);
  const McpToolResult whole = summarize_saved_draft_for_mcp(small).value();
  EXPECT_TRUE(support::json_equal(whole["structuredContent"]["result"], small));

  // A result holds the document twice, so even a draft at the document budget is summarised;
  // one past it fails the first measure already.
  for (const std::size_t size : {mcp_document_budget, mcp_document_budget + 1}) {
    Json large = draft_of_size(size);
    ASSERT_EQ(support::to_compact_json(large).size(), size);
    large["name"] = std::string(250, 'n');
    large["document"]["pad"] = std::string(size - support::to_compact_json(large).size() +
                                               support::json_string(large["document"]["pad"])->size(), 'x');
    const McpToolResult summary = summarize_saved_draft_for_mcp(large).value();
    EXPECT_TRUE(support::json_equal(summary["structuredContent"]["result"],
                                    Json{{"saved", true},
                                         {"document_omitted", true},
                                         {"id", "d1"},
                                         {"name", std::string(200, 'n')},
                                         {"draft_revision", 4}}));
  }
}

TEST(McpDraftResult, ResultBudgetCountsTheDocumentTwice) {
  // Escaped quotes double in the text item: the draft fits 5 MiB, the whole result does not.
  Json draft = parse(R"({"id":"d","document":{"pad":""}})");
  draft["document"]["pad"] = std::string(mcp_document_budget / 2 - 64, '"');
  ASSERT_LE(support::to_compact_json(draft).size(), mcp_document_budget);
  const McpToolResult result = summarize_draft_for_mcp(draft, Json{{"prepared", true}}).value();
  EXPECT_TRUE(support::json_equal(result["structuredContent"]["result"],
                                  Json{{"prepared", true}, {"document_omitted", true}, {"id", "d"}}));
}

// The success text as a reply writes it, counted first.
std::string success_text(std::string_view value_text) {
  std::string out;
  append_mcp_tool_success_text(out, value_text, mcp_tool_success_text_size(value_text));
  return out;
}

// The size of writing the success result of the text's value.
std::uint64_t success_result_size(std::string_view value_text) {
  return support::to_compact_json(mcp_tool_success_result(parse(value_text)).value()).size();
}

// The success text's size is counted without quoting the value's text; a draft's text is
// answered whole exactly while what the writer writes fits the result budget.
TEST(McpDraftResult, TextAnswerCountsTheQuotedTextWithoutWritingIt) {
  for (const std::string_view text : {std::string_view(R"({})"), std::string_view(R"({"a":"x \"q\" \\ \n \u0001 é"})"),
                                      std::string_view(R"({"b":[1,2.5,null],"c":{"d":"ファイル"}})")}) {
    EXPECT_EQ(mcp_tool_success_text_size(text), success_result_size(text)) << text;
  }
  // Escaped quotes grow again when quoted, so the whole reply outgrows the budget long before the
  // draft does: the last pad that fits and the first that does not.
  const auto draft_text = [](std::size_t quotes) {
    std::string pad;
    for (std::size_t i = 0; i < quotes; ++i) pad += "\\\"";
    return R"({"document":{"pad":")" + pad + R"("},"id":"d"})";
  };
  const std::uint64_t base = mcp_tool_success_text_size(draft_text(0));
  const std::uint64_t each = mcp_tool_success_text_size(draft_text(1)) - base;
  const std::size_t fitting = static_cast<std::size_t>((mcp_result_budget - base) / each);
  for (const auto& [quotes, whole] : {std::pair{fitting, true}, std::pair{fitting + 1, false}}) {
    const std::string text = draft_text(quotes);
    ASSERT_LE(text.size(), mcp_document_budget);
    EXPECT_EQ(mcp_tool_success_text_size(text) <= mcp_result_budget, whole);
    const McpToolReply reply = summarize_draft_text_for_mcp(text, Json{{"prepared", true}}).value();
    EXPECT_EQ(std::holds_alternative<McpToolValueText>(reply), whole) << quotes;
    // A text answered whole carries the size its reply is written with.
    if (whole) {
      EXPECT_EQ(std::get<McpToolValueText>(reply).success_size, mcp_tool_success_text_size(text));
    }
  }
}

// The success text is the success result of the text's value written, byte for byte, also for
// long texts whose escapes end them and for texts of escapes only.
TEST(McpToolResult, SuccessTextIsTheSuccessResultOfItsValue) {
  // Texts as the writer writes them (a tool's value text is always one).
  std::vector<std::string> texts;
  for (const std::string_view value : {R"({})", R"({"a":"x \"q\" \\ \n \b\f\r\t \u0001 \u001f é / \u007f"})",
                                       R"([1,2.5,null,true,"ファイル",{"b":[]}])"})
    texts.push_back(support::to_compact_json(parse(value)));
  for (std::size_t length = 16 * 1024 - 24; length <= 16 * 1024; ++length)
    texts.push_back(support::to_compact_json(Json{{"p", std::string(length, 'x') + "\"\\\n\x01\"\""}}));
  texts.push_back(support::to_compact_json(Json{{"q", std::string(70 * 1024, '"')}}));
  for (const std::string& text : texts) {
    ASSERT_EQ(mcp_tool_success_text_size(text), success_result_size(text)) << text.substr(0, 60);
    EXPECT_EQ(success_text(text), support::to_compact_json(mcp_tool_success_result(parse(text)).value())) << text.substr(0, 60);
  }
}

// A text past the budget is summarised from its members alone, as its value would be.
TEST(McpDraftResult, OversizedTextIsSummarisedAsItsValue) {
  const std::string pad(mcp_document_budget, 'x');
  const std::string texts[] = {
      R"({"id":"a","document":{"pad":")" + pad + R"(","n":[1,{"id":"inner"}]},"id":"b","name":")" + std::string(250, 'n') +
          R"(","draft_revision":3,"mode":"copy","source_revision":1.5,"created_at":null,"world_id":true})",
      R"({"name":"kept","document":[")" + pad + R"("],"name":{"x":1},"source_draft_id":"s"})",
      R"({"document":")" + pad + R"(","id":["x"],"created_at":"2026-01-02T03:04:05Z"})",
      "\"" + pad + "\"",
  };
  for (const std::string& text : texts) {
    const McpToolReply reply = summarize_draft_text_for_mcp(text, Json{{"saved", true}}).value();
    ASSERT_TRUE(std::holds_alternative<McpToolResult>(reply));
    EXPECT_EQ(support::to_compact_json(std::get<McpToolResult>(reply)),
              support::to_compact_json(summarize_draft_for_mcp(parse(text), Json{{"saved", true}}).value()))
        << text.substr(0, 40);
  }
  const McpToolReply first = summarize_draft_text_for_mcp(texts[0], Json{{"saved", true}}).value();
  EXPECT_TRUE(support::json_equal(std::get<McpToolResult>(first)["structuredContent"]["result"],
                                  Json{{"saved", true},
                                       {"document_omitted", true},
                                       {"id", "b"},
                                       {"name", std::string(200, 'n')},
                                       {"draft_revision", 3},
                                       {"mode", "copy"},
                                       {"source_revision", 1.5},
                                       {"world_id", true}}));
}

TEST(McpDraftWriteAccess, Rules) {
  DraftWriteAccess overwrite;
  EXPECT_TRUE(draft_is_writable(overwrite, "D"));
  EXPECT_EQ(choose_edit_target(overwrite, "D", DraftEditMode::copy), std::nullopt);
  EXPECT_FALSE(draft_is_writable(overwrite, "D"));
  record_working_copy(overwrite, "D", "C");
  EXPECT_TRUE(draft_is_writable(overwrite, "C"));
  // The copy is reused, by an explicit copy and without a mode alike.
  EXPECT_EQ(choose_edit_target(overwrite, "D", DraftEditMode::copy), "C");
  EXPECT_EQ(choose_edit_target(overwrite, "D", std::nullopt), "C");
  // Overwrite gives the source back; the copy stays writable.
  EXPECT_EQ(choose_edit_target(overwrite, "D", DraftEditMode::overwrite), "D");
  claim_draft_for_overwrite(overwrite, "D");
  EXPECT_TRUE(draft_is_writable(overwrite, "D"));
  EXPECT_TRUE(draft_is_writable(overwrite, "C"));

  DraftWriteAccess copy;
  copy.default_mode = DraftEditMode::copy;
  EXPECT_FALSE(draft_is_writable(copy, "D"));
  grant_draft_write(copy, "D");
  EXPECT_TRUE(draft_is_writable(copy, "D"));
  EXPECT_EQ(choose_edit_target(copy, "D", std::nullopt), "D");
  // Copying the working copy itself makes it a source.
  record_working_copy(copy, "D", "C");
  EXPECT_EQ(choose_edit_target(copy, "C", DraftEditMode::copy), std::nullopt);
  EXPECT_FALSE(draft_is_writable(copy, "C"));
  grant_draft_write(copy, "C");  // a copied source is not given back by a grant
  EXPECT_FALSE(draft_is_writable(copy, "C"));

  DraftWriteAccess same;
  record_working_copy(same, "D", "D");
  EXPECT_TRUE(same.writable.empty() && same.copies.empty());
}

TEST(McpDraftWriteAccess, DeletionAndPruning) {
  DraftWriteAccess access;
  record_working_copy(access, "D", "C");
  forget_deleted_draft(access, "C");
  EXPECT_FALSE(access.writable.contains("C"));
  ASSERT_TRUE(access.copies.contains("D"));
  EXPECT_EQ(access.copies.at("D"), std::nullopt);
  EXPECT_FALSE(draft_is_writable(access, "D"));
  EXPECT_EQ(choose_edit_target(access, "D", std::nullopt), std::nullopt);

  DraftWriteAccess pruned;
  record_working_copy(pruned, "D", "C");
  record_working_copy(pruned, "E", "F");
  const std::set<std::string> existing{"D", "F"};
  prune_draft_write_access(pruned, [&](const std::string& id) { return existing.contains(id); });
  EXPECT_EQ(pruned.copies.at("D"), std::nullopt);  // its copy is gone
  EXPECT_FALSE(pruned.copies.contains("E"));       // the source is gone
  EXPECT_EQ(pruned.writable, (std::set<std::string>{"F"}));
}

}  // namespace
}  // namespace vornakel::local_authoring::mcp
