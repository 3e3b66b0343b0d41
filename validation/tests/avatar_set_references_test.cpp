/*
 * Runs both avatar set walks and the transfer check over the same JSON values, so that each row
 * shows where the walks agree and where they part. A second test covers how an asset entry's kind
 * is classified.
 */
#include "validation/references/asset_references.hpp"
#include "validation/references/avatar_set_references.hpp"
#include "validation/tests/rule_cases.hpp"

namespace vornakel::validation {
namespace {

using testing_support::json;
using Ids = std::set<std::string>;

TEST(AvatarSetReferences, ReferenceAndSourceWalks) {
  struct Case {
    const char* value;
    Ids referenced;
    bool carries;
  };
  // In the row with s4 and s5, s5 is a reference because it sits under set_id, while s4, a bare
  // string in the list, merely counts as carried data. An id member holding an object is not
  // searched, so "inner" is found by neither walk.
  const Case cases[] = {
      {R"({"objects":{"o":{"avatar":{"set_id":"s1"}}},"avatar_set_id":"s2"})", {"s1", "s2"}, true},
      {R"({"set_id":"","avatar_set_id":5})", {}, false},
      {R"({"set_id":{"avatar_set_id":"inner"}})", {}, false},
      // Only the reference walk leaves out history, stored operations and checkpoints.
      {R"({"history":[{"avatar_set_id":"h"}],"operations":[{"set_id":"o"}],"checkpoints":{"set_id":"c"}})",
       {}, true},
      // A session's attachment maps set ids to their data.
      {R"({"_avatar_set_sources":{"s3":{"avatar":{"avatar_asset_id":"m"}}}})", {}, true},
      {R"({"document":{"avatar_set_sources":["s4", {"set_id":"s5"}, ""]}})", {"s5"}, true},
      // Data of a set without a usable id still counts.
      {R"({"avatar_set_sources":[{"avatar":{}}]})", {}, true},
      {R"({"avatar_set_sources":{"":{}}})", {}, true},
      {R"({"avatar_set_sources":null,"_avatar_set_sources":{}})", {}, false},
      {R"({"avatar_set_sources":[],"_avatar_set_sources":""})", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const Json value = json(c.value);
    // The walk adds to a set that already holds an id; "kept" is taken out again so that the row's
    // own ids are compared.
    Ids referenced{"kept"};
    collect_referenced_avatar_set_ids(value, referenced);
    referenced.erase("kept");
    EXPECT_EQ(referenced, c.referenced);
    EXPECT_EQ(carries_avatar_set_data(value), c.carries);
    auto transfer = ensure_no_avatar_set_for_transfer(value);
    // The transfer check must refuse exactly the values that carry data.
    EXPECT_EQ(transfer.has_value(), !c.carries);
    if (!transfer) {
      EXPECT_EQ(transfer.error(),
                new_code_message_error("avatar_set_export_unsupported",
                                       "アバターセットを使用するデータのZIP移送にはまだ対応していません。"
                                       "単体モデルへ変更してから書き出してください。"));
    }
  }
}

TEST(AssetReferences, NonImageKinds) {
  // True means non-image. A missing or numeric kind, a different letter case and an entry that is
  // not an object all count as non-image.
  const std::pair<const char*, bool> cases[] = {
      {R"({"kind":"image"})", false},    {R"({"kind":"texture"})", false}, {R"({"kind":"character_image"})", false},
      {R"({"kind":"model"})", true},     {R"({"kind":"Image"})", true},    {R"({"id":"a"})", true},
      {R"({"kind":3})", true},           {R"("image")", true},
  };
  for (const auto& [entry, expected] : cases) {
    const Json value = json(entry);
    EXPECT_EQ(asset_entry_has_non_image_kind(&value), expected) << entry;
  }
  // No entry at all gives false, unlike an entry without a kind.
  EXPECT_FALSE(asset_entry_has_non_image_kind(nullptr));
}

}  // namespace
}  // namespace vornakel::validation
