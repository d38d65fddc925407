// The command-line front end over the conversion core.
#include <CLI/CLI.hpp>

#include <csignal>

#include "cli/convert_command.h"
#include "cli/list_command.h"

int main(int argc, char** argv) {
  // A file size limit must fail the write that reaches it, not end the program.
  std::signal(SIGXFSZ, SIG_IGN);

  CLI::App app{"miroha: converts the game's PAK archives and GRP pictures into ordinary files"};
  app.set_version_flag("--version", "miroha 0.1.0");
  app.require_subcommand(1);
  miroha::cli::ConvertOptions convertOptions;
  CLI::App* convert = miroha::cli::addConvertCommand(app, convertOptions);
  miroha::cli::ListOptions listOptions;
  CLI::App* list = miroha::cli::addListCommand(app, listOptions);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error);
    return status == 0 ? 0 : 2;
  }
  if (convert->parsed()) return miroha::cli::runConvert(convertOptions);
  if (list->parsed()) return miroha::cli::runList(listOptions);
  return 2;
}
