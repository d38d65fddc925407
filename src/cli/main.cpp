// The command-line front end over the conversion core.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "cli/command_line.h"
#include "i18n/localization.h"

namespace {

// Standard input, output and error open, on /dev/null where the caller closed
// them: otherwise the first file the program opens would take descriptor 2
// and the log would be written into it.
void keepStandardDescriptorsOpen() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
    const int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != descriptor) {
      dup2(opened, descriptor);
      close(opened);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  keepStandardDescriptorsOpen();
  // A file size limit must fail the write that reaches it, not end the program.
  std::signal(SIGXFSZ, SIG_IGN);
  // A log channel that goes away (stderr into `head -1`) must not end the
  // conversion: its writes fail, the exit status still tells what was logged.
  std::signal(SIGPIPE, SIG_IGN);
  miroha::i18n::initLocalization();
  return miroha::cli::runCommandLine(argc, argv);
}
