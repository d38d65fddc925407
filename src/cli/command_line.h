// The whole command line: which command runs, help, version and usage errors.
#pragma once

namespace miroha::cli {

// Parses the arguments and runs the command. Conventions:
// - `miroha help` and `miroha -h/--help` print the overview of commands on
//   standard output (exit 0); `miroha` alone prints it on standard error and
//   exits 2, as a usage error.
// - `miroha help COMMAND [SUBCOMMAND]` is `miroha COMMAND [SUBCOMMAND] --help`.
// - An unknown command or option before the command: one line, exit 2.
// - `-V/--version` prints "miroha <version>".
// Returns the exit status.
int runCommandLine(int argc, char** argv);

}  // namespace miroha::cli
