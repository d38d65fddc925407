// Lossless WebP output of photo-like (smooth shading and sensor noise),
// drawn (flat areas and outlines in 40 colours, 8-bit paletted) and
// translucent (a shaded sprite with a soft edge on a transparent ground)
// pictures of 1280 x 720 and 2048 x 2048 pixels, at levels 0, 9 (the
// default) and 12, in one run:
//
//   ours    encodeWebp from the BMP file into a new WebP file, as the image
//           output does
//   cwebp   `cwebp -lossless -exact -z PRESET` at the same effort (the
//           preset our level stands for, webpPresetFor) from a PAM file of the same
//           pixels, one process per file; its own count of the encoding
//           alone (-v: "Time to encode picture") is kept too, so that the
//           table shows both the whole command and the part that is encoding
//
// Repetitions are interleaved at random so that both sides see the same
// machine load. The closing table gives medians, the ratios of the times and
// the sizes, and whether dwebp reads the same pixels from both files.
//
// `webp_bench archive FILE` writes the same pictures as BMP entries of one
// PAK archive instead (bench/webp_bench.sh converts it) and prints what the
// walk reserves for each.
//
// Files live below MIROHA_BENCH_DIR, or /dev/shm when it exists, or /tmp.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench_directory.h"
#include "formats/bmp/bitmap_header.h"
#include "formats/webp/webp_encoder.h"
#include "io/file_stream.h"
#include "output/image_encoders.h"
#include "platform/encoding.h"
#include "support/bmp_builder.h"
#include "support/pak_builder.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using namespace miroha;
using bench::benchDirectory;
using testing::Bytes;

constexpr int kLevels[] = {0, 9, 12};

uint8_t clampByte(double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// One picture, described once: the BMP file written from it and the PAM
// file cwebp reads hold the same pixels.
struct Source {
  int32_t width;
  int32_t height;
  uint16_t bitCount;  // 8: `pixel` gives an index into `table`
  Bytes table;        // RGBQUAD entries
  // Blue, green, red[, alpha] or an index for the pixel at x, y from the top left.
  std::function<void(int32_t, int32_t, uint8_t*)> pixel;
};

Bytes bmpOf(const Source& source) {
  testing::BitmapShape shape;
  shape.width = source.width;
  shape.height = source.height;
  shape.bitCount = source.bitCount;
  shape.xPelsPerMeter = shape.yPelsPerMeter = 0;
  testing::setColourTable(shape, source.table);
  testing::fillPixels(shape, source.pixel);
  return testing::buildBitmap(shape);
}

// PAM with alpha for 32-bit pictures, without for the others (as ours
// writes them).
Bytes pamOf(const Source& source) {
  const bool alpha = source.bitCount == 32;
  const std::string header = "P7\nWIDTH " + std::to_string(source.width) + "\nHEIGHT " +
                             std::to_string(source.height) + "\nDEPTH " + (alpha ? "4" : "3") +
                             "\nMAXVAL 255\nTUPLTYPE " + (alpha ? "RGB_ALPHA" : "RGB") +
                             "\nENDHDR\n";
  Bytes pam(header.begin(), header.end());
  uint8_t pixel[4];
  for (int32_t y = 0; y < source.height; ++y) {
    for (int32_t x = 0; x < source.width; ++x) {
      source.pixel(x, y, pixel);
      const uint8_t* bgr = source.bitCount == 8 ? source.table.data() + 4 * pixel[0] : pixel;
      pam.insert(pam.end(), {bgr[2], bgr[1], bgr[0]});
      if (alpha) pam.push_back(pixel[3]);
    }
  }
  return pam;
}

// Smooth light and shade with sensor-like noise, the same at every call for
// the same pixel.
void photoColour(int32_t width, int32_t height, int32_t x, int32_t y, uint8_t* bgr) {
  const double fx = x / double(width), fy = y / double(height);
  const double light = 0.5 + 0.35 * std::sin(fx * 5.1 + fy * 2.3) * std::cos(fy * 4.2 - fx);
  const double r = 255 * light * (0.7 + 0.3 * std::sin(fx * 9 + 1));
  const double g = 255 * light * (0.6 + 0.4 * std::cos(fy * 7 + fx * 3));
  const double b = 255 * (0.3 + 0.5 * fy) * (0.8 + 0.2 * std::sin(fx * 13));
  uint32_t noise = static_cast<uint32_t>(y) * 2654435761u ^ static_cast<uint32_t>(x) * 40503u;
  for (int c = 0; c < 3; ++c) {
    noise = noise * 1103515245 + 12345;
    const double n = static_cast<int>((noise >> 16) % 9) - 4;
    bgr[c] = clampByte((c == 0 ? b : c == 1 ? g : r) + n);
  }
}

Source photo(int32_t width, int32_t height) {
  return {width, height, 24, {}, [=](int32_t x, int32_t y, uint8_t* bgr) {
            photoColour(width, height, x, y, bgr);
          }};
}

// A sky in bands, ground, a framed box and circles with outlines.
Source drawn(int32_t width, int32_t height) {
  Bytes table;
  for (int i = 0; i < 40; ++i) {
    table.insert(table.end(), {static_cast<uint8_t>(40 + i * 5), static_cast<uint8_t>(i * 6),
                               static_cast<uint8_t>(250 - i * 4), 0});
  }
  return {width, height, 8, table, [=](int32_t x, int32_t y, uint8_t* index) {
            const double sx = width / 1280.0, sy = height / 720.0;
            uint8_t value = static_cast<uint8_t>(y * 8 / height);  // sky bands 0..7
            if (y > height * 7 / 9) value = 9;                     // ground
            if (x > 820 * sx && x < 1180 * sx && y > 80 * sy && y < 260 * sy) {
              value = static_cast<int>(x - 820 * sx) % 60 < 4 ? 0 : 15;
            }
            const struct {
              double x, y, r;
              uint8_t colour;
            } circles[] = {{300, 400, 180, 12},
                           {700, 300, 120, 20},
                           {1000, 500, 200, 27},
                           {500, 600, 90, 33},
                           {150, 150, 60, 37}};
            for (const auto& c : circles) {
              const double dx = x - c.x * sx, dy = y - c.y * sy, r = c.r * sy;
              const double d2 = dx * dx + dy * dy;
              if (d2 < r * r) value = d2 > (r - 3) * (r - 3) ? 0 : c.colour;
            }
            *index = value;
          }};
}

// Photo-like colours inside a soft-edged ellipse, transparent (all zero)
// outside.
Source sprite(int32_t width, int32_t height) {
  return {width, height, 32, {}, [=](int32_t x, int32_t y, uint8_t* bgra) {
            const double dx = (x - width / 2.0) / (width * 0.42),
                         dy = (y - height / 2.0) / (height * 0.45);
            const double edge = (1.0 - std::sqrt(dx * dx + dy * dy)) * 60;
            const uint8_t alpha = clampByte(edge * 255 / 8);
            photoColour(width, height, x, y, bgra);
            bgra[3] = alpha;
            if (alpha == 0) bgra[0] = bgra[1] = bgra[2] = 0;
          }};
}

struct Picture {
  std::string name;
  Source source;
  std::string bmpPath;
  std::string pamPath;
};

std::vector<Picture> makePictures() {
  std::vector<Picture> pictures;
  for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{2048, 2048}}) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    pictures.push_back({"photo-" + size, photo(width, height), "", ""});
    pictures.push_back({"drawn-" + size, drawn(width, height), "", ""});
    pictures.push_back({"sprite-" + size, sprite(width, height), "", ""});
  }
  return pictures;
}

