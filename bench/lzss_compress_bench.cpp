// lzssCompress in its optimal and fast modes against the greedy hash-chain
// packer of the test support, on pictures as GRP files hold them, script
// text, and the entries of the bundled sample archive (GRP pictures expanded
// to their pixels, every other entry as it is, and the archive's record
// table). Prints the compressed sizes, the compression rates and the rate of
// lzssDecode on each packer's blocks (medians when repetitions are asked for).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "formats/lzss/lzss.h"
#include "formats/lzss/lzss_compressor.h"
#include "formats/pak/pak.h"
#include "io/byte_order.h"
#include "io/memory_stream.h"
#include "support/grp_builder.h"
#include "support/lzss_packer.h"

#ifndef MIROHA_SAMPLE_PAK
// Used when the build gives no path of its own. It is relative, so it depends on the directory the
// benchmark is started from; when nothing can be read there, the sample.pak set stays empty and
// its runs are skipped.
#define MIROHA_SAMPLE_PAK "samples/sample.pak"
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// A data set: blocks compressed one by one, as the writers compress one
// index or one picture at a time.
struct DataSet {
  std::string name;
  std::vector<Bytes> blocks;
  // Uncompressed bytes over all blocks, summed by dataSets() once the blocks exist. Both kinds of
  // run compute their throughput from it.
  size_t totalSize = 0;
};

// The enumerators index kPackerNames, so the two must keep the same order.
enum class Packer { greedy, optimal, fast };
const char* const kPackerNames[] = {"greedy", "optimal", "fast"};

// Returns the packed block as a plain vector whichever packer made it, or an empty one when
// lzssCompress reports failure. BM_Compress calls this inside its timed loop, so the copy out of
// the LzssBlock counts towards the optimal and fast times.
Bytes pack(const Bytes& block, Packer packer) {
  if (packer == Packer::greedy) return miroha::testing::lzssCompress(block);
  miroha::LzssBlock out;
  const miroha::LzssMode mode =
      packer == Packer::optimal ? miroha::LzssMode::optimal : miroha::LzssMode::fast;
  if (!miroha::lzssCompress(block.data(), static_cast<uint32_t>(block.size()), mode, &out)) {
    return {};
  }
  return Bytes(out.bytes.get(), out.bytes.get() + out.size);
}

// Puts the palette before the pixels, the order in which a GRP file's packed data expands. The
// fixed last argument gives each run of the program the same picture.
Bytes pictureBytes(int32_t width, int32_t height, uint32_t bits) {
  const miroha::testing::GrpPicture picture =
      miroha::testing::samplePicture(width, height, bits, 7);
  Bytes bytes = picture.palette;
  bytes.insert(bytes.end(), picture.pixels.begin(), picture.pixels.end());
  return bytes;
}

// Scenario text: speaker tags, CP932 lines, commands and their arguments.
Bytes scriptBytes(size_t size) {
  static const char* const kPhrases[] = {"\x82\xa0\x82\xe8\x82\xaa\x82\xc6\x82\xa4",  // arigatou
                                         "\x8d\xa1\x93\xfa\x82\xcd",                  // kyou wa
                                         "\x90\xb0\x82\xea\x82\xc4\x82\xa2\x82\xe9",  // harete iru
                                         "\x82\xdc\x82\xbd\x96\xbe\x93\xfa",          // mata ashita
                                         "\x81\x41",
                                         "\x81\x42",
                                         "\x81\x75",
                                         "\x81\x76",
                                         "\x8a\x77\x8d\x5a",
                                         "\x95\xfa\x89\xdb\x8c\xe3",
                                         "\x89\xae\x8f\xe3",
                                         "\x82\xbb\x82\xea\x82\xc5\x82\xe0",
                                         "\x8e\x84\x82\xcd",
                                         "\x82\xa9\x82\xc8"};
  static const char* const kCommands[] = {"#wait ", "#voice v_", "@bg ", "@se ", "#face "};
  static const char* const kArguments[] = {"school_gate", "evening", "rooftop", "chime", "0123",
                                           "smile",       "30",      "night",   "wave"};
  Bytes text;
  // A fixed start value makes the text identical from run to run, so packed sizes can be compared
  // between builds.
  uint32_t random = 4242;
  auto next = [&random] {
    random = random * 1664525u + 1013904223u;
    // The low bits of such a generator repeat quickly: the lowest two have a period of at most
    // four. Dropping eight bits keeps next() % 4 and the other small remainders from falling into
    // a short cycle.
    return random >> 8;
  };
  auto add = [&text](const char* part) {
    while (*part != '\0') text.push_back(static_cast<uint8_t>(*part++));
  };
  while (text.size() < size) {
    // About one line in four is a command with one argument; the rest are a speaker tag, numbered
    // 0 to 5, and two to seven phrases. The divisors 5, 9 and 14 are the lengths of the three
    // tables and must change with them.
    if (next() % 4 == 0) {
      add(kCommands[next() % 5]);
      add(kArguments[next() % 9]);
    } else {
      add("[chara");
      text.push_back(static_cast<uint8_t>('0' + next() % 6));
      add("] ");
      const uint32_t phrases = 2 + next() % 6;
      for (uint32_t i = 0; i < phrases; ++i) add(kPhrases[next() % 14]);
    }
    add("\r\n");
  }
  // The last line usually overshoots, so the text is cut to the exact size. The cut may split a
  // two-byte character, which does not matter to a packer working on bytes.
  text.resize(size);
  return text;
}

