/*
 * Runs a table of awkward URLs through `parse_web_url` and through a Node script, and requires the
 * two to agree. The cases go out as a JSON file, the script's answer comes back over a pipe as a
 * JSON array, and both lists are then walked by index. The table holds no expected values: the
 * second string of a pair is the base URL, empty for none. The test therefore needs a `node`
 * command that the shell can find.
 */
#include "authoring/client/web_url.hpp"

#include <cstdio>

#include <gtest/gtest.h>

#include "fake_service.hpp"
#include "support/json_text.hpp"

namespace vornakel::authoring {
namespace {

// Inputs where a careless parser goes wrong; the reading of each is Node's URL, run beside us.
const std::vector<std::pair<std::string, std::string>> kCases = {
    {"https://example.com", ""},
    {"  HTTPS://Example.COM:443/  ", ""},
    {"http://example.com:80", ""},
    {"http://example.com:8080/", ""},
    {"http://example.com:65536", ""},
    {"http://example.com:0x50", ""},
    {"http://example.com:", ""},
    {"https://user@example.com", ""},
    {"https://:pass@example.com", ""},
    {"https://us er:p@ss@example.com/", ""},
    {"https://example.com?", ""},
    {"https://example.com#", ""},
    {"https://ex\tam\nple.com/a", ""},
    {"http://0x7f.1/", ""},
    {"http://127.1", ""},
    {"http://2130706433", ""},
    {"http://0177.0.0.1", ""},
    {"http://127.0.0.256", ""},
    {"http://1.2.3.4.5", ""},
    {"http://foo.09", ""},
    {"http://[::1]:8080", ""},
    {"http://[0:0:0:0:0:0:0:1]", ""},
    {"http://[1:0:0:2:0:0:0:3]", ""},
    {"http://[::ffff:127.0.0.1]", ""},
    {"http://[::1", ""},
    {"http://[:::1]", ""},
    {"http://ex%41mple.com", ""},
    {"http://exa mple.com", ""},
    {"http://example.com%2f", ""},
    {"http://Ｅｘａｍｐｌｅ.com", ""},
    {"http://日本.jp/", ""},
    {"http://xn--wgv71a.jp", ""},
    {"https:example.com", ""},
    {"https:/example.com", ""},
    {"https:\\\\example.com\\a", ""},
    {"ftp://example.com/x", ""},
    {"ftp://example.com:21", ""},
    {"foo://example.com", ""},
    {"foo://example.com/a/../b", ""},
    {"mailto:someone@example.com", ""},
    {"file:///tmp/a", ""},
    {"javascript:alert(1)", ""},
    {"http://", ""},
    {"https://@example.com", ""},
    {"http://a/b/c/./../d?x=%2f#f g", ""},
    {"http://a/%2e%2E/b/%2e/c", ""},
    {"http://a/ b<>\"`{}^|", ""},
    {"http://a/?q='\"<> ", ""},
    {"/api/worlds", "https://example.com"},
    {"/api/../secret", "https://example.com"},
    {"/api/%2e%2e/secret", "https://example.com"},
    {"//evil.example/api/", "https://example.com"},
    {"\\\\evil.example/api/", "https://example.com"},
    {"/\\evil.example/api/", "https://example.com"},
    {"api/x", "https://example.com:8443"},
    {"?q=1", "https://example.com/a/b"},
    {"https:/api/x", "https://example.com"},
    {"http:/api/x", "https://example.com"},
    {"https://storage.example/upload?sig=a%2Fb", "https://example.com"},
    {"/upload#frag", "http://127.0.0.1:9"},
    {"", "https://example.com/a"},
};

TEST(WebUrl, ReadsEveryTrickyUrlAsNodeDoes) {
  Json table = Json::array();
  for (const auto& [input, base] : kCases) table.push_back(Json::array({input, base.empty() ? Json() : Json(base)}));
  const auto folder = testing::fresh_folder("url-oracle");
  // The inputs travel in a file, so their quotes, backticks and control characters stay out of the
  // shell command that `popen` runs.
  testing::write_text_file(folder / "cases.json", support::to_compact_json(table));
  const std::string command =
      "node " + std::string(VORNAKEL_FIXTURES) + "/url_oracle.mjs " + (folder / "cases.json").string();
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string text;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  // The output is read to its end first, since closing the pipe early would cut the script off. A
  // nonzero status covers a script that failed as well as a shell that found no `node`.
  ASSERT_EQ(::pclose(pipe), 0);
  auto oracle = support::parse_json_text(text);
  // The answers carry no key of their own that is checked here, so equal length is what lets entry
  // i be paired with case i.
  ASSERT_TRUE(oracle && oracle->is_array() && oracle->size() == kCases.size());
  for (std::size_t i = 0; i < kCases.size(); ++i) {
    const auto& [input, base_text] = kCases[i];
    std::optional<WebUrl> base;
    if (!base_text.empty()) base = parse_web_url(base_text);
    const std::optional<WebUrl> url = parse_web_url(input, base ? &*base : nullptr);
    const Json& expected = (*oracle)[i];
    SCOPED_TRACE("input: " + input + (base_text.empty() ? "" : " against " + base_text));
    if (expected.is_null()) {
      // A null entry means the URL must be refused. The streamed `href()` is evaluated only when
      // the expectation fails, which is when `url` does hold a value.
      EXPECT_FALSE(url.has_value()) << url->href();
      continue;
    }
    // This must be an ASSERT, because the lines below dereference `url`. It ends the whole test,
    // so later cases are not reported.
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), *support::json_string_member(expected, "href"));
    // Node gives the text "null" as the origin of schemes such as `mailto`, so such a URL still
    // has an origin to compare.
    EXPECT_EQ(url->origin(), *support::json_string_member(expected, "origin"));
    EXPECT_EQ(url->username, *support::json_string_member(expected, "username"));
    EXPECT_EQ(url->password, *support::json_string_member(expected, "password"));
    EXPECT_EQ(url->pathname(), *support::json_string_member(expected, "pathname"));
  }
}

}  // namespace
}  // namespace vornakel::authoring
