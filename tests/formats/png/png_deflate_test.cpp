// The PNG encoder's image data: the rows filtered exactly as libpng filters
// them, compressed by libdeflate into one zlib stream in IDAT chunks of
// 64 KiB, no larger than zlib's at each level, and zlib through libpng for a
// picture past the limit of one call.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "formats/png/png_encoder.h"
#include "platform/clock.h"
#include "support/bmp_builder.h"
#include "support/fake_streams.h"
#include "support/png_inspect.h"
#include "support/third_party.h"

namespace miroha {
namespace {

using testing::BitmapShape;
using testing::Bytes;

class FixedClock {
 public:
  FixedClock() { platform::setFixedCalendarTime(1141722303); }
  ~FixedClock() { platform::setFixedCalendarTime(-1); }
};

Bytes inflated(const Bytes& zlibStream) {
  Bytes out(1 << 16);
  z_stream z{};
  inflateInit(&z);
  z.next_in = const_cast<uint8_t*>(zlibStream.data());
  z.avail_in = static_cast<uInt>(zlibStream.size());
  size_t done = 0;
  for (int result = Z_OK; result == Z_OK;) {
    if (done == out.size()) out.resize(out.size() * 2);
    z.next_out = out.data() + done;
    z.avail_out = static_cast<uInt>(out.size() - done);
    result = inflate(&z, Z_NO_FLUSH);
    done = out.size() - z.avail_out;
    if (result != Z_OK && result != Z_STREAM_END) done = 0;
  }
  inflateEnd(&z);
  out.resize(done);
  return out;
}

// What libpng writes for the same rows with the encoder's settings (all
// filters, zlib at `level` with its largest hash table), as an independent
// reference for the filtered rows and the sizes.
struct PngWrite {
  Bytes bytes;
  static void write(png_structp png, png_bytep data, size_t length) {
    auto* self = static_cast<PngWrite*>(png_get_io_ptr(png));
    self->bytes.insert(self->bytes.end(), data, data + length);
  }
  static void flush(png_structp) {}
};

Bytes libpngFile(const std::vector<Bytes>& rows, uint32_t width, int bitDepth, int colourType,
                 int level) {
  PngWrite sink;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &sink, PngWrite::write, PngWrite::flush);
  png_set_filter(png, 0, PNG_ALL_FILTERS);
  png_set_compression_level(png, level);
  png_set_compression_mem_level(png, 9);
  png_set_IHDR(png, info, width, static_cast<uint32_t>(rows.size()), bitDepth, colourType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette(256);
  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    png_set_PLTE(png, info, palette.data(), 1 << bitDepth);
    png_set_check_for_invalid_index(png, 0);
  }
  png_write_info(png, info);
  for (const Bytes& row : rows) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return sink.bytes;
}

testing::PngImage decoded(const Bytes& png) {
  testing::PngImage image;
  std::string error;
  EXPECT_TRUE(testing::decodePng(png, &image, &error)) << error;
  return image;
}

uint8_t clampByte(double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Pictures of the kinds that are converted: photo-like colour with noise,
// a sprite with soft alpha, flat paletted drawing, packed 1- and 4-bit rows,
// and the shapes with one row or one column.
struct Picture {
  std::string name;
  BitmapShape shape;
};

std::vector<Picture> pictures() {
  std::vector<Picture> list;
  uint32_t noise = 20060307;
  auto next = [&noise] { return noise = noise * 1103515245 + 12345; };
  auto photo = [&](int32_t width, int32_t height, uint16_t bitCount) {
    BitmapShape shape;
    shape.width = width;
    shape.height = height;
    shape.bitCount = bitCount;
    testing::fillPixels(shape, [&](int32_t x, int32_t y, uint8_t* pixel) {
      const double fx = x / double(width), fy = y / double(height);
      const double light = 0.5 + 0.35 * std::sin(fx * 5.1 + fy * 2.3) * std::cos(fy * 4.2 - fx);
      for (int c = 0; c < 3; ++c) {
        pixel[c] = clampByte(255 * light * (0.6 + 0.1 * c) + static_cast<int>(next() >> 16) % 9 - 4);
      }
      if (bitCount == 32) {
        const double dx = fx - 0.5, dy = fy - 0.5;
        pixel[3] = clampByte((0.45 - std::sqrt(dx * dx + dy * dy)) * 2000);
      }
    });
    return shape;
  };
  list.push_back({"photo24", photo(320, 200, 24)});
  list.push_back({"sprite32", photo(256, 256, 32)});
  // Heavy noise, which hardly compresses: random bytes in the upper two
  // thirds, one colour in the lower third.
  BitmapShape heavy;
  heavy.width = 320;
  heavy.height = 200;
  heavy.bitCount = 24;
  testing::fillPixels(heavy, [&](int32_t, int32_t y, uint8_t* pixel) {
    for (int c = 0; c < 3; ++c) {
      pixel[c] = y < 133 ? static_cast<uint8_t>(next() >> 23) : static_cast<uint8_t>(60 + 50 * c);
    }
  });
  list.push_back({"noise24", heavy});
  list.push_back({"row24", photo(97, 1, 24)});
  list.push_back({"column24", photo(1, 61, 24)});
  for (uint16_t bitCount : {1, 4, 8}) {
    BitmapShape shape;
    shape.width = 301;
    shape.height = 173;
    shape.bitCount = bitCount;
    Bytes table;
    for (int i = 0; i < (1 << bitCount); ++i) {
      table.insert(table.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3),
                                 static_cast<uint8_t>(255 - i), 0});
    }
    testing::setColourTable(shape, table);
    const int colours = 1 << bitCount;
    // Indices packed most significant bits first, the bottom row first.
    const uint32_t stride = testing::strideOf(shape.width, bitCount);
    shape.pixels.assign(size_t{stride} * shape.height, 0);
    for (int32_t y = 0; y < shape.height; ++y) {
      uint8_t* row = shape.pixels.data() + size_t{stride} * (shape.height - 1 - y);
      for (int32_t x = 0; x < shape.width; ++x) {
        // Drawn detail: bands, a chequered disc and stripes.
        const int d = (x - 150) * (x - 150) + (y - 90) * (y - 90);
        const int index =
            (d < 4900 ? ((x / 8 + y / 8) % 2 ? 3 : 5) : y / 20 + (x > 200 && (x / 7) % 2 ? 5 : 0)) %
            colours;
        const uint32_t bit = static_cast<uint32_t>(x) * bitCount;
        row[bit / 8] |= static_cast<uint8_t>(index << (8 - bitCount - bit % 8));
      }
    }
    list.push_back({"paletted" + std::to_string(bitCount), shape});
  }
  // Nearly flat: one colour with a few boxes.
  BitmapShape flat;
  flat.width = 320;
  flat.height = 200;
  flat.bitCount = 8;
  Bytes table(1024, 0);
  for (int i = 0; i < 256; ++i) table[4 * i] = static_cast<uint8_t>(i);
  testing::setColourTable(flat, table);
  testing::fillPixels(flat, [](int32_t x, int32_t y, uint8_t* index) {
    *index = x > 40 && x < 90 && y > 30 && y < 150 ? 7 : x > 200 && y > 100 ? 9 : 1;
  });
  list.push_back({"flat8", flat});
  return list;
}

