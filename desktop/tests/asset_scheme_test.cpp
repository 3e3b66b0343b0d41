/*
 * Passes hand-made requests straight to serve_asset_request and checks status, headers and bytes
 * of the answer. For each fixture test a project with one stored asset is written to a temporary
 * folder, opened and wrapped in a DesktopState, and the get helper sends every request to that
 * state. Tables of cases cover origins, methods, paths and byte ranges. The last two tests need no
 * project: they call the id decoding and the range reading directly.
 */
#include "desktop/asset_scheme.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/tests/helpers.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "support/byte_range.hpp"

namespace vornakel::desktop {
namespace {

namespace fs = std::filesystem;
using platform::HeaderList;

// The pattern restarts every 251 bytes rather than at a round offset, so a slice cut at the wrong
// place shows up. Byte 900 is 900 - 3 * 251 = 147, while byte 0 is 0.
std::string thousand_bytes() {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>(i % 251));
  return bytes;
}

// The open project holds "abc" (1000 bytes), "abc def" and "escape", whose record points out
// of "assets/".
class AssetSchemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::make_project_with_asset(temp_.path() / "p", "abc", thousand_bytes(), "audio/ogg");
    auto session = local_authoring::open_project_session(temp_.path() / "p");
    ASSERT_TRUE(session);
    // These two records exist only in the session's memory. "abc def" keeps the path of "abc" and
    // so serves the same file under an id with a space.
    session->state.assets["abc def"] = session->state.assets["abc"];
    session->state.assets["escape"] = session->state.assets["abc"];
    // The path starts with "assets/" as text but resolves to world.json in the project folder, so
    // a check of the prefix alone would let it through.
    session->state.assets["escape"]["path"] = "assets/../world.json";
    DesktopData data;
    data.open_project = std::move(*session);
    state_ = std::make_shared<DesktopState>(std::move(data), nullptr);
  }

  // Sends any method, not just GET. The path goes in still percent-encoded, so the decoding is
  // part of what is tested.
  platform::SchemeResponse get(std::string method, std::string path, HeaderList headers = {}) {
    platform::SchemeRequest request;
    request.method = std::move(method);
    request.path = std::move(path);
    request.headers = std::move(headers);
    return serve_asset_request(*state_, request);
  }

  testing::TempFolder temp_;
  SharedDesktopState state_;
};

const std::string* header(const platform::SchemeResponse& response, std::string_view name) {
  return platform::find_header(response.headers, name);
}

