// The list command as a user runs it, on archives of the fixture builder.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/bmp_builder.h"
#include "support/grp_builder.h"
#include "support/pak_builder.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

using testing::PakEntrySpec;
using testing::programPath;
using testing::runProcess;
using testing::TempDir;

// Content made of one repeated byte. The listing takes it for no known format: d.txt and
// notes.txt, filled this way, are expected with the kind "data".
std::vector<uint8_t> filled(size_t size) { return std::vector<uint8_t>(size, 0x42); }

// Names are CP932 in the archive ("表示" is 95 5C 8E A6, with a 0x5C trail
// byte) and come out as UTF-8.
std::vector<PakEntrySpec> entries() {
  // Four entries go in and three are listed. The one without bytes is left out and takes no index,
  // so the entry with the empty name is number 2 and is shown as noname00002. A FileTime of zero
  // stands for no time and is printed as "-".
  return {{"readme.txt", filled(12), fileTimeFromUnix(1000000000)},
          {"dropped", {}, fileTimeFromUnix(1)},
          {"gfx/表示.grp", filled(300), FileTime{0, 0}},
          {"", filled(5), fileTimeFromUnix(1234567890)}};
}

// Both versions get the same entries, index storage and key, so what differs between the listings
// comes from the version alone.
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
  const auto result = runProcess(programPath("miroha"), {"list", "five.pak"}, dir.path(), {}, testing::kJapaneseLocale);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  // The times are the Unix seconds of `entries()` in UTC: 1000000000 is 2001-09-09T01:46:40Z. The
  // size column counts the entry's bytes, and the CP932 name is back in UTF-8.
  EXPECT_EQ(result.out, std::string(u8"five.pak: PAK バージョン 5、エントリ 3 個\n"
                                    u8"     0         12  2001-09-09T01:46:40Z  readme.txt\n"
                                    u8"     1        300  -                     gfx/表示.grp\n"
                                    u8"     2          5  2009-02-13T23:31:30Z  noname00002\n"));
}

TEST(ListCommand, VersionFourArchiveHasNoTimes) {
  TempDir dir;
  writeArchive(dir.native("four.pak"), 4);
  // The "--" ends the options, so what follows is taken as a file. The entries carry the same
  // times as in the version 5 test, yet each one is expected as "-".
  const auto result = runProcess(programPath("miroha"), {"list", "--", "four.pak"}, dir.path(), {}, testing::kJapaneseLocale);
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
  const auto result =
      runProcess(programPath("miroha"), {"list", "a.pak", "notes.txt", "missing.pak", "b.pak"},
                 dir.path(), {}, testing::kJapaneseLocale);
  EXPECT_EQ(result.exitStatus, 1);
  // Log lines come in the order of the arguments, and they name a file with its directory in
  // front, while the listing's header repeats the name as it was given.
  EXPECT_EQ(result.err, u8"対応していないファイルです(" + dir.native("notes.txt") + ")\n" +
                            u8"ファイルが開けませんでした(抽出スレッド最上位)(" +
                            dir.native("missing.pak") +
                            u8"): そのようなファイルやディレクトリはありません\n");
  // Both archives are still listed, in order.
  const size_t first = result.out.find(u8"a.pak: PAK バージョン 5、エントリ 3 個\n");
  const size_t second = result.out.find(u8"b.pak: PAK バージョン 4、エントリ 3 個\n");
  // npos is the largest size_t, so the comparison of positions alone would pass if the second
  // archive were not listed at all. Both are checked first.
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
}

TEST(ListCommand, EntryWhoseBytesCannotBeReadIsLoggedWithItsName) {
  TempDir dir;
  // The record's offset keeps it inside the archive's length, but counted
  // from the data area it ends past the end of the file.
  std::vector<PakEntrySpec> list{{"ok.bin", filled(40)}, {"sub/cut.bin", filled(8)}};
  // The record now claims bytes 100 to 108, while the two entries hold only 48 bytes between them.
  list[1].offset = 100;
  testing::PakOptions options;
  options.dataFirst = false;
  options.unclaimedBytes = 20;
  const std::vector<uint8_t> bytes = testing::buildPak(list, options);
  // Holds the test to its premise: byte 108 must lie within the whole file, or the record would be
  // wrong in a different way from the one meant here.
  ASSERT_LE(100u + 8u, bytes.size());
  testing::writeFile(dir.native("cut.pak"), bytes);
  const auto result = runProcess(programPath("miroha"), {"list", "cut.pak"}, dir.path(), {}, testing::kJapaneseLocale);
  EXPECT_EQ(result.exitStatus, 1);
  // The unreadable entry keeps its index and its line, with "?" for the size, and the header still
  // counts it. Only the exit status and the log line tell of the failure.
  EXPECT_EQ(result.out, std::string(u8"cut.pak: PAK バージョン 5、エントリ 2 個\n"
                                    "     0         40  -                     ok.bin\n"
                                    "     1          ?  -                     sub/cut.bin\n"));
  EXPECT_EQ(result.err,
            u8"データ読み込みエラー(PAKV5データ展開)(" + dir.native("cut.pak") + "/sub/cut.bin)\n");
}

