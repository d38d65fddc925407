/*
 * Runs the raw entry writer and the PNG, Ogg and WAVE stream checks against real and deliberately
 * damaged content. Samples come from ImageMagick or installed sound files, and small builders cut
 * or insert chunks so that one structural rule is broken at a time. The fixture's helpers pass a
 * window of a stream to writeRawEntry, and the tests then compare the files on disk with the
 * status text, the announced paths and the written count. Fault tests number stream calls from 0
 * over a whole entry, so their indices depend on the order and number of calls the checks make. A
 * change to that order needs new indices here.
 */
#include "output/image_encoders.h"
#include "formats/ogg/ogg_check.h"
#include "formats/png/png_check.h"
#include "formats/wave/wave_check.h"
#include "output/raw_output.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/reporting.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "io/path_manager.h"
#include "formats/bmp/bitmap.h"
#include "support/third_party.h"
#include "support/writer_fixture.h"
#include "platform/encoding.h"
#include "platform/file_system.h"
#include "support/bytes.h"
#include "support/fake_streams.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::bytesOf;
using testing::FakeStream;
using testing::getBe32;
using testing::getU32;
using testing::kEntryTime;
using testing::putBe32;
using testing::putU32;
using testing::StreamCall;
using testing::TempDir;

// The Ogg and WAVE samples are read from the system, so both files must be installed where the
// tests run.
constexpr char kOggFile[] = "/usr/share/sounds/freedesktop/stereo/bell.oga";
constexpr char kWaveFile[] = "/usr/share/sounds/alsa/Noise.wav";

// Content written by tools no one here wrote.
Bytes imageMagick(const std::vector<std::string>& arguments, const std::string& format) {
  TempDir dir;
  std::vector<std::string> all = arguments;
  // The format prefix selects the encoder, as the file name has no extension to tell it. "png:"
  // plus the path writes a PNG.
  all.push_back(format + ":" + dir.native("picture"));
  const testing::ProcessResult result = testing::runProcess(testing::imageMagickPath(), all);
  // A failed command is only recorded, because the ASSERT macros cannot be used in a function that
  // returns a value. The caller still gets whatever was read.
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  return testing::readFile(dir.native("picture"));
}

Bytes realPng() {
  // Static, so ImageMagick runs once per process. Callers get a copy they may change, and offsets
  // found in one call fit the bytes of the next.
  static const Bytes png = imageMagick({"-size", "24x16", "gradient:red-blue"}, "png");
  return png;
}

Bytes realBmp() {
  static const Bytes bmp = imageMagick({"-size", "7x5", "gradient:yellow-green"}, "BMP3");
  return bmp;
}

Bytes realOgg() { return testing::readFile(kOggFile); }
Bytes realWave() { return testing::readFile(kWaveFile); }

// The left side is taken by value and extended, so the caller's sample stays as it was.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// PNG chunks of a file: offsets of each chunk's length field.
std::vector<size_t> pngChunks(const Bytes& png) {
  std::vector<size_t> chunks;
  // The walk starts behind the 8-byte signature. A chunk takes at least 12 bytes (length, type and
  // CRC), so the loop condition keeps the reads of length and type inside the file.
  for (size_t at = 8; at + 12 <= png.size();) {
    chunks.push_back(at);
    const bool end = std::memcmp(&png[at + 4], "IEND", 4) == 0;
    // The stored length counts the data alone. IHDR at 8 with 13 data bytes leads to 8 + 12 + 13 =
    // 33 for the next chunk.
    at += 12 + getBe32(png, at);
    // Bytes behind IEND are not walked, so in a complete PNG the last offset is the one of IEND.
    // pngWithoutIend relies on this.
    if (end) break;
  }
  return chunks;
}

Bytes pngChunk(const char* type, const Bytes& data) {
  // The first four bytes take the big-endian length, the next four the type.
  Bytes chunk(8);
  putBe32(chunk, 0, static_cast<uint32_t>(data.size()));
  std::memcpy(&chunk[4], type, 4);
  return chunk + data + Bytes{0, 0, 0, 0};  // the CRC is never checked
}

