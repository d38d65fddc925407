// Memory through `miroha convert` and `miroha test`: decompression bombs are
// kept as they are stored unless asked for, the memory budget keeps a
// parallel run to what a serial one could do under an address-space limit,
// a block the heap refuses says so, and entries whose names name no file
// are written all the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_fixtures.h"
#include "support/bmp_builder.h"
#include "support/bytes.h"
#include "support/pak_builder.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

namespace fs = std::filesystem;
using testing::buildPak;
using testing::Bytes;
using testing::kEnglish;
using testing::PakEntrySpec;
using testing::programPath;
using testing::runProcess;
using testing::TempDir;

using testing::runLengthBomb;

testing::ProcessResult miroha(const std::vector<std::string>& arguments, const TempDir& dir,
                              testing::ProcessOptions options = {}) {
  options.workingDirectory = dir.path();
  if (options.environment.empty()) options.environment = kEnglish;
  return runProcess(programPath("miroha"), arguments, options);
}

TEST(BombGuard, APictureThatExpandsPastItsLimitsIsKeptAsStoredWithItsReason) {
  TempDir dir;
  const Bytes bomb = runLengthBomb(32000, 32000);
  ASSERT_EQ(bomb.size(), 1080u);
  testing::writeFile(dir.native("bomb.pak"),
                     buildPak({{"b.bmp", bomb}, {"ok.txt", testing::bytesOf("fine")}}));
  for (const std::string jobs : {"1", "8"}) {
    SCOPED_TRACE("-j " + jobs);
    fs::remove_all(dir.native("out"));
    const auto result =
        miroha({"convert", "-q", "-j", jobs, "-o", dir.native("out"), "bomb.pak"}, dir);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "expands to 1.0 GB from 1.1 kB; kept as stored; --no-bomb-guard "
                          "converts it (" +
                              dir.native("bomb.pak") + "/b.bmp)\n");
    EXPECT_EQ(testing::readFile(dir.native("out/bomb_pak/b.bmp")), bomb);
    EXPECT_EQ(testing::readFile(dir.native("out/bomb_pak/ok.txt")), testing::bytesOf("fine"));
  }
}

TEST(BombGuard, PicturesWithinTheLimitsAndPicturesAskedForAreDecoded) {
  TempDir dir;
  // 64 MB, below 64 MiB: decoded.
  testing::writeFile(dir.native("edge.pak"), buildPak({{"e.bmp", runLengthBomb(8000, 8000)}}));
  // 100 MB, decoded only when asked.
  testing::writeFile(dir.native("bomb.pak"), buildPak({{"b.bmp", runLengthBomb(10000, 10000)}}));
  auto result = miroha({"test", "-q", "edge.pak"}, dir);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  result = miroha({"test", "-q", "bomb.pak"}, dir);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find("expands to 100.0 MB from 1.1 kB"), std::string::npos) << result.err;
  result = miroha({"test", "-q", "--no-bomb-guard", "bomb.pak"}, dir);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
}

// Sixteen pictures of 100 MB each, decoded on request, by eight workers in
// an address space of 768 MiB: all of them at once would not fit (and did
// not: which ones failed depended on the timing); within the budget every
// worker waits for its memory and the run is the serial one. Whatever the
// allocator's arenas: every worker's thread took one of its own (64 MiB of
// address space each), which the budget did not count, and pictures failed
// "out of memory" at -j 8 and 16 unless MALLOC_ARENA_MAX said otherwise.
TEST(MemoryBudget, AParallelRunUnderAnAddressSpaceLimitIsTheSerialOne) {
  if (testing::kAddressSanitizer) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
  TempDir dir;
  std::vector<PakEntrySpec> entries;
  for (int i = 0; i < 16; ++i) {
    entries.push_back({"b" + std::to_string(i) + ".bmp", runLengthBomb(10000, 10000)});
  }
  testing::writeFile(dir.native("bombs.pak"), buildPak(entries));
  for (const char* arenas : {"", "2"}) {
    SCOPED_TRACE(std::string("MALLOC_ARENA_MAX=") + arenas);
    testing::ProcessOptions limited;
    limited.addressSpaceLimit = uint64_t{768} << 20;
    limited.environment = kEnglish;
    if (*arenas != '\0') limited.environment["MALLOC_ARENA_MAX"] = arenas;
    const auto serial = miroha({"test", "--no-bomb-guard", "-j", "1", "bombs.pak"}, dir, limited);
    EXPECT_EQ(serial.exitStatus, 0) << serial.err;
    for (const std::string jobs : {"8", "16"}) {
      const auto parallel =
          miroha({"test", "--no-bomb-guard", "-j", jobs, "bombs.pak"}, dir, limited);
      EXPECT_EQ(parallel.exitStatus, serial.exitStatus) << "-j " << jobs;
      EXPECT_EQ(parallel.err, serial.err) << "-j " << jobs;
      EXPECT_EQ(parallel.out, serial.out) << "-j " << jobs;
    }
  }
}

