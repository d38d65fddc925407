// PNG output of 1280 x 720 pictures (photo-like 24-bit, flat 8-bit
// paletted, 32-bit sprite with alpha, the sample artwork, heavy noise with a
// flat third in 24 and 32 bits, strong noise over shading) at levels 1, 6, 9
// and 12, in one run:
//
//   ours     writePngFromStream from the BMP file into a new PNG file, as the
//            image output does: the rows filtered as libpng filters them and
//            compressed by libdeflate in one call
//   zlib     the same writer with the image data compressed by zlib through
//            libpng, row by row, as it was before libdeflate (level 12 is
//            zlib's 9, its smallest)
//   magick   ImageMagick's convert writing the same PNG layouts from the same
//            BMP files at the same level with adaptive filtering
//            (png:compression-filter=5; this ImageMagick has no setting that
//            filters paletted images, which it writes unfiltered, while we
//            always allow all five filters), one process per file; its
//            start-up and BMP reading are measured apart ("convert in.bmp
//            null:") so that the table shows both the whole command and the
//            part that is PNG writing
//
// and the compressors alone on the same filtered rows, to choose for each of
// zlib's levels the libdeflate level whose output is no larger: zlib with
// libpng's settings (its largest hash table, Z_FILTERED) at 1 to 9, and
// libdeflate at 0 to 12. Repetitions are interleaved at random so that every
// side sees the same machine load. Run it under `taskset -c 0,1` as well.
//
// Files live below MIROHA_BENCH_DIR, or /dev/shm when it exists, or /tmp.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_directory.h"
#include "io/file_stream.h"
#include "formats/png/png_encoder.h"
#include "platform/encoding.h"
#include "support/bmp_builder.h"
#include "support/fake_streams.h"
#include "support/grp_builder.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using namespace miroha;
using bench::benchDirectory;
using testing::Bytes;

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;
constexpr int kLevels[] = {1, 6, 9, 12};
// zlib's and ImageMagick's level for one of ours: their smallest for 12.
int zlibLevel(int level) { return level > 9 ? 9 : level; }

// A bottom-up BMP file with the colour table counted in biClrUsed;
// `pixel(x, y, out)` fills one pixel of the top-down picture (blue, green,
// red[, alpha] or an index).
template <typename PixelFn>
Bytes makeBmp(uint16_t bitCount, const Bytes& table, PixelFn pixel) {
  testing::BitmapShape shape;
  shape.width = kWidth;
  shape.height = kHeight;
  shape.bitCount = bitCount;
  shape.xPelsPerMeter = shape.yPelsPerMeter = 0;
  testing::setColourTable(shape, table);
  testing::fillPixels(shape, pixel);
  return testing::buildBitmap(shape);
}