TEST_F(AssetSchemeTest, OriginMethodAndPathDecideWhatIsServed) {
  struct Case {
    std::string method, path;
    // An absent header and an empty one differ: without Origin the request is served under the
    // program's own origin, while an empty value is refused with 404.
    std::optional<std::string> origin;  // none: no Origin header
    int status;
    std::optional<std::string> cors;  // the Access-Control-Allow-Origin sent, none: no CORS headers
  };
  // A refused origin gets no CORS headers, but a bad method or path from an accepted one still
  // does, along with its 404. An origin with non-ASCII bytes counts as absent. Ids are decoded
  // twice: "abc%2520def" becomes "abc%20def", then "abc def". In the same way "..%252F" ends as
  // "../", so the check on the id has to come after the second pass.
  const Case cases[] = {
      {"GET", "/id:abc", std::nullopt, 200, "vornakel://localhost"},
      {"GET", "/id:abc", "vornakel://localhost", 200, "vornakel://localhost"},
      {"GET", "/id:abc", "http://vornakel.localhost", 200, "http://vornakel.localhost"},
      {"GET", "/id:abc", "https://vornakel.localhost", 200, "https://vornakel.localhost"},
      {"GET", "/id:abc", "http://x\xc3\xa9", 200, "vornakel://localhost"},
#ifdef VORNAKEL_DEVELOPMENT_BUILD
      {"GET", "/id:abc", "http://localhost:5184", 200, "http://localhost:5184"},
#else
      // The development server is let in only by development builds.
      {"GET", "/id:abc", "http://localhost:5184", 404, std::nullopt},
#endif
      {"GET", "/id:abc", "http://localhost:5185", 404, std::nullopt},
      {"GET", "/id:abc", "", 404, std::nullopt},
      {"GET", "/id:abc", "VORNAKEL://localhost", 404, std::nullopt},
      {"POST", "/id:abc", std::nullopt, 404, "vornakel://localhost"},
      {"PUT", "/id:abc", std::nullopt, 404, "vornakel://localhost"},
      {"OPTIONS", "/id:abc", "http://vornakel.localhost", 404, "http://vornakel.localhost"},
      {"GET", "//id:abc", std::nullopt, 200, "vornakel://localhost"},
      {"GET", "/id%3Aabc", std::nullopt, 200, "vornakel://localhost"},
      {"GET", "/id:abc?x=1", std::nullopt, 200, "vornakel://localhost"},
      {"GET", "/id:abc%2520def", std::nullopt, 200, "vornakel://localhost"},
      {"GET", "/abc", std::nullopt, 404, "vornakel://localhost"},
      {"GET", "/id:", std::nullopt, 404, "vornakel://localhost"},
      {"GET", "/id:%FF", std::nullopt, 404, "vornakel://localhost"},
      {"GET", "/id:missing", std::nullopt, 404, "vornakel://localhost"},
      // Nothing outside "assets/" is served, whatever the id or the record says.
      {"GET", "/id:escape", std::nullopt, 404, "vornakel://localhost"},
      {"GET", "/id:..%2F..%2Fworld.json", std::nullopt, 404, "vornakel://localhost"},
      {"GET", "/id:..%252F.vornakel%252Fproject.json", std::nullopt, 404, "vornakel://localhost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.origin.value_or("(no origin)"));
    HeaderList headers;
    if (c.origin) headers.emplace_back("Origin", *c.origin);
    const auto response = get(c.method, c.path, headers);
    EXPECT_EQ(response.status, c.status);
    const std::string* cors = header(response, "Access-Control-Allow-Origin");
    // Comparing optionals tells a missing header from one with a wrong value.
    EXPECT_EQ(cors != nullptr ? std::optional<std::string>(*cors) : std::nullopt, c.cors);
    EXPECT_EQ(header(response, "Access-Control-Allow-Credentials") != nullptr, c.cors.has_value());
    EXPECT_EQ(response.body.size(), c.status == 200 ? 1000u : 0u);
    if (c.status == 404) {
      EXPECT_EQ(*header(response, "Content-Type"), "application/octet-stream");
      EXPECT_EQ(*header(response, "Content-Length"), "0");
    }
  }
}

TEST_F(AssetSchemeTest, OneByteRangeTheWholeFileOrAnUnsatisfiableAnswer) {
  struct Case {
    std::string range;
    int status;
    std::string content_range;  // empty: no Content-Range header
    std::size_t length;
  };
  // Malformed and unsatisfiable ranges both give 416, and one bad item spoils a whole list, as in
  // "bytes=0-1,x". The unit is case-sensitive, a plus sign before a number is accepted, and blanks
  // are allowed around commas but not after the equals sign. 18446744073709551616 is 2^64, one
  // more than a 64-bit integer holds: as an end it is clamped to 999, as a start it lies past the
  // file.
  const Case cases[] = {
      {"bytes=0-99", 206, "bytes 0-99/1000", 100},     {"bytes=900-", 206, "bytes 900-999/1000", 100},
      {"bytes=-100", 206, "bytes 900-999/1000", 100},  {"bytes=-5000", 206, "bytes 0-999/1000", 1000},
      {"bytes=0-5000", 206, "bytes 0-999/1000", 1000}, {"bytes=+5-+9", 206, "bytes 5-9/1000", 5},
      {"bytes=999-999", 206, "bytes 999-999/1000", 1}, {"bytes=1000-", 416, "bytes */1000", 0},
      // An end or a suffix past the file, however far, is clamped to it.
      {"bytes=10-18446744073709551616", 206, "bytes 10-999/1000", 990},
      {"bytes=-99999999999999999999999", 206, "bytes 0-999/1000", 1000},
      {"bytes=18446744073709551616-", 416, "bytes */1000", 0},
      // A list that holds a satisfiable range is answered with the whole file.
      {"bytes=0-1,5-6", 200, "", 1000},                {"bytes=0-1, 5-6", 200, "", 1000},
      {"bytes=2000-,5-\t,\t-3", 200, "", 1000},       {"bytes=1000-,2000-", 416, "bytes */1000", 0},
      {"bytes=0-1,x", 416, "bytes */1000", 0},         {"bytes=0-1,,5-6", 416, "bytes */1000", 0},
      {"bytes=0-1,", 416, "bytes */1000", 0},
      {"bytes=-0", 416, "bytes */1000", 0},            {"bytes=5-3", 416, "bytes */1000", 0},
      {"Bytes=0-1", 416, "bytes */1000", 0},           {"bytes= 0-1", 416, "bytes */1000", 0},
      {"bytes=", 416, "bytes */1000", 0},              {"items=0-1", 416, "bytes */1000", 0},
      {"bytes=-", 416, "bytes */1000", 0},             {"bytes=+-1", 416, "bytes */1000", 0},
      {"", 416, "bytes */1000", 0},
  };
  const std::string content = thousand_bytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    const auto response = get("GET", "/id:abc", {{"Range", c.range}});
    EXPECT_EQ(response.status, c.status);
    const std::string* content_range = header(response, "Content-Range");
    EXPECT_EQ(content_range != nullptr ? *content_range : std::string(), c.content_range);
    EXPECT_EQ(*header(response, "Content-Length"), std::to_string(c.length));
    // Even a 416 keeps the asset's own type; the generic one belongs to the 404 answers.
    EXPECT_EQ(*header(response, "Content-Type"), "audio/ogg");
    ASSERT_EQ(response.body.size(), c.length);
    // Skipping the six characters of "bytes " leaves "900-999/1000", and stoul stops at the dash
    // with 900. For 200 the slice starts at 0; for 416 the length is 0, so both sides are empty.
    const std::size_t first = c.status == 206 ? std::stoul(c.content_range.substr(6)) : 0;
    EXPECT_EQ(std::string(response.body.begin(), response.body.end()), content.substr(first, c.length));
  }
}