// A nested archive two levels deep, with an entry of every kind, and its
// parts.
struct NestedArchive {
  // Members are initialised in the order of their declaration, and later ones use earlier ones:
  // `deeper` goes into `inner`, and `inner` into `whole`. Moving one above what it uses would read
  // a vector not yet constructed.
  std::vector<uint8_t> picture = testing::buildGrp(testing::samplePicture(3, 2, 24, 1));
  // Both sounds are read from the machine's own sound files, so the test needs them installed. In
  // the archive they are named .dat, so the kinds "ogg" and "wave" can only come from their bytes.
  std::vector<uint8_t> bell = testing::readFile("/usr/share/sounds/freedesktop/stereo/bell.oga");
  std::vector<uint8_t> noise = testing::readFile("/usr/share/sounds/alsa/Noise.wav");
  std::vector<uint8_t> bitmap = testing::buildBitmap(testing::samplePicture(2, 2, 24, 2));
  std::vector<uint8_t> deeper =
      testing::buildPak({{"d.txt", filled(7), fileTimeFromUnix(1500000000)}});
  // Version 4 shows no times of its own, so the entries in here are expected with the time of
  // inner.pak itself, 01:46:43. `deeper` is version 5 again, and its d.txt shows its own time.
  std::vector<uint8_t> inner =
      testing::buildPak({{"face.grp", picture}, {"deeper.pak", deeper}}, {.version = 4});
  // The backslashes in these names come out as "/" in the listing, for example bg/a b.grp.
  std::vector<uint8_t> whole = testing::buildPak({
      {"bg\\a b.grp", picture, fileTimeFromUnix(1000000000)},
      {"snd\\bell.dat", bell, FileTime{0, 0}},
      {"snd\\noise.dat", noise, fileTimeFromUnix(1000000001)},
      {"pic.bin", bitmap, fileTimeFromUnix(1000000002)},
      {"inner.pak", inner, fileTimeFromUnix(1000000003)},
      {"notes.txt", filled(9), fileTimeFromUnix(1000000004)},
  });
};

// The expected sizes are taken from the fixture's parts, so a change in a builder or an installed
// sound doesn't break the expectations.
std::string sizeOf(const std::vector<uint8_t>& bytes) { return std::to_string(bytes.size()); }

TEST(ListCommand, JsonDescribesEveryEntryDownIntoNestedArchives) {
  TempDir dir;
  const NestedArchive archive;
  testing::writeFile(dir.native("nested.pak"), archive.whole);
  // The second file does not exist. Its failure sets the exit status to 1, but standard output
  // must still be one complete document.
  const auto result =
      runProcess(programPath("miroha"), {"list", "--json", "nested.pak", "missing"}, dir.path(), {}, testing::kJapaneseLocale);
  EXPECT_EQ(result.exitStatus, 1);  // the missing file's line
  testing::writeFile(dir.native("listing.json"), result.out);
  // Python's own reader takes the document; every field of every entry is
  // printed, one entry a line, depth first.
  const char* flatten = R"(
import json, sys
document = json.load(open(sys.argv[1], encoding="utf-8"))
def show(name, archive):
    print(name, archive["version"], archive["entryCount"], len(archive["entries"]))
    for e in archive["entries"]:
        print(" ", e["index"], repr(e["path"]), e["size"], e["time"], e["kind"])
        if e["kind"] == "archive":
            show(name + "/" + e["path"], e)
for archive in document["archives"]:
    show(archive["file"], archive)
)";
  // Needs python3 on the path. A document that doesn't parse, or lacks a field the script reads,
  // makes the script exit with an error, and the assertion then prints that error along with the
  // document.
  const auto parsed = runProcess("python3", {"-c", flatten, "listing.json"}, dir.path());
  ASSERT_EQ(parsed.exitStatus, 0) << parsed.err << result.out;
  // The entries of inner.pak follow its own line, before entry 5 of the outer archive. In each
  // header the last two numbers are the stated count and the length of the array, which must
  // agree. The missing time of bell.dat is null in JSON, which Python prints as None.
  EXPECT_EQ(parsed.out, "nested.pak 5 6 6\n"
                        "  0 'bg/a b.grp' " + sizeOf(archive.picture) + " 2001-09-09T01:46:40Z grp\n"
                        "  1 'snd/bell.dat' " + sizeOf(archive.bell) + " None ogg\n"
                        "  2 'snd/noise.dat' " + sizeOf(archive.noise) + " 2001-09-09T01:46:41Z wave\n"
                        "  3 'pic.bin' " + sizeOf(archive.bitmap) + " 2001-09-09T01:46:42Z bmp\n"
                        "  4 'inner.pak' " + sizeOf(archive.inner) + " 2001-09-09T01:46:43Z archive\n"
                        "nested.pak/inner.pak 4 2 2\n"
                        "  0 'face.grp' " + sizeOf(archive.picture) + " 2001-09-09T01:46:43Z grp\n"
                        "  1 'deeper.pak' " + sizeOf(archive.deeper) + " 2001-09-09T01:46:43Z archive\n"
                        "nested.pak/inner.pak/deeper.pak 5 1 1\n"
                        "  0 'd.txt' 7 2017-07-14T02:40:00Z data\n"
                        "  5 'notes.txt' 9 2001-09-09T01:46:44Z data\n");
}

