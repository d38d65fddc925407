// lzssDecode against a straightforward byte-at-a-time decoder over a 4096-byte
// ring, on blocks packed by the fixture compressor: pictures as the GRP files
// hold them and text as archive entries and indexes hold it. Prints the output
// rate of both and their ratio (medians when repetitions are asked for).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "formats/lzss/lzss.h"
#include "support/grp_builder.h"
#include "support/lzss_packer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A block with its expected expansion: plain is what a decoder must give back, byte for byte, and
// packed is filled in later by samples(), from plain.
struct Sample {
  std::string name;
  Bytes plain;
  Bytes packed;
};

// The palette goes in front of the pixels in one run of bytes, so the packer sees a picture as a
// single block and matches may reach from the pixels back into the palette.
Bytes pictureBytes(int32_t width, int32_t height, uint32_t bits) {
  const miroha::testing::GrpPicture picture =
      miroha::testing::samplePicture(width, height, bits, 7);
  Bytes bytes = picture.palette;
  bytes.insert(bytes.end(), picture.pixels.begin(), picture.pixels.end());
  return bytes;
}

// Script-like text: lines of words with names, numbers and some CP932
// double-byte runs, the way a game's scenario files read.
Bytes textBytes(size_t size) {
  static const char* const kWords[] = {"the",
                                       "door",
                                       "opens",
                                       "slowly",
                                       "and",
                                       "light",
                                       "falls",
                                       "across",
                                       "floor",
                                       "she",
                                       "says",
                                       "\x82\xa0\x82\xa2",
                                       "\x8d\xa1\x93\xfa",
                                       "\x82\xcd",
                                       "\x90\xb0\x82\xea",
                                       "wait",
                                       "for",
                                       "me",
                                       "here",
                                       "tomorrow",
                                       "again",
                                       "#wait",
                                       "#voice",
                                       "@bg"};
  Bytes text;
  // The fixed seed makes the text the same in each run of the program, so rates from two runs
  // measure the same data.
  uint32_t random = 12345;
  while (text.size() < size) {
    // The generator wraps modulo 2^32. Its low bits repeat after short periods, which is why the
    // code below takes its choices from the upper bits.
    random = random * 1664525u + 1013904223u;
    // The top four bits give 0 to 15, so a line has 4 to 19 words after its speaker tag.
    const uint32_t words = 4 + (random >> 28);
    text.push_back('[');
    const std::string speaker = "chara" + std::to_string((random >> 8) % 6);
    text.insert(text.end(), speaker.begin(), speaker.end());
    text.push_back(']');
    for (uint32_t i = 0; i < words; ++i) {
      random = random * 1664525u + 1013904223u;
      const char* word = kWords[(random >> 16) % (sizeof(kWords) / sizeof(kWords[0]))];
      text.push_back(' ');
      while (*word != '\0') text.push_back(static_cast<uint8_t>(*word++));
    }
    text.push_back('\r');
    text.push_back('\n');
  }
  // The loop adds whole lines and so usually overshoots; the cut brings the text to exactly size
  // bytes, even if that splits a line or a double-byte character.
  text.resize(size);
  return text;
}

// Built on the first call and kept for the whole run, so references and indexes into the list stay
// valid. main() makes that first call while registering, which keeps generating and packing out of
// the timed loops.
const std::vector<Sample>& samples() {
  static const std::vector<Sample> all = [] {
    std::vector<Sample> list{{"picture24", pictureBytes(800, 600, 24), {}},
                             {"picture8", pictureBytes(800, 600, 8), {}},
                             {"text", textBytes(1 << 20), {}}};
    for (Sample& sample : list) sample.packed = miroha::testing::lzssCompress(sample.plain);
    return list;
  }();
  return all;
}

// Called after the timed loop, so the comparison costs the figures nothing; it sees the output of
// the last iteration only. The count is checked as well as the bytes, since output has the full
// size from the start whatever the decoder produced.
void checkOutput(benchmark::State& state, const Sample& sample, const Bytes& output,
                 uint32_t produced) {
  if (produced != sample.plain.size() || output != sample.plain) {
    state.SkipWithError("decoded bytes differ from the original");
  }
}

