/*
 * Starts node with a script, learns the port from the first line the child prints, and then talks
 * to it over the same HTTP client the tests exercise. Construction blocks until that line arrives
 * or the child's output ends, so a caller can go on at once but must ask whether the service is
 * running. Tests first store replies through the control routes, let the code under test make its
 * calls, then fetch the recorded requests.
 */
#pragma once
// The scripted stand-in for the web service (authoring/tests/fixtures/fake_service.mjs) as a
// child process on a free loopback port, stopped with this object.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "authoring/client/http_transport.hpp"
#include "support/json.hpp"
#include "support/json_text.hpp"

extern char** environ;

namespace vornakel::authoring::testing {

class FakeService {
 public:
  // Plain HTTP, or HTTPS with a server certificate and key signed by the given root; on a free
  // port, or on the given one (a service that comes back where it was).
  FakeService(const std::filesystem::path& script, const std::filesystem::path* cert = nullptr,
              const std::filesystem::path* key = nullptr, std::string_view root_pem = {}, int port = 0)
      : tls_(cert != nullptr) {
    std::vector<std::string> args{"node", script.string()};
    if (port > 0) args.insert(args.end(), {"--port", std::to_string(port)});
    if (cert != nullptr && key != nullptr) {
      args.insert(args.end(), {"--cert", cert->string(), "--key", key->string()});
      auto roots = TrustedRoots::from_pem(root_pem);
      if (roots) roots_ = *roots;
    }
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe, so its first printed line reaches the read
    // loop below.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change or go away before the spawn
    // call.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A failed spawn leaves the pid unspecified; -1 keeps the destructor from signalling some
    // other process.
    if (posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent's write end is closed by now, so a child that exits without printing ends the
    // loop instead of leaving read blocked.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    auto parsed = support::parse_json_text(line);
    // A line such as {"port":41234} sets 41234; a missing member or unreadable line leaves 0,
    // which running() reports as false.
    if (parsed) port_ = static_cast<int>(support::json_u64_member(*parsed, "port").value_or(0));
  }
  ~FakeService() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  // A copy would signal and wait for the same child a second time.
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  bool running() const { return port_ > 0; }
  int port() const { return port_; }
  std::string origin(const std::string& host = "127.0.0.1") const {
    return std::string(tls_ ? "https://" : "http://") + host + ":" + std::to_string(port_);
  }

  // {"METHOD /path": [reply, ...]}
  bool script(const Json& routes) {
    Json body = Json::object();
    body["routes"] = routes;
    return control("POST", "/__script", support::to_compact_json(body)) == 204;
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

}  // namespace vornakel::authoring::testing
