// `miroha pack` as a user runs it: what goes into the archive and in which
// order, the options that reach its header, an existing output, links in the
// tree, and bad input that writes nothing (a full disk included); the entry
// limit in this process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/pack_plan.h"
#include "formats/pak/pak_writer.h"
#include "pack/pack_fixtures.h"
#include "support/pak_builder.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

namespace fs = std::filesystem;
using testing::buildPak;
using testing::Bytes;
using testing::bytesOf;
using testing::DecodedArchive;
using testing::miroha;
using testing::TempDir;

// Sets a file's modification time (seconds and nanoseconds since 1970).
void setTime(const std::string& path, int64_t seconds, int64_t nanoseconds) {
  // The first element is the access time, which `UTIME_OMIT` leaves alone; the second is the
  // modification time. With `AT_SYMLINK_NOFOLLOW` a link would get the time itself, not its
  // target.
  timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Every file and directory below `root`, hidden ones included.
std::vector<std::string> everythingBelow(const std::string& root) {
  std::vector<std::string> found;
  // The iterator lists links to directories but does not enter them, which is its default. Its
  // order is unspecified, hence the sort below.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    found.push_back(fs::relative(entry.path(), root).string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Runs the program inside a temporary directory and decodes the archives it leaves there. Names
// passed to `decoded` are relative to that directory, like those in the arguments.
class PackCommand : public ::testing::Test {
 protected:
  testing::ProcessResult run(const std::vector<std::string>& arguments) {
    return miroha(arguments, dir.path());
  }
  DecodedArchive decoded(const std::string& relative) {
    auto archive = testing::decodeArchiveFile(dir.native(relative));
    EXPECT_TRUE(archive.has_value()) << relative;
    // An archive that does not decode is recorded as a failure, and the test goes on with an empty
    // one. Tests therefore assert the number of entries before they index into them.
    return archive.value_or(DecodedArchive{});
  }
  std::vector<std::string> storedNames(const DecodedArchive& archive) {
    std::vector<std::string> names;
    for (const auto& entry : archive.entries) names.push_back(entry.storedName);
    return names;
  }

  TempDir dir;
};

TEST_F(PackCommand, FilesBecomeEntriesInByteOrderOfTheirPathsWithTheirTimes) {
  // The paths are not in the order expected in the archive, so an archive that kept this order
  // would fail. The position in this list is also the file's content and its offset in seconds.
  const std::vector<std::string> files = {"b.txt", "a/b.txt", "a.txt", u8"表示/x.dat",
                                          "z/y/deep.bin"};
  for (size_t i = 0; i < files.size(); ++i) {
    testing::writeFile(dir.native("tree/" + files[i]), "file " + std::to_string(i));
    // The time is set after writing, since writing changes it. 1234500 ns are 12345 units of 100
    // ns, so nothing is lost when the time is stored as a FILETIME.
    setTime(dir.native("tree/" + files[i]), 1600000000 + static_cast<int64_t>(i), 1234500);
  }
  const auto result = run({"pack", "tree"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // Beside the directory, named after it.
  EXPECT_EQ(result.out, u8"5 個のエントリを " + dir.native("tree.pak") + u8" に書き出しました\n");

  const DecodedArchive archive = decoded("tree.pak");
  EXPECT_EQ(archive.version, 5);
  // A packed index size of zero would mean a plain index. These four checks are the defaults when
  // no option is given: version 5, packed index, no key, data before the index.
  EXPECT_NE(archive.storage.packedIndexSize, 0u);
  EXPECT_EQ(archive.storage.scrambleKey, 0u);
  EXPECT_FALSE(archive.storage.dataAfterIndex());
  // "a.txt" before "a/b.txt": '.' sorts before '/'; "z" before the UTF-8 of
  // "表" (E8 A1 A8). Names in CP932 with
  // backslashes (表 ends in the byte 0x5C). Each with its file's bytes and
  // time, to the 100 ns a FILETIME holds.
  const std::vector<std::pair<std::string, size_t>> expected = {
      {"a.txt", 2}, {"a\\b.txt", 1}, {"b.txt", 0}, {"z\\y\\deep.bin", 4}, {"表示\\x.dat", 3}};
  ASSERT_EQ(archive.entries.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    // `file` is the position in `files`. The first entry, `a.txt`, is file 2, so it must hold
    // "file 2" and the time 1600000002 s plus 1234500 ns.
    const auto& [name, file] = expected[k];
    SCOPED_TRACE(files[file]);
    EXPECT_EQ(archive.entries[k].storedName, name);
    EXPECT_EQ(archive.entries[k].data, bytesOf("file " + std::to_string(file)));
    EXPECT_EQ(archive.entries[k].time,
              fileTimeFromUnix(1600000000 + static_cast<int64_t>(file), 1234500).ticks());
  }
}

TEST_F(PackCommand, StorageOptionsReachTheHeader) {
  testing::writeFile(dir.native("tree/a.txt"), std::string("alpha"));
  testing::writeFile(dir.native("tree/b.txt"), std::string("beta"));
  // `options` go to the command; the other fields are what the header must then say. Keys are
  // given in hex and in decimal, up to 4294967295, the largest 32-bit value, and key and plain
  // index are tried together as well.
  struct Case {
    std::vector<std::string> options;
    int version;
    bool packed;
    uint32_t key;
  } cases[] = {
      {{}, 5, true, 0},
      {{"--version", "4"}, 4, true, 0},
      {{"--key", "0x1234"}, 5, true, 0x1234},
      {{"--key", "4294967295", "--fast"}, 5, true, 0xFFFFFFFF},
      {{"--plain-index", "--key", "77"}, 5, false, 77},
      {{"--version", "4", "--plain-index"}, 4, false, 0},
  };
  for (const Case& c : cases) {
    // Each round writes the same `out.pak`, so `--force` is needed from the second one on. The
    // options are put before the directory.
    std::vector<std::string> arguments{"pack", "--force", "-o", "out.pak"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back("tree");
    SCOPED_TRACE(::testing::PrintToString(c.options));
    const auto result = run(arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const DecodedArchive archive = decoded("out.pak");
    EXPECT_EQ(archive.version, c.version);
    EXPECT_EQ(archive.storage.packedIndexSize != 0, c.packed);
    EXPECT_EQ(archive.storage.scrambleKey, c.key);
    ASSERT_EQ(archive.entries.size(), 2u);
    // The header alone would not show that the content survives, so the second file is also
    // compared under each combination of version, index and key.
    EXPECT_EQ(archive.entries[1].data, bytesOf("beta"));
  }
}

TEST_F(PackCommand, AnExistingOutputIsReplacedOnlyWithForce) {
  testing::writeFile(dir.native("tree/a.txt"), std::string("alpha"));
  testing::writeFile(dir.native("out.pak"), std::string("old"));
  const auto refused = run({"pack", "-o", "out.pak", "tree"});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.err, u8"miroha: out.pak は既にあります (--force で置き換えます)\n");
  EXPECT_EQ(testing::readFile(dir.native("out.pak")), bytesOf("old"));

  const auto replaced = run({"pack", "--force", "-o", "out.pak", "tree"});
  EXPECT_EQ(replaced.exitStatus, 0) << replaced.err;
  // Decoding the output shows that the old three bytes were replaced by a complete archive with
  // the one file of the tree.
  EXPECT_EQ(decoded("out.pak").entries.size(), 1u);

  // A link named like the output is replaced, never followed.
  testing::writeFile(dir.native("target"), std::string("keep"));
  fs::create_symlink(dir.native("target"), dir.native("link.pak"));
  // A link counts as an existing output, so it too is refused without `--force`.
  EXPECT_EQ(run({"pack", "-o", "link.pak", "tree"}).exitStatus, 1);
  EXPECT_EQ(run({"pack", "--force", "-o", "link.pak", "tree"}).exitStatus, 0);
  // The name now belongs to a regular file, and the link's former target still holds its own
  // content. Had the archive been written through the link, `target` would have been overwritten.
  EXPECT_FALSE(fs::is_symlink(dir.native("link.pak")));
  EXPECT_EQ(testing::readFile(dir.native("target")), bytesOf("keep"));
}

TEST_F(PackCommand, LinksAndOtherFilesAreLeftOutAndNeverFollowed) {
  testing::writeFile(dir.native("tree/a.txt"), std::string("alpha"));
  // This file lies beside `tree`, not in it, so it could get into the archive only through one of
  // the two links made below.
  testing::writeFile(dir.native("outside/secret.txt"), std::string("secret"));
  fs::create_symlink(dir.native("outside/secret.txt"), dir.native("tree/file-link"));
  fs::create_directory_symlink(dir.native("outside"), dir.native("tree/dir-link"));
  // Opening a FIFO for reading waits for a writer, and there is none here, so a command that
  // opened it would hang instead of failing.
  ASSERT_EQ(::mkfifo(dir.native("tree/fifo").c_str(), 0600), 0);
  const auto result = run({"pack", "tree"});
  // Each is reported; the archive is written without them.
  EXPECT_EQ(result.exitStatus, 1);
  const std::string left =
      u8": 通常のファイルではないため除きました (シンボリックリンクはたどりません)\n";
  // The lines come in byte order of the names: `dir-link`, `fifo`, `file-link`, the last two
  // decided by `f` before `l` in the third letter.
  EXPECT_EQ(result.err, dir.native("tree/dir-link") + left + dir.native("tree/fifo") + left +
                            dir.native("tree/file-link") + left);
  EXPECT_EQ(storedNames(decoded("tree.pak")), std::vector<std::string>{"a.txt"});
}

// What cannot become an archive is reported, and nothing is written: not the
// archive, not a temporary file beside it.
TEST_F(PackCommand, BadInputWritesNothing) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // below the test directory
    std::vector<std::string> options;
    std::string message;  // a part of the error
  };
  // The head of a valid manifest up to the entry list; a case adds the list and the closing brace,
  // so that only its entry is at fault.
  const std::string manifestStart =
      R"({"manifest": "miroha-pak", "manifestVersion": 1, "version": 5, "scrambleKey": 0,
          "index": "packed", "data": "before-index", "entries": )";
  // In the first case 60 letters, the separator and `x.txt` make 60 + 1 + 5 = 66 bytes, the number
  // in its message. A backslash inside a file name is refused because stored names use it as the
  // separator: `a\b.txt` could not be told from `b.txt` in a directory `a`.
  const std::vector<Case> cases = {
      {"a name longer than a record holds",
       {{"tree/" + std::string(60, 'n') + "/x.txt", "x"}},
       {},
       u8": 名前が CP932 で 66 バイトあり"},
      {"a name CP932 cannot hold",
       {{u8"tree/café.txt", "x"}},
       {},
       u8"この名前はアーカイブに格納できません"},
      {"a backslash in a name",
       {{"tree/a\\b.txt", "x"}},
       {},
       u8"この名前はアーカイブに格納できません"},
      {"a manifest that does not parse",
       {{"tree/a.txt", "a"}, {"m.json", "{\"manifest\": "}},
       {"--manifest", "m.json"},
       u8"m.json: マニフェストの JSON が 14 バイト目で壊れています"},
      {"a manifest of another version",
       {{"tree/a.txt", "a"},
        {"m.json", R"({"manifest": "miroha-pak", "manifestVersion": 1, "version": 6,
                       "scrambleKey": 0, "index": "packed", "data": "before-index",
                       "entries": []})"}},
       {"--manifest", "m.json"},
       u8"m.json: マニフェストの version がないか、正しくありません"},
      {"a manifest entry whose file is gone",
       {{"tree/a.txt", "a"},
        {"m.json", manifestStart + R"([{"index": 0, "name": "b", "size": 1, "path": "tree/b"}]})"}},
       {"--manifest", "m.json"},
       u8"tree/b: マニフェストのエントリ b のファイルがありません"},
      {"a manifest path that leaves its directory",
       {{"tree/a.txt", "a"},
        {"m.json",
         manifestStart + R"([{"index": 0, "name": "b", "size": 1, "path": "../etc/passwd"}]})"}},
       {"--manifest", "m.json"},
       u8"m.json: マニフェストの entries[0].path がないか、正しくありません"},
      {"a directory that is not one", {{"tree", "a file"}}, {}, u8"tree: ディレクトリではありません"},
      {"a tree of empty files only",
       {{"tree/a.txt", ""}},
       {},
       u8"サイズが0でないファイルがありません"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir.path());
    // The output goes into a directory of its own, made beforehand and empty, so anything found
    // there afterwards comes from the command. `tree` comes from the case, which in one instance
    // makes it a plain file.
    fs::create_directories(dir.native("out"));
    for (const auto& [path, content] : c.files) testing::writeFile(dir.native(path), content);
    std::vector<std::string> arguments{"pack", "-o", "out/new.pak"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back("tree");
    const auto result = run(arguments);
    EXPECT_EQ(result.exitStatus, 1);
    // Only a part of the error is looked for, because some messages begin with a path that depends
    // on the temporary directory.
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(everythingBelow(dir.native("out")), std::vector<std::string>{});
  }
}

TEST_F(PackCommand, AFullDiskLeavesNoPartialArchive) {
  // 3 MiB against the limit of 1 MiB set below. The test process writes this file itself and is
  // not bound by that limit, which applies to the program it starts.
  Bytes large(3 << 20);
  // Multiplication binds tighter than the shift, so this is the low byte of `(i * 2654435761) >>
  // 13`. The bytes are scattered; a uniform file might pack to less than the limit, and the write
  // would never fail.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  testing::writeFile(dir.native("tree/large.bin"), large);
  testing::writeFile(dir.native("tree/small.txt"), std::string("small"));
  fs::create_directories(dir.native("out"));
  testing::ProcessOptions options;
  options.workingDirectory = dir.path();
  // A limit on the size of a file takes the part of the full disk: the write fails midway, with
  // the system's message for a file that is too large.
  options.fileSizeLimit = 1 << 20;
  options.environment = testing::kJapaneseLocale;
  // Called directly instead of through `run`, which has no way to pass the limit; the working
  // directory and the Japanese locale the message depends on are therefore set by hand. The
  // unqualified `runProcess` is found through the namespace of its arguments.
  const auto result =
      runProcess(testing::programPath("miroha"), {"pack", "-o", "out/data.pak", "tree"}, options);
  EXPECT_EQ(result.exitStatus, 1);
  // The archive could not be written, not the file being copied into it.
  EXPECT_EQ(result.err, u8"データ書き込みエラー(PAK書き込み)(" + dir.native("out/data.pak") +
                            u8"): ファイルが大きすぎます\n");
  // Hidden files count as well, so a temporary file left beside the target would fail this just as
  // a partial archive would.
  EXPECT_EQ(everythingBelow(dir.native("out")), std::vector<std::string>{});
}

TEST_F(PackCommand, BadOptionValuesAreUsageErrors) {
  testing::writeFile(dir.native("tree/a.txt"), std::string("a"));
  // A key with trailing text, one of 33 bits where 32 fit, a negative one, and a version outside 4
  // and 5. Each has to be refused rather than cut to something that fits.
  for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
           {"--key", "12x"}, {"--key", "0x1FFFFFFFF"}, {"--key", "-1"}, {"--version", "6"}}) {
    std::vector<std::string> arguments{"pack"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back("tree");
    const auto result = run(arguments);
    EXPECT_EQ(result.exitStatus, 2) << ::testing::PrintToString(options) << result.err;
    // Without `-o` the archive would be `tree.pak` beside the directory, so that is the file that
    // must not appear.
    EXPECT_FALSE(testing::exists(dir.native("tree.pak")));
  }
}

// A tree with one file more than the limit is refused before anything is
// opened; the real limit is exactly what the writer's record table holds.
TEST(PackPlan, MoreFilesThanAnArchiveHoldsAreAProblem) {
  TempDir dir;
  for (const char* name : {"a", "b", "c", "d"}) testing::writeFile(dir.native(name), "x");
  cli::PackRequest request;
  request.directory = dir.path();
  // The limit is part of the request, so four small files are enough to exceed it.
  request.maxEntries = 3;
  cli::PackPlanning planning;
  cli::planPack(request, nullptr, {}, &planning);
  EXPECT_TRUE(planning.failed);
  // One line for the whole tree, not one for each file too many. The assertion also guards the
  // access to the first line.
  ASSERT_EQ(planning.lines.size(), 1u);
  EXPECT_NE(planning.lines[0].find(u8"アーカイブに入るのは 3 個まで"), std::string::npos);

  // The limit is inclusive: four files fit into four places. A new `PackPlanning` keeps the
  // failure above out of this result.
  request.maxEntries = 4;
  cli::PackPlanning enough;
  cli::planPack(request, nullptr, {}, &enough);
  EXPECT_FALSE(enough.failed);
  EXPECT_EQ(enough.plan.items.size(), 4u);

  for (const int32_t version : {4, 5}) {
    // Ties the planner's limit to the writer from both sides: a table for `most` records has a
    // size, one for a single record more does not. A smaller limit would refuse trees that fit, a
    // larger one would let planning succeed for an archive that cannot be written.
    const uint64_t most = cli::maxPakEntries(version);
    uint32_t size = 0;
    EXPECT_TRUE(pakRecordTableSize(version, static_cast<uint32_t>(most), &size)) << version;
    EXPECT_FALSE(pakRecordTableSize(version, static_cast<uint32_t>(most + 1), &size)) << version;
  }
}

}  // namespace
}  // namespace miroha