Bytes pngWithChunkBeforeIhdr() {
  const Bytes png = realPng();
  // The new chunk is well formed and sits between signature and IHDR, so only the order of the
  // chunks is wrong.
  return Bytes(png.begin(), png.begin() + 8) + pngChunk("tEXt", bytesOf("a\0b")) +
         Bytes(png.begin() + 8, png.end());
}

Bytes pngWithoutIdat() {
  const Bytes png = realPng();
  Bytes result(png.begin(), png.begin() + 8);
  for (size_t at : pngChunks(png)) {
    const size_t length = 12 + getBe32(png, at);
    // Every IDAT is dropped and the other chunks are copied whole with their length, type and CRC,
    // so the chain from IHDR to IEND stays intact.
    if (std::memcmp(&png[at + 4], "IDAT", 4) != 0)
      result = result + Bytes(&png[at], &png[at] + length);
  }
  return result;
}

Bytes pngWithoutIend() {
  const Bytes png = realPng();
  // Cuts the file where the IEND chunk begins. The chunk list must not be empty, since back()
  // needs an element.
  return Bytes(png.begin(), png.begin() + static_cast<long>(pngChunks(png).back()));
}

// The offset of the second Ogg page of a file.
size_t secondOggPage(const Bytes& ogg) {
  // An Ogg page has 27 fixed header bytes, the last of them the number of segments. One size byte
  // per segment follows, and their sum is the length of the body. With one segment of 30 bytes the
  // next page starts at 27 + 1 + 30 = 58.
  const size_t segments = ogg[26];
  size_t body = 0;
  for (size_t i = 0; i < segments; ++i) body += ogg[27 + i];
  return 27 + segments + body;
}

Bytes oggWithBrokenSecondPage() {
  Bytes ogg = realOgg();
  // Overwrites the first letter of the page's "OggS" marker. The first page stays valid, so a
  // check that looked only at the start would still accept the file.
  ogg[secondOggPage(ogg)] = 'X';
  return ogg;
}

// A WAVE file with a LIST chunk inserted before its "fmt " chunk.
Bytes waveWithListFirst() {
  const Bytes wave = realWave();
  // A complete chunk of 12 bytes: the name, the little-endian size 4 and four bytes of data. It
  // goes in at offset 12, behind "RIFF", the size and "WAVE".
  const Bytes list = bytesOf("LIST") + Bytes{4, 0, 0, 0} + bytesOf("INFO");
  Bytes result =
      Bytes(wave.begin(), wave.begin() + 12) + list + Bytes(wave.begin() + 12, wave.end());
  // The RIFF size grows by the inserted 12 bytes, so the sizes still agree and the position of the
  // chunk is the only difference from the real file.
  putU32(result, 4, getU32(wave, 4) + static_cast<uint32_t>(list.size()));
  return result;
}

// A WAVE file whose RIFF size stops short of the end of its data chunk.
Bytes waveWithDataPastRiff() {
  Bytes wave = realWave();
  // Only the outer size changes. The data chunk keeps its own size and therefore reaches past the
  // end the RIFF header now gives.
  putU32(wave, 4, getU32(wave, 4) - 100);
  return wave;
}

// Announced paths and messages use the internal encoding. They are converted before they are
// compared with paths on disk or printed.
std::string nativeOf(const char* internal) { return platform::toNative(internal); }

// Adapts writeRawEntry to the shared writer fixture. Entries of "arc.pak" are expected below
// out/arc_pak/.
class RawOutput : public testing::WriterTest {
 protected:
  RawOutput() : WriterTest([](const EntryOutput& entry) { return writeRawEntry(entry); }, "arc.pak") {}

  // writeRawEntry over `content` in a memory stream, with 5 bytes before the
  // window and 7 after it that must not be copied.
  int32_t write(const Bytes& content, const char* name, const FileTime* time = nullptr) {
    return writeWindow(bytesOf("HEAD!"), content, bytesOf("TRAILER"), name, time);
  }

