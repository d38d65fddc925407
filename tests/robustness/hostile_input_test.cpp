// Inputs and disks that work against the converter: archives nested thousands
// of levels deep, a disk that fills up, and output directories that already
// hold files.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "walk/source_extractor.h"
#include "support/pak_builder.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

using testing::buildPak;
using testing::bytesOf;
using testing::listFiles;
using testing::programPath;
using testing::runProcess;
using testing::TempDir;

TEST(HostileInput, ArchiveNestedThreeThousandLevelsDeepIsUnpackedToTheBound) {
  TempDir dir;
  auto archive =
      buildPak({{"leaf.txt", bytesOf("leaf"), {}}}, {.index = testing::PakIndexStorage::unpacked});
  for (int level = 0; level < 3000; ++level) {
    archive = buildPak({{"n.pak", std::move(archive), {}}},
                       {.index = testing::PakIndexStorage::unpacked});
  }
  ASSERT_LT(archive.size(), 4u << 20);  // a small file
  testing::writeFile(dir.native("deep.pak"), archive);
  const auto result =
      runProcess(programPath("miroha"), {"convert", "-o", dir.native("out"), "deep.pak"},
                 dir.path(), {}, testing::kJapaneseLocale);
  EXPECT_EQ(result.exitStatus, 1);
  // One line for the entry at the bound; the levels above it were unpacked,
  // and the archive past the bound is kept as it is stored.
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_NE(result.err.find(u8"アーカイブの入れ子が深すぎます(PAK展開)"), std::string::npos);
  const std::vector<std::string> files = listFiles(dir.native("out"));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].ends_with("/n.pak")) << files[0];
}

TEST(HostileInput, AFullDiskFailsTheEntryLeavesNothingOfItAndGoesOn) {
  TempDir dir;
  std::vector<uint8_t> big(3 << 20, 0x5A);
  testing::writeFile(dir.native("data.pak"),
                     buildPak({{"big.bin", big, {}}, {"small.txt", bytesOf("small"), {}}}));
  testing::writeFile(dir.native("next.pak"), buildPak({{"more.txt", bytesOf("more"), {}}}));
  // A file size limit of 1 MiB; the program must ignore SIGXFSZ itself.
  const auto result = runProcess(
      programPath("miroha"), {"convert", "-o", "out", "data.pak", "next.pak"},
      testing::ProcessOptions{.workingDirectory = dir.path(),
                              .fileSizeLimit = 1u << 20,
                              .environment = testing::kJapaneseLocale});
  EXPECT_EQ(result.exitStatus, 1);
  // The system's reason follows the message: the limit makes the write fail
  // with EFBIG.
  EXPECT_EQ(result.err, u8"出力ストリームへの書き込みエラー(ファイル出力)(" +
                            dir.native("data.pak") + u8"/big.bin): ファイルが大きすぎます\n");
  EXPECT_FALSE(testing::exists(dir.native("out/data_pak/big.bin")));
  EXPECT_EQ(testing::readFile(dir.native("out/data_pak/small.txt")), bytesOf("small"));
  EXPECT_EQ(testing::readFile(dir.native("out/next_pak/more.txt")), bytesOf("more"));
}

TEST(HostileInput, FilesAlreadyThereAreNeverChanged) {
  TempDir dir;
  testing::writeFile(dir.native("data.pak"), buildPak({{"a.txt", bytesOf("new a"), {}},
                                                       {"sub/b.txt", bytesOf("new b"), {}},
                                                       {"c.txt", bytesOf("new c"), {}}}));
  // Placed beforehand: the plain names, an underscore variant, and a plain
  // file where a directory would go.
  std::map<std::string, std::string> placed{{"out/data_pak/a.txt", "old a"},
                                            {"out/data_pak/_a.txt", "old _a"},
                                            {"out/data_pak/sub", "a file, not a directory"},
                                            {"out/data_pak/c.txt/inner", "c.txt is a directory"}};
  for (const auto& [path, text] : placed) testing::writeFile(dir.native(path), text);
  for (int run = 0; run < 2; ++run) {
    const auto result =
        runProcess(programPath("miroha"), {"convert", "-o", "out", "data.pak"}, dir.path());
    EXPECT_EQ(result.exitStatus, 0) << result.err;
  }
  for (const auto& [path, text] : placed) {
    EXPECT_EQ(testing::readFile(dir.native(path)), bytesOf(text)) << path;
  }
  // Every entry was written twice, under names that were free.
  const std::vector<std::string> expected{
      "data_pak/__a.txt",     "data_pak/___a.txt", "data_pak/_a.txt",      "data_pak/_c.txt",
      "data_pak/__c.txt",     "data_pak/a.txt",    "data_pak/c.txt/inner", "data_pak01/sub/_b.txt",
      "data_pak01/sub/b.txt", "data_pak/sub"};
  auto sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(listFiles(dir.native("out")), sorted);
  EXPECT_EQ(testing::readFile(dir.native("out/data_pak/__a.txt")), bytesOf("new a"));
}

}  // namespace
}  // namespace miroha
