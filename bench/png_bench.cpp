// PNG output of 1280 x 720 pictures (photo-like 24-bit, flat 8-bit
// paletted, 32-bit sprite with alpha) at levels 1, 6 and 9, against
// ImageMagick's convert writing the same PNG layouts from the same BMP files
// at the same level with adaptive filtering (png:compression-filter=5; this
// ImageMagick has no setting that filters paletted images, which it writes
// unfiltered, while we always allow all five filters), in one run.
// Repetitions are interleaved at random so that both sides see the same
// machine load.
//
// Ours: writePngFromStream from the BMP file into a new PNG file, as the image
// output does. ImageMagick: one convert process per file; its start-up and
// BMP reading are measured apart ("convert in.bmp null:") so that the table
// shows both the whole command and the part that is PNG writing.
//
// Files live below MIROHA_BENCH_DIR, or /dev/shm when it exists, or /tmp.
#include <benchmark/benchmark.h>
#include <unistd.h>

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
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using namespace miroha;
using bench::benchDirectory;
using testing::Bytes;

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;
constexpr int kLevels[] = {1, 6, 9};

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
    } kinds[] = {{"photo24", "PNG24", 3, photo24},
                 {"flat8", "PNG8", 1, flat8},
                 {"sprite32", "PNG32", 4, sprite32}};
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
        !writePngFromStream(out.get(), in.get(), kToEnd, level)) {
      state.SkipWithError("encoding failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight *
                          picture->bytesPerPixel);
  sizes["ours/" + picture->name + "/" + std::to_string(level)] = pngSize(outPath);
}

void imageMagickBench(benchmark::State& state, const Picture* picture, int level) {
  const std::string outPath =
      fixture().root.native("magick-" + picture->name + "-" + std::to_string(level) + ".png");
  const std::vector<std::string> arguments = {fixture().convert,
                                              picture->bmpPath,
                                              "-strip",
                                              "-define",
                                              "png:compression-level=" + std::to_string(level),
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
        "\nmedians; MB/s counts source pixel bytes; IM net = convert minus its start-up and BMP "
        "reading\n");
    std::printf("%-12s %3s %8s %8s %8s %8s %8s %8s %8s %10s %10s %7s %10s %10s %7s\n", "picture",
                "lvl", "ours ms", "IM ms", "IMnet ms", "ours/IM", "/IM net", "ours MB/s", "IM MB/s",
                "ours B", "IM B", "size", "ours IDAT", "IM IDAT", "IDAT");
    for (const Picture& picture : fixture().pictures) {
      const double read = seconds_["magick-read/" + picture.name];
      const double megabytes = double(kWidth) * kHeight * picture.bytesPerPixel / 1e6;
      for (int level : kLevels) {
        const std::string suffix = picture.name + "/" + std::to_string(level);
        const double ours = seconds_["ours/" + suffix];
        const double magick = seconds_["magick/" + suffix];
        const PngSize& oursSize = sizes["ours/" + suffix];
        const PngSize& magickSize = sizes["magick/" + suffix];
        std::printf(
            "%-12s %3d %8.1f %8.1f %8.1f %8.2f %8.2f %8.1f %8.1f %10llu %10llu %7.3f %10llu "
            "%10llu %7.3f\n",
            picture.name.c_str(), level, ours * 1e3, magick * 1e3, (magick - read) * 1e3,
            ours / magick, ours / (magick - read), megabytes / ours, megabytes / magick,
            static_cast<unsigned long long>(oursSize.file),
            static_cast<unsigned long long>(magickSize.file),
            double(oursSize.file) / double(magickSize.file),
            static_cast<unsigned long long>(oursSize.idat),
            static_cast<unsigned long long>(magickSize.idat),
            double(oursSize.idat) / double(magickSize.idat));
      }
    }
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
  }
  std::vector<char*> arguments(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  arguments.insert(arguments.begin() + 1, interleave);
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  ComparisonReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
