// `miroha text export|import|diff`: the game's text for translators (see
// text_kit.h for the units and their ids).
#pragma once

#include <string>
#include <vector>

#include "cli/text_options.h"

namespace CLI {
class App;
}

namespace miroha::cli {

struct TextKitOptions {
  std::string output;                  // export: the file; empty or "-": standard output
  std::string format;                  // "po" or "csv"; empty: by the file's extension (else PO)
  std::vector<std::string> skipLines;  // export: ECMAScript patterns
  std::string language = "en";         // export: the PO header's Language
  std::string maxWidth;                // import: cells; empty: no limit
  bool force = false;                  // import: write what passes
  bool stats = false;                  // diff: the counts only
  TextCommandOptions text;
  std::vector<std::string> operands;
};

struct TextCommands {
  CLI::App* group;
  CLI::App* exportCommand;
  CLI::App* importCommand;
  CLI::App* diffCommand;
};

TextCommands addTextCommands(CLI::App& app, TextKitOptions& exportOptions,
                             TextKitOptions& importOptions, TextKitOptions& diffOptions);

// export: every unit of the archives or trees as one PO or CSV file. Exit
// status 0, 1 when an entry could not be read (the rest is written), 2 for
// a usage error.
int runTextExport(const CLI::App& command, const TextKitOptions& options);
// import: FILE... TREE. Every problem is listed first (file:line: id:
// what); with any, nothing is written (exit 1) unless --force, which
// writes what passes. Units the tree does not have are listed and skipped
// (exit 1).
int runTextImport(const CLI::App& command, const TextKitOptions& options);
// diff: OLD NEW, each an archive, a tree, or a PO or CSV file: the units
// new, changed and gone (+, ~, -), then the counts; --stats the counts only.
int runTextDiff(const CLI::App& command, const TextKitOptions& options);

}  // namespace miroha::cli