  int32_t writeFake(FakeStream& source, const char* name = "entry.dat", uint64_t length = kToEnd) {
    // The entry starts at the source's current position, so a test can seek past a prefix first.
    const uint64_t start = source.position();
    const int32_t result =
        writeRawEntry({&pm, name, &source, length, nullptr, rec.sink(), status, options});
    // Checked after failures as well as successes: the writer has to put the source back where the
    // entry began.
    EXPECT_EQ(source.position(), start);
    return result;
  }

  // Lists all below the temporary directory, not just the output folder. A leftover of a failed
  // write would show up here, and so does any input file a test puts there.
  std::vector<std::string> outputs() const { return testing::listFiles(dir.path()); }
};

struct ContentCase {
  const char* what;
  // A function rather than bytes, so that external tools and sample files are used when the test
  // runs and not while the cases are registered.
  Bytes (*content)();
  const char* name;
  const char* expected;  // the output file below out/arc_pak/
};

class RawOutputContent : public RawOutput, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(RawOutputContent, IsCopiedUnchangedUnderTheNameItsContentEarns) {
  const ContentCase& c = GetParam();
  const Bytes content = c.content();
  // An empty entry is written under its own name, so an empty sample would look like a naming
  // error further down.
  ASSERT_FALSE(content.empty());
  ASSERT_EQ(write(content, c.name), 1) << error();
  EXPECT_FALSE(hasError(status));
  EXPECT_EQ(outputs(), std::vector<std::string>{std::string("out/arc_pak/") + c.expected});
  EXPECT_EQ(testing::readFile(out(c.expected)), content);
  EXPECT_EQ(rec.sink()->written, 1u);
  ASSERT_EQ(rec.destinations().size(), 1u);
  // The path announced to the sink has to be the final one, with the extension already replaced.
  EXPECT_EQ(nativeOf(rec.destinations()[0].c_str()), out(c.expected));
}

// Recognised content replaces the extension or adds one, as "voice" becomes "voice.wav"; anything
// else keeps its name. Backslashes in entry names become directories. The two stray-byte cases
// mark a boundary: 27 bytes is the size of a fixed Ogg page header, so 26 extra bytes cannot hold
// one and are tolerated, while 27 are examined as a page and rejected.
INSTANTIATE_TEST_SUITE_P(
    Cases, RawOutputContent,
    ::testing::Values(
        ContentCase{"ImageMagickPng", realPng, "bg01.dat", "bg01.png"},
        ContentCase{"PngWithBytesAfterIend", [] { return realPng() + bytesOf("after the end"); },
                    "bg01.dat", "bg01.png"},
        ContentCase{"PngWithChunkBeforeIhdr", pngWithChunkBeforeIhdr, "bg01.dat", "bg01.dat"},
        ContentCase{"PngWithoutIdat", pngWithoutIdat, "bg01.dat", "bg01.dat"},
        ContentCase{"PngWithoutIend", pngWithoutIend, "bg01.dat", "bg01.dat"},
        ContentCase{"FreedesktopOgg", realOgg, "se\\bell.dat", "se/bell.ogg"},
        ContentCase{"OggWith26StrayBytes", [] { return realOgg() + Bytes(26, 0); }, "se\\bell.dat",
                    "se/bell.ogg"},
        ContentCase{"OggWith27StrayBytes", [] { return realOgg() + Bytes(27, 0); }, "se\\bell.dat",
                    "se/bell.dat"},
        ContentCase{"OggWithBrokenSecondPage", oggWithBrokenSecondPage, "se\\bell.dat",
                    "se/bell.dat"},
        ContentCase{"AlsaWave", realWave, "voice", "voice.wav"},
        ContentCase{"WaveWithListFirst", waveWithListFirst, "voice", "voice"},
        ContentCase{"WaveWithDataPastRiffSize", waveWithDataPastRiff, "voice", "voice"},
        ContentCase{"PlainText", [] { return bytesOf("just some text"); }, "readme.txt",
                    "readme.txt"}),
    [](const ::testing::TestParamInfo<ContentCase>& info) { return std::string(info.param.what); });

