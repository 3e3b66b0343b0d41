/*
 * Drives asset uploads through the local API against one open project held in memory, so a test
 * can stop at any step. Requests share the same session, and its state and root folder are then
 * read directly to check what an upload left behind.
 */
#pragma once
// Local API requests on one open project, with the asset upload steps spelled once.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>

#include "local_authoring/api/local_api_request.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "project_fixture.hpp"
#include "support/json_text.hpp"

namespace vornakel::local_authoring::testing_support {

inline std::string shown(const Result<Json, CodeMessageError>& reply) {
  return reply ? support::to_compact_json(*reply) : reply.error().to_string();
}

// The span only views the string's storage, so the string must outlive it and stay unchanged while
// it is used.
inline std::span<const std::uint8_t> span_of(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Requests on one open project, with the upload steps spelled once.
struct AssetRequests {
  ProjectSession session_;

  Result<Json, CodeMessageError> request(std::string_view method, const std::string& path, const Json& body = nullptr,
                                         const std::string* bytes = nullptr) {
    std::optional<std::span<const std::uint8_t>> raw;
    // A null pointer sends no raw bytes, while a pointer to an empty string sends a present span
    // of length zero.
    if (bytes != nullptr) raw = span_of(*bytes);
    return local_api_request(session_, method, path, body, raw);
  }
  Json ok(std::string_view method, const std::string& path, const Json& body = nullptr, const std::string* bytes = nullptr) {
    auto reply = request(method, path, body, bytes);
    EXPECT_TRUE(reply) << method << " " << path << ": " << reply.error().to_string();
    // EXPECT_TRUE records a failure without stopping the test, so a refused request still returns
    // here, as a null Json.
    return reply ? *reply : Json();
  }
  // The intent and the raw bytes; gives the id.
  std::string upload(std::string_view name, std::string_view kind, std::string_view mime, const std::string& bytes) {
    const Json intent = ok("POST", "/api/assets/upload-intents",
                           Json{{"name", name}, {"kind", kind}, {"mime_type", mime}, {"size", std::uint64_t{bytes.size()}}});
    const std::string id = intent.value("id", "");
    EXPECT_EQ(intent["upload_url"], "/api/assets/" + id + "/upload");
    // The bytes travel beside a null JSON body, under the id the intent gave.
    EXPECT_EQ(ok("PUT", "/api/assets/" + id + "/upload", nullptr, &bytes), (Json{{"id", id}, {"uploaded", true}}));
    return id;
  }
  // Adds the completing request; call upload alone to test an asset whose bytes are sent but not
  // completed.
  std::string uploaded(std::string_view name, std::string_view kind, std::string_view mime, const std::string& bytes) {
    const std::string id = upload(name, kind, mime, bytes);
    ok("POST", "/api/assets/" + id + "/complete", Json::object());
    return id;
  }
  // This refers into the live session, so copy it before a later request if the old values matter.
  const Json& record(const std::string& id) { return session_.state.assets[id]; }
  std::string stored_file(const std::string& id) {
    return testing_support::file_text(session_.root / record(id)["path"].get<std::string>());
  }
};

}  // namespace vornakel::local_authoring::testing_support
