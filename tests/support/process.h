// Running the programs under test as child processes.
#pragma once

#include <functional>
#include <map>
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

// Runs `program` with `arguments` in `workingDirectory` (empty: the current
// one), standard input closed, and collects both outputs. `interruptWhen`,
// when given, is asked every 10 ms while the child runs; once it answers true
// the child gets `interruptSignal` (SIGINT, as if the user had pressed
// Ctrl+C). The child never sees this machine's locale: LANGUAGE, LANG and
// every LC_ variable are removed, and LC_ALL=C is set unless `environment`
// names a locale variable, in which case exactly those given are set.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory = "",
                         const std::function<bool()>& interruptWhen = {},
                         const Environment& environment = {}, int interruptSignal = 2);

// build/bin/<name>: the programs live beside the test programs.
std::string programPath(const std::string& name);

}  // namespace miroha::testing
