// Diagnostic reports, the diagnostics log and the two diagnostics commands.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/diagnostics/diagnostic_log.hpp"
#include "desktop/tests/command_harness.hpp"
#include "desktop/tests/helpers.hpp"
#include "support/json_text.hpp"

namespace vornakel::desktop::diagnostics {
namespace {

namespace fs = std::filesystem;
using testing::Answer;

// A text that doesn't parse is reported here and replaced by a null value, so the test goes on
// instead of reading an empty result.
Json parse(std::string_view text) {
  auto value = support::parse_json_text(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : Json();
}

// Every look key has a non-null value and stands in the order in which the log writer puts them,
// so the same text serves as input and as expected output further down.
const std::string full_look =
    R"({"source":"event","exception":"NotAllowedError","reason":"user_gesture","input":"mouse","trusted":true,)"
    R"("focused":true,"visible":true,"connected":true,"active":false,"locked":"none","since_unlock_ms":12})";

// A report is accepted as an object with named keys in any order or as an array with exactly four
// places. The level may be a name or an object with that name as its single key and null as its
// value. Unknown keys, unknown names and other letter case are refused.
TEST(DiagnosticRecords, ReportsAreReadInObjectOrArrayFormAndRefuseEverythingElse) {
  struct Case {
    std::string json;
    bool accepted;
  };
  // Just the required look keys are present: exception, reason, active and since_unlock_ms are
  // left out, and the report must still be accepted.
  const std::string bare_look =
      R"({"source":"throw","input":"pen","trusted":false,"focused":false,"visible":false,"connected":false,"locked":"self"})";
  // The row with the extra look key cuts the closing brace off bare_look, adds the key and closes
  // both objects again. An exception name outside the known set is refused, even one that differs
  // from NotAllowedError in case alone, while the literal name Other is accepted.
  const Case cases[] = {
      {R"({"level":"INFO","operation":"app_start"})", true},
      {R"({"operation":"app_start","level":"ERROR","kind":"other"})", true},
      {R"(["INFO","app_start"])", false},
      {R"(["INFO","app_start",null,null])", true},
      {R"(["INFO","app_start",null,null,null])", false},
      {R"({"level":{"ERROR":null},"operation":"app_start"})", true},
      {R"({"level":{"ERROR":1},"operation":"app_start"})", false},
      {R"({"level":{},"operation":"app_start"})", false},
      {R"({"level":{"INFO":null,"ERROR":null},"operation":"app_start"})", false},
      {R"({"level":"error","operation":"app_start"})", false},
      {R"({"level":1,"operation":"app_start"})", false},
      {R"({"level":null,"operation":"app_start"})", false},
      {R"({"level":"INFO","operation":"app_start","kind":null})", true},
      {R"({"level":"INFO","operation":"app_start","extra":1})", false},
      {R"({"level":"INFO","operation":"pointer_lock","look":)" + full_look + "}", true},
      {R"({"level":"INFO","operation":"pointer_lock","look":)" + bare_look + "}", true},
      {R"({"level":"INFO","operation":"pointer_lock","look":)" + bare_look.substr(0, bare_look.size() - 1) +
           R"(,"extra":1}})",
       false},
      {R"({"level":"INFO","operation":"pointer_lock","look":{"source":"event","exception":"DataError","input":"mouse",)"
       R"("trusted":true,"focused":true,"visible":true,"connected":true,"locked":"none"}})",
       false},
      {R"({"level":"INFO","operation":"pointer_lock","look":{"source":"event","exception":"notallowederror","input":"mouse",)"
       R"("trusted":true,"focused":true,"visible":true,"connected":true,"locked":"none"}})",
       false},
      {R"({"level":"INFO","operation":"pointer_lock","look":{"source":"event","exception":"Other","input":"mouse",)"
       R"("trusted":true,"focused":true,"visible":true,"connected":true,"locked":"none"}})",
       true},
      {"1", false},
      {R"("INFO")", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto read = read_diagnostic(parse(c.json));
    // The error is printed only when there is one, because reading error() from a successful
    // result isn't allowed.
    EXPECT_EQ(read.has_value(), c.accepted) << (read ? "" : read.error());
  }
  // The message must state both the length found, 2, and the length needed, 4.
  auto short_array = read_diagnostic(parse(R"(["INFO","app_start"])"));
  ASSERT_FALSE(short_array);
  EXPECT_NE(short_array.error().find("2"), std::string::npos) << short_array.error();
  EXPECT_NE(short_array.error().find("4"), std::string::npos) << short_array.error();
  // All required look keys but locked are given, so the message has to name that key.
  auto no_locked = read_diagnostic(parse(R"({"level":"INFO","operation":"app_start","look":{"source":"event","input":"mouse",)"
                                         R"("trusted":true,"focused":true,"visible":true,"connected":true}})"));
  ASSERT_FALSE(no_locked);
  EXPECT_NE(no_locked.error().find("locked"), std::string::npos) << no_locked.error();
  // Both source and input are missing, yet only source may be named: reading stops at the first
  // missing key in declared order.
  auto no_source = read_diagnostic(parse(R"({"level":"INFO","operation":"app_start","look":{)"
                                         R"("trusted":true,"focused":true,"visible":true,"connected":true,"locked":"none"}})"));
  ASSERT_FALSE(no_source);
  EXPECT_NE(no_source.error().find("source"), std::string::npos) << no_source.error();
  EXPECT_EQ(no_source.error().find("input"), std::string::npos) << no_source.error();
}

// Each accepted line is parsed, written and parsed again. Writing must give one fixed form
// whatever form was read, so a log can be rewritten many times without its entries drifting.
TEST(DiagnosticRecords, LogLinesAreWrittenInDeclaredOrderAndReadBack) {
  struct Case {
    std::string line;
    // An empty value means that the written line equals the input; the loop adds the line feed in
    // both cases.
    std::optional<std::string> written;  // when it differs from `line`
    bool accepted = true;
  };
  // What bare look fields turn into when written: the optional keys appear as null. An absent kind
  // or look of the entry itself is left out instead.
  const std::string look_out =
      R"({"source":"throw","exception":null,"reason":null,"input":"pen","trusted":false,"focused":false,"visible":false,)"
      R"("connected":false,"active":null,"locked":"self","since_unlock_ms":null})";
  // Ends in a comma so that each row can go on with its own keys.
  const std::string head = R"({"timestamp_ms":5,"os":"windows","arch":"x86_64","app_version":"0.1.31",)";
  // timestamp_ms is an unsigned 128-bit number: 340282366920938463463374607431768211455, which is
  // 2^128 - 1, is kept digit for digit, and the next number is refused. Exponents, fractions,
  // signs and leading zeros are refused too, as are a repeated key and text after the object.
  // Blanks around the object and a carriage return at the end are allowed and disappear on
  // writing.
  const Case cases[] = {
      {head + R"("webview_version":null,"entry":{"level":"INFO","operation":"app_start"}})", {}},
      {head + R"("webview_version":"2.40.5","entry":{"level":"ERROR","operation":"pointer_lock","kind":"timeout","look":)" +
           full_look + "}}",
       {}},
      {head + R"("entry":{"level":"INFO","operation":"pointer_lock","look":{"source":"throw","input":"pen","trusted":false,)"
              R"("focused":false,"visible":false,"connected":false,"locked":"self"}}})",
       head + R"("webview_version":null,"entry":{"level":"INFO","operation":"pointer_lock","look":)" + look_out + "}}"},
      {R"([5,"windows","x86_64","0.1.31",null,["INFO","app_start",null,null]])",
       head + R"("webview_version":null,"entry":{"level":"INFO","operation":"app_start"}})"},
      {"  " + head + R"("webview_version":null,"entry":{"level":"INFO","operation":"app_start"}})" + "\r",
       head + R"("webview_version":null,"entry":{"level":"INFO","operation":"app_start"}})"},
      {R"({"timestamp_ms":18446744073709551615,"os":"windows","arch":"x86_64","app_version":"0.1.31","webview_version":null,)"
       R"("entry":{"level":"INFO","operation":"app_start","look":{"source":"event","input":"mouse","trusted":true,"focused":true,)"
       R"("visible":true,"connected":true,"locked":"none","since_unlock_ms":18446744073709551615}}})",
       R"({"timestamp_ms":18446744073709551615,"os":"windows","arch":"x86_64","app_version":"0.1.31","webview_version":null,)"
       R"("entry":{"level":"INFO","operation":"app_start","look":{"source":"event","exception":null,"reason":null,"input":"mouse",)"
       R"("trusted":true,"focused":true,"visible":true,"connected":true,"active":null,"locked":"none",)"
       R"("since_unlock_ms":18446744073709551615}}})"},
      {R"({"timestamp_ms":340282366920938463463374607431768211455,"os":"windows","arch":"x86_64","app_version":"0.1.31",)"
       R"("webview_version":null,"entry":{"level":"INFO","operation":"app_start"}})",
       {}},
      {R"({"timestamp_ms":0,"os":"windows","arch":"x86_64","app_version":"0.1.31",)"
       R"("webview_version":null,"entry":{"level":"INFO","operation":"app_start"}})",
       {}},
      {R"({"timestamp_ms":340282366920938463463374607431768211456,"os":"windows","arch":"x86_64","app_version":"0.1.31",)"
       R"("entry":{"level":"INFO","operation":"app_start"}})",
       {}, false},
      {R"({"timestamp_ms":1e3,"os":"windows","arch":"x86_64","app_version":"0.1.31","entry":{"level":"INFO","operation":"app_start"}})",
       {}, false},
      {head + R"("os":"windows","webview_version":null,"entry":{"level":"INFO","operation":"app_start"}})", {}, false},
      {head + R"("webview_version":null,"entry":{"level":"INFO","operation":"app_start"}} {})", {}, false},
      {"", {}, false},
      {R"({"timestamp_ms":-1,"os":"windows","arch":"x86_64","app_version":"0.1.31","entry":{"level":"INFO","operation":"app_start"}})",
       {}, false},
      {R"({"timestamp_ms":1.5,"os":"windows","arch":"x86_64","app_version":"0.1.31","entry":{"level":"INFO","operation":"app_start"}})",
       {}, false},
      {R"({"timestamp_ms":0123,"os":"windows","arch":"x86_64","app_version":"0.1.31","entry":{"level":"INFO","operation":"app_start"}})",
       {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto entry = parse_diagnostic_log_entry(c.line);
    // This has to stop the test on a mismatch, since the code below takes the entry as present
    // once the refused rows have been skipped.
    ASSERT_EQ(entry.has_value(), c.accepted) << (entry ? "" : entry.error());
    if (!entry) continue;
    const std::string line = diagnostic_log_line(*entry);
    EXPECT_EQ(line, c.written.value_or(c.line) + "\n");
    // The written line still has its line feed, so the parser must accept one at the end. Writing
    // the result once more must change nothing.
    auto again = parse_diagnostic_log_entry(line);
    ASSERT_TRUE(again);
    EXPECT_EQ(diagnostic_log_line(*again), line);
  }
  // since_unlock_ms is narrower than the timestamp. 18446744073709551615, or 2^64 - 1, is accepted
  // in the table above, and here one more is refused along with a sign, a fraction and an
  // exponent.
  for (const char* since : {"-1", "1.0", "1e3", "18446744073709551616"}) {
    const std::string report = std::string(R"({"level":"INFO","operation":"app_start","look":{"source":"event","input":"mouse",)") +
                               R"("trusted":true,"focused":true,"visible":true,"connected":true,"locked":"none","since_unlock_ms":)" +
                               since + "}}";
    EXPECT_FALSE(read_diagnostic(parse(report))) << since;
  }
}

TEST(DiagnosticLog, DottedVersions) {
  // Two characters, 60 zeros and two more make 64, the longest text accepted. One more zero gives
  // 65 and is refused, so it's the length that decides and not the value, which leading zeros
  // leave unchanged.
  const std::string longest = "1." + std::string(60, '0') + ".2";
  ASSERT_EQ(longest.size(), 64u);
  struct Case {
    std::string text;
    bool dotted;
  };
  // Each part between dots must fit in 32 bits: 4294967295 passes and 4294967296 doesn't. One plus
  // sign before the digits is allowed, a second one or a minus isn't, and no part may be empty.
  const Case cases[] = {
      {"0.1.31", true}, {"7", true}, {"+1.+2", true}, {"4294967295", true}, {longest, true},
      {longest + "0", false}, {"4294967296", false}, {"", false}, {".1", false}, {"1.", false},
      {"1..2", false}, {"1.a", false}, {"++1", false}, {"-1", false}, {"+", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_dotted_version(c.text), c.dotted) << c.text;
}

// The two empty values are the optional kind and look, so entries made from this differ only in
// level and time.
Diagnostic report(Level level) { return Diagnostic{level, Operation::app_start, std::nullopt, std::nullopt}; }

// Works on the log functions directly, in a temporary folder that isn't created up front, so the
// first append has to make it.
class DiagnosticLogTest : public ::testing::Test {
 protected:
  fs::path folder() const { return temp_.path() / "logs"; }
  fs::path log() const { return folder() / "vornakel.log"; }
  // The manual clock sets the timestamp, which lets a test tell by number which entries were kept.
  // A failed assertion here leaves only this helper, not the test that called it.
  void append(Level level, std::uint64_t at) {
    ASSERT_TRUE(append_diagnostic_log_entry(folder(), new_diagnostic_log_entry(report(level), support::ManualClock(at))));
  }
  // A read error is recorded as a test failure and then looks like an empty log, so a caller that
  // expects an empty log still fails when reading went wrong.
  std::vector<Entry> read() {
    auto entries = read_diagnostic_log(log());
    EXPECT_TRUE(entries) << (entries ? "" : entries.error().to_string());
    return entries ? *entries : std::vector<Entry>();
  }
  testing::TempFolder temp_;
};

TEST_F(DiagnosticLogTest, AppendingKeepsTheNewest200InfoAnd100ErrorEntries) {
  // Nothing exists yet: a missing log reads as an empty one, not as an error.
  EXPECT_TRUE(read().empty());
  append(Level::error, 1);
  // The lock is a file of its own beside the log, and it stays there after the append has
  // finished.
  EXPECT_TRUE(fs::is_regular_file(folder() / "vornakel.log.lock"));
  EXPECT_EQ(read().size(), 1u);
  // The times run from 100 to 300, which makes 201 info entries for a limit of 200. The one at 100
  // is dropped, and the error at 1 stays although it's older, because the levels are counted
  // apart. That leaves 1 + 200 entries.
  for (std::uint64_t i = 0; i < 201; ++i) append(Level::info, 100 + i);
  auto entries = read();
  ASSERT_EQ(entries.size(), 201u);
  EXPECT_EQ(entries[0].entry.level, Level::error);
  EXPECT_TRUE(entries[1].timestamp_ms.value == 101u);
  EXPECT_TRUE(entries.back().timestamp_ms.value == 300u);

  // A hand-made log of 150 errors keeps the newest 100 at the next append, and every info.
  std::string text;
  // Written straight to the file to get past the limits that an append applies. The errors have
  // the times 1000 to 1149.
  for (std::uint64_t i = 0; i < 150; ++i) {
    Entry entry = new_diagnostic_log_entry(report(Level::error), support::ManualClock(1000 + i));
    text += diagnostic_log_line(entry);
  }
  text += diagnostic_log_line(new_diagnostic_log_entry(report(Level::info), support::ManualClock(5000)));
  ASSERT_TRUE(support::atomic_replace_file(log(), text));
  // This makes 151 errors, of which the newest 100 stay: 1051 to 1149 and the new 6000. With the
  // info entry that is 101. File order is kept, so the info at 5000 has index 99, between the two
  // groups of errors.
  append(Level::error, 6000);
  entries = read();
  ASSERT_EQ(entries.size(), 101u);
  EXPECT_TRUE(entries[0].timestamp_ms.value == 1051u);
  EXPECT_TRUE(entries[99].timestamp_ms.value == 5000u);
  EXPECT_TRUE(entries[100].timestamp_ms.value == 6000u);
}

// Four threads with 25 errors each give exactly the 100 that the limit allows. Trimming therefore
// drops nothing, and any smaller count means that one append overwrote another.
TEST_F(DiagnosticLogTest, AppendsFromSeveralThreadsAreNeverLost) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop variable changes while the threads
    // run.
    threads.emplace_back([this, t] {
      for (int i = 0; i < 25; ++i) {
        EXPECT_TRUE(append_diagnostic_log_entry(
            folder(), new_diagnostic_log_entry(report(Level::error), support::ManualClock(static_cast<std::uint64_t>(t * 100 + i)))));
      }
    });
  }
  // All threads must end before the log is counted and before the fixture they use through this
  // goes away.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(read().size(), 100u);
}

// Damaged or foreign lines are skipped one by one, while a log over the size limit is disregarded
// as a whole.
TEST_F(DiagnosticLogTest, ReadingDropsForeignLinesAndCountsAnOversizedLogAsEmpty) {
  fs::create_directories(folder());
  const std::string good = R"({"timestamp_ms":1,"os":"windows","arch":"x86_64","app_version":"0.1.31","webview_version":null,)"
                           R"("entry":{"level":"INFO","operation":"app_start"}})";
  // In turn: an os other than the expected one, an app version with an empty part, a webview
  // version with a letter, text that isn't JSON, and an empty line. The first three are
  // well-formed JSON, so it's the check of their values that drops them.
  const std::string lines[] = {
      R"({"timestamp_ms":2,"os":"linux","arch":"x86_64","app_version":"0.1.31","entry":{"level":"INFO","operation":"app_start"}})",
      R"({"timestamp_ms":3,"os":"windows","arch":"x86_64","app_version":"0..1","entry":{"level":"INFO","operation":"app_start"}})",
      R"({"timestamp_ms":4,"os":"windows","arch":"x86_64","app_version":"0.1","webview_version":"1.x","entry":{"level":"INFO","operation":"app_start"}})",
      "damaged {",
      "",
  };
  std::string text = good + "\n";
  for (const auto& line : lines) text += line + "\n";
  text += good;  // the piece after the last line feed is a line too
  ASSERT_TRUE(support::atomic_replace_file(log(), text));
  EXPECT_EQ(read().size(), 2u);

  // Exactly 256 KiB is read; one byte more counts as empty and is left alone.
  std::string padded = good + "\n";
  // Fills the file with one long line of blanks. The subtracted 1 leaves room for its line feed,
  // so the total is exactly the limit. The blank line itself isn't an entry, which leaves one.
  padded += std::string(log_size_limit - padded.size() - 1, ' ') + "\n";
  ASSERT_EQ(padded.size(), log_size_limit);
  ASSERT_TRUE(support::atomic_replace_file(log(), padded));
  EXPECT_EQ(read().size(), 1u);
  ASSERT_TRUE(support::atomic_replace_file(log(), padded + " "));
  EXPECT_TRUE(read().empty());
  EXPECT_EQ(fs::file_size(log()), log_size_limit + 1);
  // An append to the oversized log starts from an empty list, so the old content is replaced and
  // only the new entry remains.
  append(Level::info, 9);
  EXPECT_EQ(read().size(), 1u);
}

TEST_F(DiagnosticLogTest, AFolderALinkOrAFifoInPlaceOfTheLogIsAnError) {
  fs::create_directories(folder());
  // The target of the link, kept outside the log folder. Its size is checked after each round, so
  // a write that followed the link would show.
  const fs::path real = temp_.path() / "real.log";
  ASSERT_TRUE(support::atomic_replace_file(real, ""));
  // The makers refer to locals of this test and run only inside it. The FIFO has no writer, and a
  // plain blocking open for reading would wait for one, so a reader that opened it that way would
  // hang here instead of failing.
  const std::vector<std::function<void()>> makers = {
      [&] { fs::create_directory(log()); },
      [&] { fs::create_symlink(real, log()); },
      [&] { ASSERT_EQ(::mkfifo(log().c_str(), 0600), 0); },
  };
  for (const auto& make : makers) {
    make();
    EXPECT_FALSE(read_diagnostic_log(log()));
    EXPECT_FALSE(append_diagnostic_log_entry(folder(), new_diagnostic_log_entry(report(Level::info), support::ManualClock(1))));
    EXPECT_EQ(fs::file_size(real), 0u);
    // Clears the place for the next maker. For the link this removes the link itself and not the
    // file it points to, which the later rounds still measure.
    fs::remove(log());
  }
}

TEST_F(DiagnosticLogTest, AWriteThatFailsLeavesTheTargetAsItWas) {
  fs::create_directories(folder());
  std::ofstream(folder() / "plain") << "x";
  // plain is a regular file, so nothing can be created beneath it. The second target is a bare
  // name without a parent folder and is refused too.
  EXPECT_FALSE(write_diagnostic_log(folder() / "plain" / "copy.log", {}));
  EXPECT_FALSE(write_diagnostic_log("copy.log", {}));
  // Only plain may be left: a failed write must not leave a temporary file behind.
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(folder()), {}).size(), 1u);
}

// The commands, with the log in the per-user folder of a temporary profile.
class DiagnosticsCommandsTest : public ::testing::Test {
 protected:
  // The state is built around an activity lock from this profile's own runtime folder, so tests
  // don't compete for the lock of a real user session.
  void SetUp() override {
    auto lock = acquire_activity_lock_in(folders_.runtime_folder());
    ASSERT_TRUE(lock);
    state_ = std::make_shared<DesktopState>(DesktopData{}, *lock);
  }
  // Each call gets a new harness, but the state and the scripted dialogs are shared, so queued
  // answers and recorded questions carry over between calls.
  testing::Answer call(std::string name, Json payload = Json::object()) {
    return testing::CommandHarness(ManagedStates{.desktop = state_, .dialogs = dialogs_}).desktop(std::move(name), std::move(payload));
  }
  fs::path log() const { return folders_.data_home() / "com.quendrel.vornakel.authoring" / "logs" / "vornakel.log"; }

  // Declared before the state, so it's destroyed after it: the temporary folders are still there
  // while the state goes away.
  testing::TempUserFolders folders_;
  SharedDesktopState state_;
  std::shared_ptr<testing::ScriptedDialogs> dialogs_ = std::make_shared<testing::ScriptedDialogs>();
};

TEST_F(DiagnosticsCommandsTest, RecordedReportsAreExportedThroughTheSaveDialog) {
  // With no log there is nothing to save, so the command answers before showing a dialog.
  testing::expect_answer(call("desktop_export_diagnostics"), testing::Answer{true, "empty"});
  EXPECT_TRUE(dialogs_->asked().empty());

  // The lower-case level is refused while the arguments are read. The message names the command
  // and the argument, and no log file is created.
  const Answer refused = call("desktop_record_diagnostic", Json{{"entry", Json{{"level", "info"}, {"operation", "app_start"}}}});
  EXPECT_FALSE(refused.resolved);
  EXPECT_TRUE(refused.value.get<std::string>().starts_with("コマンド desktop_record_diagnostic の引数 entry を読み込めません: "))
      << refused.value;
  EXPECT_FALSE(fs::exists(log()));

  // The command takes the array form as well. This error is recorded first and serves as a marker
  // for the trimming below.
  testing::expect_answer(call("desktop_record_diagnostic", Json{{"entry", Json::array({"ERROR", "zip_export", "conflict", nullptr})}}),
                         testing::Answer{true, nullptr});
  // One info entry more than the limit of 200, so the oldest is dropped and 200 infos plus the
  // error give the 201 lines counted below.
  for (int i = 0; i < 201; ++i) {
    ASSERT_TRUE(call("desktop_record_diagnostic", Json{{"entry", Json{{"level", "INFO"}, {"operation", "app_start"}}}}).resolved);
  }
  // The raw bytes are kept because the exported copy must match them exactly at the end.
  const std::string logged = [&] {
    std::ifstream in(log(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  const auto first = parse_diagnostic_log_entry(logged.substr(0, logged.find('\n')));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->entry.level, Level::error);
  EXPECT_EQ(first->os, "windows");
  EXPECT_EQ(first->app_version, "0.1.31");
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 201);

  dialogs_->push_cancel();
  testing::expect_answer(call("desktop_export_diagnostics"), testing::Answer{true, "cancelled"});
  // One question in all: the export of the missing log asked nothing, and recording doesn't ask
  // either.
  const auto asked = dialogs_->asked();
  ASSERT_EQ(asked.size(), 1u);
  testing::expect_dialog(asked[0], {platform::FileDialogKind::save_file, "診断ログを書き出す", {{"ログ", {"log"}}}, "vornakel.log"});

  // The log itself, named another way: nothing is written.
  const auto before = fs::last_write_time(log());
  // The extra dot makes the path differ as text while it names the same file. The user is still
  // told that it was saved.
  dialogs_->push_path(log().parent_path() / "." / "vornakel.log");
  testing::expect_answer(call("desktop_export_diagnostics"), testing::Answer{true, "saved"});
  EXPECT_EQ(fs::last_write_time(log()), before);

  const fs::path copy = folders_.root() / "copy.log";
  // An existing target is replaced as a whole, so none of its old text may remain in the copy.
  std::ofstream(copy) << "old";
  dialogs_->push_path(copy);
  testing::expect_answer(call("desktop_export_diagnostics"), testing::Answer{true, "saved"});
  std::ifstream in(copy, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), logged);
}

TEST_F(DiagnosticsCommandsTest, AnOversizedLogExportsAsEmpty) {
  fs::create_directories(log().parent_path());
  // One byte over the limit is enough for the log to count as empty, and the export then answers
  // as if there were no log at all.
  ASSERT_TRUE(support::atomic_replace_file(log(), std::string(log_size_limit + 1, '\n')));
  testing::expect_answer(call("desktop_export_diagnostics"), testing::Answer{true, "empty"});
  EXPECT_TRUE(dialogs_->asked().empty());
}

}  // namespace
}  // namespace vornakel::desktop::diagnostics
