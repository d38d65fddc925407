// `miroha unpack` as a user runs it: entries written exactly as stored with
// their times, the manifest beside them, names that collide, a second unpack
// into the same directory, inputs that are not archives, and an interrupt.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "job/manifest.h"
#include "pack/pack_fixtures.h"
#include "support/bmp_builder.h"
#include "support/grp_builder.h"
#include "support/pak_builder.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

namespace fs = std::filesystem;
using testing::buildGrp;
using testing::buildPak;
using testing::Bytes;
using testing::bytesOf;
using testing::listFiles;
using testing::miroha;
using testing::PakEntrySpec;
using testing::runProcess;
using testing::samplePicture;
using testing::TempDir;

std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

int64_t modifiedSeconds(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mtime : -1;
}

class UnpackCommand : public ::testing::Test {
 protected:
  testing::ProcessResult run(const std::vector<std::string>& arguments) {
    return miroha(arguments, dir.path());
  }
  Manifest manifestOf(const std::string& relative) {
    Manifest manifest;
    ManifestProblem problem;
    EXPECT_TRUE(
        manifestFromJson(textOf(testing::readFile(dir.native(relative))), &manifest, &problem))
        << relative;
    return manifest;
  }

  TempDir dir;
};

// Entries that convert would change: a picture, a bitmap, PNG bytes under
// another extension, a nested archive.
TEST_F(UnpackCommand, EntriesAreWrittenAsStoredWithTheirTimes) {
  const Bytes picture = buildGrp(samplePicture(9, 4, 24));
  const Bytes bitmap = testing::buildBitmap(samplePicture(3, 3, 8));
  const Bytes png = testing::pngFromBmp(testing::buildBitmap(samplePicture(2, 2, 24)), 9);
  const Bytes inner = buildPak({{"one.txt", bytesOf("1")}});
  testing::writeFile(dir.native("data.pak"),
                     buildPak({{"bg/title.grp", picture, fileTimeFromUnix(1100000000)},
                               {"win.bmp", bitmap, fileTimeFromUnix(1200000000)},
                               {"icon.dat", png, fileTimeFromUnix(1300000000)},
                               {"inner.pak", inner, fileTimeFromUnix(1400000000)}}));
  const auto result = run({"unpack", "-v", "-o", "out", "data.pak"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // With -v each file as it is written, the manifest last, then the summary.
  EXPECT_EQ(result.out,
            "data_pak/bg/title.grp\ndata_pak/win.bmp\ndata_pak/icon.dat\n"
            "data_pak/inner.pak\ndata_pak.manifest.json\n" +
                std::string(u8"1 個中 1 個のファイルを処理し、4 個のファイルを ") +
                dir.native("out") + u8" 以下に書き出しました\n");
  const std::vector<std::string> expected{"data_pak.manifest.json", "data_pak/bg/title.grp",
                                          "data_pak/icon.dat", "data_pak/inner.pak",
                                          "data_pak/win.bmp"};
  EXPECT_EQ(listFiles(dir.native("out")), expected);
  EXPECT_EQ(testing::readFile(dir.native("out/data_pak/bg/title.grp")), picture);
  EXPECT_EQ(testing::readFile(dir.native("out/data_pak/win.bmp")), bitmap);
  EXPECT_EQ(testing::readFile(dir.native("out/data_pak/icon.dat")), png);
  EXPECT_EQ(testing::readFile(dir.native("out/data_pak/inner.pak")), inner);
  EXPECT_EQ(modifiedSeconds(dir.native("out/data_pak/bg/title.grp")), 1100000000);
  EXPECT_EQ(modifiedSeconds(dir.native("out/data_pak/inner.pak")), 1400000000);
}

TEST_F(UnpackCommand, TheManifestRecordsTheArchiveAndEveryEntry) {
  // Version 4 keeps no times; a record of size 0 is counted, not listed.
  for (const int version : {5, 4}) {
    SCOPED_TRACE(version);
    fs::remove_all(dir.native("out"));
    testing::writeFile(dir.native("data.pak"),
                       buildPak({{"表示/a.txt", bytesOf("a"), fileTimeFromUnix(1000000000, 700)},
                                 {"gone.dat", {}},
                                 {"\x80odd.bin", bytesOf("odd"), fileTimeFromUnix(1000000001)},
                                 {"", bytesOf("unnamed"), fileTimeFromUnix(1000000002)}},
                                {.version = version, .scrambleKey = 0x1234, .dataFirst = false}));
    ASSERT_EQ(run({"unpack", "-q", "-o", "out", "data.pak"}).exitStatus, 0);
    const std::string text = textOf(testing::readFile(dir.native("out/data_pak.manifest.json")));
    const Manifest manifest = manifestOf("out/data_pak.manifest.json");
    EXPECT_EQ(manifest.archiveName, "data.pak");
    EXPECT_EQ(manifest.directory, "data_pak");
    EXPECT_EQ(manifest.archive.version, version);
    EXPECT_EQ(manifest.archive.scrambleKey, 0x1234u);
    EXPECT_TRUE(manifest.archive.packedIndex);
    EXPECT_TRUE(manifest.archive.dataAfterIndex);
    EXPECT_EQ(manifest.archive.droppedEmptyRecords, 1u);
    ASSERT_EQ(manifest.archive.entries.size(), 3u);
    const auto& entries = manifest.archive.entries;
    EXPECT_EQ(entries[0].storedName, "表示/a.txt");
    EXPECT_EQ(entries[0].path, std::optional<std::string>(u8"data_pak/表示/a.txt"));
    EXPECT_EQ(entries[1].storedName, "\x80odd.bin");
    EXPECT_EQ(entries[1].path, std::optional<std::string>("data_pak/%80odd.bin"));
    EXPECT_EQ(entries[2].storedName, "");
    EXPECT_EQ(entries[2].path, std::optional<std::string>("data_pak/noname00002"));
    EXPECT_EQ(entries[2].index, 2u);
    EXPECT_EQ(entries[1].size, 3u);
    if (version == 5) {
      ASSERT_TRUE(entries[0].time.has_value());
      EXPECT_EQ(entries[0].time->ticks(), fileTimeFromUnix(1000000000, 700).ticks());
      EXPECT_NE(text.find(R"("timeUtc": "2001-09-09T01:46:40Z")"), std::string::npos) << text;
    } else {
      EXPECT_FALSE(entries[0].time.has_value());
      EXPECT_EQ(text.find("time"), std::string::npos) << text;
    }
    // People read the names as UTF-8; only the one that is not CP932 needs
    // its bytes in hex.
    EXPECT_NE(text.find(u8R"("name": "表示/a.txt")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("nameHex": "806f64642e62696e")"), std::string::npos) << text;
    EXPECT_EQ(text.find("nameHex"), text.rfind("nameHex")) << text;
  }
}

TEST_F(UnpackCommand, NamesThatCollideGetFreeNamesAndTheManifestSaysWhich) {
  testing::writeFile(dir.native("data.pak"),
                     buildPak({{"a.txt", bytesOf("first")}, {"a.txt", bytesOf("second")}}));
  ASSERT_EQ(run({"unpack", "-q", "-o", "out", "data.pak"}).exitStatus, 0);
  const Manifest manifest = manifestOf("out/data_pak.manifest.json");
  ASSERT_EQ(manifest.archive.entries.size(), 2u);
  EXPECT_EQ(manifest.archive.entries[1].storedName, "a.txt");
  EXPECT_EQ(manifest.archive.entries[1].path, std::optional<std::string>("data_pak/_a.txt"));
  EXPECT_EQ(testing::readFile(dir.native("out/data_pak/_a.txt")), bytesOf("second"));
}

// Unpacking the same archive twice into one directory overwrites nothing: the
// second set of files and its manifest take free names, and that manifest
// builds the archive from them.
// An earlier unpack is never mixed with a new one without being asked (it
// used to get "_a.txt" copies and a "_data_pak.manifest.json", which pack
// then took in as new entries without a word): refused, finished with
// --skip-existing, or replaced whole with --force.
TEST_F(UnpackCommand, AnEarlierUnpackIsRefusedFinishedOrReplacedWhole) {
  const Bytes archive =
      buildPak({{"a.txt", bytesOf("alpha")}, {"sub/b.txt", bytesOf("beta")}}, {.scrambleKey = 3});
  testing::writeFile(dir.native("data.pak"), archive);
  ASSERT_EQ(run({"unpack", "-q", "-o", "out", "data.pak"}).exitStatus, 0);
  const Bytes firstManifest = testing::readFile(dir.native("out/data_pak.manifest.json"));
  testing::writeFile(dir.native("out/data_pak/a.txt"), std::string("edited"));
  const std::vector<std::string> unpacked{"data_pak.manifest.json", "data_pak/a.txt",
                                          "data_pak/sub/b.txt"};

  const auto refused = run({"unpack", "-q", "-o", "out", "data.pak"});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.err, u8"miroha: out/data_pak に前の展開があります (--force "
                         u8"で丸ごと置き換え、--skip-existing で仕上げます)\n");
  EXPECT_EQ(testing::listFiles(dir.native("out")), unpacked);
  EXPECT_EQ(testing::readFile(dir.native("out/data_pak/a.txt")), bytesOf("edited"));

  // Finishing: what is there stays, what is missing comes back.
  fs::remove(dir.native("out/data_pak/sub/b.txt"));
  ASSERT_EQ(run({"unpack", "-q", "--skip-existing", "-o", "out", "data.pak"}).exitStatus, 0);
  EXPECT_EQ(testing::listFiles(dir.native("out")), unpacked);
  EXPECT_EQ(testing::readFile(dir.native("out/data_pak/a.txt")), bytesOf("edited"));
  EXPECT_EQ(testing::readFile(dir.native("out/data_pak/sub/b.txt")), bytesOf("beta"));
  EXPECT_EQ(testing::readFile(dir.native("out/data_pak.manifest.json")), firstManifest);

  // A file the manifest does not list is added by pack, never silently.
  testing::writeFile(dir.native("out/data_pak/extra.txt"), std::string("extra"));
  const auto pack = run({"pack", "-v", "--manifest", "out/data_pak.manifest.json", "-o", "re.pak",
                         "out/data_pak"});
  ASSERT_EQ(pack.exitStatus, 0) << pack.err;
  EXPECT_EQ(pack.out, dir.native("out/data_pak/extra.txt") +
                          u8" (マニフェストにないので加えました)\n"
                          u8"3 個のエントリを re.pak に書き出しました (うち 1 "
                          u8"個はマニフェストにないファイルです)\n");
  const auto rebuilt = testing::decodeArchiveFile(dir.native("re.pak"));
  ASSERT_TRUE(rebuilt.has_value());
  ASSERT_EQ(rebuilt->entries.size(), 3u);
  EXPECT_EQ(rebuilt->entries[2].storedName, "extra.txt");

  // Replacing: the new unpack, whole; nothing of the earlier one stays,
  // and nothing of the work beside it.
  ASSERT_EQ(run({"unpack", "-q", "--force", "-o", "out", "data.pak"}).exitStatus, 0);
  EXPECT_EQ(testing::listFiles(dir.native("out")), unpacked);
  EXPECT_EQ(testing::readFile(dir.native("out/data_pak/a.txt")), bytesOf("alpha"));
  EXPECT_EQ(testing::readFile(dir.native("out/data_pak.manifest.json")), firstManifest);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.native("out"))) ++entries;
  EXPECT_EQ(entries, 2u);
}

