// convertTo32Bit and writeBmp on 1920 x 1080 bitmaps, 24-bit and 8-bit
// (plus the two writeBmp paths that do more than one write: 32-bit without
// alpha, narrowed to 24 bits, and a top-down 24-bit bitmap), beside a plain
// memcpy of the same pixel bytes. Throughput counts the source pixel bytes;
// the closing table gives the medians of five repetitions, each as a share of
// memcpy's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "io/memory_stream.h"
#include "formats/bmp/bitmap.h"
#include "support/bmp_builder.h"

namespace {

using namespace miroha;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// A BMP file of the given depth: a smooth picture with some noise, as a
// decoded game picture would be; 8-bit pictures carry a full colour table.
std::vector<uint8_t> makeBitmap(uint16_t bitCount, bool topDown = false) {
  testing::BitmapShape shape;
  shape.width = kWidth;
  shape.height = topDown ? -kHeight : kHeight;
  shape.bitCount = bitCount;
  shape.xPelsPerMeter = shape.yPelsPerMeter = 0;
  if (bitCount == 8) {
    for (uint32_t i = 0; i < 256; ++i) {
      shape.colourTable.insert(
          shape.colourTable.end(),
          {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3), 0});
    }
  }
  uint32_t noise = 12345;
  const uint32_t bytesPerPixel = bitCount / 8;
  testing::fillPixels(shape, [&](int32_t x, int32_t y, uint8_t* pixel) {
    const int32_t row = topDown ? y : kHeight - 1 - y;  // the row's place in memory
    noise = noise * 1103515245 + 12345;
    for (uint32_t c = 0; c < bytesPerPixel; ++c) {
      pixel[c] = static_cast<uint8_t>((x * (c + 1) / 8 + row / 4 + ((noise >> 16) & 7)) & 0xFF);
    }
    if (bitCount == 32) pixel[3] = 255;  // opaque: written as 24-bit
  });
  return testing::buildBitmap(shape);
}

struct Picture {
  std::vector<uint8_t> file;
  const uint8_t* info() const { return file.data() + 14; }
  const uint8_t* bits() const { return info() + bitmapHeaderSize(info()); }
  size_t pixelBytes() const { return file.size() - 14 - bitmapHeaderSize(info()); }
};

const Picture& picture(const std::string& kind) {
  static const std::map<std::string, Picture> pictures = {
      {"24bit", {makeBitmap(24)}},
      {"8bit", {makeBitmap(8)}},
      {"32bit-opaque", {makeBitmap(32)}},
      {"24bit-topdown", {makeBitmap(24, true)}},
  };
  return pictures.at(kind);
}

void memcpyBench(benchmark::State& state, std::string kind) {
  const Picture& p = picture(kind);
  std::vector<uint8_t> destination(p.pixelBytes());
  for (auto _ : state) {
    std::memcpy(destination.data(), p.bits(), p.pixelBytes());
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.pixelBytes()));
}

void convertBench(benchmark::State& state, std::string kind) {
  const Picture& p = picture(kind);
  for (auto _ : state) {
    BitmapBlock converted;
    if (!convertTo32Bit(p.info(), p.bits(), &converted)) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(converted.block.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.pixelBytes()));
}

void writeBmpBench(benchmark::State& state, std::string kind) {
  const Picture& p = picture(kind);
  std::vector<uint8_t> sink(p.file.size() + 4096);
  StreamPtr out = createMemoryStream(sink.data(), sink.size(), accessWrite);
  for (auto _ : state) {
    out->seek(0, seekBegin);
    if (!writeBmp(out.get(), p.info(), p.bits())) state.SkipWithError("writeBmp failed");
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.pixelBytes()));
}

// Console output plus a closing table of each throughput against memcpy's
// throughput on the same picture.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.aggregate_name != "median") continue;
      const auto found = run.counters.find("bytes_per_second");
      if (found != run.counters.end()) rates_[run.run_name.function_name] = found->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-34s %10s %10s %8s\n", "operation/picture", "MB/s", "memcpy", "share");
    for (const auto& [name, rate] : rates_) {
      const std::string kind = name.substr(name.find('/') + 1);
      const auto reference = rates_.find("memcpy/" + kind);
      if (name.rfind("memcpy/", 0) == 0 || reference == rates_.end()) continue;
      std::printf("%-34s %10.0f %10.0f %7.1f%%\n", name.c_str(), rate / 1e6,
                  reference->second / 1e6, 100.0 * rate / reference->second);
    }
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const char* kind : {"24bit", "8bit", "32bit-opaque", "24bit-topdown"}) {
    benchmark::RegisterBenchmark((std::string("memcpy/") + kind).c_str(), memcpyBench, kind);
    benchmark::RegisterBenchmark((std::string("convertTo32Bit/") + kind).c_str(), convertBench,
                                 kind);
    benchmark::RegisterBenchmark((std::string("writeBmp/") + kind).c_str(), writeBmpBench, kind);
  }
  // Medians of five repetitions unless the command line says otherwise.
  std::vector<char*> arguments(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=5";
  char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
  arguments.insert(arguments.begin() + 1, {repetitions, aggregatesOnly});
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
