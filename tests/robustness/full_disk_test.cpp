// Disks that fill up under the real program: a file size limit (as `ulimit -f`
// sets it) and, where the tests may mount one, a small tmpfs. Whatever does
// not fit leaves nothing under its name, unpack writes no manifest for a
// tree with entries missing, and a second run with --skip-existing makes
// exactly the tree of a run that never ran out of space.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/grp_builder.h"
#include "support/pak_builder.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::bytesOf;
using testing::programPath;
using testing::runProcess;
using testing::TempDir;

// What `ulimit -f 500` allows.
constexpr uint64_t kLimit = 500 * 1024;

// Every regular file below `root` (hidden ones too) with its bytes.
std::map<std::string, Bytes> treeOf(const std::string& root) {
  std::map<std::string, Bytes> tree;
  for (const std::string& file : testing::listFiles(root)) {
    tree[file] = testing::readFile(root + "/" + file);
  }
  return tree;
}

Bytes filled(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
  return bytes;
}

// Entries that do not fit beside ones that do, under names they share, so
// that a name given to the wrong entry shows: two entries named b00.bin,
// pictures too large to write beside small ones of the same name (handed
// to workers with -j), and a nested archive with its own large entry.
Bytes fullDiskArchive() {
  const FileTime time{0xD6C2D5C0u, 0x01C64194u};
  const Bytes nested = testing::buildPak({{"inner.bin", filled(560000, 3), time},
                                          {"inner.bin", filled(700, 4), time}});
  return testing::buildPak({
      {"b00.bin", filled(600000, 1), time},
      {"b00.bin", filled(900, 2), time},
      {"s01.txt", bytesOf("small"), time},
      {"cg\\pic.grp", testing::buildGrp(testing::samplePicture(450, 450, 24, 5)), time},
      {"cg\\pic.grp", testing::buildGrp(testing::samplePicture(16, 16, 24, 6)), time},
      {"sub.pak", nested, time},
      {"b02.bin", filled(700000, 7), time},
      {"s03.txt", bytesOf("last"), time},
  });
}

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override { testing::writeFile(dir.native("data.pak"), fullDiskArchive()); }

  testing::ProcessResult miroha(const std::vector<std::string>& arguments,
                                std::optional<uint64_t> limit = {}) {
    return runProcess(programPath("miroha"), arguments,
                      testing::ProcessOptions{.workingDirectory = dir.path(), .fileSizeLimit = limit});
  }

  // What `command` makes of the archive with room to spare.
  std::map<std::string, Bytes> reference(const std::string& command) {
    const auto result = miroha({command, "-q", "-o", "ref-" + command, "data.pak"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return treeOf(dir.native("ref-" + command));
  }

  TempDir dir;
};

// Every file of `tree` is the file of the same name in `whole`.
void expectEveryFileWhole(const std::map<std::string, Bytes>& tree,
                          const std::map<std::string, Bytes>& whole) {
  for (const auto& [name, bytes] : tree) {
    const auto found = whole.find(name);
    ASSERT_NE(found, whole.end()) << name << " is in no tree written with room";
    EXPECT_EQ(bytes, found->second) << name << " is not whole";
  }
}

TEST_F(FullDisk, ConvertLeavesOnlyWholeFilesAndSkipExistingFinishesTheTree) {
  const std::map<std::string, Bytes> whole = reference("convert");
  for (const char* workers : {"1", "4"}) {
    const std::string out = std::string("out-j") + workers;
    const auto full = miroha({"convert", "-q", "-j", workers, "-o", out, "data.pak"}, kLimit);
    EXPECT_EQ(full.exitStatus, 1) << workers;
    // b00.bin, the large picture, inner.bin and b02.bin: one line each.
    EXPECT_EQ(std::count(full.err.begin(), full.err.end(), '\n'), 4) << full.err;
    const std::map<std::string, Bytes> partial = treeOf(dir.native(out));
    expectEveryFileWhole(partial, whole);
    EXPECT_FALSE(partial.contains("data_pak/b00.bin")) << workers;
    EXPECT_TRUE(partial.contains("data_pak/_b00.bin")) << workers;

    const auto resumed = miroha({"convert", "-q", "-j", workers, "--skip-existing", "-o", out,
                                 "data.pak"});
    EXPECT_EQ(resumed.exitStatus, 0) << resumed.err;
    EXPECT_EQ(treeOf(dir.native(out)), whole) << workers;
  }
}

TEST_F(FullDisk, UnpackWritesNoManifestForATreeWithEntriesMissing) {
  const std::map<std::string, Bytes> whole = reference("unpack");
  ASSERT_TRUE(whole.contains("data_pak.manifest.json"));
  const auto full = miroha({"unpack", "-q", "-o", "u", "data.pak"}, kLimit);
  EXPECT_EQ(full.exitStatus, 1);
  // The entries that do not fit, then the manifest that is not written.
  EXPECT_NE(full.err.find(dir.native("u/data_pak.manifest.json")), std::string::npos) << full.err;
  const std::map<std::string, Bytes> partial = treeOf(dir.native("u"));
  expectEveryFileWhole(partial, whole);
  EXPECT_FALSE(partial.contains("data_pak/b00.bin"));
  EXPECT_FALSE(partial.contains("data_pak.manifest.json"));

  // Without its manifest the tree does not pack back as the archive.
  const auto pack = miroha({"pack", "--manifest", "u/data_pak.manifest.json", "-o", "new.pak",
                            "u/data_pak"});
  EXPECT_NE(pack.exitStatus, 0);
  EXPECT_FALSE(testing::exists(dir.native("new.pak")));

  // With room again, --skip-existing finishes it, manifest and all.
  const auto resumed = miroha({"unpack", "-q", "--skip-existing", "-o", "u", "data.pak"});
  EXPECT_EQ(resumed.exitStatus, 0) << resumed.err;
  EXPECT_EQ(treeOf(dir.native("u")), whole);
}

// Runs `script` with sh in a mount namespace of its own, where `mount` is a
// tmpfs of `size`; what the script copies out stays. Skips the test when
// this process may not make the namespace (it must run as root).
testing::ProcessResult inSmallFileSystem(const TempDir& dir, const std::string& size,
                                         const std::string& script) {
  fs::create_directories(dir.native("mnt"));
  const std::string prologue =
      "mount -t tmpfs -o size=" + size + " tmpfs mnt || exit 77\n" + "miroha=" +
      programPath("miroha") + "\n";
  return runProcess("unshare", {"--mount", "--propagation", "private", "sh", "-ec",
                                prologue + script},
                    testing::ProcessOptions{.workingDirectory = dir.path()});
}

TEST_F(FullDisk, ASmallFileSystemThatFillsUpLeavesOnlyWholeFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  const std::map<std::string, Bytes> convertWhole = reference("convert");
  const std::map<std::string, Bytes> unpackWhole = reference("unpack");
  // 1 MiB holds some of the entries: the first run fills it; the second
  // finds room after a remount and finishes.
  const auto result = inSmallFileSystem(dir, "1m",
                                        "set +e\n"
                                        "$miroha convert -q -j 4 -o mnt/c data.pak 2>full.err\n"
                                        "echo $? >full.status\n"
                                        "$miroha unpack -q -o mnt/u data.pak 2>unpack.err\n"
                                        "echo $? >unpack.status\n"
                                        "set -e\n"
                                        "cp -a mnt/c full && cp -a mnt/u unpacked\n"
                                        "mount -o remount,size=64m mnt\n"
                                        "$miroha convert -q -j 4 --skip-existing -o mnt/c data.pak\n"
                                        "cp -a mnt/c resumed\n");
  if (result.exitStatus == 77) GTEST_SKIP() << "no tmpfs could be mounted: " << result.err;
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(testing::readFile(dir.native("full.status")), bytesOf("1\n"));
  EXPECT_EQ(testing::readFile(dir.native("unpack.status")), bytesOf("1\n"));
  const std::map<std::string, Bytes> full = treeOf(dir.native("full"));
  expectEveryFileWhole(full, convertWhole);
  EXPECT_LT(full.size(), convertWhole.size());
  const std::map<std::string, Bytes> unpacked = treeOf(dir.native("unpacked"));
  expectEveryFileWhole(unpacked, unpackWhole);
  EXPECT_FALSE(unpacked.contains("data_pak.manifest.json"));
  EXPECT_EQ(treeOf(dir.native("resumed")), convertWhole);
}

}  // namespace
}  // namespace miroha