TEST_F(UnpackCommand, WhatIsNotAnArchiveIsReportedAndGetsNoManifest) {
  testing::writeFile(dir.native("notes.txt"), std::string("plain text, long enough to be read"));
  testing::writeFile(dir.native("picture.grp"), buildGrp(samplePicture(4, 4, 24)));
  const auto result = run({"unpack", "-q", "-o", "out", "notes.txt", "picture.grp"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, u8"対応していないファイルです(" + dir.native("notes.txt") + ")\n" +
                            u8"対応していないファイルです(" + dir.native("picture.grp") + ")\n");
  EXPECT_EQ(listFiles(dir.native("out")), std::vector<std::string>{});
}

// An interrupted unpack leaves the files it wrote, but no manifest that
// would rebuild a smaller archive without a word.
TEST_F(UnpackCommand, AnInterruptedArchiveGetsNoManifest) {
  constexpr uint32_t kLarge = 512u << 20;
  testing::PakLayout layout;
  Bytes bytes =
      buildPak({{"first.txt", bytesOf("first")}, {"big.bin", bytesOf("x")}},
               {.index = testing::PakIndexStorage::unpacked, .dataFirst = false}, &layout);
  // The large entry is the last thing in the file; it grows into a hole.
  testing::putU32(bytes, layout.indexOffset + 104 + testing::kPakRecordSizeField, kLarge);
  bytes.pop_back();
  testing::writeFile(dir.native("data.pak"), bytes);
  fs::resize_file(dir.native("data.pak"), bytes.size() + kLarge);

  testing::ProcessOptions options;
  options.workingDirectory = dir.path();
  const std::string first = dir.native("out/data_pak/first.txt");
  options.interruptWhen = [&] { return testing::exists(first); };
  const auto result = runProcess(testing::programPath("miroha"),
                                 {"unpack", "-q", "-o", "out", "data.pak"}, options);
  EXPECT_EQ(result.exitStatus, 128 + SIGINT) << result.err;
  EXPECT_TRUE(testing::exists(first));
  EXPECT_FALSE(testing::exists(dir.native("out/data_pak.manifest.json")));
}

// An archive whose last entry, `size` bytes of a hole, takes long enough to
// write that an interrupt comes in the middle of it.
void writeArchiveWithLargeEntry(const std::string& path, uint32_t size) {
  testing::PakLayout layout;
  Bytes bytes =
      buildPak({{"first.txt", bytesOf("first")}, {"big.bin", bytesOf("x")}},
               {.index = testing::PakIndexStorage::unpacked, .dataFirst = false}, &layout);
  testing::putU32(bytes, layout.indexOffset + 104 + testing::kPakRecordSizeField, size);
  bytes.pop_back();
  testing::writeFile(path, bytes);
  fs::resize_file(path, bytes.size() + size);
}

// The hidden directories of replacing unpacks in `directory`.
std::vector<std::string> hiddenUnpacks(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".miroha-unpack-")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A replacing unpack is made in a hidden directory first. A second Ctrl+C
// (which ends the program at once) or SIGKILL left it, hundreds of
// megabytes, for good. A second interrupt takes it along; what a kill leaves
// is removed by the next unpack into the same directory, by the rules for
// hidden files: only directories of this user, named by the pattern, whose
// process is gone, links never followed.
TEST_F(UnpackCommand, AReplacingUnpackCutShortLeavesNoHiddenDirectoryForGood) {
  testing::writeFile(dir.native("small/data.pak"), buildPak({{"a.txt", bytesOf("alpha")}}));
  writeArchiveWithLargeEntry(dir.native("data.pak"), 768u << 20);
  const std::string out = dir.native("out");
  const auto earlierUnpack = [&] {
    fs::remove_all(out);
    ASSERT_EQ(run({"unpack", "-q", "-o", "out", "small/data.pak"}).exitStatus, 0);
  };
  // Interrupted once the new tree is being written in the hidden directory.
  const auto interruptedUnpack = [&](int signal, int count) {
    testing::ProcessOptions options;
    options.workingDirectory = dir.path();
    options.interruptSignal = signal;
    options.interruptCount = count;
    options.interruptWhen = [&] {
      for (const std::string& name : hiddenUnpacks(out)) {
        if (testing::exists(out + "/" + name + "/data_pak/first.txt")) return true;
      }
      return false;
    };
    return runProcess(testing::programPath("miroha"),
                      {"unpack", "-q", "--force", "-o", "out", "data.pak"}, options);
  };

  earlierUnpack();
  const auto twice = interruptedUnpack(SIGINT, 2);
  EXPECT_EQ(twice.exitStatus, 128 + SIGINT) << twice.err;
  EXPECT_EQ(hiddenUnpacks(out), std::vector<std::string>{});
  EXPECT_EQ(testing::readFile(out + "/data_pak/a.txt"), bytesOf("alpha"));

  earlierUnpack();
  const auto killed = interruptedUnpack(SIGKILL, 1);
  EXPECT_EQ(killed.exitStatus, 128 + SIGKILL);
  ASSERT_EQ(hiddenUnpacks(out).size(), 1u) << "a killed unpack leaves its hidden directory";
  // Beside it, what only looks like one to remove: a live process's (this
  // one's), a process id out of range, a name off the pattern, a link to a
  // directory of a process that is gone (the killed one), and a file.
  const std::string dead =
      hiddenUnpacks(out)[0].substr(15, hiddenUnpacks(out)[0].find('-', 15) - 15);
  const std::string live = ".miroha-unpack-" + std::to_string(getpid()) + "-AbC123";
  const std::vector<std::string> kept = {
      live, ".miroha-unpack-99999999999-AbC123", ".miroha-unpack-" + dead + "-toolong1",
      ".miroha-unpack-" + dead + "-Linked", ".miroha-unpack-" + dead + "-AFile1"};
  fs::create_directories(out + "/" + kept[0] + "/data_pak");
  fs::create_directories(out + "/" + kept[1]);
  fs::create_directories(out + "/" + kept[2]);
  testing::writeFile(dir.native("elsewhere/keep.txt"), std::string("keep"));
  fs::create_directory_symlink(dir.native("elsewhere"), out + "/" + kept[3]);
  testing::writeFile(out + "/" + kept[4], std::string("file"));
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());

  const auto next = run({"unpack", "-q", "--force", "-o", "out", "small/data.pak"});
  EXPECT_EQ(next.exitStatus, 0) << next.err;
  EXPECT_EQ(hiddenUnpacks(out), expected);
  EXPECT_EQ(testing::readFile(dir.native("elsewhere/keep.txt")), bytesOf("keep"));
  EXPECT_EQ(testing::readFile(out + "/data_pak/a.txt"), bytesOf("alpha"));
}

// The line that says a manifest was not written names it where it was to
// go, not in the hidden directory a replacing unpack writes into.
TEST_F(UnpackCommand, AManifestNotWrittenIsNamedWhereItWasToGo) {
  testing::writeFile(dir.native("small/data.pak"), buildPak({{"a.txt", bytesOf("alpha")}}));
  ASSERT_EQ(run({"unpack", "-q", "-o", "out", "small/data.pak"}).exitStatus, 0);
  // A file-size limit below the large entry: it cannot be written.
  writeArchiveWithLargeEntry(dir.native("data.pak"), 1u << 20);
  testing::ProcessOptions options;
  options.workingDirectory = dir.path();
  options.fileSizeLimit = 64u << 10;
  const auto result = runProcess(testing::programPath("miroha"),
                                 {"unpack", "-q", "--force", "-o", "out", "data.pak"}, options);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find(dir.native("out/data_pak.manifest.json")), std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find(".miroha-unpack"), std::string::npos) << result.err;
  EXPECT_EQ(testing::readFile(dir.native("out/data_pak/a.txt")), bytesOf("alpha"));
}

}  // namespace
}  // namespace miroha
