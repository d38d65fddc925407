// `miroha thumbnail [-s SIZE] INPUT OUTPUT`: a small PNG picture of a GRP
// picture or a PAK archive, for file managers (the package installs a
// thumbnailer entry that runs it). A GRP gives its picture; an archive the
// first picture in walk order that decodes, nested archives included (a
// GRP, a BMP or a PNG entry). The picture is scaled down to fit a square of
// SIZE pixels (default 256) with its aspect and alpha kept, never enlarged.
//
// It reads only INPUT and writes only OUTPUT, which it replaces whole once
// the PNG is complete; on any failure it writes nothing and exits 1 with one
// line saying why (2 for a usage error). The bomb guard is always on, and no
// picture whose decoding would need more than kThumbnailMemory is decoded.
#pragma once

#include <cstdint>
#include <string>

namespace CLI {
class App;
}

namespace miroha::cli {

// The most memory a thumbnail's picture may take to decode: its stored and
// decoded bytes and the 32-bit copy the scaling reads. Also the largest
// block the program allocates while it makes a thumbnail.
inline constexpr uint64_t kThumbnailMemory = uint64_t{256} << 20;
// The sizes SIZE may take; file managers ask for 1024 at the largest.
inline constexpr uint32_t kLargestThumbnail = 1024;
inline constexpr uint32_t kDefaultThumbnail = 256;

struct ThumbnailOptions {
  std::string size;
  std::string input;
  std::string output;
};

CLI::App* addThumbnailCommand(CLI::App& app, ThumbnailOptions& options);
int runThumbnail(const CLI::App& command, const ThumbnailOptions& options);

}  // namespace miroha::cli
