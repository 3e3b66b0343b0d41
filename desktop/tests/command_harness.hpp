/*
 * Builds an invocation by hand, passes it to dispatch_command and turns the reply text back into
 * JSON. Each call has a promise of its own that the reply callback fulfils, and the caller blocks
 * until that happens. The expect functions then compare the Answer, or a file dialog request, with
 * the expected one.
 */
#pragma once
// Calls native commands as the front end would, and compares their answers.
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/native_commands.hpp"
#include "support/json_text.hpp"

namespace vornakel::desktop::testing {

struct Answer {
  bool resolved = false;
  Json value;  // the result, or the failure value
};

// Calls a command as the front end would and waits for its one answer.
class CommandHarness {
 public:
  explicit CommandHarness(ManagedStates states) : states_(std::move(states)) {}

  std::optional<Answer> call(CommandTable table, std::string name,
                             std::variant<Json, std::vector<std::uint8_t>> payload = Json::object(),
                             platform::HeaderList headers = {}) {
    // The callback shares ownership, so the promise lives as long as the reply does. A second
    // answer would make set_value throw.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answered = promise->get_future();
    platform::CommandInvocation invocation;
    invocation.name = std::move(name);
    invocation.payload = std::move(payload);
    invocation.headers = std::move(headers);
    invocation.window_label = "main";
    invocation.reply = platform::CommandReply([promise](bool resolved, std::string text) {
      auto value = support::parse_json_text(text);
      // Text that isn't JSON becomes a string value, so it shows up in the failed comparison.
      promise->set_value(Answer{resolved, value ? *value : Json("unreadable reply: " + text)});
    });
    if (!dispatch_command(table, states_, invocation)) return std::nullopt;
    // Drops this frame's share of the promise: if the command let go of the others unanswered,
    // get() throws instead of waiting forever.
    invocation = {};
    return answered.get();
  }
  Answer desktop(std::string name, std::variant<Json, std::vector<std::uint8_t>> payload = Json::object(),
                 platform::HeaderList headers = {}) {
    // A call that dispatch_command turns down has no Answer, so value() throws here.
    return call(desktop_commands(), std::move(name), std::move(payload), std::move(headers)).value();
  }

 private:
  ManagedStates states_;
};

inline Answer rejected(std::string_view text) { return Answer{false, Json(std::string(text))}; }

inline void expect_answer(const Answer& got, const Answer& expected) {
  EXPECT_EQ(got.resolved, expected.resolved);
  EXPECT_TRUE(support::json_equal(got.value, expected.value)) << support::to_compact_json(got.value);
}

// The dialog asked for, member by member.
inline void expect_dialog(const platform::FileDialogRequest& got, const platform::FileDialogRequest& expected) {
  EXPECT_EQ(got.kind, expected.kind);
  EXPECT_EQ(got.title, expected.title);
  EXPECT_EQ(got.default_name, expected.default_name);
  // Has to stop on a mismatch, since the loop indexes both lists by the size of one.
  ASSERT_EQ(got.filters.size(), expected.filters.size());
  for (std::size_t i = 0; i < got.filters.size(); ++i) {
    EXPECT_EQ(got.filters[i].name, expected.filters[i].name);
    EXPECT_EQ(got.filters[i].extensions, expected.filters[i].extensions);
  }
}

}  // namespace vornakel::desktop::testing
