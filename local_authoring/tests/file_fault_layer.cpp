// No C library headers that declare the interposed functions may be included here: the
// definitions below replace them for the whole test binary.
#include "file_fault_layer.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstddef>

#include <dlfcn.h>
#include <sys/types.h>

extern "C" [[noreturn]] void _exit(int status);
extern "C" int kill(pid_t pid, int signal);
extern "C" pid_t getpid(void);

namespace vornakel::local_authoring::testing_support {
namespace {

// Plain globals: <atomic> would bring in the declarations this file replaces. Tests arm the
// layer from one thread; the code under test may make its calls from several (flushes waited
// for at once), so the count is kept with the compiler's atomic builtins.
bool armed = false;
std::uint64_t calls = 0;
FaultAction action = FaultAction::count;
std::uint64_t fault_at = 0;
bool unnamed_refused = false;
bool links_and_folders = false;
constexpr int kSigkill = 9;

// True when the call must fail; never returns when the process is to end.
bool fault_now() {
  if (!__atomic_load_n(&armed, __ATOMIC_SEQ_CST)) return false;
  const std::uint64_t n = __atomic_add_fetch(&calls, 1, __ATOMIC_SEQ_CST);
  if (n != fault_at) return false;
  if (action == FaultAction::exit) _exit(kFaultExitCode);
  if (action == FaultAction::kill) {
    kill(getpid(), kSigkill);
    _exit(kFaultExitCode);
  }
  if (action == FaultAction::fail) {
    errno = EIO;
    return true;
  }
  return false;
}

bool fault_link_or_folder_call() { return links_and_folders && fault_now(); }

const char* hook_call = nullptr;
const char* hook_part = nullptr;
HookWhen hook_when = HookWhen::before;
void (*hook)(void*) = nullptr;
void* hook_context = nullptr;
bool hook_ran = false;
bool in_hook = false;

bool same_text(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  for (; *a != '\0' && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

bool holds(const char* path, const char* part) {
  if (path == nullptr || part == nullptr) return false;
  for (; *path != '\0'; ++path) {
    std::size_t i = 0;
    while (part[i] != '\0' && path[i] == part[i]) ++i;
    if (part[i] == '\0') return true;
  }
  return false;
}

// Runs the hook when `path` is the one it waits for at this moment.
void maybe_hook(const char* call, const char* path, HookWhen when) {
  if (hook == nullptr || hook_ran || in_hook || when != hook_when || !same_text(call, hook_call) ||
      !holds(path, hook_part))
    return;
  hook_ran = true;
  in_hook = true;
  const bool was_armed = armed;
  armed = false;
  hook(hook_context);
  armed = was_armed;
  in_hook = false;
}

// Counts and faults a call on `path` between the hook's two moments.
template <class Call>
auto hooked(const char* kind, const char* path, bool counted, Call call) {
  maybe_hook(kind, path, HookWhen::before);
  if (!in_hook && counted && fault_now()) return -1;
  const int result = call();
  const int saved = errno;
  maybe_hook(kind, path, HookWhen::after);
  errno = saved;
  return result;
}

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void arm_file_faults(FaultAction a, std::uint64_t at) {
  action = a;
  fault_at = at;
  __atomic_store_n(&calls, 0, __ATOMIC_SEQ_CST);
  __atomic_store_n(&armed, true, __ATOMIC_SEQ_CST);
}

void refuse_unnamed_files(bool refuse) { unnamed_refused = refuse; }

void count_links_and_folder_calls(bool count) { links_and_folders = count; }

std::uint64_t disarm_file_faults() {
  __atomic_store_n(&armed, false, __ATOMIC_SEQ_CST);
  return __atomic_load_n(&calls, __ATOMIC_SEQ_CST);
}

namespace {

// The trace: each entry "<kind> <path>", taken from whichever thread made the call.
constexpr std::size_t kTraceEntries = 512;
constexpr std::size_t kTraceText = 1024;
char trace[kTraceEntries][kTraceText];
bool tracing = false;
std::size_t traced = 0;  // entries claimed, possibly beyond kTraceEntries

}  // namespace

void trace_file_calls(bool on) {
  if (on) __atomic_store_n(&traced, 0, __ATOMIC_SEQ_CST);
  __atomic_store_n(&tracing, on, __ATOMIC_SEQ_CST);
}

std::size_t traced_file_call_count() {
  const std::size_t n = __atomic_load_n(&traced, __ATOMIC_SEQ_CST);
  return n < kTraceEntries ? n : kTraceEntries;
}

const char* traced_file_call(std::size_t i) { return i < traced_file_call_count() ? trace[i] : ""; }

void note_file_call(const char* kind, const char* path) {
  if (!__atomic_load_n(&tracing, __ATOMIC_SEQ_CST) || in_hook) return;
  const std::size_t at = __atomic_fetch_add(&traced, 1, __ATOMIC_SEQ_CST);
  if (at >= kTraceEntries) return;
  char* out = trace[at];
  std::size_t n = 0;
  for (const char* p = kind; *p != '\0' && n + 1 < kTraceText; ++p) out[n++] = *p;
  if (n + 1 < kTraceText) out[n++] = ' ';
  for (const char* p = path != nullptr ? path : ""; *p != '\0' && n + 1 < kTraceText; ++p) out[n++] = *p;
  out[n] = '\0';
}

void hook_file_call(const char* call, const char* part, HookWhen when, void (*run)(void*), void* context) {
  hook_call = call;
  hook_part = part;
  hook_when = when;
  hook = run;
  hook_context = context;
  hook_ran = false;
}

bool file_call_hook_ran() { return hook_ran; }

void clear_file_call_hook() { hook = nullptr; }

}  // namespace vornakel::local_authoring::testing_support

extern "C" ssize_t readlink(const char* path, char* buffer, size_t size);

using vornakel::local_authoring::testing_support::fault_link_or_folder_call;
using vornakel::local_authoring::testing_support::note_file_call;
using vornakel::local_authoring::testing_support::hooked;
using vornakel::local_authoring::testing_support::fault_now;
using vornakel::local_authoring::testing_support::real;
using vornakel::local_authoring::testing_support::unnamed_refused;

namespace {
constexpr int kCreate = 0100;        // O_CREAT on Linux
constexpr int kTmpFile = 020000000;  // the bit of O_TMPFILE that O_DIRECTORY lacks
constexpr unsigned kRenameExchange = 2;  // RENAME_EXCHANGE

// The hook's moment before a call that is faulted only on request, ahead of that fault.
void maybe_hook_before(const char* call, const char* path) {
  vornakel::local_authoring::testing_support::maybe_hook(call, path,
                                                         vornakel::local_authoring::testing_support::HookWhen::before);
}
}

extern "C" int open(const char* path, int flags, ...) {
  static auto next = real<int (*)(const char*, int, ...)>("open");
  mode_t mode = 0;
  // Only these two forms carry a mode, and both make a file.
  if ((flags & kCreate) != 0 || (flags & kTmpFile) != 0) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
    return hooked("create", path, true, [&] {
      if ((flags & kTmpFile) != 0 && unnamed_refused) {
        errno = 95;  // EOPNOTSUPP
        return -1;
      }
      return next(path, flags, mode);
    });
  }
  return next(path, flags, mode);
}

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
  if (fault_now()) return -1;
  return next(fd, data, size);
}

namespace {
// What a descriptor names, as /proc/self/fd tells it.
void note_fsync(int fd) {
  char link[32] = "/proc/self/fd/";
  char digits[12];
  int n = 0;
  for (unsigned v = static_cast<unsigned>(fd); n == 0 || v != 0; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
  int at = 14;
  while (n > 0) link[at++] = digits[--n];
  link[at] = '\0';
  char target[1024];
  const ssize_t got = readlink(link, target, sizeof target - 1);
  target[got > 0 ? got : 0] = '\0';
  note_file_call("fsync", target);
}
}  // namespace

extern "C" int fsync(int fd) {
  static auto next = real<int (*)(int)>("fsync");
  if (fault_now()) return -1;
  const int result = next(fd);
  const int saved = errno;
  if (result == 0) note_fsync(fd);  // noted once it is done: what follows relies on it
  errno = saved;
  return result;
}

extern "C" int rename(const char* from, const char* to) {
  static auto next = real<int (*)(const char*, const char*)>("rename");
  note_file_call("rename", to);
  return hooked("rename", to, true, [&] { return next(from, to); });
}

extern "C" int unlink(const char* path) {
  static auto next = real<int (*)(const char*)>("unlink");
  note_file_call("unlink", path);
  return hooked("unlink", path, true, [&] { return next(path); });
}

extern "C" int mkdir(const char* path, mode_t mode) {
  static auto next = real<int (*)(const char*, mode_t)>("mkdir");
  if (fault_now()) return -1;
  return next(path, mode);
}

extern "C" int link(const char* from, const char* to) {
  static auto next = real<int (*)(const char*, const char*)>("link");
  maybe_hook_before("link", to);
  if (fault_link_or_folder_call()) return -1;
  note_file_call("link", to);
  return hooked("link", to, false, [&] { return next(from, to); });
}

extern "C" int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  static auto next = real<int (*)(int, const char*, int, const char*, int)>("linkat");
  maybe_hook_before("link", to);
  if (fault_link_or_folder_call()) return -1;
  note_file_call("link", to);
  return hooked("link", to, false, [&] { return next(from_dir, from, to_dir, to, flags); });
}

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
  static auto next = real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  // A swap is a rename like any other; the other forms only on request.
  const bool swap = (flags & kRenameExchange) != 0;
  maybe_hook_before("rename", to);
  if (!swap && fault_link_or_folder_call()) return -1;
  note_file_call(swap ? "swap" : "rename", to);
  return hooked("rename", to, swap, [&] { return next(from_dir, from, to_dir, to, flags); });
}

extern "C" int rmdir(const char* path) {
  static auto next = real<int (*)(const char*)>("rmdir");
  if (fault_link_or_folder_call()) return -1;
  return next(path);
}