// The output buffer is allocated once, before the loop, so the rate holds decoding alone. Bytes
// processed are counted on the expanded side: a block that expands to 1 048 576 bytes adds that
// many per iteration, however small its packed form is.
void BM_LzssDecode(benchmark::State& state, size_t which) {
  const Sample& sample = samples()[which];
  Bytes output(sample.plain.size());
  uint32_t produced = 0;
  for (auto _ : state) {
    produced = miroha::lzssDecode(output.data(), static_cast<uint32_t>(output.size()),
                                  sample.packed.data(), static_cast<uint32_t>(sample.packed.size()),
                                  nullptr, nullptr);
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
  checkOutput(state, sample, output, produced);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * output.size()));
}

// Same buffers, barriers and byte count as BM_LzssDecode, so that the ratio in the closing table
// reflects the decoders and nothing else. A change to one loop belongs in the other too.
void BM_ReferenceDecode(benchmark::State& state, size_t which) {
  const Sample& sample = samples()[which];
  Bytes output(sample.plain.size());
  uint32_t produced = 0;
  for (auto _ : state) {
    produced = miroha::testing::lzssReferenceDecode(
        output.data(), static_cast<uint32_t>(output.size()), sample.packed.data(),
        static_cast<uint32_t>(sample.packed.size()), nullptr);
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
  checkOutput(state, sample, output, produced);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * output.size()));
}

void BM_LzssMeasure(benchmark::State& state, size_t which) {
  const Sample& sample = samples()[which];
  for (auto _ : state) {
    // Nothing is written to an output buffer here, so the returned value is what has to be kept
    // alive; otherwise the call could be optimised away.
    benchmark::DoNotOptimize(
        miroha::lzssMeasure(static_cast<uint32_t>(sample.plain.size()), sample.packed.data(),
                            static_cast<uint32_t>(sample.packed.size()), nullptr));
  }
  // Counted in plain bytes, although none are produced, so the rate can stand beside the decoding
  // rates.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sample.plain.size()));
}

// Collects the output rates to print the comparison after the usual table.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool aggregate = run.run_type == Run::RT_Aggregate;
      // Of the aggregate rows only the median is kept; mean, deviation and the like would
      // otherwise overwrite it under the same name.
      if (aggregate && run.aggregate_name != "median") continue;
      const auto rate = run.counters.find("bytes_per_second");
      if (rate == run.counters.end()) continue;
      // Repetitions give one row per run and then the median: keep the median.
      std::string name = run.run_name.str();
      // Without a median the latest run wins; once a median is stored, later single runs no longer
      // replace it. With three repetitions at 900, 1000 and 980 MB/s the entry goes 900, 1000, 980
      // and ends at the median, 980.
      if (aggregate || rates_.count(name) == 0 || !hasMedian_[name]) {
        rates_[name] = rate->second.value / 1e6;
        if (aggregate) hasMedian_[name] = true;
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-12s %16s %16s %16s %8s\n", "data", "lzssDecode MB/s", "reference MB/s",
                "lzssMeasure MB/s", "ratio");
    for (const Sample& sample : samples()) {
      const double fast = rateOf("BM_LzssDecode/" + sample.name);
      const double reference = rateOf("BM_ReferenceDecode/" + sample.name);
      const double measure = rateOf("BM_LzssMeasure/" + sample.name);
      // A benchmark that was filtered out or failed has rate 0. Both decoders are needed for the
      // ratio, so the row is dropped, which also avoids dividing by zero; a missing measure rate
      // merely prints as 0.
      if (fast <= 0 || reference <= 0) continue;
      std::printf("%-12s %16.0f %16.0f %16.0f %7.2fx   (%zu bytes from %zu packed)\n",
                  sample.name.c_str(), fast, reference, measure, fast / reference,
                  sample.plain.size(), sample.packed.size());
    }
  }

 private:
  double rateOf(const std::string& name) const {
    const auto found = rates_.find(name);
    return found == rates_.end() ? 0 : found->second;
  }

  std::map<std::string, double> rates_;
  std::map<std::string, bool> hasMedian_;
};

}  // namespace

int main(int argc, char** argv) {
  for (size_t i = 0; i < samples().size(); ++i) {
    const std::string& name = samples()[i].name;
    // The index i is bound to the benchmark and arrives as its which argument. The prefixes must
    // match those in SummaryReporter::Finalize, which looks the rates up by the same strings.
    benchmark::RegisterBenchmark(("BM_LzssDecode/" + name).c_str(), BM_LzssDecode, i);
    benchmark::RegisterBenchmark(("BM_ReferenceDecode/" + name).c_str(), BM_ReferenceDecode, i);
    benchmark::RegisterBenchmark(("BM_LzssMeasure/" + name).c_str(), BM_LzssMeasure, i);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
