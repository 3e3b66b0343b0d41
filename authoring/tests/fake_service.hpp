#pragma once
// The scripted stand-in for the web service (fixtures/fake_service.mjs), started by the
// test on a free loopback port and stopped with it; over HTTPS it serves a certificate of a
// test CA made by openssl for the run.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "authoring/client/authoring_error.hpp"
#include "authoring/client/http_transport.hpp"
#include "support/json.hpp"
#include "support/json_text.hpp"

extern char** environ;

namespace vornakel::authoring::testing {

inline std::filesystem::path fresh_folder(const std::string& name) {
  const auto base = std::filesystem::temp_directory_path() / ("vornakel-authoring-" + std::to_string(::getpid()));
  const auto folder = base / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

inline std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_text_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline bool run_quiet(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A CA and a server certificate for localhost and 127.0.0.1 signed by it.
struct TestCa {
  std::filesystem::path ca_pem, server_pem, server_key;

  static TestCa make(const std::filesystem::path& folder, const std::string& name) {
    const auto p = [&](const std::string& f) { return (folder / (name + f)).string(); };
    write_text_file(p("-ext.cnf"),
                    "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                    "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    EXPECT_TRUE(run_quiet("openssl req -x509" + ec + " -keyout " + p("-ca.key") + " -out " + p("-ca.pem") +
                          " -days 2 -subj '/CN=Vornakel Test Root " + name +
                          "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"));
    EXPECT_TRUE(run_quiet("openssl req" + ec + " -keyout " + p("-server.key") + " -out " + p("-server.csr") +
                          " -subj /CN=localhost"));
    EXPECT_TRUE(run_quiet("openssl x509 -req -in " + p("-server.csr") + " -CA " + p("-ca.pem") + " -CAkey " +
                          p("-ca.key") + " -CAcreateserial -days 2 -out " + p("-server.pem") + " -extfile " +
                          p("-ext.cnf")));
    return TestCa{p("-ca.pem"), p("-server.pem"), p("-server.key")};
  }
};

class FakeService {
 public:
  // Plain HTTP, or HTTPS with the given CA's server certificate.
  explicit FakeService(const TestCa* tls = nullptr) : tls_(tls != nullptr) {
    const std::string script = std::string(VORNAKEL_FIXTURES) + "/fake_service.mjs";
    std::vector<std::string> args{"node", script};
    if (tls != nullptr) {
      args.insert(args.end(), {"--cert", tls->server_pem.string(), "--key", tls->server_key.string()});
      auto roots = TrustedRoots::from_pem(read_text_file(tls->ca_pem));
      if (roots) roots_ = *roots;
    }
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    auto parsed = support::parse_json_text(line);
    if (parsed) port_ = static_cast<int>(support::json_u64_member(*parsed, "port").value_or(0));
  }
  ~FakeService() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  bool running() const { return port_ > 0; }
  int port() const { return port_; }
  std::string origin(const std::string& host = "127.0.0.1") const {
    return std::string(tls_ ? "https://" : "http://") + host + ":" + std::to_string(port_);
  }

  // {"METHOD /path": [reply, ...]}
  void script(const Json& routes) {
    Json body = Json::object();
    body["routes"] = routes;
    EXPECT_EQ(control("POST", "/__script", support::to_compact_json(body)), 204);
  }
  Json requests() {
    std::string body;
    control("GET", "/__requests", "", &body);
    auto parsed = support::parse_json_text(body);
    return parsed ? *parsed : Json::array();
  }

 private:
  class Collect final : public ReplyHandler {
   public:
    int status = 0;
    std::string body;
    bool on_head(int s, const std::vector<HttpHeader>&) override {
      status = s;
      return true;
    }
    bool on_body(std::string_view chunk) override {
      body.append(chunk);
      return true;
    }
  };
  int control(const std::string& method, const std::string& path, const std::string& text, std::string* out = nullptr) {
    HttpRequest request{method, origin() + path, std::chrono::seconds(10), {}};
    HttpBody body;
    if (method != "GET") body = RawBody{text, "application/json"};
    Collect collect;
    (void)perform_http(request, body, roots_, collect);
    if (out != nullptr) *out = collect.body;
    return collect.status;
  }

  bool tls_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::shared_ptr<const TrustedRoots> roots_;
};

// A header of a recorded request (names compared case-insensitively), or none.
inline std::optional<std::string> recorded_header(const Json& request, std::string_view name) {
  const Json* headers = support::json_member(request, "headers");
  if (headers == nullptr) return std::nullopt;
  for (std::size_t i = 0; i + 1 < headers->size(); i += 2) {
    const std::string* key = support::json_string((*headers)[i]);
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
    if (const char* old = std::getenv(name)) old_ = old;
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  }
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
inline void PrintTo(const AuthoringClientError& e, std::ostream* os) {
  *os << e.to_string() << (e.status ? " (status " + std::to_string(*e.status) + ")" : std::string());
}
}  // namespace vornakel::authoring