TEST_F(RawOutput, AWindowInsideAFileIsCopiedWithoutItsSurroundings) {
  const Bytes png = realPng();
  testing::writeFile(dir.native("archive"), bytesOf("prefix") + png + bytesOf("suffix"));
  StreamPtr source = createFileStream();
  ASSERT_TRUE(source->open(dir.internal("archive").c_str(), accessRead, openExisting));
  // Six is the length of "prefix". The length passed below ends the window right before "suffix".
  ASSERT_TRUE(source->seek(6, seekBegin));
  ASSERT_EQ(
      writeRawEntry({&pm, "bg01.dat", source.get(), png.size(), nullptr, rec.sink(), status, {}}), 1)
      << error();
  EXPECT_EQ(testing::readFile(out("bg01.png")), png);
  uint64_t position = 0;
  ASSERT_TRUE(source->tell(&position));
  EXPECT_EQ(position, 6u);
}

TEST_F(RawOutput, ABitmapEntryGoesToTheImageOutputAndItsResultIsReturned) {
  // The same entry is written twice with a different image format each time. Both files remain,
  // because their extensions differ, and both count as written.
  ASSERT_TRUE(chooseImageFormat("bmp", &options));
  ASSERT_EQ(write(realBmp(), "cg\\pic.dat"), 1) << error();
  ASSERT_TRUE(chooseImageFormat("png", &options));
  ASSERT_EQ(write(realBmp(), "cg\\pic.dat"), 1) << error();
  EXPECT_EQ(outputs(),
            (std::vector<std::string>{"out/arc_pak/cg/pic.bmp", "out/arc_pak/cg/pic.png"}));
  EXPECT_EQ(rec.sink()->written, 2u);
}

// Reads the three content checks and the bitmap test make on `content`.
uint64_t readsBeforeCopy(const Bytes& content) {
  FakeStream probe(content);
  bool fault = false;
  // Mirrors the writer's order: PNG, Ogg, WAVE, stopping at the first match. A PNG therefore adds
  // no Ogg or WAVE reads, and the bitmap test below runs whatever the checks decided. If the
  // writer's order changes, this has to follow.
  if (!checkPngStream(&probe, kToEnd, &fault) && !checkOggStream(&probe, kToEnd, &fault)) {
    checkWaveStream(&probe, kToEnd, &fault);
  }
  checkBitmapStream(&probe, kToEnd, nullptr, &fault);
  return probe.calls(StreamCall::read);
}

TEST_F(RawOutput, AFaultInTheBitmapTestStopsTheEntryAfterARecognisedFormat) {
  for (Bytes (*content)() : {realPng, realOgg, realWave}) {
    // The status is shared by the three rounds, so the message of the previous one has to go
    // first.
    clearError(status);
    const Bytes bytes = content();
    // Indices start at 0, so of N reads the last is N - 1 and the one failed here, N - 2, is the
    // one before it. With 7 reads that is index 5. It has to fall into the bitmap test, or a
    // content check's message would appear instead.
    FakeStream source(bytes);
    // The first read of the bitmap test is the one after the content checks'.
    source.failCall(StreamCall::read, static_cast<int64_t>(readsBeforeCopy(bytes)) - 2, true);
    EXPECT_EQ(writeFake(source), 0);
    EXPECT_EQ(error(), "ビットマップチェック時のエラー(ファイル出力)");
  }
  EXPECT_TRUE(outputs().empty());
  // The bitmap test runs before an output name is announced, so a fault there leaves no trace at
  // the sink.
  EXPECT_TRUE(rec.destinations().empty());
}

struct FaultCase {
  const char* what;
  Bytes (*content)();
  StreamCall call;
  int64_t index;  // counted from 0 over the whole entry
  const char* message;
};

