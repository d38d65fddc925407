// writeRawEntry copying about 1 GiB of entries of mixed sizes out of one
// archive file, against cp copying the same entries from separate files, in
// one run. Prints the medians and their ratio.
//
// The files live below MIROHA_BENCH_DIR, or /dev/shm when it exists (so that
// the figures measure the copy rather than the disk), or /tmp.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_directory.h"
#include "core/reporting.h"
#include "io/file_stream.h"
#include "io/path_manager.h"
#include "output/raw_output.h"
#include "platform/encoding.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace miroha;

constexpr uint64_t kTotalBytes = uint64_t{1} << 30;
constexpr uint64_t kSmallest = 1024;
constexpr uint64_t kLargest = 16 * 1024 * 1024;

struct Entry {
  uint64_t offset;
  uint64_t size;
};

// The archive (entries back to back), the same entries as separate files,
// and where outputs go.
struct Fixture {
  testing::TempDir root;
  std::string archive;
  std::string entriesDir;
  std::vector<Entry> entries;
  uint64_t bytes = 0;

  Fixture() : root(bench::benchDirectory(), "miroha-raw-bench") {
    archive = root.native("archive.pak");
    entriesDir = root.native("entries");
    fs::create_directories(entriesDir);

    // Sizes spread evenly on a log scale from 1 KiB to 16 MiB, as archives
    // hold many small scripts and a few large sounds; bytes that do not
    // resemble any recognised format.
    std::mt19937_64 random(20061130);
    std::uniform_real_distribution<double> exponent(std::log2(double(kSmallest)),
                                                    std::log2(double(kLargest)));
    std::vector<uint8_t> block(kLargest);
    for (auto& b : block) b = static_cast<uint8_t>(random() >> 56);
    block[0] = 'X';  // no signature of any format
    FILE* out = std::fopen(archive.c_str(), "wb");
    if (out == nullptr) throw std::runtime_error("cannot write the archive");
    while (bytes < kTotalBytes) {
      const uint64_t size = static_cast<uint64_t>(std::exp2(exponent(random)));
      entries.push_back({bytes, size});
      std::fwrite(block.data(), 1, size, out);
      const std::string name = entriesDir + "/entry" + std::to_string(entries.size()) + ".bin";
      FILE* single = std::fopen(name.c_str(), "wb");
      if (single == nullptr) throw std::runtime_error("cannot write an entry");
      std::fwrite(block.data(), 1, size, single);
      std::fclose(single);
      bytes += size;
    }
    std::fclose(out);
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void removeOutput(const std::string& directory) {
  std::error_code ignored;
  fs::remove_all(directory, ignored);
}

void BM_WriteRawEntry(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string output = f.root.native("out-miroha");
  StreamPtr source = createFileStream();
  if (!source->open(platform::toInternal(f.archive.c_str()).c_str(), accessRead, openExisting)) {
    state.SkipWithError("cannot open the archive");
    return;
  }
  StatusContext* status = createStatusContext(0);
  ProgressSink listener;
  ProgressSink* sink = &listener;
  for (auto _ : state) {
    PathManager pm;
    pm.init();
    pm.setBaseDirectory(platform::toInternal(output.c_str()).c_str());
    pm.pushDirectory("archive.pak");
    for (size_t i = 0; i < f.entries.size(); ++i) {
      const std::string name = "entry" + std::to_string(i + 1) + ".bin";
      source->seek(static_cast<int64_t>(f.entries[i].offset), seekBegin);
      clearError(status);
      if (!writeRawEntry(
              {&pm, name.c_str(), source.get(), f.entries[i].size, nullptr, sink, status, {}})) {
        state.SkipWithError("an entry failed");
        break;
      }
    }
    state.PauseTiming();
    removeOutput(output);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
  state.counters["entries"] = static_cast<double>(f.entries.size());
  destroyStatusContext(status);
}

void BM_Cp(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string output = f.root.native("out-cp");
  const std::vector<std::string> arguments = {"-r", f.entriesDir, output};
  for (auto _ : state) {
    if (testing::runProcess("cp", arguments).exitStatus != 0) {
      state.SkipWithError("cp failed");
      break;
    }
    state.PauseTiming();
    removeOutput(output);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
}

// Times are wall-clock (cp runs in a child), each iteration one whole copy.
BENCHMARK(BM_WriteRawEntry)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cp)->UseRealTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

// Keeps the median real time of each benchmark for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const Fixture& f = fixture();
  std::printf("%zu entries, %.1f MiB, in %s\n", f.entries.size(), double(f.bytes) / (1 << 20),
              f.root.path().c_str());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ours = reporter.medians.find("BM_WriteRawEntry");
  const auto peer = reporter.medians.find("BM_Cp");
  if (ours != reporter.medians.end() && peer != reporter.medians.end() && peer->second > 0) {
    std::printf("writeRawEntry %.1f ms, cp %.1f ms (medians): ratio %.2f\n", ours->second,
                peer->second, ours->second / peer->second);
  }
  benchmark::Shutdown();
  return 0;
}
