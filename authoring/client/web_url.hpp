#pragma once
// URLs as browsers read them (the WHATWG URL Standard's basic parser): the web service base URL,
// API paths resolved against it and storage URLs handed out by the service all go through it,
// so the tool and the service's own web pages agree on what a URL names.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornakel::authoring {

struct WebUrl {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialised: domain, dotted IPv4, "[v6]" or opaque host
  std::optional<std::uint16_t> port;  // none when absent or the scheme's default
  bool opaque_path = false;
  std::string opaque;  // the path of a URL with an opaque path
  std::vector<std::string> path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool special() const;
  std::string href() const;
  // "/a/b" (or the opaque path).
  std::string pathname() const;
  // scheme://host[:port] for the schemes with a tuple origin, else "null".
  std::string origin() const;
};

// Parses `input`, relative to `base` when one is given. None when the standard says failure.
std::optional<WebUrl> parse_web_url(std::string_view input, const WebUrl* base = nullptr);

}  // namespace vornakel::authoring