class RawOutputFault : public RawOutput, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(RawOutputFault, StopsTheEntryWithTheStepsMessage) {
  const FaultCase& c = GetParam();
  FakeStream source(bytesOf("HEAD") + c.content());
  ASSERT_TRUE(source.seek(4, seekBegin));
  // The seek above is preparation. Without the reset it would count as seek 0 and shift the
  // indices of the table.
  source.resetCounts();
  source.failCall(c.call, c.index);
  EXPECT_EQ(writeFake(source), 0);
  EXPECT_EQ(error(), c.message);
  EXPECT_TRUE(outputs().empty());
  EXPECT_EQ(rec.sink()->written, 0u);
}

// Each index skips the calls made by earlier steps. Size 0 belongs to the entry itself and size 1
// to the PNG check. Ogg content has its signature read by the PNG check as read 0, so read 1 is
// the Ogg check's. WAVE content passes through both, which makes read 2 and seek 2 the first ones
// of the WAVE check.
INSTANTIATE_TEST_SUITE_P(
    Cases, RawOutputFault,
    ::testing::Values(FaultCase{"EntrySize", realPng, StreamCall::size, 0,
                                "入力ストリームからサイズ、 位置の取得エラー(ファイル出力)"},
                      FaultCase{"EntryPosition", realPng, StreamCall::tell, 0,
                                "入力ストリームからサイズ、 位置の取得エラー(ファイル出力)"},
                      FaultCase{"PngCheckSize", realPng, StreamCall::size, 1,
                                "PNGチェック時のエラー(ファイル出力)"},
                      FaultCase{"PngCheckRead", realPng, StreamCall::read, 1,
                                "PNGチェック時のエラー(ファイル出力)"},
                      FaultCase{"PngCheckSkip", realPng, StreamCall::seek, 0,
                                "PNGチェック時のエラー(ファイル出力)"},
                      // The PNG check reads the signature once and lets the Ogg check go.
                      FaultCase{"OggCheckTell", realOgg, StreamCall::tell, 2,
                                "Oggチェック時のエラー(ファイル出力)"},
                      FaultCase{"OggCheckRead", realOgg, StreamCall::read, 1,
                                "Oggチェック時のエラー(ファイル出力)"},
                      FaultCase{"OggCheckSkip", realOgg, StreamCall::seek, 2,
                                "Oggチェック時のエラー(ファイル出力)"},
                      FaultCase{"WaveCheckRead", realWave, StreamCall::read, 2,
                                "RIFF-WAVEチェック時のエラー(ファイル出力)"},
                      FaultCase{"WaveCheckSkip", realWave, StreamCall::seek, 2,
                                "RIFF-WAVEチェック時のエラー(ファイル出力)"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.what); });

TEST_F(RawOutput, APositionBeyondTheEndIsRefused) {
  FakeStream source(bytesOf("0123456789"));
  // One past the end of the ten bytes, so the remaining size would be 10 - 11 and wrap around if
  // it were computed unsigned without a test.
  source.forcePosition(11);
  EXPECT_EQ(writeFake(source), 0);
  EXPECT_EQ(error(), "入力ストリームのオフセットがサイズを超えている(ファイル出力)");
  // The position is tested before any directory is created.
  EXPECT_FALSE(testing::exists(dir.native("out")));
}

TEST_F(RawOutput, AnEmptyEntryIsAnEmptyFileUnderItsOwnNameAndCounted) {
  // There is no content to recognise, so the name is kept even though it ends in ".png".
  ASSERT_EQ(write({}, "empty.png"), 1) << error();
  EXPECT_EQ(outputs(), std::vector<std::string>{"out/arc_pak/empty.png"});
  EXPECT_TRUE(testing::readFile(out("empty.png")).empty());
  EXPECT_EQ(rec.sink()->written, 1u);
}

