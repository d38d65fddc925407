// Parallel conversion through `miroha convert -j N`: whatever the number of
// workers, the same files under the same names with the same bytes and times,
// the same log in the same order, the same summary and exit status; and the
// memory held stays bounded however long the archive.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli_fixtures.h"
#include "support/bmp_builder.h"
#include "support/bytes.h"
#include "support/grp_builder.h"
#include "support/numbered_name.h"
#include "support/pak_builder.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

namespace fs = std::filesystem;
using testing::buildGrp;
using testing::buildPak;
using testing::Bytes;
using testing::everyKindOfEntry;
using testing::numberedName;
using testing::PakEntrySpec;
using testing::programPath;
using testing::runProcess;
using testing::samplePicture;
using testing::TempDir;
using testing::TreeFile;
using testing::treeOf;

TEST(ParallelConversion, EveryNumberOfWorkersGivesTheSameTreeLogAndSummary) {
  TempDir dir;
  testing::writeFile(dir.native("data.pak"), everyKindOfEntry());
  // With a time of its own: an entry without one gets the time of writing.
  testing::writeFile(dir.native("more.pak"),
                     buildPak({{"dup.txt", testing::bytesOf("again"),
                                fileTimeFromTicks(kUnixEpochTicks + 1300000000ull * 10000000ull)}}));
  struct Run {
    testing::ProcessResult result;
    std::map<std::string, TreeFile> tree;
  };
  std::map<std::string, Run> runs;
  for (const std::string jobs : {"1", "2", "8"}) {
    fs::remove_all(dir.native("out"));
    Run& run = runs[jobs];
    // Converting twice into one tree takes the second names of every entry.
    for (int pass = 0; pass < 2; ++pass) {
      const auto result = runProcess(programPath("miroha"),
                                     {"convert", "-j", jobs, "-f", "png-alpha", "-l", "1", "-o",
                                      dir.native("out"), "data.pak", "more.pak"},
                                     dir.path());
      run.result.exitStatus = result.exitStatus;
      run.result.out += result.out;
      run.result.err += result.err;
    }
    run.tree = treeOf(dir.native("out"));
  }
  const Run& serial = runs["1"];
  ASSERT_EQ(serial.result.exitStatus, 1) << serial.result.err;  // the broken bitmaps
  ASSERT_GT(serial.tree.size(), 200u);
  EXPECT_TRUE(serial.tree.count("data_pak01/dup.txt"));
  for (const std::string jobs : {"2", "8"}) {
    SCOPED_TRACE("-j " + jobs);
    const Run& run = runs[jobs];
    EXPECT_EQ(run.result.exitStatus, serial.result.exitStatus);
    EXPECT_EQ(run.result.err, serial.result.err);
    EXPECT_EQ(run.result.out, serial.result.out);
    ASSERT_EQ(run.tree.size(), serial.tree.size());
    for (const auto& [name, file] : serial.tree) {
      const auto found = run.tree.find(name);
      ASSERT_NE(found, run.tree.end()) << name;
      // PNG files carry the time of writing; every other byte must agree.
      if (!name.ends_with(".png")) {
        EXPECT_EQ(found->second.bytes, file.bytes) << name;
      } else {
        EXPECT_EQ(found->second.bytes.size(), file.bytes.size()) << name;
      }
      EXPECT_EQ(found->second.modified, file.modified) << name;
    }
  }
}