struct Fixture {
  testing::TempDir root;
  std::vector<Picture> pictures;

  Fixture() : root(benchDirectory(), "miroha-webp-bench"), pictures(makePictures()) {
    for (Picture& picture : pictures) {
      picture.bmpPath = root.native(picture.name + ".bmp");
      picture.pamPath = root.native(picture.name + ".pam");
      testing::writeFile(picture.bmpPath, bmpOf(picture.source));
      testing::writeFile(picture.pamPath, pamOf(picture.source));
    }
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

std::string outputPath(const std::string& side, const Picture& picture, int level) {
  return fixture().root.native(side + "-" + picture.name + "-" + std::to_string(level) + ".webp");
}

std::string key(const std::string& side, const Picture& picture, int level) {
  return side + "/" + picture.name + "/" + std::to_string(level);
}

std::map<std::string, uint64_t> sizes;
// cwebp's own time for the encoding alone, in seconds, every repetition.
std::map<std::string, std::vector<double>> cwebpEncoding;

void oursBench(benchmark::State& state, const Picture* picture, int level) {
  const std::string outPath = outputPath("ours", *picture, level);
  const std::string inName = platform::toInternal(picture->bmpPath.c_str());
  const std::string outName = platform::toInternal(outPath.c_str());
  OutputOptions options;
  options.compressionLevel = level;
  for (auto _ : state) {
    StreamPtr in = createFileStream();
    StreamPtr out = createFileStream();
    if (!in->open(inName.c_str(), accessRead, openExisting) ||
        !out->open(outName.c_str(), accessWrite, createAlways) ||
        !encodeWebp(out.get(), in.get(), kToEnd, options)) {
      state.SkipWithError("encoding failed");
      break;
    }
  }
  sizes[key("ours", *picture, level)] = testing::readFile(outPath).size();
}

void cwebpBench(benchmark::State& state, const Picture* picture, int level) {
  const std::string outPath = outputPath("cwebp", *picture, level);
  const std::vector<std::string> arguments = {
      "-v", "-lossless", "-exact", "-z", std::to_string(webpPresetFor(level)), picture->pamPath,
      "-o", outPath};
  for (auto _ : state) {
    const testing::ProcessResult result = testing::runProcess("cwebp", arguments);
    if (result.exitStatus != 0) {
      state.SkipWithError("cwebp failed");
      break;
    }
    const char kEncoding[] = "Time to encode picture: ";
    const size_t at = result.err.find(kEncoding);
    if (at != std::string::npos) {
      cwebpEncoding[key("cwebp", *picture, level)].push_back(
          std::atof(result.err.c_str() + at + sizeof kEncoding - 1));
    }
  }
  sizes[key("cwebp", *picture, level)] = testing::readFile(outPath).size();
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Whether dwebp reads the same pixels from both files.
bool samePixels(const Picture& picture, int level) {
  const std::string ours = outputPath("ours", picture, level);
  const std::string theirs = outputPath("cwebp", picture, level);
  for (const std::string& file : {ours, theirs}) {
    if (testing::runProcess("dwebp", {"-quiet", file, "-pam", "-o", file + ".pam"}).exitStatus !=
        0) {
      return false;
    }
  }
  const Bytes a = testing::readFile(ours + ".pam");
  return !a.empty() && a == testing::readFile(theirs + ".pam");
}

// Console output plus the closing comparison, from the medians.
class ComparisonReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.aggregate_name != "median") continue;
      seconds_[run.run_name.function_name] = run.GetAdjustedRealTime() / 1e3;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf(
        "\nOne picture to a lossless WebP file, medians; enc = cwebp's own count of the encoding "
        "alone; same = dwebp reads the same pixels from both files\n");
    std::printf("%-17s %3s %9s %9s %9s %7s %7s %9s %9s %7s %6s\n", "picture", "lvl", "ours ms",
                "cwebp ms", "enc ms", "/cwebp", "/enc", "ours B", "cwebp B", "B/cwebp", "same");
    for (const Picture& picture : fixture().pictures) {
      for (int level : kLevels) {
        if (seconds_.count(key("ours", picture, level)) == 0) continue;  // filtered out
        const double ours = seconds_[key("ours", picture, level)];
        const double cwebp = seconds_[key("cwebp", picture, level)];
        const double encoding = median(cwebpEncoding[key("cwebp", picture, level)]);
        const uint64_t oursBytes = sizes[key("ours", picture, level)];
        const uint64_t cwebpBytes = sizes[key("cwebp", picture, level)];
        std::printf(
            "%-17s %3d %9.1f %9.1f %9.1f %7.2f %7.2f %9llu %9llu %7.4f %6s\n", picture.name.c_str(),
            level, ours * 1e3, cwebp * 1e3, encoding * 1e3, ours / cwebp, ours / encoding,
            static_cast<unsigned long long>(oursBytes), static_cast<unsigned long long>(cwebpBytes),
            double(oursBytes) / double(cwebpBytes), samePixels(picture, level) ? "yes" : "NO");
      }
    }
    std::printf("\nours at level 12 against level 9 (time, bytes):\n");
    for (const Picture& picture : fixture().pictures) {
      if (seconds_.count(key("ours", picture, 12)) == 0 ||
          seconds_.count(key("ours", picture, 9)) == 0) {
        continue;
      }
      std::printf("%-17s %7.2f x the time, %7.4f x the bytes\n", picture.name.c_str(),
                  seconds_[key("ours", picture, 12)] / seconds_[key("ours", picture, 9)],
                  double(sizes[key("ours", picture, 12)]) / double(sizes[key("ours", picture, 9)]));
    }
  }