TEST_F(RawOutput, TheLengthIsCutToWhatTheSourceHolds) {
  Bytes bytes(100);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  const struct {
    uint64_t length;
    size_t copied;
  } cases[] = {{kToEnd, 90}, {1000, 90}, {90, 90}, {50, 50}, {(uint64_t{1} << 32) + 5, 90}};
  for (const auto& c : cases) {
    StreamPtr source = createMemoryStream(bytes.data(), bytes.size(), accessRead);
    ASSERT_TRUE(source->seek(10, seekBegin));
    ASSERT_EQ(
        writeRawEntry({&pm, "part.bin", source.get(), c.length, nullptr, rec.sink(), status, {}}),
        1);
    const std::string path = nativeOf(rec.destinations().back().c_str());
    EXPECT_EQ(testing::readFile(path), Bytes(bytes.begin() + 10, bytes.begin() + 10 + c.copied))
        << c.length;
    uint64_t position = 0;
    ASSERT_TRUE(source->tell(&position));
    EXPECT_EQ(position, 10u);
    // Frees the name, so the next case does not find "part.bin" taken.
    fs::remove(path);
  }
}

TEST_F(RawOutput, AShortReadWhileCopyingLeavesNoFile) {
  // Larger than the copy buffer of 524288 bytes, so the copy needs two blocks of 512 KiB and 88
  // KiB. If the buffer grows beyond 600 KiB, there is no second read left to fail.
  Bytes content(600 * 1024, 'z');
  FakeStream source(content);
  // The checks' reads, then the first block; the second block's read fails.
  source.failCall(StreamCall::read, static_cast<int64_t>(readsBeforeCopy(content)) + 1);
  EXPECT_EQ(writeFake(source, "big.bin"), 0);
  EXPECT_EQ(error(), "入力ストリームからの読み込みエラー(ファイル出力)");
  // Half a file under the entry's name would pass for the entry.
  EXPECT_TRUE(testing::listFiles(dir.path()).empty());
  EXPECT_EQ(rec.sink()->written, 0u);
}

TEST_F(RawOutput, AWriteFailureMidwayLeavesNoFile) {
  // A file size limit makes the system refuse the write past it. The entry is
  // written in a child under the limit, which ignores SIGXFSZ as the command
  // line does and reports the result, whether the message was right and the
  // written count.
  constexpr uint64_t kLimit = 1024 * 1024 + 100;
  // Six blocks of 512 KiB. The first two fit under the limit and the third crosses it after 100
  // bytes, so the failure comes when data has already been written.
  const Bytes content(3 * 1024 * 1024, 'w');
  const testing::ProcessResult child = testing::runInChild(
      [&] {
        // By default this signal ends the process. Ignored, the write returns an error, which the
        // code under test can then report.
        signal(SIGXFSZ, SIG_IGN);
        const int32_t result = write(content, "music.bin", &kEntryTime);
        const bool message = error() == "出力ストリームへの書き込みエラー(ファイル出力)";
        // Packs three results into one exit status. The expected 1 means result 0, nothing counted
        // and the right message; a write that wrongly succeeded would give 110.
        return result * 100 + static_cast<int>(rec.sink()->written) * 10 + (message ? 1 : 0);
      },
      testing::ProcessOptions{.fileSizeLimit = kLimit});
  EXPECT_EQ(child.exitStatus, 1) << "result, written count, message\n" << child.out << child.err;
  // What arrived up to the limit is dropped with the file.
  EXPECT_TRUE(testing::listFiles(dir.path()).empty());
}