uint8_t clampByte(double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Smooth light and shade with sensor-like noise.
struct PhotoColour {
  uint32_t noise = 20060307;
  void operator()(int32_t x, int32_t y, uint8_t* bgr) {
    const double fx = x / double(kWidth), fy = y / double(kHeight);
    const double light = 0.5 + 0.35 * std::sin(fx * 5.1 + fy * 2.3) * std::cos(fy * 4.2 - fx);
    const double r = 255 * light * (0.7 + 0.3 * std::sin(fx * 9 + 1));
    const double g = 255 * light * (0.6 + 0.4 * std::cos(fy * 7 + fx * 3));
    const double b = 255 * (0.3 + 0.5 * fy) * (0.8 + 0.2 * std::sin(fx * 13));
    for (int c = 0; c < 3; ++c) {
      noise = noise * 1103515245 + 12345;
      const double n = static_cast<int>((noise >> 16) % 9) - 4;
      bgr[c] = clampByte((c == 0 ? b : c == 1 ? g : r) + n);
    }
  }
};

Bytes photo24() { return makeBmp(24, {}, PhotoColour()); }

// Flat areas with outlines, as drawn game pictures have: a sky in bands,
// circles and boxes in 40 colours.
Bytes flat8() {
  Bytes table;
  for (int i = 0; i < 40; ++i) {
    table.insert(table.end(), {static_cast<uint8_t>(40 + i * 5), static_cast<uint8_t>(i * 6),
                               static_cast<uint8_t>(250 - i * 4), 0});
  }
  struct Circle {
    int x, y, r;
    uint8_t colour;
  };
  const Circle circles[] = {{300, 400, 180, 12},
                            {700, 300, 120, 20},
                            {1000, 500, 200, 27},
                            {500, 600, 90, 33},
                            {150, 150, 60, 37}};
  return makeBmp(8, table, [&](int32_t x, int32_t y, uint8_t* index) {
    uint8_t value = static_cast<uint8_t>(y / 90);  // sky bands 0..7
    if (y > 560) value = 9;                        // ground
    if (x > 820 && x < 1180 && y > 80 && y < 260) value = (x - 820) % 60 < 4 ? 0 : 15;
    for (const Circle& c : circles) {
      const int d2 = (x - c.x) * (x - c.x) + (y - c.y) * (y - c.y);
      if (d2 < c.r * c.r) value = d2 > (c.r - 3) * (c.r - 3) ? 0 : c.colour;
    }
    *index = value;
  });
}

// A sprite: photo-like colours inside a soft-edged ellipse, transparent
// (all zero) outside.
Bytes sprite32() {
  PhotoColour colour;
  return makeBmp(32, {}, [&](int32_t x, int32_t y, uint8_t* bgra) {
    const double dx = (x - kWidth / 2.0) / (kWidth * 0.42),
                 dy = (y - kHeight / 2.0) / (kHeight * 0.45);
    const double edge = (1.0 - std::sqrt(dx * dx + dy * dy)) * 60;  // ~8 px soft edge
    const uint8_t alpha = clampByte(edge * 255 / 8);
    colour(x, y, bgra);
    bgra[3] = alpha;
    if (alpha == 0) bgra[0] = bgra[1] = bgra[2] = 0;
  });
}

// The pictures the archives of the conversion benchmarks hold (the test
// support's sample artwork: gradients, flat areas, hard-edged shapes and a
// little noise), as bitmaps.
Bytes artwork(uint32_t bitsPerPixel) {
  const testing::GrpPicture picture = testing::samplePicture(kWidth, kHeight, bitsPerPixel, 3);
  const uint32_t bytes = bitsPerPixel / 8;
  return makeBmp(static_cast<uint16_t>(bitsPerPixel), picture.palette,
                 [&](int32_t x, int32_t y, uint8_t* pixel) {
                   const uint8_t* from =
                       picture.pixels.data() + (size_t{uint32_t(y)} * kWidth + uint32_t(x)) * bytes;
                   std::memcpy(pixel, from, bytes);
                 });
}
// Heavy noise: random pixels in the upper two thirds, one flat colour in
// the lower third. Filtering gains nothing on such rows, and they hardly
// compress.
Bytes noise24() {
  uint32_t state = 19937;
  return makeBmp(24, {}, [&](int32_t, int32_t y, uint8_t* bgr) {
    for (int c = 0; c < 3; ++c) {
      state = state * 1103515245 + 12345;
      bgr[c] = y < kHeight * 2 / 3 ? static_cast<uint8_t>(state >> 23)
                                   : static_cast<uint8_t>(90 + 40 * c);
    }
  });
}
// The same with alpha: random pixels above, one flat colour below.
Bytes noise32() {
  uint32_t state = 19937;
  return makeBmp(32, {}, [&](int32_t, int32_t y, uint8_t* bgra) {
    for (int c = 0; c < 4; ++c) {
      state = state * 1103515245 + 12345;
      bgra[c] =
          y < kHeight * 2 / 3 ? static_cast<uint8_t>(state >> 23) : static_cast<uint8_t>(7 * c + 1);
    }
  });
}

// Strong noise (up to 16 either way) over smooth stripes, a flat third
// below: noisy, yet matches still pay, so it stays on the noisy mapping.
Bytes shadedNoise24() {
  uint32_t state = 19937;
  return makeBmp(24, {}, [&](int32_t x, int32_t y, uint8_t* bgr) {
    for (int c = 0; c < 3; ++c) {
      state = state * 1103515245 + 12345;
      const int n = static_cast<int>((state >> 16) % 33) - 16;
      bgr[c] = y < kHeight * 2 / 3 ? clampByte(128 + 60 * std::sin(x / 50.0 + c) + n)
                                   : static_cast<uint8_t>(7 * c + 1);
    }
  });
}
Bytes art24() { return artwork(24); }
Bytes art8() { return artwork(8); }
Bytes art32() { return artwork(32); }

struct Picture {
  std::string name;
  std::string imageMagickFormat;  // the PNG layout ours writes for it
  uint32_t bytesPerPixel;
  std::string bmpPath;
};

struct Fixture {
  testing::TempDir root;
  std::vector<Picture> pictures;
  std::string convert;

  Fixture() : root(benchDirectory(), "miroha-png-bench") {
    convert = access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert";
    const struct {
      const char* name;
      const char* format;
      uint32_t bytesPerPixel;
      Bytes (*make)();
    } kinds[] = {{"photo24", "PNG24", 3, photo24},     {"flat8", "PNG8", 1, flat8},
                 {"sprite32", "PNG32", 4, sprite32},   {"art24", "PNG24", 3, art24},
                 {"art8", "PNG8", 1, art8},            {"art32", "PNG32", 4, art32},
                 {"noise24", "PNG24", 3, noise24},     {"noise32", "PNG32", 4, noise32},
                 {"shaded24", "PNG24", 3, shadedNoise24}};
    for (const auto& kind : kinds) {
      const std::string path = root.native(std::string(kind.name) + ".bmp");
      testing::writeFile(path, kind.make());
      pictures.push_back({kind.name, kind.format, kind.bytesPerPixel, path});
    }
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

// Bytes of the file and of its IDAT chunks.
struct PngSize {
  uint64_t file = 0;
  uint64_t idat = 0;
};
PngSize pngSize(const std::string& path) {
  const Bytes png = testing::readFile(path);
  PngSize size{png.size(), 0};
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = testing::getBe32(png, at);
    if (std::memcmp(png.data() + at + 4, "IDAT", 4) == 0) size.idat += length;
    at += 12 + uint64_t{length};
  }
  return size;
}

std::map<std::string, PngSize> sizes;

// Runs a command line (the program first); true when it exits with 0.
bool run(const std::vector<std::string>& arguments) {
  const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
  return testing::runProcess(arguments[0], rest).exitStatus == 0;
}

void oursBench(benchmark::State& state, const Picture* picture, int level) {
  const std::string outPath =
      fixture().root.native("ours-" + picture->name + "-" + std::to_string(level) + ".png");
  const std::string inName = platform::toInternal(picture->bmpPath.c_str());
  const std::string outName = platform::toInternal(outPath.c_str());
  for (auto _ : state) {
    StreamPtr in = createFileStream();
    StreamPtr out = createFileStream();
    if (!in->open(inName.c_str(), accessRead, openExisting) ||
        !out->open(outName.c_str(), accessWrite, createAlways) ||
        !writePngFromStream(out.get(), in.get(), kToEnd, level, /*slowerLevels=*/true)) {
      state.SkipWithError("encoding failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight *
                          picture->bytesPerPixel);
  sizes["ours/" + picture->name + "/" + std::to_string(level)] = pngSize(outPath);
}

// The writer with zlib compressing the rows through libpng, as before.
void zlibBench(benchmark::State& state, const Picture* picture, int level) {
  const std::string outPath =
      fixture().root.native("zlib-" + picture->name + "-" + std::to_string(level) + ".png");
  const std::string inName = platform::toInternal(picture->bmpPath.c_str());
  const std::string outName = platform::toInternal(outPath.c_str());
  setPngDeflateLimit(0);
  for (auto _ : state) {
    StreamPtr in = createFileStream();
    StreamPtr out = createFileStream();
    if (!in->open(inName.c_str(), accessRead, openExisting) ||
        !out->open(outName.c_str(), accessWrite, createAlways) ||
        !writePngFromStream(out.get(), in.get(), kToEnd, zlibLevel(level))) {
      state.SkipWithError("encoding failed");
      break;
    }
  }
  setPngDeflateLimit(kPngDeflateLimit);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight *
                          picture->bytesPerPixel);
  sizes["zlib/" + picture->name + "/" + std::to_string(level)] = pngSize(outPath);
}

// The filtered rows of a picture, as our writer compresses them: the image
// data of a stored (level 0) file, inflated.
Bytes filteredRows(const Picture& picture) {
  StreamPtr in = createFileStream();
  testing::FakeStream out;
  if (!in->open(platform::toInternal(picture.bmpPath.c_str()).c_str(), accessRead, openExisting) ||
      !writePngFromStream(&out, in.get(), kToEnd, 0)) {
    return {};
  }
  Bytes stream;
  const Bytes& png = out.bytes();
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = testing::getBe32(png, at);
    if (std::memcmp(png.data() + at + 4, "IDAT", 4) == 0) {
      stream.insert(stream.end(), png.begin() + at + 8, png.begin() + at + 8 + length);
    }
    at += 12 + uint64_t{length};
  }
  Bytes rows(uint64_t{kWidth} * kHeight * 4 + kHeight);
  uLongf size = rows.size();
  if (uncompress(rows.data(), &size, stream.data(), stream.size()) != Z_OK) return {};
  rows.resize(size);
  return rows;
}

std::map<std::string, Bytes> filtered;
const Bytes& filteredOf(const Picture& picture) {
  Bytes& rows = filtered[picture.name];
  if (rows.empty()) rows = filteredRows(picture);
  return rows;
}

// The compressors alone on the same filtered rows.
std::map<std::string, uint64_t> streamSizes;

void libdeflateBench(benchmark::State& state, const Picture* picture, int level) {
  const Bytes& rows = filteredOf(*picture);
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  Bytes out(libdeflate_zlib_compress_bound(compressor, rows.size()));
  size_t size = 0;
  for (auto _ : state) {
    size = libdeflate_zlib_compress(compressor, rows.data(), rows.size(), out.data(), out.size());
    benchmark::DoNotOptimize(size);
  }
  libdeflate_free_compressor(compressor);
  if (size == 0) state.SkipWithError("libdeflate failed");
  streamSizes["libdeflate/" + picture->name + "/" + std::to_string(level)] = size;
}

void zlibStreamBench(benchmark::State& state, const Picture* picture, int level) {
  const Bytes& rows = filteredOf(*picture);
  Bytes out(compressBound(rows.size()) + 64);
  size_t size = 0;
  for (auto _ : state) {
    // libpng's settings: a 32 KiB window, the largest hash table, Z_FILTERED.
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, 15, 9, Z_FILTERED);
    z.next_in = const_cast<uint8_t*>(rows.data());
    z.avail_in = static_cast<uInt>(rows.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&z, Z_FINISH);
    size = result == Z_STREAM_END ? z.total_out : 0;
    deflateEnd(&z);
    benchmark::DoNotOptimize(size);
  }
  if (size == 0) state.SkipWithError("zlib failed");
  streamSizes["zlib-stream/" + picture->name + "/" + std::to_string(level)] = size;
}

void imageMagickBench(benchmark::State& state, const Picture* picture, int level) {
  const std::string outPath =
      fixture().root.native("magick-" + picture->name + "-" + std::to_string(level) + ".png");
  const std::vector<std::string> arguments = {fixture().convert,
                                              picture->bmpPath,
                                              "-strip",
                                              "-define",
                                              "png:compression-level=" +
                                                  std::to_string(zlibLevel(level)),
                                              "-define",
                                              "png:compression-filter=5",
                                              picture->imageMagickFormat + ":" + outPath};
  for (auto _ : state) {
    if (!run(arguments)) {
      state.SkipWithError("convert failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight *
                          picture->bytesPerPixel);
  sizes["magick/" + picture->name + "/" + std::to_string(level)] = pngSize(outPath);
}

void imageMagickReadBench(benchmark::State& state, const Picture* picture) {
  const std::vector<std::string> arguments = {fixture().convert, picture->bmpPath, "null:"};
  for (auto _ : state) {
    if (!run(arguments)) {
      state.SkipWithError("convert failed");
      break;
    }
  }
}

// Console output plus the closing comparison, from the medians.
class ComparisonReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.aggregate_name != "median") continue;
      seconds_[run.run_name.function_name] = run.GetAdjustedRealTime() / 1e3;  // in ms
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf(
        "\nWhole files, medians; MB/s counts source pixel bytes; IM net = convert minus its "
        "start-up and BMP reading\n");
    std::printf("%-9s %3s %8s %8s %8s %8s %8s %8s %8s %9s %9s %9s %7s %7s\n", "picture", "lvl",
                "ours ms", "zlib ms", "IM ms", "IMnet ms", "/zlib", "/IM", "/IM net", "ours B",
                "zlib B", "IM B", "B/zlib", "B/IM");
    for (const Picture& picture : fixture().pictures) {
      const double read = seconds_["magick-read/" + picture.name];
      for (int level : kLevels) {
        const std::string suffix = picture.name + "/" + std::to_string(level);
        const double ours = seconds_["ours/" + suffix];
        const double zlib = seconds_["zlib/" + suffix];
        const double magick = seconds_["magick/" + suffix];
        const PngSize& oursSize = sizes["ours/" + suffix];
        const PngSize& zlibSize = sizes["zlib/" + suffix];
        const PngSize& magickSize = sizes["magick/" + suffix];
        std::printf("%-9s %3d %8.1f %8.1f %8.1f %8.1f %8.2f %8.2f %8.2f %9llu %9llu %9llu %7.3f %7.3f\n",
                    picture.name.c_str(), level, ours * 1e3, zlib * 1e3, magick * 1e3,
                    (magick - read) * 1e3, ours / zlib, ours / magick, ours / (magick - read),
                    static_cast<unsigned long long>(oursSize.file),
                    static_cast<unsigned long long>(zlibSize.file),
                    static_cast<unsigned long long>(magickSize.file),
                    double(oursSize.file) / double(zlibSize.file),
                    double(oursSize.file) / double(magickSize.file));
      }
    }
    std::printf("\nThe compressors alone on the same filtered rows (ms, bytes of the zlib stream)\n");
    for (const Picture& picture : fixture().pictures) {
      // How noisy the filtered rows are: the mean weight the filter choice
      // minimises (a byte v weighs min(v, 256 - v)).
      const Bytes& rows = filteredOf(picture);
      double weight = 0;
      for (uint8_t v : rows) weight += v < 128 ? v : 256 - v;
      std::printf("%-9s mean filtered weight %.3f\n", picture.name.c_str(),
                  rows.empty() ? 0.0 : weight / double(rows.size()));
      std::printf("%-9s zlib      ", picture.name.c_str());
      for (int level = 1; level <= 9; ++level) {
        const std::string key = "zlib-stream/" + picture.name + "/" + std::to_string(level);
        std::printf(" %d:%.1f/%llu", level, seconds_[key] * 1e3,
                    static_cast<unsigned long long>(streamSizes[key]));
      }
      std::printf("\n%-9s libdeflate", picture.name.c_str());
      for (int level = 0; level <= kHighestCompressionLevel; ++level) {
        const std::string key = "libdeflate/" + picture.name + "/" + std::to_string(level);
        std::printf(" %d:%.1f/%llu", level, seconds_[key] * 1e3,
                    static_cast<unsigned long long>(streamSizes[key]));
      }
      std::printf("\n");
    }
    // For each of zlib's levels, the first libdeflate level whose stream is
    // no larger on every picture.
    std::printf("\nfirst libdeflate level no larger than zlib's on every picture:");
    for (int level = 1; level <= 9; ++level) {
      int chosen = -1;
      for (int candidate = 0; candidate <= kHighestCompressionLevel && chosen < 0; ++candidate) {
        bool noLarger = true;
        for (const Picture& picture : fixture().pictures) {
          const std::string suffix = picture.name + "/";
          noLarger = noLarger && streamSizes["libdeflate/" + suffix + std::to_string(candidate)] <=
                                     streamSizes["zlib-stream/" + suffix + std::to_string(level)];
        }
        if (noLarger) chosen = candidate;
      }
      if (chosen >= 0) {
        std::printf(" %d->%d", level, chosen);
      } else {
        std::printf(" %d->none", level);
      }
    }
    std::printf("\n");
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const Picture& picture : fixture().pictures) {
    for (int level : kLevels) {
      const std::string suffix = picture.name + "/" + std::to_string(level);
      benchmark::RegisterBenchmark(("ours/" + suffix).c_str(), oursBench, &picture, level)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->MinTime(0.3)
          ->Repetitions(5);
      benchmark::RegisterBenchmark(("zlib/" + suffix).c_str(), zlibBench, &picture, level)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->MinTime(0.3)
          ->Repetitions(5);
      benchmark::RegisterBenchmark(("magick/" + suffix).c_str(), imageMagickBench, &picture, level)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(3)
          ->Repetitions(5);
    }
    benchmark::RegisterBenchmark(("magick-read/" + picture.name).c_str(), imageMagickReadBench,
                                 &picture)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3)
        ->Repetitions(5);
    for (int level = 0; level <= kHighestCompressionLevel; ++level) {
      benchmark::RegisterBenchmark(
          ("libdeflate/" + picture.name + "/" + std::to_string(level)).c_str(), libdeflateBench,
          &picture, level)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->MinTime(0.2)
          ->Repetitions(3);
    }
    for (int level = 1; level <= 9; ++level) {
      benchmark::RegisterBenchmark(
          ("zlib-stream/" + picture.name + "/" + std::to_string(level)).c_str(), zlibStreamBench,
          &picture, level)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->MinTime(0.2)
          ->Repetitions(3);
    }
  }
  std::vector<char*> arguments(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  arguments.insert(arguments.begin() + 1, interleave);
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  ComparisonReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