// The sample archive's entries; GRP pictures as the pixels their packed data
// expands to, which is what packing a picture compresses.
std::vector<Bytes> sampleEntries() {
  std::ifstream file(MIROHA_SAMPLE_PAK, std::ios::binary);
  Bytes archive((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<Bytes> blocks;
  if (archive.empty()) return blocks;
  // The archive bytes are declared before the stream and so outlive it; the decoder reads through
  // the stream and is destroyed by hand before either goes.
  miroha::StreamPtr stream = miroha::createMemoryStream(archive.data(), archive.size(), 0);
  miroha::PakDecoder* decoder =
      miroha::createPakDecoder("sample", stream.get(), miroha::kToEnd, nullptr, nullptr);
  if (decoder == nullptr) return blocks;
  // The index as its records stand expanded, rebuilt from what the decoder
  // reads of them (name, offset, size, time in a version-5 record).
  Bytes index;
  for (uint32_t i = 0; i < decoder->entryCount(); ++i) {
    // Fields not filled in below stay zero: the rest of the name field, bytes 72 to 79 and bytes
    // 88 to 103.
    Bytes record(104, 0);
    const std::string name = decoder->storedName(i);
    std::copy(name.begin(), name.end(), record.begin());
    uint64_t offset = 0;
    decoder->entryOffset(i, &offset);
    miroha::FileTime time{};
    decoder->entryTime(&time, i);
    // Offsets are stored relative to the start of the data area: with dataOffset 4000, an entry at
    // 5000 gets 1000. The offset lands at byte 64 of the record and the size at byte 68.
    const uint32_t fields[] = {static_cast<uint32_t>(offset - decoder->storage().dataOffset),
                               static_cast<uint32_t>(decoder->entrySize(i))};
    std::memcpy(&record[64], fields, sizeof fields);
    std::memcpy(&record[80], &time.lowDateTime, 4);
    std::memcpy(&record[84], &time.highDateTime, 4);
    index.insert(index.end(), record.begin(), record.end());
  }
  blocks.push_back(std::move(index));
  for (uint32_t i = 0; i < decoder->entryCount(); ++i) {
    miroha::EntryData entry;
    // An entry that cannot be opened or read in full is left out of the set, and so out of its
    // total size as well.
    if (!decoder->openEntryData(i, &entry, nullptr)) continue;
    Bytes bytes(entry.size);
    if (entry.stream->read(bytes.data(), static_cast<uint32_t>(bytes.size())) != bytes.size()) {
      continue;
    }
    // The header takes 116 bytes, with the packed size at 4, width at 20, height at 24 and bits
    // per pixel at 28. Shorter entries get zeros here, which keeps the reads inside the buffer and
    // fails the test below.
    const uint32_t packedSize = bytes.size() >= 116 ? miroha::readLe32(&bytes[4]) : 0;
    const uint32_t bits = bytes.size() >= 116 ? miroha::readLe32(&bytes[28]) : 0;
    if (packedSize != 0 && (bits == 8 || bits == 24 || bits == 32)) {
      // Widening the first factor makes the product 64-bit. An 800 x 600 picture gives 1,440,000
      // bytes at 24 bits, and 480,000 + 1024 = 481,024 at 8 bits, palette included.
      const uint64_t pixels =
          uint64_t{miroha::readLe32(&bytes[20])} * miroha::readLe32(&bytes[24]) * (bits / 8) +
          (bits == 8 ? 1024 : 0);
      Bytes expanded(pixels);
      if (pixels < (1u << 28) &&
          miroha::lzssDecode(expanded.data(), static_cast<uint32_t>(pixels), &bytes[116],
                             static_cast<uint32_t>(bytes.size() - 116), nullptr,
                             nullptr) == pixels) {
        // Reached only when the expansion has exactly the expected length; otherwise the entry
        // stays as it was read, so one that merely resembles a packed picture is still used.
        bytes = std::move(expanded);
      }
    }
    blocks.push_back(std::move(bytes));
  }
  miroha::destroySource(decoder, nullptr);
  return blocks;
}

// Built on the first call, which main makes while registering, so none of this work falls into a
// timed loop. A set's position here is the number the other functions take as `set`.
const std::vector<DataSet>& dataSets() {
  static const std::vector<DataSet> all = [] {
    std::vector<DataSet> sets{
        {"picture24", {pictureBytes(800, 600, 24)}},
        {"picture32", {pictureBytes(640, 480, 32)}},
        {"picture8", {pictureBytes(800, 600, 8)}},
        {"script", {scriptBytes(1 << 20)}},
        {"sample.pak", sampleEntries()},
    };
    for (DataSet& set : sets) {
      for (const Bytes& block : set.blocks) set.totalSize += block.size();
    }
    return sets;
  }();
  return all;
}

// Compressed sizes, and each packer's blocks for the decoding runs.
struct Packed {
  size_t size = 0;
  std::vector<Bytes> blocks;
};
// Packs a set once per packer and keeps the result. An empty block list marks what is not packed
// yet, and the returned reference stays valid because map nodes do not move when others are added.
const Packed& packedOf(size_t set, Packer packer) {
  static std::map<std::pair<size_t, Packer>, Packed> cache;
  Packed& packed = cache[{set, packer}];
  if (packed.blocks.empty()) {
    for (const Bytes& block : dataSets()[set].blocks) {
      packed.blocks.push_back(pack(block, packer));
      packed.size += packed.blocks.back().size();
    }
  }
  return packed;
}

void BM_Compress(benchmark::State& state, size_t set, Packer packer) {
  const DataSet& data = dataSets()[set];
  if (data.blocks.empty()) {
    state.SkipWithError("no data (is the sample archive there?)");
    return;
  }
  size_t size = 0;
  for (auto _ : state) {
    // Reset for each pass, so the "packed" counter reports one pass over the set and not the sum
    // of all iterations.
    size = 0;
    for (const Bytes& block : data.blocks) size += pack(block, packer).size();
    benchmark::DoNotOptimize(size);
  }
  state.counters["packed"] = static_cast<double>(size);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.totalSize));
}

