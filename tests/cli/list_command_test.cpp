// The list command as a user runs it, on archives of the fixture builder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pak_builder.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

using testing::PakEntrySpec;
using testing::programPath;
using testing::runProcess;
using testing::TempDir;

std::vector<uint8_t> filled(size_t size) { return std::vector<uint8_t>(size, 0x42); }

// Names are CP932 in the archive ("表示" is 95 5C 8E A6, with a 0x5C trail
// byte) and come out as UTF-8.
std::vector<PakEntrySpec> entries() {
  return {{"readme.txt", filled(12), fileTimeFromUnix(1000000000)},
          {"dropped", {}, fileTimeFromUnix(1)},
          {"gfx/表示.grp", filled(300), FileTime{0, 0}},
          {"", filled(5), fileTimeFromUnix(1234567890)}};
}

void writeArchive(const std::string& path, int version) {
  testing::PakOptions options;
  options.version = version;
  options.index = testing::PakIndexStorage::compressed;
  options.scrambleKey = 0x3C;
  testing::writeFile(path, testing::buildPak(entries(), options));
}

TEST(ListCommand, VersionFiveArchiveShowsEntriesWithTheirTimes) {
  TempDir dir;
  writeArchive(dir.native("five.pak"), 5);
  const auto result = runProcess(programPath("miroha"), {"list", "five.pak"}, dir.path());
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, std::string(u8"five.pak: PAK バージョン 5、エントリ 3 個\n"
                                    u8"     0         12  2001-09-09T01:46:40Z  readme.txt\n"
                                    u8"     1        300  1601-01-01T00:00:00Z  gfx/表示.grp\n"
                                    u8"     2          5  2009-02-13T23:31:30Z  noname00002\n"));
}

TEST(ListCommand, VersionFourArchiveHasNoTimes) {
  TempDir dir;
  writeArchive(dir.native("four.pak"), 4);
  const auto result = runProcess(programPath("miroha"), {"list", "--", "four.pak"}, dir.path());
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, std::string(u8"four.pak: PAK バージョン 4、エントリ 3 個\n"
                                    u8"     0         12  -                     readme.txt\n"
                                    u8"     1        300  -                     gfx/表示.grp\n"
                                    u8"     2          5  -                     noname00002\n"));
}

TEST(ListCommand, FilesThatAreNotArchivesAreReportedAsTheJobReportsThem) {
  TempDir dir;
  writeArchive(dir.native("a.pak"), 5);
  testing::writeFile(dir.native("notes.txt"), std::string("plain text, long enough to be read\n"));
  writeArchive(dir.native("b.pak"), 4);
  const auto result = runProcess(
      programPath("miroha"), {"list", "a.pak", "notes.txt", "missing.pak", "b.pak"}, dir.path());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, u8"対応していないファイルです(" + dir.native("notes.txt") + ")\n" +
                            u8"ファイルが開けませんでした(抽出スレッド最上位)(" +
                            dir.native("missing.pak") + "): No such file or directory\n");
  // Both archives are still listed, in order.
  const size_t first = result.out.find(u8"a.pak: PAK バージョン 5、エントリ 3 個\n");
  const size_t second = result.out.find(u8"b.pak: PAK バージョン 4、エントリ 3 個\n");
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
}

TEST(ListCommand, EntryWhoseBytesCannotBeReadIsLoggedWithItsName) {
  TempDir dir;
  // The record's offset keeps it inside the archive's length, but counted
  // from the data area it ends past the end of the file.
  std::vector<PakEntrySpec> list{{"ok.bin", filled(40)}, {"sub/cut.bin", filled(8)}};
  list[1].offset = 100;
  testing::PakOptions options;
  options.dataFirst = false;
  options.unclaimedBytes = 20;
  const std::vector<uint8_t> bytes = testing::buildPak(list, options);
  ASSERT_LE(100u + 8u, bytes.size());
  testing::writeFile(dir.native("cut.pak"), bytes);
  const auto result = runProcess(programPath("miroha"), {"list", "cut.pak"}, dir.path());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, std::string(u8"cut.pak: PAK バージョン 5、エントリ 2 個\n"
                                    "     0         40  1601-01-01T00:00:00Z  ok.bin\n"
                                    "     1          ?  1601-01-01T00:00:00Z  sub/cut.bin\n"));
  EXPECT_EQ(result.err,
            u8"データ読み込みエラー(PAKV5データ展開)(" + dir.native("cut.pak") + "/sub/cut.bin)\n");
}

TEST(ListCommand, WithoutFilesIsAUsageError) {
  EXPECT_EQ(runProcess(programPath("miroha"), {"list"}).exitStatus, 2);
}

}  // namespace
}  // namespace miroha
