/*
 * Answers page requests for files of the open project by passing each through a row of checks:
 * origin, method, asset id, then the read itself. A failed check returns the one refusal answer, a
 * 404 that gains its CORS origin once that has been accepted. A request that passes has its Range
 * header applied to the bytes read, and assemble turns either outcome into headers and body. The
 * handler runs all this on the worker pool, holding the desktop data's lock just for the lookup
 * and read.
 */
#include "desktop/asset_scheme.hpp"

#include <algorithm>

#include "desktop/shell_config.hpp"
#include "local_authoring/library/scene_library_assets.hpp"
#include "support/byte_range.hpp"
#include "support/percent_encoding.hpp"
#include "platform/worker_pool.hpp"
#include "support/utf8.hpp"

namespace vornakel::desktop {

namespace {

constexpr std::string_view octet_stream = "application/octet-stream";
constexpr std::size_t asset_id_limit = 200;

bool visible_ascii_or_tab(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte <= 0x7e);
  });
}

// The decoder reports no failure of its own, so text that isn't valid UTF-8 after decoding is the
// single cause of nullopt.
std::optional<std::string> percent_decode_utf8(std::string_view text) {
  std::string out = support::percent_decode_lenient(text);
  if (!support::is_valid_utf8(out)) return std::nullopt;
  return out;
}

// A MIME type that can't stand in a header is sent as plain bytes.
std::string sendable_mime_type(const std::string& mime) {
  // Stricter than visible_ascii_or_tab: a tab fails here too, and so does an empty type.
  if (mime.empty() || !std::all_of(mime.begin(), mime.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte <= 0x7e;
      })) {
    return std::string(octet_stream);
  }
  return mime;
}

struct Answer {
  int status = 404;
  std::string content_type = std::string(octet_stream);
  std::uint64_t length = 0;  // what GET would send
  std::optional<std::string> origin;  // the CORS origin, none when the origin was refused
  std::optional<std::string> content_range;
  std::vector<std::uint8_t> body;
};

platform::SchemeResponse assemble(Answer answer, bool head) {
  platform::SchemeResponse response;
  response.status = answer.status;
  response.content_type = answer.content_type;
  response.headers = {
      {"Content-Type", answer.content_type},
      {"Content-Length", std::to_string(answer.length)},
      {"Accept-Ranges", "bytes"},
      {"Cache-Control", "no-store"},
      {"X-Content-Type-Options", "nosniff"},
  };
  if (answer.origin) {
    response.headers.emplace_back("Access-Control-Allow-Origin", *answer.origin);
    response.headers.emplace_back("Access-Control-Allow-Credentials", "true");
  }
  if (answer.content_range) response.headers.emplace_back("Content-Range", *answer.content_range);
  // HEAD loses the body here, while Content-Length above keeps the size a GET would have sent.
  if (!head) response.body = std::move(answer.body);
  return response;
}

}  // namespace

std::vector<std::string> allowed_asset_origins() {
  std::vector<std::string> origins = {std::string(app_origin), "http://" + std::string(app_scheme) + ".localhost",
                                      "https://" + std::string(app_scheme) + ".localhost"};
#ifdef VORNAKEL_DEVELOPMENT_BUILD
  origins.emplace_back("http://localhost:5184");
#ifdef VORNAKEL_DEVELOPMENT_HOST
  origins.emplace_back("http://" VORNAKEL_DEVELOPMENT_HOST ":5184");
#endif
#endif
  return origins;
}

// The query is cut before decoding, so an escaped question mark stays part of the id. The "id:"
// prefix must be visible after the first decoding: "/id%3Aa%2520b" becomes "id:a%20b", and what
// follows the prefix then decodes to "a b".
std::optional<std::string> asset_id_from_path(std::string_view path) {
  if (const std::size_t query = path.find('?'); query != std::string_view::npos) path = path.substr(0, query);
  while (path.starts_with('/')) path.remove_prefix(1);
  const auto once = percent_decode_utf8(path);
  if (!once || !once->starts_with("id:")) return std::nullopt;
  auto id = percent_decode_utf8(std::string_view(*once).substr(3));
  // The limit counts bytes of the decoded id: 200 ASCII letters pass, 67 three-byte characters
  // (201 bytes) don't.
  if (!id || id->empty() || id->size() > asset_id_limit || support::contains_control_character(*id)) return std::nullopt;
  return id;
}

platform::SchemeResponse serve_asset_request(DesktopState& state, const platform::SchemeRequest& request) {
  const bool head = request.method == "HEAD";
  Answer refusal;

  // 1. Origin: absent or unusable means the program's own page.
  std::string origin(app_origin);
  if (const std::string* given = platform::find_header(request.headers, "Origin");
      given != nullptr && visible_ascii_or_tab(*given)) {
    origin = *given;
  }
  const auto allowed = allowed_asset_origins();
  // The match is on the exact text. A refusal at this point carries no CORS headers, because its
  // origin is still unset.
  if (std::find(allowed.begin(), allowed.end(), origin) == allowed.end()) return assemble(std::move(refusal), head);
  refusal.origin = origin;

  // 2. Method.
  if (request.method != "GET" && !head) return assemble(std::move(refusal), head);

  // 3. Asset id.
  const auto id = asset_id_from_path(request.path);
  if (!id) return assemble(std::move(refusal), head);

  // 4. The file, read while the desktop data stays locked.
  std::optional<local_authoring::AssetBytes> content;
  {
    // The lock ends with this block, so the range work and the copy below don't keep others from
    // the desktop data.
    auto locked = state.lock();
    if (!locked || !(*locked)->open_project) return assemble(std::move(refusal), head);
    auto read = local_authoring::read_scene_library_asset(*(*locked)->open_project, *id);
    if (!read) return assemble(std::move(refusal), head);
    content = std::move(*read);
  }

  // 5. and 6. Range.
  Answer answer;
  answer.origin = std::move(origin);
  answer.content_type = sendable_mime_type(content->mime_type);
  const support::RangedRead read =
      support::ranged_read(platform::find_header(request.headers, "Range"), content->bytes.size());
  answer.status = read.status;
  answer.length = read.length;
  answer.content_range = read.content_range;
  // The range must lie within the file: with first 2 and length 4, bytes 2 to 5 are copied.
  const auto first = content->bytes.begin() + static_cast<std::ptrdiff_t>(read.first);
  answer.body.assign(first, first + static_cast<std::ptrdiff_t>(read.length));
  content.reset();
  return assemble(std::move(answer), head);
}

platform::SchemeHandler asset_scheme_handler(SharedDesktopState state) {
  return [state = std::move(state)](platform::SchemeRequest request, platform::SchemeResponder responder) {
    // The job holds its own shared pointer to the state, which keeps the state alive until the
    // answer is given, even if the handler is gone by then.
    platform::WorkerPool::shared().submit(
        [state, request = std::move(request), responder = std::move(responder)] {
          responder.respond(serve_asset_request(*state, request));
        });
  };
}

}  // namespace vornakel::desktop