// The picture's rows as the file holds them, and its PNG layout.
struct FileRows {
  std::vector<Bytes> rows;
  uint32_t width;
  int bitDepth;
  int colourType;
};

FileRows fileRowsOf(const testing::PngImage& image) {
  return {image.rows, image.width, image.bitDepth, image.colourType};
}

TEST(PngDeflate, RowsAreFilteredAsLibpngFiltersThem) {
  FixedClock clock;
  for (const Picture& picture : pictures()) {
    const Bytes bitmap = testing::buildBitmap(picture.shape);
    testing::FakeStream out;
    ASSERT_TRUE(writePngFromMemory(&out, bitmap.data(), bitmap.size(), 6)) << picture.name;
    const testing::PngImage ours = decoded(out.bytes());
    const FileRows rows = fileRowsOf(ours);
    const Bytes theirs = libpngFile(rows.rows, rows.width, rows.bitDepth, rows.colourType, 6);
    ASSERT_FALSE(theirs.empty()) << picture.name;
    // The same filter type and bytes on every row.
    EXPECT_EQ(inflated(ours.zlibStream), inflated(decoded(theirs).zlibStream)) << picture.name;
  }
}

// libdeflate's output at `level` for the filtered rows, without its header.
Bytes libdeflateStream(const Bytes& rows, int level) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  Bytes out(libdeflate_zlib_compress_bound(compressor, rows.size()));
  out.resize(libdeflate_zlib_compress(compressor, rows.data(), rows.size(), out.data(), out.size()));
  libdeflate_free_compressor(compressor);
  return Bytes(out.begin() + 2, out.end());
}