TEST_F(RawOutput, AWrittenEntryCarriesItsTimeAsTheModificationTime) {
  timespec before{};
  // Taken before any write, as a lower bound for the file that gets no entry time.
  clock_gettime(CLOCK_REALTIME, &before);
  // One recognised and one plain entry, so the time is checked with a changed name and with a kept
  // one.
  ASSERT_EQ(write(realOgg(), "a.dat", &kEntryTime), 1) << error();
  ASSERT_EQ(write(bytesOf("plain"), "b.dat", &kEntryTime), 1) << error();
  ASSERT_EQ(write(bytesOf("plain"), "c.dat", nullptr), 1) << error();
  for (const char* file : {"a.ogg", "b.dat"}) {
    struct stat info {};
    ASSERT_EQ(stat(out(file).c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, testing::kEntrySeconds) << file;
    EXPECT_EQ(info.st_mtim.tv_nsec, testing::kEntryNanoseconds) << file;
    // The access time is left alone.
    EXPECT_NE(info.st_atim.tv_sec, testing::kEntrySeconds) << file;
  }
  struct stat info {};
  ASSERT_EQ(stat(out("c.dat").c_str(), &info), 0);
  // Without an entry time the file keeps the moment it was written.
  EXPECT_GE(info.st_mtim.tv_sec, before.tv_sec);
}

TEST_F(RawOutput, EveryAllocationFailureIsReportedAndLeavesNoFile) {
  // Fail each allocation of one entry in turn until the entry goes through.
  const std::vector<std::string> expected = {
      "メモリの確保に失敗(用途: ストリームコピー領域(ファイル出力), size:524288[Byte])",
      "出力ファイル名の生成エラー(ファイル出力)",
  };
  std::vector<std::string> seen;
  int32_t result = 0;
  // Round n fails allocation n, and the first success ends the loop. The bound of 50 stops a run
  // that never succeeds.
  for (int64_t failing = 0; result == 0 && failing < 50; ++failing) {
    clearError(status);
    failAllocation = failing;
    result = write(bytesOf("plain"), "x.dat");
    if (result == 0) {
      ASSERT_TRUE(hasError(status)) << "allocation " << failing;
      seen.push_back(error());
      EXPECT_TRUE(outputs().empty()) << "allocation " << failing;
    }
  }
  // Shows that the loop ended with a written entry and not at the bound.
  EXPECT_EQ(result, 1);
  // Only these two messages are required. Other failing allocations may add further ones, as long
  // as each reports an error and leaves no file.
  for (const std::string& message : expected) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), message), seen.end())
        << nativeOf(message.c_str());
  }
}

TEST_F(RawOutput, NoOutputNameIsReported) {
  // A regular file stands where a directory is needed, so "blocker/out" cannot be created.
  testing::writeFile(dir.native("blocker"), "x");
  ASSERT_TRUE(pm.setBaseDirectory(dir.internal("blocker/out").c_str()));
  EXPECT_EQ(write(bytesOf("plain"), "x.dat"), 0);
  EXPECT_EQ(error(), "出力ファイル名の生成エラー(ファイル出力)");
}

TEST_F(RawOutput, ANameTakenWhileTheFileIsWrittenIsLeftAloneAndTheNextOneUsed) {
  std::vector<std::string> announced;
  // The callback runs after a name was chosen and before the file is in place. Occupying the path
  // at that moment makes the chosen name unusable.
  rec.onShowDestination = [&announced](const char* path) {
    testing::occupyWithDirectory(&announced, path);
  };
  EXPECT_EQ(write(bytesOf("plain"), "x.dat"), 1) << error();
  // The replacement name is announced too, so the last announced path is the one really used.
  ASSERT_EQ(announced.size(), 2u);
  EXPECT_EQ(nativeOf(announced[1].c_str()), dir.native("out/arc_pak/_x.dat"));
  EXPECT_TRUE(fs::is_directory(platform::toNative(announced[0].c_str())));
  EXPECT_EQ(testing::readFile(dir.native("out/arc_pak/_x.dat")), bytesOf("plain"));
}

TEST_F(RawOutput, AnOutputFileThatCannotBeCreatedIsNamedInTheMessage) {
  std::vector<std::string> announced;
  rec.onShowDestination = [&announced](const char* path) { testing::announce(&announced, path); };
  platform::setFileFaultHook(testing::failPublishing, nullptr);
  EXPECT_EQ(write(bytesOf("plain"), "x.dat"), 0);
  // Removed before the first ASSERT, which would leave the test early and keep the fault active
  // for later tests.
  platform::setFileFaultHook(nullptr, nullptr);
  // Announced once: this failure is reported at once and no other name is tried, unlike a name
  // that was taken.
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(error(), "出力ファイル作成エラー(ファイル出力)/" + announced[0]);
  EXPECT_TRUE(outputs().empty());
}