// Ten entries of one name, the seventh a run-length bitmap whose code ends
// without an end of bitmap. A serial run names the file it could not write
// "______x.bmp" (six taken before it); workers that chose their candidate
// while the others were still being worked on named whichever was free
// then, "x.bmp" or "___x.bmp", each of which holds another entry's picture.
TEST(ParallelConversion, TheLogNamesTheFilesOfASerialRunOnEveryRun) {
  TempDir dir;
  std::vector<PakEntrySpec> entries;
  for (uint32_t i = 0; i < 10; ++i) {
    entries.push_back({"x.grp", i == 6 ? testing::brokenRunLengthBitmap()
                                       : buildGrp(samplePicture(64, 48, 24, i + 1))});
  }
  testing::writeFile(dir.native("same.pak"), buildPak(entries));
  const auto run = [&](const std::string& jobs) {
    fs::remove_all(dir.native("out"));
    return runProcess(programPath("miroha"),
                      {"convert", "-q", "-j", jobs, "-o", dir.native("out"), "same.pak"},
                      dir.path(), {}, testing::kJapaneseLocale);
  };
  const auto serial = run("1");
  ASSERT_EQ(serial.exitStatus, 1);
  ASSERT_NE(serial.err.find("/out/same_pak/______x.bmp("), std::string::npos) << serial.err;
  for (int attempt = 0; attempt < 50; ++attempt) {
    const auto parallel = run("8");
    ASSERT_EQ(parallel.err, serial.err) << "run " << attempt;
    ASSERT_EQ(parallel.exitStatus, serial.exitStatus);
  }
}

// A file whose name a later entry needs as a directory: "doc" is published
// after the slow picture before it, while "doc\manual.txt" is written
// meanwhile. A serial run gives "doc" its name and puts the manual in the
// archive's second folder; the file being written must not make its folder
// before the file before it has its name, or "doc" becomes "_doc".
TEST(ParallelConversion, AFileNamedLikeALaterEntrysFolderKeepsItsName) {
  TempDir dir;
  testing::writeFile(dir.native("doc.pak"),
                     buildPak({{"big.grp", buildGrp(samplePicture(1280, 720, 24, 7))},
                               {"doc", testing::bytesOf("doc")},
                               {"doc\\manual.txt", testing::bytesOf("manual")}}));
  const std::vector<std::string> expected = {"doc_pak/big.bmp", "doc_pak/doc",
                                             "doc_pak01/doc/manual.txt"};
  for (const std::string jobs : {"1", "4"}) {
    SCOPED_TRACE("-j " + jobs);
    fs::remove_all(dir.native("out"));
    const auto converted =
        runProcess(programPath("miroha"),
                   {"convert", "-q", "-j", jobs, "-o", dir.native("out"), "doc.pak"}, dir.path());
    ASSERT_EQ(converted.exitStatus, 0) << converted.err;
    std::vector<std::string> names;
    for (const auto& [name, file] : treeOf(dir.native("out"))) names.push_back(name);
    EXPECT_EQ(names, expected);
    // A test run names them as into an empty directory, the same way.
    const auto tested =
        runProcess(programPath("miroha"), {"test", "-v", "-j", jobs, "doc.pak"}, dir.path());
    ASSERT_EQ(tested.exitStatus, 0) << tested.err;
    for (const std::string& name : expected) {
      EXPECT_NE(tested.out.find(name + "\n"), std::string::npos) << name << "\n" << tested.out;
    }
  }
}