 private:
  std::map<std::string, double> seconds_;
};

// The archive of bench/webp_bench.sh, and what the walk reserves for each
// picture in it (the figure its memory budget weighs).
int writeArchive(const std::string& path) {
  std::vector<testing::PakEntrySpec> entries;
  for (const Picture& picture : makePictures()) {
    const Bytes bmp = bmpOf(picture.source);
    const BitmapCost cost = bitmapCost(bmp.data(), bmp.size(), bmp.size());
    OutputOptions webp;
    chooseImageFormat("webp", &webp);
    const uint64_t reserved =
        cost.peak + encoderWorkMemory(webp, cost.width, cost.rows, cost.bitCount);
    std::printf("%s.bmp %llu bytes, reserved %.1f MiB for WebP\n", picture.name.c_str(),
                static_cast<unsigned long long>(bmp.size()), reserved / 1048576.0);
    entries.push_back({picture.name + ".bmp", bmp});
  }
  testing::writeFile(path, testing::buildPak(entries));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "archive") == 0) return writeArchive(argv[2]);
  for (const Picture& picture : fixture().pictures) {
    for (int level : kLevels) {
      // Level 12 of a large picture takes seconds a file.
      const int repetitions = level == 12 ? 3 : 5;
      benchmark::RegisterBenchmark(key("ours", picture, level).c_str(), oursBench, &picture, level)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(1)
          ->Repetitions(repetitions);
      benchmark::RegisterBenchmark(key("cwebp", picture, level).c_str(), cwebpBench, &picture,
                                   level)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(1)
          ->Repetitions(repetitions);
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
