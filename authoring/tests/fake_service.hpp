/*
 * Gives tests scratch files, throwaway TLS certificates, scripted replies, a look into recorded
 * requests and temporary environment changes. Files go under one folder per process, from which
 * fresh_folder hands out emptied subfolders by name. TestCa writes its keys and certificates
 * through the text and shell helpers and returns only their paths, so the folder must last as long
 * as they are used. Reply builders and header lookup work on plain JSON values.
 */
#pragma once
// What the client tests share: the fake web service started on a free loopback port, over
// HTTPS with a certificate of a test CA made by openssl for the run.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "authoring/client/authoring_error.hpp"
#include "fake_service_process.hpp"
#include "support/json.hpp"
#include "support/json_text.hpp"

namespace vornakel::authoring::testing {

// The test process's own scratch folder, removed when the process ends.
inline const std::filesystem::path& scratch_folder() {
  // Built on the first call and destroyed at normal exit. The process id in the name keeps test
  // programs running at the same time apart.
  static const struct Scratch {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vornakel-authoring-" + std::to_string(::getpid()));
    ~Scratch() {
      // The overload with an error code does not throw on a failed removal, which matters inside a
      // destructor.
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } scratch;
  return scratch.path;
}

// Asking for the same name again empties the folder, so paths from an earlier call lose their
// files.
inline std::filesystem::path fresh_folder(const std::string& name) {
  const auto folder = scratch_folder() / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

// Binary mode keeps the bytes exact for comparisons. A file that cannot be opened reads as an
// empty string.
inline std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The parent folder must already exist, as an ofstream creates only the file.
inline void write_text_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The command goes through the shell, so arguments with spaces need their own quotes.
inline bool run_quiet(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A CA and a server certificate for localhost and 127.0.0.1 signed by it.
inline std::filesystem::path fake_service_script() { return std::string(VORNAKEL_FIXTURES) + "/fake_service.mjs"; }

struct TestCa {
  std::filesystem::path ca_pem, server_pem, server_key;

  // The steps build on each other: the extension file, the CA, the server's key and request, then
  // the signing that needs them all. Names start with the given one, so "a" gives a-ca.pem, and
  // several CAs can share a folder.
  static TestCa make(const std::filesystem::path& folder, const std::string& name) {
    const auto p = [&](const std::string& f) { return (folder / (name + f)).string(); };
    write_text_file(p("-ext.cnf"),
                    "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                    "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
    // -nodes leaves the keys unencrypted, so openssl does not stop to ask for a passphrase.
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    EXPECT_TRUE(run_quiet("openssl req -x509" + ec + " -keyout " + p("-ca.key") + " -out " + p("-ca.pem") +
                          " -days 2 -subj '/CN=Vornakel Test Root " + name +
                          "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"));
    EXPECT_TRUE(run_quiet("openssl req" + ec + " -keyout " + p("-server.key") + " -out " + p("-server.csr") +
                          " -subj /CN=localhost"));
    // The host names come from the extension file, as the request carries only a subject.
    EXPECT_TRUE(run_quiet("openssl x509 -req -in " + p("-server.csr") + " -CA " + p("-ca.pem") + " -CAkey " +
                          p("-ca.key") + " -CAcreateserial -days 2 -out " + p("-server.pem") + " -extfile " +
                          p("-ext.cnf")));
    return TestCa{p("-ca.pem"), p("-server.pem"), p("-server.key")};
  }
};

// Replies for FakeService::script.
inline Json json_reply(int status, Json json) {
  // Gives an object such as {"status":200,"json":...}; status_reply leaves out the json key.
  Json r = Json::object();
  r["status"] = status;
  r["json"] = std::move(json);
  return r;
}
inline Json status_reply(int status) {
  Json r = Json::object();
  r["status"] = status;
  return r;
}

// A header of a recorded request (names compared case-insensitively), or none.
inline std::optional<std::string> recorded_header(const Json& request, std::string_view name) {
  const Json* headers = support::json_member(request, "headers");
  if (headers == nullptr) return std::nullopt;
  // Headers are a flat list of names and values in turn, hence the step of 2. For
  // ["Host","a","Cookie","b"] and "cookie", index 0 fails on length and index 2 returns "b". The
  // bound skips a last name without a value.
  for (std::size_t i = 0; i + 1 < headers->size(); i += 2) {
    const std::string* key = support::json_string((*headers)[i]);
    // Equal lengths are checked first, so the loop below can index both strings.
    if (key == nullptr || key->size() != name.size()) continue;
    bool same = true;
    for (std::size_t j = 0; j < name.size(); ++j) same = same && std::tolower((*key)[j]) == std::tolower(name[j]);
    if (same) return *support::json_string((*headers)[i + 1]);
  }
  return std::nullopt;
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Saved before the change; an empty optional records that the variable was unset.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  }
  // Scopes on the same variable unwind in reverse order, ending with the first value.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace vornakel::authoring::testing

namespace vornakel::authoring {
// GoogleTest finds PrintTo through the argument's namespace, so it stands here and not in testing.
inline void PrintTo(const AuthoringClientError& e, std::ostream* os) {
  *os << e.to_string() << (e.status ? " (status " + std::to_string(*e.status) + ")" : std::string());
}
}  // namespace vornakel::authoring