TEST_F(AssetSchemeTest, HeadersComeInTheirOrderAndHeadSendsNoBody) {
  // The request headers are in lower case here, so their names have to be matched whatever their
  // case.
  const auto part = get("HEAD", "/id:abc", {{"range", "bytes=0-99"}, {"origin", "http://vornakel.localhost"}});
  const HeaderList expected = {{"Content-Type", "audio/ogg"},
                               {"Content-Length", "100"},
                               {"Accept-Ranges", "bytes"},
                               {"Cache-Control", "no-store"},
                               {"X-Content-Type-Options", "nosniff"},
                               {"Access-Control-Allow-Origin", "http://vornakel.localhost"},
                               {"Access-Control-Allow-Credentials", "true"},
                               {"Content-Range", "bytes 0-99/1000"}};
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.headers, expected);
  // Content-Length still tells the 100 bytes a GET would send, though the body is empty.
  EXPECT_TRUE(part.body.empty());

  const auto whole = get("HEAD", "/id:abc");
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(*header(whole, "Content-Length"), "1000");
  EXPECT_EQ(header(whole, "Content-Range"), nullptr);
  EXPECT_TRUE(whole.body.empty());

  // A refusal carries the same fixed headers as a served asset, only with the generic type and a
  // length of 0.
  const auto refused = get("GET", "/id:missing");
  const HeaderList refusal = {{"Content-Type", "application/octet-stream"},
                              {"Content-Length", "0"},
                              {"Accept-Ranges", "bytes"},
                              {"Cache-Control", "no-store"},
                              {"X-Content-Type-Options", "nosniff"},
                              {"Access-Control-Allow-Origin", "vornakel://localhost"},
                              {"Access-Control-Allow-Credentials", "true"}};
  EXPECT_EQ(refused.headers, refusal);
}

TEST_F(AssetSchemeTest, NothingIsServedWithoutAnOpenProject) {
  (*state_->lock())->open_project.reset();
  // Without a project a Range header makes no difference: the answer is 404, not 416.
  EXPECT_EQ(get("GET", "/id:abc").status, 404);
  EXPECT_EQ(get("GET", "/id:abc", {{"Range", "bytes=0-1"}}).status, 404);
}

TEST(AssetSchemeIds, LengthAndControlCharactersAreCheckedAfterBothDecodings) {
  const std::string longest(200, 'a');
  // 200 characters are the longest id accepted; one more gives no id at all.
  EXPECT_EQ(asset_id_from_path("/id:" + longest), longest);
  EXPECT_EQ(asset_id_from_path("/id:" + longest + "a"), std::nullopt);
  EXPECT_EQ(asset_id_from_path("/id:a%2509b"), std::nullopt);     // a tab
  // The first decoding leaves "%C2%85" and the second the two bytes of the control character, so a
  // check between the passes would miss it.
  EXPECT_EQ(asset_id_from_path("/id:a%25C2%2585b"), std::nullopt);  // U+0085
  // A plus sign isn't turned into a space, and a percent sign without two hex digits stays as it
  // is.
  EXPECT_EQ(asset_id_from_path("/id:a+b%"), "a+b%");
  EXPECT_EQ(asset_id_from_path("/id:%E9%9F%B3"), "音");
}

TEST(AssetSchemeRanges, AnEmptyFileHasNoRange) {
  // With a size of 0 there is no byte to point at, so an open range, a suffix and a list all fail
  // alike.
  for (const std::string range : {"bytes=0-", "bytes=-1", "bytes=0-1,2-3"}) {
    const support::RangedRead read = support::ranged_read(&range, 0);
    EXPECT_EQ(read.status, 416) << range;
    EXPECT_EQ(read.content_range, "bytes */0") << range;
  }
}

}  // namespace
}  // namespace vornakel::desktop
