// Running the programs under test as child processes.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace miroha::testing {

struct ProcessResult {
  int exitStatus = -1;  // the exit code, or 128 + the signal that ended it
  std::string out;      // standard output
  std::string err;      // standard error
};

// Runs `program` with `arguments` in `workingDirectory` (empty: the current
// one), standard input closed, and collects both outputs. `interruptWhen`,
// when given, is asked every 10 ms while the child runs; once it answers true
// the child gets SIGINT, as if the user had pressed Ctrl+C.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory = "",
                         const std::function<bool()>& interruptWhen = {});

// build/bin/<name>: the programs live beside the test programs.
std::string programPath(const std::string& name);

}  // namespace miroha::testing