TEST(PngDeflate, EveryLevelIsItsLibdeflateLevelUnderZlibsLevelClass) {
  // The mapping of the encoder's header, by kind of picture: noise in every
  // pixel (photographs, and the sprite's inside), drawn, nearly flat (which
  // zlib packs at levels 8 and 9), or heavy noise that hardly compresses
  // (libdeflate's fastest level, no larger than zlib's at any level).
  constexpr int kDrawn[10] = {0, 1, 1, 3, 4, 6, 7, 8, 10, 10};
  constexpr int kNoisy[10] = {0, 1, 1, 1, 10, 10, 10, 10, 10, 10};
  constexpr int kHardly[10] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  FixedClock clock;
  for (const Picture& picture : pictures()) {
    // The 8-bit drawing uses a few of its 256 colours: nearly flat too.
    const bool flat = picture.name == "flat8" || picture.name == "paletted8";
    const bool hardly = picture.name == "noise24";
    const bool noisy = !flat && !hardly && !picture.name.starts_with("paletted");
    const Bytes bitmap = testing::buildBitmap(picture.shape);
    for (int32_t level = 0; level <= 9; ++level) {
      testing::FakeStream out;
      ASSERT_TRUE(writePngFromMemory(&out, bitmap.data(), bitmap.size(), level));
      const testing::PngImage ours = decoded(out.bytes());
      const FileRows rows = fileRowsOf(ours);
      const testing::PngImage theirs =
          decoded(libpngFile(rows.rows, rows.width, rows.bitDepth, rows.colourType, level));
      const std::string what = picture.name + " at level " + std::to_string(level);
      const Bytes filtered = inflated(ours.zlibStream);
      if (flat && level >= 8) {
        EXPECT_EQ(ours.zlibStream, theirs.zlibStream) << what;
      } else {
        EXPECT_EQ(Bytes(ours.zlibStream.begin() + 2, ours.zlibStream.end()),
                  libdeflateStream(filtered, (hardly  ? kHardly
                                              : noisy ? kNoisy
                                                      : kDrawn)[level]))
            << what;
      }
      if (hardly && level >= 1) {
        EXPECT_LE(ours.zlibStream.size(), theirs.zlibStream.size()) << what;
      }
      EXPECT_EQ(testing::zlibLevelClass(ours.zlibStream), testing::zlibLevelClass(theirs.zlibStream))
          << what;
      // Random bytes are stored at any level, as zlib stores them too.
      if (level == 0 || !hardly) {
        EXPECT_EQ(testing::firstBlockStored(ours.zlibStream), level == 0) << what;
      }
      // zlib's fastest levels pack worse than libdeflate's.
      if (level >= 1 && level <= 3) {
        EXPECT_LE(ours.zlibStream.size(), theirs.zlibStream.size()) << what;
      }
    }
  }
}

TEST(PngDeflate, LevelsTenToTwelveAreSlowerLevelsOnlyWhereAskedFor) {
  FixedClock clock;
  const Bytes bitmap = testing::buildBitmap(pictures()[0].shape);
  auto idat = [&](int32_t level, bool slower) {
    testing::FakeStream out;
    EXPECT_TRUE(writePngFromMemory(&out, bitmap.data(), bitmap.size(), level, slower));
    return decoded(out.bytes()).zlibStream;
  };
  const Bytes level9 = idat(9, true);
  for (int32_t level = 10; level <= kHighestCompressionLevel; ++level) {
    const Bytes slower = idat(level, true);
    EXPECT_LE(slower.size(), level9.size()) << level;
    EXPECT_EQ(testing::zlibLevelClass(slower), 3) << level;
    // Without the request they mean zlib's default, as any level past 9.
    EXPECT_EQ(idat(level, false), idat(6, false)) << level;
  }
  EXPECT_EQ(idat(13, true), idat(6, true));
}