// Entries of 64 KiB and more are read by the workers themselves, where
// they lie in the file: pictures, a damaged one kept as stored, plain data,
// a nested archive whose entries are ranges of the same file in turn. The
// tree, the log and the summary are those of a serial run.
TEST(ParallelConversion, EntriesTheWorkersReadThemselvesConvertAsASerialRunDoes) {
  TempDir dir;
  std::vector<PakEntrySpec> inner;
  std::vector<PakEntrySpec> outer;
  for (uint32_t i = 0; i < 12; ++i) {
    testing::GrpOptions options;
    if (i == 4) options.packedTruncation = 100;  // no picture: written as it is
    Bytes picture = buildGrp(samplePicture(200 + 8 * i, 160, i % 2 == 0 ? 32 : 24, i + 3), options);
    if (i == 1) {
      EXPECT_GE(picture.size(), 65536u);
    }
    (i % 3 == 2 ? inner : outer)
        .push_back({"cg\\p" + std::to_string(i) + ".grp", picture, fileTimeFromUnix(1000000 * i)});
  }
  Bytes data(300000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + (i >> 10));
  const FileTime time = fileTimeFromUnix(1300000000);
  outer.push_back({"raw.dat", data, time});
  outer.push_back({"broken.bmp", testing::brokenRunLengthBitmap(), time});  // logged, kept
  inner.push_back({"raw2.dat", Bytes(data.begin(), data.begin() + 70000), time});
  outer.insert(outer.begin() + 3, {"inner.pak", buildPak(inner), time});
  testing::writeFile(dir.native("big.pak"), buildPak(outer));
  std::map<std::string, std::pair<testing::ProcessResult, std::map<std::string, TreeFile>>> runs;
  for (const std::string jobs : {"1", "3", "8"}) {
    fs::remove_all(dir.native("out"));
    const auto result = runProcess(programPath("miroha"),
                                   {"convert", "-j", jobs, "-o", dir.native("out"), "big.pak"},
                                   dir.path(), {}, testing::kJapaneseLocale);
    runs[jobs] = {result, treeOf(dir.native("out"))};
  }
  const auto& [serial, serialTree] = runs["1"];
  EXPECT_EQ(serial.exitStatus, 1) << serial.err;  // the broken bitmap
  EXPECT_TRUE(serialTree.count("big_pak/cg/p4.grp"));
  EXPECT_TRUE(serialTree.count("big_pak/inner_pak/cg/p2.bmp"));
  EXPECT_TRUE(serialTree.count("big_pak/broken.bmp"));
  EXPECT_EQ(serialTree.size(), 15u);
  for (const std::string jobs : {"3", "8"}) {
    SCOPED_TRACE("-j " + jobs);
    const auto& [result, tree] = runs[jobs];
    EXPECT_EQ(result.exitStatus, serial.exitStatus);
    EXPECT_EQ(result.err, serial.err);
    EXPECT_EQ(tree, serialTree);
  }
}

// Nested archives whose names end in a lone CP932 lead byte (F3, 81, FC): the
// separator the walk puts after the archive's directory name was read as the
// lead byte's trail, so a serial run merged the directory with its entries'
// names ("ab<F3 5C>d/pic.bmp") while workers, which copy the directory again,
// put them one level down. The directory ends with the name as `list` shows
// it and its entries go below it, at every number of workers. A stored name
// whose lead byte is followed by the stored backslash is one character and
// stays one.
TEST(ParallelConversion, ANestedArchiveNamedWithALoneLeadByteKeepsItsEntriesBelowIt) {
  TempDir dir;
  const Bytes picture = buildGrp(samplePicture(16, 8, 24, 5));
  const Bytes inner = buildPak({{"d\\pic.grp", picture}, {"c\\d.txt", testing::bytesOf("text")}});
  testing::writeFile(dir.native("nondet.pak"),
                     buildPak({{"ab\xF3", inner},
                               {"x\x81", inner},
                               {"sub\\\xFC", inner},
                               {"\x83\\kept.txt", testing::bytesOf("one character")}}));
  const std::vector<std::string> expected = {
      "nondet_pak/ab%F3/c/d.txt",       "nondet_pak/ab%F3/d/pic.bmp", "nondet_pak/sub/%FC/c/d.txt",
      "nondet_pak/sub/%FC/d/pic.bmp",   "nondet_pak/x%81/c/d.txt",    "nondet_pak/x%81/d/pic.bmp",
      "nondet_pak/\xE3\x82\xBDkept.txt"};
  const auto listed =
      runProcess(programPath("miroha"), {"list", "nondet.pak"}, dir.path(), {}, testing::kEnglish);
  EXPECT_NE(listed.out.find("ab%F3"), std::string::npos) << listed.out;
  for (const std::string jobs : {"1", "2", "15"}) {
    SCOPED_TRACE("-j " + jobs);
    fs::remove_all(dir.native("out"));
    const auto converted = runProcess(
        programPath("miroha"), {"convert", "-q", "-j", jobs, "-o", dir.native("out"), "nondet.pak"},
        dir.path());
    ASSERT_EQ(converted.exitStatus, 0) << converted.err;
    std::vector<std::string> names;
    for (const auto& [name, file] : treeOf(dir.native("out"))) names.push_back(name);
    EXPECT_EQ(names, expected);
  }
}

