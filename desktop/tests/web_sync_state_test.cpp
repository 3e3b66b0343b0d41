/*
 * Checks the web sync state in two parts: the single slot that holds the running sync, and the
 * text shown for a client error. The first test takes a pull and then a push through one
 * ActiveSync, so each step depends on the state left by the one before. The second runs a table of
 * errors against their expected texts.
 */
#include "desktop/web_sync/web_sync_state.hpp"

#include <gtest/gtest.h>

#include "support/json_text.hpp"

namespace vornakel::desktop::web_sync {
namespace {

TEST(WebSyncState, OneRegisteredSyncAtATimeShownAndCancelledThroughTheRegistration) {
  auto active = std::make_shared<ActiveSync>();
  EXPECT_TRUE(active->progress_json().is_null());
  active->cancel();  // nothing registered: nothing happens

  auto pull = authoring::new_web_sync_progress();
  {
    // The registration lives only as long as this block, and the null progress checked after it
    // shows that its end frees the slot.
    auto registration = begin_web_sync(active, pull);
    ASSERT_TRUE(registration);
    EXPECT_EQ(support::to_compact_json(active->progress_json()),
              R"({"bytes":0,"cancellable":true,"message":"Web版に接続しています","total":null})");
    auto push = authoring::new_web_sync_progress();
    EXPECT_EQ(begin_web_sync(active, push).error(), "Web連携の処理中です。");
    // A refused registration must leave both syncs alone: the push is not cancelled and the pull
    // continues.
    EXPECT_FALSE(push->snapshot().cancelled);

    ASSERT_TRUE(pull->set_step("Webから受信しています", 10));
    ASSERT_TRUE(pull->add_bytes(4));
    EXPECT_EQ(support::to_compact_json(active->progress_json()),
              R"({"bytes":4,"cancellable":true,"message":"Webから受信しています","total":10})");
    active->cancel();
    // Cancelling is noticed by the sync itself, at its next add_bytes.
    EXPECT_EQ(web_sync_error_message(pull->add_bytes(1).error()), "cancelled: 送受信をキャンセルしました。");
  }
  EXPECT_TRUE(active->progress_json().is_null());

  // A final step can no longer be cancelled.
  auto push = authoring::new_web_sync_progress();
  auto registration = begin_web_sync(active, push);
  ASSERT_TRUE(registration);
  ASSERT_TRUE(push->set_step_final("Webにバージョンを保存しています"));
  active->cancel();
  EXPECT_FALSE(push->snapshot().cancelled);
  EXPECT_TRUE(push->check_cancelled());
}

TEST(WebSyncState, OnlyThreeCodesReachTheWindowAsAPrefix) {
  using authoring::AuthoringClientError;
  // The third value matters: account_mismatch with 401 turns into login_required, without it the
  // code and message stay. A cancelled error keeps its prefix even with 401.
  const struct {
    AuthoringClientError error;
    std::string text;
  } cases[] = {
      {{"cancelled", "送受信をキャンセルしました。", 401}, "cancelled: 送受信をキャンセルしました。"},
      {{"account_mismatch", "m", 401}, "login_required: Web版にログインしてください。"},
      {{"login_required", "other"}, "login_required: Web版にログインしてください。"},
      {{"account_mismatch", "連携時と同じアカウントでログインするか、連携を解除してください。"},
       "account_mismatch: 連携時と同じアカウントでログインするか、連携を解除してください。"},
      {{"missing_asset", "同梱できない素材があります。a（b）", 0}, "同梱できない素材があります。a（b）"},
  };
  for (const auto& c : cases) EXPECT_EQ(web_sync_error_message(c.error), c.text) << c.error.to_string();
}

}  // namespace
}  // namespace vornakel::desktop::web_sync