void BM_Decode(benchmark::State& state, size_t set, Packer packer) {
  const DataSet& data = dataSets()[set];
  // Packing happens here, ahead of the timed loop, and so does the allocation of the outputs; the
  // loop times only lzssDecode.
  const Packed& packed = packedOf(set, packer);
  if (data.blocks.empty()) {
    state.SkipWithError("no data (is the sample archive there?)");
    return;
  }
  std::vector<Bytes> outputs;
  for (const Bytes& block : data.blocks) outputs.emplace_back(block.size());
  for (auto _ : state) {
    for (size_t i = 0; i < outputs.size(); ++i) {
      miroha::lzssDecode(outputs[i].data(), static_cast<uint32_t>(outputs[i].size()),
                         packed.blocks[i].data(), static_cast<uint32_t>(packed.blocks[i].size()),
                         nullptr, nullptr);
    }
    benchmark::DoNotOptimize(outputs.data());
    benchmark::ClobberMemory();
  }
  // Checks the last pass after timing has ended, so the comparison costs the measured rate
  // nothing.
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (outputs[i] != data.blocks[i]) state.SkipWithError("decoded bytes differ from the input");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.totalSize));
}

// The key that ties a registered run to its rate: main registers under this name and Finalize
// looks the rate up by it.
std::string runName(const char* kind, size_t set, Packer packer) {
  return std::string(kind) + "/" + dataSets()[set].name + "/" + kPackerNames[int(packer)];
}

