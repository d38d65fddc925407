// Writes the inputs of the whole-conversion benchmarks into a directory:
//   raw.pak + raw/      archive of plain entries of mixed sizes, and the same
//                       entries as files (for tar to pack and unpack)
//   grp.pak + grp/      archive of packed 1280x720 pictures, and each picture's
//                       packed pixel data as a file (for the reference loop)
//   pictures/           the same pictures as GRP files (for the floor)
//   many.pak            thousands of small entries in one directory
//   same.pak            thousands of small entries that all have one name
// Usage: make_bench_data DIRECTORY [raw megabytes] [pictures] [small entries]
//                        [same-name entries]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/file_time.h"
#include "support/grp_builder.h"
#include "support/lzss_packer.h"
#include "support/pak_builder.h"
#include "support/program_arguments.h"
#include "support/temp_dir.h"

namespace {

using namespace miroha::testing;
namespace fs = std::filesystem;

// Entry contents that are neither all zeros nor pure noise.
std::vector<uint8_t> content(size_t size, std::mt19937& random) {
  std::vector<uint8_t> bytes(size);
  uint32_t state = random();
  for (size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = static_cast<uint8_t>((state >> 16) ^ (i >> 7));
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int answered = miroha::testing::checkProgramArguments(
          argc, argv,
          "make_bench_data DIRECTORY [raw MB] [pictures] [small entries] [same-name entries]");
      answered >= 0) {
    return answered;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_bench_data DIRECTORY [raw MB] [pictures] [small entries]\n");
    return 2;
  }
  const fs::path root = argv[1];
  const uint64_t rawBytes = (argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 300) << 20;
  const int pictures = argc > 3 ? std::atoi(argv[3]) : 40;
  const int smallEntries = argc > 4 ? std::atoi(argv[4]) : 5000;
  const int sameNameEntries = argc > 5 ? std::atoi(argv[5]) : 20000;
  std::mt19937 random(20261220);

  // Mixed sizes: many small files, some of a few hundred KiB, a few above the
  // 4 MiB threshold that are read through the archive's own stream.
  std::vector<PakEntrySpec> raw;
  uint64_t total = 0;
  const size_t sizes[] = {700, 4096, 30000, 250000, 1 << 20, 6 << 20};
  for (int i = 0; total < rawBytes; ++i) {
    const size_t size = sizes[i % 6] + random() % 1000;
    PakEntrySpec entry{"data/file" + std::to_string(i) + ".bin", content(size, random), {}};
    writeFile((root / "raw" / entry.name).string(), entry.data);
    total += size;
    raw.push_back(std::move(entry));
  }
  writeFile((root / "raw.pak").string(), buildPak(raw, {.index = PakIndexStorage::compressed}));
  std::printf("raw.pak: %zu entries, %llu bytes of data\n", raw.size(),
              static_cast<unsigned long long>(total));
  raw.clear();

  std::vector<PakEntrySpec> grp;
  for (int i = 0; i < pictures; ++i) {
    const uint32_t bits = i % 4 == 3 ? 8 : (i % 4 == 2 ? 32 : 24);
    const GrpPicture picture = samplePicture(1280, 720, bits, static_cast<uint32_t>(i + 1));
    std::vector<uint8_t> file = buildGrp(picture, {.storage = GrpStorage::compressed});
    // The packed pixel data alone, for the reference loop.
    std::vector<uint8_t> packed(file.begin() + kGrpHeaderSize, file.end());
    writeFile(
        (root / "grp" / ("pic" + std::to_string(i) + "_" + std::to_string(bits) + ".lz")).string(),
        packed);
    writeFile((root / "pictures" / ("pic" + std::to_string(i) + ".grp")).string(), file);
    grp.push_back({"cg/pic" + std::to_string(i) + ".grp", std::move(file), {}});
  }
  writeFile((root / "grp.pak").string(), buildPak(grp));
  std::printf("grp.pak: %d packed 1280x720 pictures\n", pictures);

  // With a time of their own, as real entries have (tar, extracting the same
  // files, warns about times before 1970).
  std::vector<PakEntrySpec> many;
  const miroha::FileTime time = miroha::fileTimeFromUnix(1141722303);
  for (int i = 0; i < smallEntries; ++i) {
    many.push_back(
        {"se/s" + std::to_string(i) + ".dat", content(200 + random() % 800, random), time});
  }
  writeFile((root / "many.pak").string(), buildPak(many, {.index = PakIndexStorage::compressed}));
  std::printf("many.pak: %d small entries in one directory\n", smallEntries);
  many.clear();

  // One name for all: the first thousand take the names of the candidate
  // order, the rest find every name taken.
  std::vector<PakEntrySpec> same;
  for (int i = 0; i < sameNameEntries; ++i) {
    same.push_back({"se/same.dat", content(200 + random() % 800, random), {}});
  }
  writeFile((root / "same.pak").string(), buildPak(same, {.index = PakIndexStorage::compressed}));
  std::printf("same.pak: %d small entries of one name\n", sameNameEntries);
  return 0;
}
