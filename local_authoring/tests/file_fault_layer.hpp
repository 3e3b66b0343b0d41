#pragma once
// A fault-injecting file layer for tests: the test binary interposes the C library's changing
// file calls (creating opens, write, fsync, rename and renameat2's swap, unlink, mkdir; on
// request also links, the other renameat2 and rmdir). While armed they are counted, and the chosen one fails with EIO or ends
// the process on the spot, as a crash would.
#include <cstddef>
#include <cstdint>

namespace vornakel::local_authoring::testing_support {

enum class FaultAction {
  count,  // only count
  fail,   // the call at `at` fails with EIO (later calls pass)
  exit,   // the process ends (_exit(kFaultExitCode)) instead of making the call at `at`
  kill,   // the process is killed (SIGKILL) instead of making the call at `at`
};

inline constexpr int kFaultExitCode = 86;

void arm_file_faults(FaultAction action, std::uint64_t at = 0);
// Whether the file system refuses unnamed files (O_TMPFILE), as FAT and network shares do.
void refuse_unnamed_files(bool refuse);
// Whether links, renameat2 and rmdir are counted (and faulted) too; off unless asked.
void count_links_and_folder_calls(bool count);

// Stops counting; returns the number of changing calls seen while armed.
std::uint64_t disarm_file_faults();

// Runs `hook(context)` once, right before or right after the first call of the kind named
// ("create" for an open that may create, "rename" for rename and renameat2, "link", "unlink")
// whose path (a rename's or link's target) holds `part`: another program acting at that very
// moment. What the hook's own calls do is neither counted nor hooked.
enum class HookWhen { before, after };
void hook_file_call(const char* call, const char* part, HookWhen when, void (*hook)(void*), void* context);
// Whether the hook has run since it was set.
bool file_call_hook_ran();
void clear_file_call_hook();

// A trace of the changing calls made while it is on, from every thread, in the order they were
// made: "fsync <what the descriptor names>" (noted once the flush is done; a folder's path, or a
// file's with " (deleted)" once it has no name), "rename <target>", "swap <target>",
// "link <new name>", "unlink <path>". Turning it on empties it; it holds the first 512 calls.
void trace_file_calls(bool on);
std::size_t traced_file_call_count();
const char* traced_file_call(std::size_t i);
void note_file_call(const char* kind, const char* path);

// Counts while alive.
class FileFaultScope {
 public:
  FileFaultScope(FaultAction action, std::uint64_t at = 0) { arm_file_faults(action, at); }
  ~FileFaultScope() { disarm_file_faults(); }
  FileFaultScope(const FileFaultScope&) = delete;
  FileFaultScope& operator=(const FileFaultScope&) = delete;
};

}  // namespace vornakel::local_authoring::testing_support
