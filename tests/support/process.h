// Running child processes for tests and benchmarks: the programs under test,
// the third-party tools, and pieces of test code that must run under a limit
// the test program itself must not live under.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace miroha::testing {

struct ProcessResult {
  int exitStatus = -1;  // the exit code, or 128 + the signal that ended it
  std::string out;      // standard output
  std::string err;      // standard error
};

// Variables set for the child on top of this process's environment.
using Environment = std::map<std::string, std::string>;

// The program speaks English under C (the default for children) and the
// exact Japanese texts under a Japanese locale: tests that check those texts
// run the program under this one.
inline const Environment kJapaneseLocale{{"LC_ALL", "ja_JP.UTF-8"}};

// How a child runs. Standard input is always closed (/dev/null) and both
// outputs are collected. The child never sees this machine's locale:
// LANGUAGE, LANG and every LC_ variable are removed, and LC_ALL=C is set
// unless `environment` names a locale variable, in which case exactly those
// given are set.
// Whether this build runs under AddressSanitizer, whose shadow memory takes
// terabytes of address space: an address-space limit then stops every
// program at its start.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

struct ProcessOptions {
  std::string workingDirectory{};  // empty: the current one
  // The child's RLIMIT_FSIZE in bytes: a write past it fails. SIGXFSZ keeps
  // its inherited disposition, so a child that does not ignore it is ended by
  // it, as it would be under the shell's ulimit -f.
  std::optional<uint64_t> fileSizeLimit{};
  // The child's RLIMIT_AS in bytes: an allocation past it fails.
  std::optional<uint64_t> addressSpaceLimit{};
  // Asked every 10 ms while the child runs; once it answers true the child
  // gets `interruptSignal` (SIGINT: as if the user had pressed Ctrl+C),
  // `interruptCount` times, 50 ms apart.
  std::function<bool()> interruptWhen{};
  int interruptSignal = 2;
  int interruptCount = 1;
  Environment environment{};
};

// Runs `program` (a path, or a name looked up on PATH) with `arguments`. A
// child that cannot be set up or started exits with 127.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options);
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory = "",
                         const std::function<bool()>& interruptWhen = {},
                         const Environment& environment = {}, int interruptSignal = 2);

// Runs `body` in a forked copy of this process; what it returns (0 to 255) is
// the child's exit status. The child ends with _exit, so nothing of the
// parent's state (open test files, gtest's results) is flushed or torn down
// twice; it must report through its exit status or its outputs.
ProcessResult runInChild(const std::function<int()>& body, const ProcessOptions& options = {});

// build/bin/<name>: the programs live beside the test programs.
std::string programPath(const std::string& name);

}  // namespace miroha::testing