// One entry line of the text form.
std::string line(int index, const std::vector<uint8_t>& bytes, const char* time,
                 const std::string& name) {
  // A time such as 2001-09-09T01:46:40Z fills its column of 20 exactly. The fixed columns and the
  // newline take 42 bytes, which leaves 213 for the name; a longer one would be cut, and the
  // newline with it.
  char text[256];
  std::snprintf(text, sizeof text, "%6d %10zu  %-20s  %s\n", index, bytes.size(), time,
                name.c_str());
  return text;
}

TEST(ListCommand, RecursiveListingAndSelectionInTheTextForm) {
  TempDir dir;
  const NestedArchive archive;
  testing::writeFile(dir.native("nested.pak"), archive.whole);
  struct Case {
    std::vector<std::string> options;
    std::string out;
  };
  // In the first case "*" also crosses "/", so d.txt two levels down is selected, and inner.pak
  // keeps its line although the pattern names only what lies below it. In the second, repeated
  // excludes add up. Either way the header counts all 6 entries and the lines keep their original
  // indexes, here 0, 4 and 5.
  const std::vector<Case> cases = {
      {{"--recursive", "--include", "inner.pak/*"},
       u8"nested.pak: PAK バージョン 5、エントリ 6 個\n" +
           line(4, archive.inner, "2001-09-09T01:46:43Z", "inner.pak") +
           u8"nested.pak/inner.pak: PAK バージョン 4、エントリ 2 個\n" +
           line(0, archive.picture, "2001-09-09T01:46:43Z", "face.grp") +
           line(1, archive.deeper, "2001-09-09T01:46:43Z", "deeper.pak") +
           u8"nested.pak/inner.pak/deeper.pak: PAK バージョン 5、エントリ 1 個\n" +
           line(0, filled(7), "2017-07-14T02:40:00Z", "d.txt")},
      // Without --recursive a nested archive is one entry.
      {{"--exclude", "snd/*", "--exclude", "*.bin"},
       u8"nested.pak: PAK バージョン 5、エントリ 6 個\n" +
           line(0, archive.picture, "2001-09-09T01:46:40Z", "bg/a b.grp") +
           line(4, archive.inner, "2001-09-09T01:46:43Z", "inner.pak") +
           line(5, filled(9), "2001-09-09T01:46:44Z", "notes.txt")},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"list"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back("nested.pak");
    const auto result =
        runProcess(programPath("miroha"), arguments, dir.path(), {}, testing::kJapaneseLocale);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
  }
}

// Status 2 is for a wrong command line, 1 for files that failed. The second call names an archive
// that this test doesn't create, so a 2 shows that the worker count "x" was refused, not the file.
TEST(ListCommand, WithoutFilesIsAUsageError) {
  EXPECT_EQ(runProcess(programPath("miroha"), {"list"}).exitStatus, 2);
  EXPECT_EQ(runProcess(programPath("miroha"), {"list", "-j", "x", "a.pak"}).exitStatus, 2);
}

