/*
 * Runs an Xvfb server for callers that have no display and turns the number it reports into a
 * DISPLAY value. PrivateDisplay::start finds the program, forks it with one end of a pipe, and
 * reads the other end against a deadline. The object it returns owns the process id, so its
 * destructor is what ends and reaps the server. child_environment builds the variable list through
 * which a child process learns of that display.
 */
#include "desktop/capture/private_display.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>

#include "support/files.hpp"

extern char** environ;

namespace vornakel::desktop {

namespace {

namespace fs = std::filesystem;

CodeMessageError no_display_error() {
  return new_code_message_error(
      "render_failed",
      "描画環境を起動できませんでした。OSの画面表示環境とWebView・GPU設定を確認してください。編集・保存・ZIP出力は引き続き利用できます。");
}

bool set_in_environment(const char* name) {
  // A variable set to an empty string counts as not set, so DISPLAY="" alone does not make
  // display_given true.
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// The installed server: where the system package puts it, else the first absolute PATH entry
// that holds it.
std::optional<std::string> xvfb_program() {
  constexpr std::string_view name = "Xvfb";
  if (::access("/usr/bin/Xvfb", X_OK) == 0) return std::string("/usr/bin/Xvfb");
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    // Cuts the entry off before it is judged, so a skipped entry still moves the loop on.
    // "/a:b:/c" tries /a, passes over the relative b, then tries /c; empty entries are passed over
    // too.
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (!entry.starts_with('/')) continue;
    const std::string candidate = std::string(entry) + "/" + std::string(name);
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

void stop_server(pid_t pid) {
  // A moved-from PrivateDisplay holds -1, and kill(-1) would signal every process this user may
  // signal, so nothing may get past here without a real process id.
  if (pid <= 0) return;
  (void)::kill(pid, SIGTERM);
  int status = 0;
  // 300 rounds of 10 ms give the server about three seconds to end on SIGTERM.
  for (int waited = 0; waited < 300; ++waited) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  (void)::kill(pid, SIGKILL);
  // SIGKILL cannot be ignored, so this blocking wait ends; it reaps the process so that no zombie
  // is left.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// The display number the server writes once it listens: digits and a line break.
std::optional<std::string> read_display_number(int fd, std::chrono::milliseconds limit) {
  // Fixed once, so interrupted polls and partial reads use up the same limit instead of starting
  // it again.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string text;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Also keeps a negative timeout from reaching poll, which would then wait without end.
    if (left.count() <= 0) return std::nullopt;
    pollfd wanted{fd, POLLIN, 0};
    const int ready = ::poll(&wanted, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    std::array<char, 32> buffer{};
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    // Zero bytes means end of file: the server's end of the pipe closed before a whole line
    // arrived.
    if (got <= 0) return std::nullopt;
    text.append(buffer.data(), static_cast<std::size_t>(got));
    if (const std::size_t end = text.find('\n'); end != std::string::npos) {
      text.resize(end);
      // Accepts one to nine digits, so "99\n" returns "99", while an empty line or a sign is
      // refused.
      if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
      return text;
    }
    if (text.size() > 16) return std::nullopt;
  }
}

}  // namespace

bool display_given() { return set_in_environment("DISPLAY") || set_in_environment("WAYLAND_DISPLAY"); }

Result<PrivateDisplay, CodeMessageError> PrivateDisplay::start(std::chrono::milliseconds limit) {
  const auto program = xvfb_program();
  if (!program) return std::unexpected(no_display_error());
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) return std::unexpected(no_display_error());
  const support::FileDescriptor reader(ends[0]);
  support::FileDescriptor writer(ends[1]);
  // Made before the fork, because building a string may allocate and the forked child must not.
  const std::string fd_text = std::to_string(ends[1]);
  // Big enough for the largest capture window, 2048 pixels each way.
  std::array<const char*, 10> argv{program->c_str(), "-displayfd", fd_text.c_str(), "-nolisten", "tcp",
                                   "-noreset",       "-screen",    "0",            "2560x2560x24", nullptr};
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(no_display_error());
  if (pid == 0) {
    // Only async-signal-safe calls from here on. The server goes with this process should it
    // die without ending the job.
    (void)::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took hold, no death signal would ever come; a changed parent
    // id reveals that case.
    if (::getppid() != parent) ::_exit(127);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    // The reporting end stays open across exec; every other descriptor closes there.
    const int flags = ::fcntl(ends[1], F_GETFD);
    if (flags < 0 || ::fcntl(ends[1], F_SETFD, flags & ~FD_CLOEXEC) != 0) ::_exit(127);
    ::execve(argv[0], const_cast<char* const*>(argv.data()), environ);
    ::_exit(127);
  }
  // Closes this process's copy of the writing end. While it stayed open, a server that died early
  // would not produce end of file, and the read would last the full limit.
  writer = support::FileDescriptor();
  const auto number = read_display_number(reader.get(), limit);
  if (!number) {
    stop_server(pid);
    return std::unexpected(no_display_error());
  }
  return PrivateDisplay(pid, ":" + *number);
}

// Leaves -1 behind, so only the new owner stops the server when both objects are destroyed.
PrivateDisplay::PrivateDisplay(PrivateDisplay&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), name_(std::move(other.name_)) {}

PrivateDisplay::~PrivateDisplay() { stop_server(pid_); }

std::vector<std::string> child_environment(const std::string* display) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // An inherited entry is dropped rather than left beside the new one, since a list with two
    // DISPLAY entries would leave the choice to the reader. An empty "DISPLAY=" can be present
    // here.
    if (display != nullptr && (text.starts_with("DISPLAY=") || text.starts_with("XAUTHORITY="))) continue;
    entries.emplace_back(text);
  }
  if (display != nullptr) entries.push_back("DISPLAY=" + *display);
  return entries;
}

}  // namespace vornakel::desktop