// Damaged pictures (a header that claims a GRP picture whose packed pixels
// then fall short), small ones the walk works on and large ones the workers
// do, among sound ones: -v notes each, in walk order, after the lines of
// the entries before it, the same at every number of workers; a note is no
// failure, so the exit status stays 0, and without -v nothing is said.
TEST(ParallelConversion, DamagedPicturesAreNotedInWalkOrderUnderVerbose) {
  TempDir dir;
  std::vector<PakEntrySpec> entries;
  std::vector<std::string> damaged;
  for (uint32_t i = 0; i < 10; ++i) {
    testing::GrpOptions options;
    if (i % 3 == 1) options.packedTruncation = 100;
    const uint32_t width = i % 2 == 0 ? 300 : 16;  // large ones go to the workers
    const std::string name = "cg/p" + std::to_string(i) + ".grp";
    entries.push_back({name, buildGrp(samplePicture(width, 160, 32, i + 1), options)});
    if (i % 3 == 1) damaged.push_back("big.pak/" + name);
  }
  testing::writeFile(dir.native("big.pak"), buildPak(entries));
  const std::string note = "seemingly a damaged picture; kept as stored";
  const std::string reason =
      "by its header seemingly a GRP picture, but its packed pixel data expands to fewer pixels "
      "than the picture has";
  std::string expected;
  for (const std::string& name : damaged) {
    expected += note + " (" + dir.native(name) + "): " + reason + "\n";
  }
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"test", "-v"}, {"convert", "-v", "-o", "out"}}) {
    for (const char* jobs : {"1", "8"}) {
      SCOPED_TRACE(command[0] + " -j " + jobs);
      fs::remove_all(dir.native("out"));
      std::vector<std::string> arguments = command;
      arguments.insert(arguments.end(), {"-j", jobs, "big.pak"});
      const auto result =
          runProcess(programPath("miroha"), arguments, dir.path(), {}, {{"LC_ALL", "en_US.UTF-8"}});
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.err, expected);
      // Each damaged entry is among the files listed, as stored.
      for (const std::string& name : damaged) {
        EXPECT_NE(result.out.find(name.substr(4) + "\n"), std::string::npos) << result.out;
      }
    }
  }
  // Quiet without -v, with the same exit status.
  const auto plain = runProcess(programPath("miroha"), {"test", "-j", "8", "big.pak"}, dir.path(),
                                {}, {{"LC_ALL", "en_US.UTF-8"}});
  EXPECT_EQ(plain.exitStatus, 0);
  EXPECT_EQ(plain.err, "");
  // Worded in Japanese too.
  const auto japanese = runProcess(programPath("miroha"), {"test", "-v", "-j", "8", "big.pak"},
                                   dir.path(), {}, testing::kJapaneseLocale);
  EXPECT_EQ(japanese.exitStatus, 0);
  EXPECT_NE(japanese.err.find(u8"壊れた画像のようです。格納されたまま書き出しました(" +
                              dir.native("big.pak/cg/p1.grp") +
                              u8"): "
                              u8"ヘッダからはGRP画像のようですが、"),
            std::string::npos)
      << japanese.err;
}

TEST(ParallelConversion, MemoryStaysBoundedHoweverLongTheArchive) {
  if (testing::kAddressSanitizer) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
  // Pictures whose bitmaps take 4 MiB each: were the whole archive read ahead
  // and worked on at once, it would need far more than the limit allows.
  TempDir dir;
  std::vector<PakEntrySpec> entries;
  auto flat = samplePicture(1024, 1024, 32, 3);
  std::fill(flat.pixels.begin(), flat.pixels.end(), uint8_t{0x40});
  const Bytes picture = buildGrp(flat);
  for (int i = 0; i < 300; ++i) entries.push_back({numberedName("p", i, ".grp"), picture});
  testing::writeFile(dir.native("big.pak"), buildPak(entries));
  testing::ProcessOptions options;
  options.workingDirectory = dir.path();
  options.addressSpaceLimit = uint64_t{768} << 20;
  options.environment = {{"MALLOC_ARENA_MAX", "2"}};
  const auto result = runProcess(
      programPath("miroha"), {"convert", "-j", "8", "-o", dir.native("out"), "big.pak"}, options);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(testing::listFiles(dir.native("out")).size(), 300u);
}

}  // namespace
}  // namespace miroha