// Pictures large enough to be told apart on the workers, among entries the
// walk tells itself: whatever the number of workers, the same listing and
// the same log lines in the same order, with damaged pictures (refused as
// pictures), an entry that cannot be read, a nested archive, and a
// selection that leaves some of them.
TEST(ListCommand, EveryNumberOfWorkersGivesTheSameListingAndLog) {
  TempDir dir;
  std::vector<PakEntrySpec> inner;
  std::vector<PakEntrySpec> outer;
  // The index varies the pictures: they are 160 to 183 pixels wide, with 8 bits a pixel for
  // multiples of three and 32 for the others.
  for (uint32_t i = 0; i < 24; ++i) {
    testing::GrpOptions options;
    // Every fifth one cut short, every seventh one with packed bytes left
    // over: both fail once their format took them.
    if (i % 5 == 2) options.packedTruncation = 40;
    // Picture 17 meets both conditions, so it is cut short and padded at once.
    if (i % 7 == 3) options.packedPadding = 64;
    const std::vector<uint8_t> picture =
        testing::buildGrp(testing::samplePicture(160 + i, 120, i % 3 == 0 ? 8 : 32, i), options);
    // Checks on one picture that they really are large: number 1 has 161 x 120 pixels of 4 bytes,
    // 77280 in all, and must still take 16 KiB once packed.
    if (i == 1) {
      EXPECT_GE(picture.size(), 16u * 1024);
    }
    // Even numbers go to the outer archive and odd ones to the nested one, so each holds damaged
    // pictures. The texts t1, t7, t13 and t19 lie between the outer pictures.
    const std::string name = "cg/p" + std::to_string(i) + ".grp";
    (i % 2 == 0 ? outer : inner).push_back({name, picture, fileTimeFromUnix(1000000000 + i)});
    if (i % 6 == 1) outer.push_back({"t" + std::to_string(i) + ".txt", filled(30 + i)});
  }
  outer.insert(outer.begin() + 5, {"inner.pak", testing::buildPak(inner)});
  // A large entry whose bytes cannot be read: its record's offset keeps it
  // inside the archive, but counted from the data area (after the index)
  // it ends past the file's end.
  outer.insert(outer.begin() + 9, {"cut.bin", filled(20000)});
  // With the data after the index, an offset counted from the data area reaches further into the
  // file than the same offset counted from its start.
  testing::PakOptions options;
  options.dataFirst = false;
  // Built once just for its length. The offset then makes cut.bin end 10 bytes before the end when
  // counted from the start of the file, and past the end when counted from behind the index. This
  // relies on the new offset leaving the archive's length as it was.
  const size_t size = testing::buildPak(outer, options).size();
  // Index 9 is where cut.bin was inserted. Another insertion before it would shift it, and this
  // offset would land on a different entry.
  outer[9].offset = static_cast<uint32_t>(size - 20000 - 10);
  testing::writeFile(dir.native("big.pak"), testing::buildPak(outer, options));
  // The "?" stands for one character, so the exclusion takes p10, p12, p14, p16 and p18 out of the
  // outer archive. No form leaves out cut.bin, which is why each run is expected to exit with 1.
  const std::vector<std::vector<std::string>> forms = {
      {"--json"}, {"--recursive"}, {"--recursive", "--exclude", "cg/p1?.grp"}, {}};
  for (const std::vector<std::string>& form : forms) {
    std::vector<std::string> arguments = {"list"};
    arguments.insert(arguments.end(), form.begin(), form.end());
    arguments.push_back("big.pak");
    // The option goes in right after the command's name, ahead of the form's own options. The run
    // with one worker is the reference for the others.
    std::vector<std::string> serialArguments = arguments;
    serialArguments.insert(serialArguments.begin() + 1, {"-j", "1"});
    const auto serial = runProcess(programPath("miroha"), serialArguments, dir.path(), {},
                                   testing::kJapaneseLocale);
    SCOPED_TRACE(serial.out);
    EXPECT_EQ(serial.exitStatus, 1);  // the entry that cannot be read
    EXPECT_NE(serial.err.find("big.pak/cut.bin"), std::string::npos) << serial.err;
    for (const char* jobs : {"2", "8"}) {
      std::vector<std::string> parallel = arguments;
      parallel.insert(parallel.begin() + 1, {"-j", jobs});
      const auto result =
          runProcess(programPath("miroha"), parallel, dir.path(), {}, testing::kJapaneseLocale);
      // Both streams are compared whole, so a line that comes out in another order fails just as a
      // missing one does.
      EXPECT_EQ(result.exitStatus, serial.exitStatus) << jobs;
      EXPECT_EQ(result.out, serial.out) << jobs;
      EXPECT_EQ(result.err, serial.err) << jobs;
    }
  }
}

}  // namespace
}  // namespace miroha