// The filter type of each row of inflated image data of rows of `rowBytes`.
Bytes filterTypes(const Bytes& filtered, size_t rowBytes) {
  Bytes types;
  for (size_t at = 0; at < filtered.size(); at += rowBytes + 1) types.push_back(filtered[at]);
  return types;
}

// Every pixel's colour, row by row: the samples, or for a paletted picture
// the palette entry each index names (an index past the palette as itself).
std::vector<Bytes> colours(const testing::PngImage& image) {
  if (image.colourType != PNG_COLOR_TYPE_PALETTE) return image.rows;
  std::vector<Bytes> out;
  const uint32_t depth = image.bitDepth;
  for (const Bytes& row : image.rows) {
    Bytes line;
    for (uint32_t x = 0; x < image.width; ++x) {
      const uint32_t bit = x * depth;
      const uint32_t index = (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
      if (3 * index + 2 < image.palette.size()) {
        line.insert(line.end(), image.palette.begin() + 3 * index,
                    image.palette.begin() + 3 * index + 3);
      } else {
        line.insert(line.end(), {0xFF, 0xFF, static_cast<uint8_t>(index)});
      }
    }
    out.push_back(line);
  }
  return out;
}

// The paletted picture `image` holds, written again at level 6 (the rows
// filtered as libpng filters them, then libdeflate).
testing::PngImage levelSixOf(const testing::PngImage& image) {
  BitmapShape shape;
  shape.width = static_cast<int32_t>(image.width);
  shape.height = -static_cast<int32_t>(image.height);
  shape.bitCount = image.bitDepth;
  Bytes table;
  for (size_t at = 0; at + 3 <= image.palette.size(); at += 3) {
    table.insert(table.end(), {image.palette[at + 2], image.palette[at + 1], image.palette[at], 0});
  }
  testing::setColourTable(shape, table);
  const uint32_t stride = testing::strideOf(shape.width, shape.bitCount);
  shape.pixels.assign(size_t{stride} * image.height, 0);
  for (size_t k = 0; k < image.rows.size(); ++k) {
    std::copy(image.rows[k].begin(), image.rows[k].end(), shape.pixels.begin() + stride * k);
  }
  const Bytes bitmap = testing::buildBitmap(shape);
  testing::FakeStream out;
  EXPECT_TRUE(writePngFromMemory(&out, bitmap.data(), bitmap.size(), 6));
  const testing::PngImage again = decoded(out.bytes());
  EXPECT_EQ(again.rows, image.rows);
  return again;
}

// A palette's entries in a fixed order, to compare palettes in any order.
std::vector<Bytes> entries(const Bytes& palette) {
  std::vector<Bytes> list;
  for (size_t at = 0; at + 3 <= palette.size(); at += 3) {
    list.emplace_back(palette.begin() + static_cast<std::ptrdiff_t>(at),
                      palette.begin() + static_cast<std::ptrdiff_t>(at + 3));
  }
  std::sort(list.begin(), list.end());
  return list;
}

// Past zlib's levels the rows are filtered in whichever way packs smallest:
// the pixels and palette stay level 9's, every row is filtered either as
// libpng filters it or by one filter throughout, and at the slowest level
// the file is no larger than libpng's filtering packed at that level; the
// paletted drawings pack smaller unfiltered.
TEST(PngDeflate, SlowerLevelsKeepTheFilteringThatPacksSmallestAndThePixels) {
  FixedClock clock;
  for (const Picture& picture : pictures()) {
    const Bytes bitmap = testing::buildBitmap(picture.shape);
    testing::FakeStream nine;
    ASSERT_TRUE(writePngFromMemory(&nine, bitmap.data(), bitmap.size(), 9, true));
    const testing::PngImage reference = decoded(nine.bytes());
    const Bytes libpngFiltered = inflated(reference.zlibStream);
    const size_t rowBytes = reference.rows.empty() ? 0 : reference.rows[0].size();
    for (int32_t level = 10; level <= kHighestCompressionLevel; ++level) {
      const std::string what = picture.name + " at level " + std::to_string(level);
      testing::FakeStream out;
      ASSERT_TRUE(writePngFromMemory(&out, bitmap.data(), bitmap.size(), level, true)) << what;
      const testing::PngImage ours = decoded(out.bytes());
      // A palette may come in another order, with the indices renumbered:
      // every pixel keeps its colour and the palette its entries.
      EXPECT_EQ(colours(ours), colours(reference)) << what;
      EXPECT_EQ(entries(ours.palette), entries(reference.palette)) << what;
      EXPECT_EQ(ours.colourType, reference.colourType) << what;
      EXPECT_EQ(ours.bitDepth, reference.bitDepth) << what;
      // libpng's choice for the rows as written: level 6's filtering of
      // the renumbered picture.
      const Bytes libpngTypes =
          ours.rows == reference.rows ? filterTypes(libpngFiltered, rowBytes)
                                      : filterTypes(inflated(levelSixOf(ours).zlibStream), rowBytes);
      const Bytes types = filterTypes(inflated(ours.zlibStream), rowBytes);
      // One filter throughout, or none where the row unfiltered weighs no
      // more: the first row, which has none above it, may have had to take
      // another.
      const uint8_t way = *std::max_element(types.begin() + (types.size() > 1 ? 1 : 0), types.end());
      const bool oneFilter = std::all_of(types.begin() + (types.size() > 1 ? 1 : 0), types.end(),
                                         [&](uint8_t t) { return t == way || t == 0; });
      EXPECT_TRUE(types == libpngTypes || oneFilter) << what;
      if (level == kHighestCompressionLevel) {
        EXPECT_LE(ours.zlibStream.size(), libdeflateStream(libpngFiltered, level).size() + 2)
            << what;
        if (picture.name == "paletted4" || picture.name == "paletted8") {
          EXPECT_LT(ours.zlibStream.size(), libdeflateStream(libpngFiltered, level).size() + 2)
              << what;
        }
      }
    }
  }
}

// A drawing whose palette lists its colours in a scrambled order packs at
// the slower levels as small as the same drawing with the palette in order
// (the palette is sorted and the indices renumbered), every pixel keeps its
// colour and the palette its entries; levels 0 to 9 keep the palette as it
// is, and so does a picture with an index past its palette.
TEST(PngDeflate, SlowerLevelsSortThePaletteAndKeepEveryColour) {
  FixedClock clock;
  constexpr int kColours = 64;
  uint32_t seed = 77;
  std::vector<uint8_t> scrambled(kColours);
  for (int i = 0; i < kColours; ++i) scrambled[i] = static_cast<uint8_t>(i);
  for (int i = kColours - 1; i > 0; --i) {
    seed = seed * 1103515245 + 12345;
    std::swap(scrambled[i], scrambled[(seed >> 16) % (i + 1)]);
  }
  // Colour c (a ramp) at palette position at(c); the bands of a sky.
  auto drawing = [&](bool inOrder, uint32_t colourCount) {
    auto at = [&](int c) { return inOrder ? c : scrambled[c]; };
    BitmapShape shape;
    shape.width = 256;
    shape.height = 160;
    shape.bitCount = 8;
    Bytes table(4 * kColours, 0);
    for (int c = 0; c < kColours; ++c) {
      table[4 * at(c)] = static_cast<uint8_t>(4 * c);
      table[4 * at(c) + 1] = static_cast<uint8_t>(255 - 3 * c);
      table[4 * at(c) + 2] = static_cast<uint8_t>(c);
    }
    table.resize(4 * colourCount);
    testing::setColourTable(shape, table);
    testing::fillPixels(shape, [&](int32_t x, int32_t y, uint8_t* index) {
      *index = static_cast<uint8_t>(at((x / 8 + y / 16) % kColours));
    });
    return testing::buildBitmap(shape);
  };
  auto write = [](const Bytes& bitmap, int32_t level) {
    testing::FakeStream out;
    EXPECT_TRUE(writePngFromMemory(&out, bitmap.data(), bitmap.size(), level, true));
    return decoded(out.bytes());
  };
  const Bytes ordered = drawing(true, kColours);
  const Bytes mixed = drawing(false, kColours);
  const testing::PngImage mixedNine = write(mixed, 9);
  EXPECT_EQ(colours(write(ordered, 9)), colours(mixedNine));
  for (int32_t level = 10; level <= kHighestCompressionLevel; ++level) {
    const std::string what = "level " + std::to_string(level);
    const testing::PngImage ours = write(mixed, level);
    EXPECT_EQ(colours(ours), colours(mixedNine)) << what;
    EXPECT_EQ(entries(ours.palette), entries(mixedNine.palette)) << what;
    EXPECT_NE(ours.palette, mixedNine.palette) << what;
    EXPECT_LE(ours.zlibStream.size(), write(ordered, level).zlibStream.size()) << what;
  }
  for (int32_t level : {0, 6, 9}) {
    EXPECT_EQ(write(mixed, level).palette, mixedNine.palette) << "level " << level;
  }
  // Half the palette: the upper indices name no colour, and nothing moves.
  const Bytes past = drawing(false, kColours / 2);
  const testing::PngImage pastNine = write(past, 9);
  const testing::PngImage pastTwelve = write(past, kHighestCompressionLevel);
  EXPECT_EQ(pastTwelve.palette, pastNine.palette);
  EXPECT_EQ(pastTwelve.rows, pastNine.rows);
}

TEST(PngDeflate, OneStreamInChunksOf64KiBThatPngcheckAccepts) {
  FixedClock clock;
  // Noise does not compress: several chunks.
  BitmapShape shape;
  shape.width = 300;
  shape.height = 300;
  shape.bitCount = 24;
  uint32_t noise = 7;
  testing::fillPixels(shape, [&](int32_t, int32_t, uint8_t* pixel) {
    for (int c = 0; c < 3; ++c) pixel[c] = static_cast<uint8_t>((noise = noise * 69069 + 1) >> 24);
  });
  const Bytes bitmap = testing::buildBitmap(shape);
  testing::TempDir dir;
  std::vector<std::string> files;
  for (int32_t level : {0, 1, 6, 9, 12}) {
    testing::FakeStream out;
    ASSERT_TRUE(writePngFromMemory(&out, bitmap.data(), bitmap.size(), level, true));
    std::vector<size_t> sizes;
    for (const testing::PngChunk& chunk : testing::pngChunks(out.bytes())) {
      if (chunk.type == "IDAT") sizes.push_back(chunk.data.size());
    }
    ASSERT_GE(sizes.size(), 4u) << level;
    for (size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], 65536u) << level;
    EXPECT_LE(sizes.back(), 65536u) << level;
    const testing::PngImage image = decoded(out.bytes());
    EXPECT_EQ((image.zlibStream[0] * 256 + image.zlibStream[1]) % 31, 0) << level;
    files.push_back(dir.native("noise" + std::to_string(level) + ".png"));
    testing::writeFile(files.back(), out.bytes());
  }
  std::vector<std::string> arguments = {"-q"};
  arguments.insert(arguments.end(), files.begin(), files.end());
  EXPECT_TRUE(testing::runTool(testing::pngcheckPath(), arguments));
}

TEST(PngDeflate, APicturePastTheLimitOfOneCallGoesToZlibWithTheSamePixels) {
  FixedClock clock;
  const Picture picture = pictures()[1];
  const Bytes bitmap = testing::buildBitmap(picture.shape);
  testing::FakeStream inOneCall;
  ASSERT_TRUE(writePngFromMemory(&inOneCall, bitmap.data(), bitmap.size(), 9));
  setPngDeflateLimit(1000);
  testing::FakeStream throughZlib;
  const bool written = writePngFromMemory(&throughZlib, bitmap.data(), bitmap.size(), 9);
  setPngDeflateLimit(kPngDeflateLimit);
  ASSERT_TRUE(written);
  const testing::PngImage zlibImage = decoded(throughZlib.bytes());
  EXPECT_EQ(zlibImage.rows, decoded(inOneCall.bytes()).rows);
  // What libpng itself makes of the rows.
  const FileRows rows = fileRowsOf(zlibImage);
  EXPECT_EQ(zlibImage.zlibStream,
            decoded(libpngFile(rows.rows, rows.width, rows.bitDepth, rows.colourType, 9)).zlibStream);
}

}  // namespace
}  // namespace miroha