TEST(MemoryBudget, TheBudgetIsASizeOfAtLeastOneMebibyte) {
  TempDir dir;
  testing::writeFile(dir.native("a.pak"), buildPak({{"a.txt", testing::bytesOf("a")}}));
  struct Case {
    const char* memory;
    int exitStatus;
  };
  const Case cases[] = {{"1M", 0},  {"512m", 0}, {"2G", 0},  {"3GiB", 0}, {"1048576", 0},
                        {"1T", 0},  {"0", 2},    {"1K", 2},  {"12X", 2},  {"M", 2},
                        {"-5M", 2}, {"1.5G", 2}, {"99999999999999999999", 2}};
  for (const Case& c : cases) {
    const auto result = miroha({"test", "-q", "--memory", c.memory, "a.pak"}, dir);
    EXPECT_EQ(result.exitStatus, c.exitStatus) << c.memory << ": " << result.err;
    if (c.exitStatus == 2) {
      EXPECT_NE(result.err.find(std::string("memory size '") + c.memory + "'"), std::string::npos)
          << result.err;
    }
  }
}

// A picture refused for want of memory: the line says so after its message,
// as it says a system's reason.
TEST(MemoryBudget, APictureTheHeapCannotHoldSaysOutOfMemory) {
  if (testing::kAddressSanitizer) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
  TempDir dir;
  testing::writeFile(dir.native("bomb.pak"), buildPak({{"b.bmp", runLengthBomb(20000, 20000)}}));
  testing::ProcessOptions limited;
  limited.addressSpaceLimit = uint64_t{256} << 20;
  limited.environment = kEnglish;
  const auto result =
      miroha({"convert", "-q", "--no-bomb-guard", "-j", "1", "-o", dir.native("out"), "bomb.pak"},
             dir, limited);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "error writing the output picture " + dir.native("out/bomb_pak/b.bmp") +
                            " (" + dir.native("bomb.pak") + "/b.bmp): out of memory\n");
}

// Entries whose names resolve to no file name were lost ("cannot create the
// output file .../trav_pak/"): each is written as an entry without a name
// is, and the line gives its stored name.
TEST(EntryNames, NamesThatNameNoFileAreWrittenAsUnnamedEntries) {
  TempDir dir;
  const std::vector<std::string> names = {"..", ".", "a/", "\\", "a/..", "ok.txt"};
  std::vector<PakEntrySpec> entries;
  for (size_t i = 0; i < names.size(); ++i) {
    entries.push_back({names[i], testing::bytesOf("entry " + std::to_string(i))});
  }
  testing::writeFile(dir.native("trav.pak"), buildPak(entries));
  for (const std::string jobs : {"1", "8"}) {
    SCOPED_TRACE("-j " + jobs);
    fs::remove_all(dir.native("out"));
    const auto result =
        miroha({"convert", "-q", "-j", jobs, "-o", dir.native("out"), "trav.pak"}, dir);
    EXPECT_EQ(result.exitStatus, 1);
    std::string expected;
    for (size_t i = 0; i + 1 < names.size(); ++i) {
      std::string shown = names[i];
      for (char& c : shown) c = c == '\\' ? '/' : c;
      const std::string unnamed = "noname0000" + std::to_string(i);
      expected += "the stored name names no file; written as " + unnamed + " (" +
                  dir.native("trav.pak") + "/" + shown + ")\n";
      EXPECT_EQ(testing::readFile(dir.native("out/trav_pak/" + unnamed)),
                testing::bytesOf("entry " + std::to_string(i)));
    }
    EXPECT_EQ(result.err, expected);
    EXPECT_EQ(testing::listFiles(dir.native("out")).size(), names.size());
  }
}

}  // namespace
}  // namespace miroha
