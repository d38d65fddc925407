// `miroha grp encode` and `miroha grp decode`: one picture at a time, between
// BMP or PNG files and the game's GRP pictures.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace miroha::cli {

struct GrpOptions {
  std::string depth;  // 8, 24 or 32; empty: from the source picture
  bool plain = false;
  bool fast = false;
  bool force = false;
  std::string input;
  std::string output;
};

struct GrpCommands {
  CLI::App* group;
  CLI::App* encode;
  CLI::App* decode;
};

// Registers `grp` with its two subcommands.
GrpCommands addGrpCommands(CLI::App& app, GrpOptions& encodeOptions, GrpOptions& decodeOptions);

// Both write OUT whole to an unnamed file in its directory and then name it,
// refusing an OUT that exists unless --force; a failure leaves nothing. Exit
// status 0, 1 after a failure (one line saying why), 2 for a usage error.
//
// encode: a BMP or PNG picture (told apart by their bytes, not the name) as a
// GRP picture: 8 bits from a paletted source, 24 from RGB, 32 from RGBA, or
// the --depth given; packed unless --plain.
int runGrpEncode(const CLI::App& command, const GrpOptions& options);
// decode: a GRP picture as BMP or PNG (level 9), by OUT's extension (.bmp or
// .png in any case; another is a usage error).
int runGrpDecode(const CLI::App& command, const GrpOptions& options);

}  // namespace miroha::cli
