// The command-line front end over the conversion core.
#include <csignal>

#include "cli/command_line.h"
#include "cli/localization.h"

int main(int argc, char** argv) {
  // A file size limit must fail the write that reaches it, not end the program.
  std::signal(SIGXFSZ, SIG_IGN);
  // A log channel that goes away (stderr into `head -1`) must not end the
  // conversion: its writes fail, the exit status still tells what was logged.
  std::signal(SIGPIPE, SIG_IGN);
  miroha::cli::initLocalization();
  return miroha::cli::runCommandLine(argc, argv);
}