TEST_F(RawOutput, MissingArgumentsDoNothing) { expectMissingArgumentsDoNothing(bytesOf("plain")); }

// The checks on their own: their window, their error flag, and the stream
// left where it was.
struct CheckCase {
  const char* what;
  // Takes the stream, the length of the window from the current position, and a flag. The flag
  // separates "could not be read" from "is not this format", as both return false.
  bool (*check)(Stream*, uint64_t, bool*);
  Bytes (*content)();
};

class ContentCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ContentCheck, ReadsOnlyItsWindowAndPutsTheStreamBack) {
  const CheckCase& c = GetParam();
  const Bytes content = c.content();
  FakeStream source(bytesOf("AB") + content + bytesOf("CD"));
  ASSERT_TRUE(source.seek(2, seekBegin));
  // Starts as true, so the check has to clear the flag itself.
  bool fault = true;
  EXPECT_TRUE(c.check(&source, content.size(), &fault));
  EXPECT_FALSE(fault);
  EXPECT_EQ(source.position(), 2u);

  // A window one byte short of the content is not the format.
  EXPECT_FALSE(c.check(&source, content.size() - 1, &fault));
  EXPECT_FALSE(fault);
  EXPECT_EQ(source.position(), 2u);

  // Beyond the end: not the format, no fault, nothing moved.
  source.forcePosition(source.bytes().size() + 1);
  EXPECT_FALSE(c.check(&source, kToEnd, &fault));
  EXPECT_FALSE(fault);
  EXPECT_EQ(source.position(), source.bytes().size() + 1);

  // A null stream is simply not the format and raises no fault.
  EXPECT_FALSE(c.check(nullptr, kToEnd, &fault));
  EXPECT_FALSE(fault);
}

TEST_P(ContentCheck, StreamFaultsRaiseTheFlagAndTheStreamIsStillPutBack) {
  const CheckCase& c = GetParam();
  // The first call of each kind fails in turn. Each has to end in false with the flag set, so that
  // a stream error is never taken for unknown content.
  for (StreamCall call : {StreamCall::size, StreamCall::tell, StreamCall::read}) {
    FakeStream source(bytesOf("AB") + c.content());
    ASSERT_TRUE(source.seek(2, seekBegin));
    source.failCall(call, 0);
    bool fault = false;
    EXPECT_FALSE(c.check(&source, kToEnd, &fault));
    EXPECT_TRUE(fault);
    EXPECT_EQ(source.position(), 2u);
  }
  // Reads that come back short count as a fault too.
  FakeStream chopped(c.content());
  // Three bytes at a time is less than any of the three formats' signatures.
  chopped.limitReads(3);
  bool fault = false;
  EXPECT_FALSE(c.check(&chopped, kToEnd, &fault));
  EXPECT_TRUE(fault);
  EXPECT_EQ(chopped.position(), 0u);

  // A failing seek back, the last seek of a check, keeps the decision and
  // raises the flag.
  FakeStream counting(c.content());
  // A run without faults counts the seeks. If it makes 5, the last one, index 4, is failed below.
  ASSERT_TRUE(c.check(&counting, kToEnd, &fault));
  FakeStream stuck(c.content());
  stuck.failCall(StreamCall::seek, static_cast<int64_t>(counting.calls(StreamCall::seek)) - 1);
  // The content was already recognised when the stream is put back, so the answer stays true and
  // only the flag reports the failure.
  EXPECT_TRUE(c.check(&stuck, kToEnd, &fault));
  EXPECT_TRUE(fault);
}

INSTANTIATE_TEST_SUITE_P(Cases, ContentCheck,
                         ::testing::Values(CheckCase{"Png", checkPngStream, realPng},
                                           CheckCase{"Ogg", checkOggStream, realOgg},
                                           CheckCase{"Wave", checkWaveStream, realWave}),
                         [](const ::testing::TestParamInfo<CheckCase>& info) {
                           // Becomes part of the test name, so it must be unique and made of
                           // letters, digits or underscores.
                           return std::string(info.param.what);
                         });

}  // namespace
}  // namespace miroha
