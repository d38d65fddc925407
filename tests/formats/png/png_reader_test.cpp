// The PNG reader on files our own encoder writes and on damaged, cut and
// hostile files: the bitmap it builds, the messages it records, and that it
// always puts the stream back.
#include "formats/png/png_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "core/reporting.h"
#include "io/memory_stream.h"
#include "formats/bmp/bitmap.h"
#include "support/bmp_builder.h"
#include "support/fake_streams.h"
#include "support/grp_builder.h"

namespace miroha {
namespace {

using testing::Bytes;
using testing::FakeStream;
using testing::StreamCall;

struct Read {
  bool ok = false;
  std::string error;
  Bytes bitmap;
};

Read read(Stream* stream, uint64_t length = kToEnd) {
  StatusContext* status = createStatusContext(0);
  BitmapBlock block;
  Read result;
  result.ok = readPng(stream, length, &block, status);
  result.error = errorText(status);
  EXPECT_EQ(result.ok, !hasError(status)) << result.error;
  EXPECT_EQ(result.ok, block.block != nullptr);
  if (block.block != nullptr)
    result.bitmap.assign(block.block.get(), block.block.get() + block.size);
  destroyStatusContext(status);
  return result;
}

Read read(Bytes file) {
  StreamPtr stream = createMemoryStream(file.data(), file.size(), accessRead);
  return read(stream.get());
}

TEST(PngReader, FilesOfOurOwnEncoderReadBackAsTheBitmapsTheyCameFrom) {
  // 8-bit bitmaps stay paletted (the PNG palette has no fourth bytes), 24-bit
  // ones RGB, 32-bit ones with alpha RGBA; rows bottom-up as in the source.
  for (uint32_t bits : {8u, 24u, 32u}) {
    for (int32_t width : {1, 2, 3, 5, 8, 33}) {
      const Bytes bitmap = testing::buildBitmap(testing::samplePicture(width, 7, bits, 4));
      const Bytes png = testing::pngFromBmp(bitmap, 6);
      ASSERT_FALSE(png.empty());
      const Read result = read(png);
      ASSERT_TRUE(result.ok) << bits << " bits, width " << width << ": " << result.error;
      Bytes expected = bitmap;
      if (bits == 8) {
        for (size_t i = 0; i < 256; ++i) expected[54 + 4 * i + 3] = 0;
      }
      EXPECT_TRUE(result.bitmap == expected) << bits << " bits, width " << width;
      EXPECT_TRUE(checkBitmapMemory(result.bitmap.data(), result.bitmap.size(), nullptr));
    }
  }
}

TEST(PngReader, ReadsTheStreamWindowAndPutsTheStreamBack) {
  const Bytes png = testing::pngFromBmp(testing::buildBitmap(testing::samplePicture(9, 4, 24)), 9);
  Bytes bytes(13, 0xAA);
  bytes.insert(bytes.end(), png.begin(), png.end());
  bytes.insert(bytes.end(), 20, 0xBB);
  FakeStream stream(bytes);
  stream.forcePosition(13);
  EXPECT_TRUE(read(&stream, png.size()).ok);
  EXPECT_EQ(stream.position(), 13u);
  // A window one byte short cuts the file.
  const Read cut = read(&stream, png.size() - 1);
  EXPECT_EQ(cut.error, "PNGファイルが壊れています(PNG読み込み)");
  EXPECT_EQ(stream.position(), 13u);
}

// A PNG chunk with its length and CRC.
void appendChunk(Bytes& file, const char* type, const Bytes& data) {
  const uint32_t length = static_cast<uint32_t>(data.size());
  for (int shift = 24; shift >= 0; shift -= 8)
    file.push_back(static_cast<uint8_t>(length >> shift));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  file.insert(file.end(), body.begin(), body.end());
  const uint32_t crc = static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
  for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<uint8_t>(crc >> shift));
}

Bytes be32(uint32_t value) {
  return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

// A PNG whose header claims `width` x `height` RGBA pixels, with one small
// IDAT chunk of zero rows.
Bytes claimedPng(uint32_t width, uint32_t height) {
  Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header = be32(width);
  const Bytes h = be32(height);
  header.insert(header.end(), h.begin(), h.end());
  header.insert(header.end(), {8, 6, 0, 0, 0});
  appendChunk(file, "IHDR", header);
  Bytes raw(64, 0);
  Bytes packed(compressBound(64));
  uLongf packedSize = packed.size();
  compress(packed.data(), &packedSize, raw.data(), raw.size());
  packed.resize(packedSize);
  appendChunk(file, "IDAT", packed);
  appendChunk(file, "IEND", {});
  return file;
}

// A PNG of one row of `samples` (big-endian 16-bit values) of the given
// colour type, 16 bits a channel.
Bytes sixteenBitPng(uint32_t width, uint8_t colourType, const std::vector<uint16_t>& samples) {
  Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header = be32(width);
  const Bytes height = be32(1);
  header.insert(header.end(), height.begin(), height.end());
  header.insert(header.end(), {16, colourType, 0, 0, 0});
  appendChunk(file, "IHDR", header);
  Bytes raw = {0};  // filter type none
  for (uint16_t sample : samples) raw.insert(raw.end(), {uint8_t(sample >> 8), uint8_t(sample)});
  Bytes packed(compressBound(raw.size()));
  uLongf packedSize = packed.size();
  compress(packed.data(), &packedSize, raw.data(), raw.size());
  packed.resize(packedSize);
  appendChunk(file, "IDAT", packed);
  appendChunk(file, "IEND", {});
  return file;
}

TEST(PngReader, SixteenBitChannelsKeepTheirHighByte) {
  // Grey levels become indices into the grey ramp; RGB keeps its channels.
  const Read grey = read(sixteenBitPng(3, 0, {0x12FF, 0xAB01, 0xFFFF}));
  ASSERT_TRUE(grey.ok) << grey.error;
  ASSERT_EQ(grey.bitmap.size(), 54u + 1024u + 4u);
  EXPECT_EQ(grey.bitmap[28], 8);
  EXPECT_EQ(Bytes(grey.bitmap.begin() + 1078, grey.bitmap.end()), (Bytes{0x12, 0xAB, 0xFF, 0}));
  EXPECT_EQ(Bytes(grey.bitmap.begin() + 54 + 4 * 0xAB, grey.bitmap.begin() + 58 + 4 * 0xAB),
            (Bytes{0xAB, 0xAB, 0xAB, 0}));
  const Read rgb = read(sixteenBitPng(1, 2, {0x12FF, 0x3480, 0x567F}));
  ASSERT_TRUE(rgb.ok) << rgb.error;
  EXPECT_EQ(Bytes(rgb.bitmap.begin() + 54, rgb.bitmap.end()), (Bytes{0x56, 0x34, 0x12, 0}));
}

TEST(PngReader, RefusesPicturesTooLargeForMemoryBeforeAllocatingThem) {
  // 20000 x 20000 RGBA would take 1.6 GB: refused from the header alone,
  // without the allocation of the bitmap ever being tried.
  Bytes file = claimedPng(20000, 20000);
  StreamPtr stream = createMemoryStream(file.data(), file.size(), accessRead);
  StatusContext* status = createStatusContext(0);
  BitmapBlock block;
  allocation_faults::reset();
  EXPECT_FALSE(readPng(stream.get(), kToEnd, &block, status));
  EXPECT_EQ(allocation_faults::count(), 0u);
  EXPECT_STREQ(errorText(status), "画像が大きすぎます(PNG読み込み)");
  destroyStatusContext(status);
  // A picture that fits but whose data ends early is damaged.
  EXPECT_EQ(read(claimedPng(100, 100)).error, "PNGファイルが壊れています(PNG読み込み)");
}

TEST(PngReader, DamagedAndCutFilesAreRefusedWithAMessage) {
  const Bytes png =
      testing::pngFromBmp(testing::buildBitmap(testing::samplePicture(40, 30, 32)), 9);
  ASSERT_TRUE(read(png).ok);
  EXPECT_EQ(read(testing::buildBitmap(testing::samplePicture(4, 4, 24))).error,
            "PNGファイルではありません(PNG読み込み)");
  EXPECT_EQ(read(Bytes(png.begin(), png.begin() + 7)).error,
            "PNGファイルではありません(PNG読み込み)");
  // Cut anywhere after the signature, the IEND chunk included.
  for (size_t cut = 8; cut < png.size(); cut += cut < 64 ? 1 : 97) {
    const Read result = read(Bytes(png.begin(), png.begin() + cut));
    EXPECT_FALSE(result.ok) << cut;
    EXPECT_EQ(result.error, "PNGファイルが壊れています(PNG読み込み)") << cut;
  }
  // A flipped bit in the header or the image data fails the chunk's CRC. In
  // the tIME chunk that follows the header, it only loses that chunk.
  for (size_t at : {size_t{20}, png.size() / 2}) {
    Bytes damaged = png;
    damaged[at] ^= 0x10;
    EXPECT_EQ(read(damaged).error, "PNGファイルが壊れています(PNG読み込み)") << at;
  }
  ASSERT_EQ(std::string(png.begin() + 37, png.begin() + 41), "tIME");
  Bytes damagedTime = png;
  damagedTime[45] ^= 0x10;
  EXPECT_TRUE(read(damagedTime).bitmap == read(png).bitmap);
}

TEST(PngReader, StreamFailuresAndRunningOutOfMemoryAreReported) {
  const Bytes bitmap = testing::buildBitmap(testing::samplePicture(40, 30, 24));
  const Bytes png = testing::pngFromBmp(bitmap, 9);
  for (int64_t failing : {0, 1, 3}) {
    FakeStream stream(png);
    stream.failCall(StreamCall::read, failing);
    const Read result = read(&stream);
    EXPECT_EQ(result.error, failing == 0 ? "PNGファイルではありません(PNG読み込み)"
                                         : "データ読み込みエラー(PNG読み込み)")
        << failing;
    EXPECT_EQ(stream.position(), 0u);
  }
  {
    FakeStream stream(png);
    stream.failCall(StreamCall::size, 0);
    EXPECT_EQ(read(&stream).error, "ストリームからのサイズ、 位置取得エラー(PNG読み込み)");
  }
  {
    FakeStream stream(png);
    stream.failCall(StreamCall::seek, 0);
    EXPECT_EQ(read(&stream).error, "ストリーム位置復元エラー(PNG読み込み)");
  }
  allocation_faults::reset();
  allocation_faults::failSize(bitmap.size());
  const Read result = read(png);
  allocation_faults::reset();
  EXPECT_EQ(result.error, "メモリの確保に失敗(用途: ビットマップ領域(PNG読み込み), size:" +
                              std::to_string(bitmap.size()) + "[Byte])");
}

}  // namespace
}  // namespace miroha
