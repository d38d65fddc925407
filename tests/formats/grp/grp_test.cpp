/*
 * Checks both halves of the GRP decoder: which bytes it accepts as a picture, and which bitmap it
 * makes of them. `picture` fills a small image with predictable bytes, `buildGrp` wraps it in a
 * chosen storage, and `createGrpDecoder` runs detection on a stream over the result;
 * `openEntryData` then hands out the bitmap. A file that is not a picture gives a null decoder
 * without an error, while a failing stream gives a null decoder with one. Allocation faults are
 * global state, so a test that arms them must also reset them.
 */
#include "formats/grp/grp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/reporting.h"
#include "io/byte_order.h"
#include "io/memory_stream.h"
#include "support/bmp_builder.h"
#include "support/fake_streams.h"
#include "support/grp_builder.h"

namespace miroha {
namespace {

using testing::buildGrp;
using testing::GrpOptions;
using testing::GrpPicture;
using testing::GrpStorage;

// Makes `unique_ptr` end a status context through `destroyStatusContext` instead of `delete`, also
// when an ASSERT leaves the test early.
struct StatusDeleter {
  void operator()(StatusContext* context) const { destroyStatusContext(context); }
};
using StatusPtr = std::unique_ptr<StatusContext, StatusDeleter>;

using DecoderPtr = SourcePtr<GrpDecoder>;

// `height` must not be negative, since it is cast to `size_t` for the buffer size. The palette
// stays empty unless `bits` is 8.
GrpPicture picture(int32_t width, int32_t height, uint32_t bits) {
  GrpPicture p;
  p.width = width;
  p.height = height;
  p.bitsPerPixel = bits;
  p.pixels.resize(p.rowBytes() * static_cast<size_t>(height));
  // The bytes run 1, 8, 15 and so on and repeat only after 256, so a shifted or swapped row shows
  // up in a comparison.
  for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = static_cast<uint8_t>(i * 7 + 1);
  if (bits == 8) {
    p.palette.resize(1024);
    // Entry k gets the fourth byte 12k + 11 modulo 256, which is odd and so never 0. The palette
    // test needs this to tell kept fourth bytes from cleared ones.
    for (size_t i = 0; i < p.palette.size(); ++i) p.palette[i] = static_cast<uint8_t>(i * 3 + 2);
  }
  return p;
}

// Detection over the first `window` bytes of `bytes` (padded with zeros).
bool detected(std::vector<uint8_t> bytes, size_t window, StatusContext* status) {
  // At least 8 bytes always follow the window, so the window and not the end of the stream is what
  // limits detection. `bytes` is a copy, so the caller's vector keeps its size.
  bytes.resize(std::max(bytes.size(), window + 8), 0);
  StreamPtr stream = createMemoryStream(bytes.data(), bytes.size(), accessRead);
  DecoderPtr decoder(createGrpDecoder("p.grp", stream.get(), window, nullptr, status));
  return decoder != nullptr;
}

// The bitmap a picture decodes to.
std::vector<uint8_t> decoded(const std::vector<uint8_t>& bytes) {
  StatusPtr status(createStatusContext(0));
  std::vector<uint8_t> copy = bytes;
  StreamPtr stream = createMemoryStream(copy.data(), copy.size(), accessRead);
  // Declared after the stream and its bytes, so it is destroyed before them.
  DecoderPtr decoder(createGrpDecoder("p.grp", stream.get(), kToEnd, nullptr, status.get()));
  // EXPECT is used because ASSERT cannot appear in a function that returns a value. A failure
  // gives an empty vector, which the callers' size assertions then catch.
  EXPECT_NE(decoder, nullptr) << errorText(status.get());
  if (decoder == nullptr) return {};
  EntryData out;
  EXPECT_EQ(decoder->openEntryData(0, &out, status.get()), 1) << errorText(status.get());
  if (out.buffer == nullptr) return {};
  return std::vector<uint8_t>(out.buffer.get(), out.buffer.get() + out.size);
}

TEST(GrpDetection, AcceptsTheExpectedLengthAndUpToSixteenBytesMore) {
  const std::vector<uint8_t> bytes = buildGrp(picture(3, 2, 24), {GrpStorage::unpacked});
  ASSERT_EQ(bytes.size(), 134u);
  StatusPtr status(createStatusContext(0));
  // Windows of 130 to 133 cut into the 134-byte file, and 151 to 155 exceed the 16 spare bytes, so
  // both groups must be refused.
  for (size_t window = 130; window <= 155; ++window) {
    EXPECT_EQ(detected(bytes, window, status.get()), window >= 134 && window <= 150) << window;
    EXPECT_EQ(hasError(status.get()), 0);
  }
}

TEST(GrpDetection, RefusesWhatIsNotAPicture) {
  // Options that spoil an otherwise valid 4 by 3 picture of 24 bits. In the overflow case,
  // 0x40000000 pixels of 3 bytes make a row of 0xC0000000 bytes, and four rows make 3 * 2^32,
  // which is 0 in 32 bits.
  struct Case {
    const char* what;
    GrpOptions options;
  } cases[] = {
      {"16 bits", {.storage = GrpStorage::unpacked, .bitsPerPixel = 16u}},
      {"width 0", {.storage = GrpStorage::unpacked, .width = 0}},
      {"negative height", {.storage = GrpStorage::unpacked, .height = -2}},
      {"17 trailing bytes", {.storage = GrpStorage::unpacked, .trailingBytes = 17}},
      {"expansion short", {.storage = GrpStorage::compressed, .packedTruncation = 1}},
      {"17 bytes unconsumed", {.storage = GrpStorage::compressed, .packedPadding = 17}},
      {"row size overflows", {.storage = GrpStorage::unpacked, .width = 0x40000000, .height = 4}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = buildGrp(picture(4, 3, 24), c.options);
    // A new context for each case keeps an error of one case out of the next.
    StatusPtr status(createStatusContext(0));
    EXPECT_FALSE(detected(bytes, bytes.size(), status.get())) << c.what;
    EXPECT_EQ(hasError(status.get()), 0) << c.what;
  }
  // Sixteen unconsumed bytes and sixteen trailing bytes are tolerated.
  StatusPtr status(createStatusContext(0));
  // Both allowances are used up at the same time, so the two must not share one limit of 16.
  const auto padded =
      buildGrp(picture(4, 3, 24),
               {.storage = GrpStorage::compressed, .trailingBytes = 16, .packedPadding = 16});
  EXPECT_TRUE(detected(padded, padded.size(), status.get()));
}

TEST(GrpDetection, AWindowOneByteShortIsRefusedEvenWhenTheDataWouldExpand) {
  const auto bytes = buildGrp(picture(5, 5, 32), {GrpStorage::compressed});
  StatusPtr status(createStatusContext(0));
  // The byte missing from the window is still in the stream, with 7 zeros after it, so only the
  // window can cause the refusal.
  EXPECT_FALSE(detected(bytes, bytes.size() - 1, status.get()));
  EXPECT_TRUE(detected(bytes, bytes.size(), status.get()));
}

TEST(GrpDecoding, TwentyFourBitRowsArePaddedAndTurnedBottomUp) {
  const GrpPicture p = picture(3, 2, 24);
  const std::vector<uint8_t> bitmap = decoded(buildGrp(p, {GrpStorage::unpacked}));
  // A row of 3 pixels has 9 bytes and is padded to 12; two rows make 24, and the 54 header bytes
  // bring the total to 78.
  ASSERT_EQ(bitmap.size(), 78u);
  // The file size is at offset 2 and the start of the pixels at 10. In the info header, which
  // begins at 14, the height is at 8 and the image size at 20. A positive height marks the rows as
  // bottom-up.
  EXPECT_EQ(readLe32(bitmap.data() + 2), 78u);
  EXPECT_EQ(readLe32(bitmap.data() + 10), 54u);
  EXPECT_EQ(readLe32(bitmap.data() + 14 + 20), 24u);
  EXPECT_EQ(readLe32s(bitmap.data() + 14 + 8), 2);
  // The stored first (top) row is the last row of the pixel array.
  EXPECT_TRUE(std::equal(p.pixels.begin(), p.pixels.begin() + 9, bitmap.begin() + 66));
  EXPECT_TRUE(std::equal(p.pixels.begin() + 9, p.pixels.end(), bitmap.begin() + 54));
  // Padding follows the 9 pixel bytes of each row, at 54 + 9 = 63 and 66 + 9 = 75. No pixel byte
  // of this picture is 0, so a zero here cannot be pixel data.
  for (size_t i : {63, 64, 65, 75, 76, 77}) EXPECT_EQ(bitmap[i], 0) << i;
}

TEST(GrpDecoding, PaletteKeepsItsFourthBytesOnlyWhenUnpacked) {
  const GrpPicture p = picture(4, 2, 8);
  const auto unpacked = decoded(buildGrp(p, {GrpStorage::unpacked}));
  // 54 header bytes, 1024 palette bytes and two rows of 4 make 1086, with the pixels starting at
  // 1078.
  ASSERT_EQ(unpacked.size(), 1086u);
  EXPECT_EQ(readLe32(unpacked.data() + 10), 1078u);
  EXPECT_TRUE(std::equal(p.palette.begin(), p.palette.end(), unpacked.begin() + 54));
  const auto packed = decoded(buildGrp(p, {GrpStorage::compressed}));
  ASSERT_EQ(packed.size(), 1086u);
  // The first byte of each entry is compared as well, so entries that slid out of place would be
  // noticed.
  for (size_t i = 0; i < 256; ++i) {
    EXPECT_EQ(packed[54 + i * 4 + 3], 0);
    EXPECT_EQ(packed[54 + i * 4], p.palette[i * 4]);
  }
  EXPECT_TRUE(std::equal(unpacked.begin() + 1078, unpacked.end(), packed.begin() + 1078));
}

TEST(GrpDecoding, PackedThreePixelRowsSpreadToAStrideOfFour) {
  const GrpPicture p = picture(3, 5, 8);
  for (GrpStorage storage : {GrpStorage::literals, GrpStorage::compressed, GrpStorage::unpacked}) {
    const auto bitmap = decoded(buildGrp(p, {storage}));
    ASSERT_EQ(bitmap.size(), 54u + 1024u + 20u);
    for (int row = 0; row < 5; ++row) {
      const uint8_t* stored = p.pixels.data() + row * 3;
      // Row 0 lands at 1078 + 16 = 1094 and row 4 at 1078. The fourth byte of each row is padding.
      const uint8_t* placed = bitmap.data() + 1078 + (4 - row) * 4;
      EXPECT_EQ(std::memcmp(stored, placed, 3), 0) << row;
      EXPECT_EQ(placed[3], 0);
    }
  }
}

TEST(GrpDecoding, EveryDepthGivesThePictureItWasBuiltFrom) {
  for (uint32_t bits : {8u, 24u, 32u}) {
    const GrpPicture p = testing::samplePicture(37, 11, bits);
    const uint32_t rowBytes = p.rowBytes();
    // Rounds up to a multiple of 4. With a width of 37 the three depths differ: 37 becomes 40, 111
    // becomes 112, and 148 stays as it is.
    const uint32_t stride = (rowBytes + 3) & ~3u;
    const uint32_t pixelsAt = 54 + (bits == 8 ? 1024 : 0);
    for (GrpStorage storage : {GrpStorage::unpacked, GrpStorage::compressed}) {
      const auto bitmap = decoded(buildGrp(p, {storage}));
      ASSERT_EQ(bitmap.size(), pixelsAt + stride * 11u);
      for (int row = 0; row < 11; ++row) {
        EXPECT_EQ(std::memcmp(p.pixels.data() + row * rowBytes,
                              bitmap.data() + pixelsAt + (10 - row) * stride, rowBytes),
                  0)
            << bits << " bits, row " << row;
      }
    }
  }
}

TEST(GrpDecoding, OnePixelOfThirtyTwoBitsIsAFiftyEightByteBitmap) {
  const auto bitmap = decoded(buildGrp(picture(1, 1, 32), {GrpStorage::compressed}));
  // 54 header bytes and one pixel of 4 bytes; a 32-bit row needs no padding.
  ASSERT_EQ(bitmap.size(), 58u);
  EXPECT_EQ(readLe32(bitmap.data() + 14 + 20), 4u);
}

TEST(GrpDecoder, NameTimeAndCountOfTheOneEntry) {
  const auto bytes = buildGrp(picture(2, 2, 24), {GrpStorage::unpacked});
  std::vector<uint8_t> copy = bytes;
  StreamPtr stream = createMemoryStream(copy.data(), copy.size(), accessRead);
  const FileTime time{0x11223344, 0x01D00000};
  DecoderPtr decoder(createGrpDecoder("bg/title.grp", stream.get(), kToEnd, &time, nullptr));
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->entryCount(), 1u);
  // The caller owns the returned name and must free it, hence the `MemPtr`.
  MemPtr<char> name(decoder->entryName(0));
  EXPECT_STREQ(name.get(), "bg\\title.grp");
  EXPECT_EQ(decoder->entryName(1), nullptr);
  FileTime got{};
  ASSERT_EQ(decoder->entryTime(&got, 0), 1);
  EXPECT_EQ(got.ticks(), time.ticks());
  EXPECT_EQ(decoder->entryTime(&got, 1), 0);
  // Uses the stream a second time, which needs the first detection to have put the position back.
  // Without a time, `entryTime` returns 0 even for the valid entry 0.
  DecoderPtr unnamed(createGrpDecoder("", stream.get(), kToEnd, nullptr, nullptr));
  MemPtr<char> noname(unnamed->entryName(0xFFFFFFFFu));  // the picture itself
  EXPECT_STREQ(noname.get(), "noname");
  EXPECT_EQ(unnamed->entryTime(&got, 0), 0);
}

TEST(GrpDecoder, StreamFaultsAreErrorsAndThePositionIsKept) {
  // The storage must be compressed: detection then makes a second read, for the packed data, and
  // one of the cases fails exactly that read.
  const auto bytes = buildGrp(picture(4, 4, 24), {GrpStorage::compressed});
  // An index counts calls of one kind from 0. The cases follow detection in its order: size, seek
  // to the start, header, packed data, seek back. The message tells which step failed.
  struct Case {
    testing::StreamCall call;
    int64_t index;
    const char* message;
  } cases[] = {
      {testing::StreamCall::size, 0,
       "ストリームからのサイズ、 位置取得エラー(GRPデコーダオブジェクト作成)"},
      {testing::StreamCall::seek, 0, "ストリーム位置初期化エラー(GRP対応判定)"},
      {testing::StreamCall::read, 0, "ヘッダが読み込めない(GRP対応判定)"},
      {testing::StreamCall::read, 1, "圧縮データ読み込みエラー(GRP対応判定)"},
      {testing::StreamCall::seek, 1, "ストリーム位置復元エラー(GRP対応判定)"},
  };
  for (const Case& c : cases) {
    testing::FakeStream stream(bytes);
    stream.failCall(c.call, c.index);
    StatusPtr status(createStatusContext(0));
    DecoderPtr decoder(createGrpDecoder("p.grp", &stream, kToEnd, nullptr, status.get()));
    EXPECT_EQ(decoder, nullptr) << c.message;
    EXPECT_STREQ(errorText(status.get()), c.message);
    EXPECT_EQ(stream.position(), 0u) << c.message;
  }
}

TEST(GrpDecoder, APackedPictureIsExpandedOnceWhenItIsDetected) {
  // Decoding hands out the bitmap detection built: it reads nothing more.
  const GrpPicture p = picture(5, 3, 32);
  testing::FakeStream stream(buildGrp(p, {GrpStorage::compressed}));
  StatusPtr status(createStatusContext(0));
  DecoderPtr decoder(createGrpDecoder("p.grp", &stream, kToEnd, nullptr, status.get()));
  ASSERT_NE(decoder, nullptr);
  // Taken after detection, so an equal count later proves that decoding added no read.
  const uint64_t reads = stream.calls(testing::StreamCall::read);
  EntryData out;
  ASSERT_EQ(decoder->openEntryData(0, &out, status.get()), 1);
  EXPECT_EQ(stream.calls(testing::StreamCall::read), reads);
  EXPECT_EQ(std::vector<uint8_t>(out.buffer.get(), out.buffer.get() + out.size),
            testing::buildBitmap(p));
  // Only once: the bitmap has been handed over.
  EntryData again;
  // `out` still owns the first buffer, so this call has to supply another one with the same
  // contents.
  ASSERT_EQ(decoder->openEntryData(0, &again, status.get()), 1);
  EXPECT_EQ(std::vector<uint8_t>(again.buffer.get(), again.buffer.get() + again.size),
            testing::buildBitmap(p));
}

TEST(GrpDecoder, DecodingFaultsFreeEverythingAndClearTheOutput) {
  const GrpPicture p = picture(4, 4, 24);
  // Read indexes run on from detection into decoding. Unpacked, read 0 is the header in detection,
  // read 1 the header again in decoding, and read 3 a scan line. Compressed, reads 0 and 1 belong
  // to detection, read 2 is the header again and read 3 the packed data.
  struct Case {
    GrpStorage storage;
    int64_t failingRead;  // reads: detection header [+ packed], then decoding
    const char* message;
  } cases[] = {
      {GrpStorage::unpacked, 1, "ヘッダが読み込めない(GRPデータ展開)"},
      {GrpStorage::unpacked, 3, "スキャンライン読み込みエラー(GRPデータ展開)"},
      // Detection could not have the bitmap, so decoding reads the packed
      // data again.
      {GrpStorage::compressed, 3, "展開元データが読み込めない(GRPデータ展開)"},
  };
  for (const Case& c : cases) {
    testing::FakeStream stream(buildGrp(p, {c.storage}));
    StatusPtr status(createStatusContext(0));
    // Four pixels of 3 bytes make a row of 12, four rows make 48, and the headers add 54. Without
    // this block detection cannot keep a bitmap, yet it must still accept the file.
    if (c.storage == GrpStorage::compressed) allocation_faults::failSize(54 + 48);
    DecoderPtr decoder(createGrpDecoder("p.grp", &stream, kToEnd, nullptr, status.get()));
    // Has to come before decoding, which needs a block of the same size; otherwise the allocation
    // error could take the place of the expected read error.
    allocation_faults::reset();
    ASSERT_NE(decoder, nullptr);
    stream.failCall(testing::StreamCall::read, c.failingRead);
    EntryData out;
    EXPECT_EQ(decoder->openEntryData(0, &out, status.get()), 0);
    EXPECT_STREQ(errorText(status.get()), c.message);
    EXPECT_EQ(out.buffer, nullptr);
    EXPECT_EQ(out.stream, nullptr);
  }
  // The bitmap block itself cannot be had.
  testing::FakeStream stream(buildGrp(p, {GrpStorage::unpacked}));
  StatusPtr status(createStatusContext(0));
  DecoderPtr decoder(createGrpDecoder("p.grp", &stream, kToEnd, nullptr, status.get()));
  allocation_faults::reset();
  // Armed only after the decoder exists, so the failure can hit nothing but decoding. The 102 in
  // the message is 54 + 48.
  allocation_faults::failSize(54 + 48);
  EntryData out;
  EXPECT_EQ(decoder->openEntryData(0, &out, status.get()), 0);
  allocation_faults::reset();
  EXPECT_STREQ(errorText(status.get()),
               "メモリの確保に失敗(用途: 展開先ビットマップ領域(GRPデータ展開), size:102[Byte])");
  // Removes the allocation error, so that the next message can only come from the invalid index.
  clearError(status.get());
  EXPECT_EQ(decoder->openEntryData(1, &out, status.get()), 0);
  EXPECT_STREQ(errorText(status.get()), "指定されたファイル番号は無効です(GRPデータ展開)");
}

}  // namespace
}  // namespace miroha