// Collects the rates to print the comparison after the usual table.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool aggregate = run.run_type == Run::RT_Aggregate;
      if (aggregate && run.aggregate_name != "median") continue;
      const auto rate = run.counters.find("bytes_per_second");
      if (rate == run.counters.end()) continue;
      // Must equal what runName built. The library appends settings such as a minimum time to this
      // name when they are set on the benchmark itself, and rateOf would then find nothing.
      std::string name = run.run_name.str();
      // Plain runs overwrite each other until a median arrives, which then stays. Repetitions of
      // 90, 95 and 110 MB/s leave 110 at first, then the median 95; without repetitions the single
      // run's rate is kept.
      if (aggregate || rates_.count(name) == 0 || !hasMedian_[name]) {
        rates_[name] = rate->second.value / 1e6;
        if (aggregate) hasMedian_[name] = true;
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-11s %9s | %9s %9s %9s | %8s %8s | %8s %8s %8s | %9s %9s %6s\n", "data",
                "bytes", "greedy", "optimal", "fast", "opt/gr", "fast/gr", "gr MB/s", "opt MB/s",
                "fast MB/s", "dec(gr)", "dec(opt)", "ratio");
    for (size_t set = 0; set < dataSets().size(); ++set) {
      const DataSet& data = dataSets()[set];
      if (data.blocks.empty()) continue;
      // Sizes come from packedOf and not from the runs, so they are right even when a filter left
      // runs out. The fast blocks are packed here for the first time, since no decoding run asks
      // for them.
      const double greedy = static_cast<double>(packedOf(set, Packer::greedy).size);
      const double optimal = static_cast<double>(packedOf(set, Packer::optimal).size);
      const double fast = static_cast<double>(packedOf(set, Packer::fast).size);
      const double decodeGreedy = rateOf(runName("BM_Decode", set, Packer::greedy));
      const double decodeOptimal = rateOf(runName("BM_Decode", set, Packer::optimal));
      // The size columns are changes against greedy: 950 bytes against 1000 prints -5.00%, so
      // negative means smaller.
      std::printf(
          "%-11s %9zu | %9.0f %9.0f %9.0f | %+7.2f%% %+7.2f%% | %8.1f %8.1f %8.1f | %9.0f %9.0f "
          "%5.2fx\n",
          data.name.c_str(), data.totalSize, greedy, optimal, fast, (optimal / greedy - 1) * 100,
          (fast / greedy - 1) * 100, rateOf(runName("BM_Compress", set, Packer::greedy)),
          rateOf(runName("BM_Compress", set, Packer::optimal)),
          rateOf(runName("BM_Compress", set, Packer::fast)), decodeGreedy, decodeOptimal,
          decodeGreedy > 0 ? decodeOptimal / decodeGreedy : 0.0);
    }
    std::printf(
        "(sizes in bytes; rates in MB/s of uncompressed data; ratio: decoding our optimal "
        "blocks against the greedy packer's)\n");
  }

 private:
  // Gives 0 for a run that was filtered out or failed; the table then shows 0, and the decoding
  // ratio is guarded against dividing by it.
  double rateOf(const std::string& name) const {
    const auto found = rates_.find(name);
    return found == rates_.end() ? 0 : found->second;
  }

  std::map<std::string, double> rates_;
  // Names whose entry in rates_ is already a median.
  std::map<std::string, bool> hasMedian_;
};

}  // namespace

int main(int argc, char** argv) {
  for (size_t set = 0; set < dataSets().size(); ++set) {
    for (Packer packer : {Packer::greedy, Packer::optimal, Packer::fast}) {
      benchmark::RegisterBenchmark(runName("BM_Compress", set, packer).c_str(), BM_Compress, set,
                                   packer)
          ->Unit(benchmark::kMillisecond);
    }
    // Fast blocks get no decoding run; the closing table has decoding columns for the other two
    // packers only.
    for (Packer packer : {Packer::greedy, Packer::optimal}) {
      benchmark::RegisterBenchmark(runName("BM_Decode", set, packer).c_str(), BM_Decode, set,
                                   packer)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  // Removes the options it knows from argc and argv, so whatever is left over is reported as
  // unrecognized and ends the program with status 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
