// Writes PAK archives (versions 4 and 5) for tests and benchmarks.
//
// A well-formed archive comes from the defaults; every field the reader checks
// can be overridden to build the broken variants. The result is the whole
// archive as bytes: write it to a file, wrap it in a memory or fake stream, or
// give it to another archive as an entry's data to nest it.
//
// Layout: the 72-byte header, then the data area and the stored index in the
// order chosen. Entry data is packed back to back in the order of the records,
// records of size 0 included (they take no bytes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_time.h"
#include "support/bytes.h"  // the field helpers, for patching built archives

namespace miroha::testing {

// Header fields, offsets from the archive start.
constexpr size_t kPakSignatureField = 0;  // 48 bytes
constexpr size_t kPakVersionField = 50;
constexpr size_t kPakPackedIndexSizeField = 52;
constexpr size_t kPakScrambleKeyField = 56;
constexpr size_t kPakFileCountField = 60;
constexpr size_t kPakDataOffsetField = 64;
constexpr size_t kPakIndexOffsetField = 68;
// Record fields, offsets from the record start.
constexpr size_t kPakRecordOffsetField = 64;
constexpr size_t kPakRecordSizeField = 68;
constexpr size_t kPakRecordTimeField = 80;  // version 5 only

struct PakEntrySpec {
  PakEntrySpec() = default;
  PakEntrySpec(std::string name, std::vector<uint8_t> data, FileTime time = {})
      : name(std::move(name)), data(std::move(data)), time(time) {}

  // CP932 bytes, up to 64; exactly 64 are stored without a terminator; empty
  // gives an unnamed record (first name byte 0).
  std::string name;
  std::vector<uint8_t> data;  // empty: a record of size 0
  FileTime time{};            // stored by version 5 only
  // Stored instead of the real values (the data is still written).
  std::optional<uint32_t> offset{};
  std::optional<uint32_t> size{};
};

enum class PakIndexStorage {
  unpacked,    // the records as they are (packedIndexSize 0)
  literals,    // LZSS literal groups
  compressed,  // LZSS with matches
};

struct PakOptions {
  int version = 5;  // 4 or 5: record size 72 or 104
  PakIndexStorage index = PakIndexStorage::literals;
  // Stored in the header; a packed index is scrambled with it when non-zero
  // (an unpacked one never is).
  uint32_t scrambleKey = 0;
  bool dataFirst = true;  // data area before the index, else after it
  // Version 5: where "DataPack5" starts; none for version 4 unless set.
  std::optional<uint32_t> signatureOffset{};
  // Bytes appended to the data area that no entry claims.
  uint32_t unclaimedBytes = 0;
  // Bytes appended to a packed index (left unconsumed by the expansion);
  // packedIndexSize counts them.
  uint32_t packedIndexPadding = 0;
  // Bytes cut from the end of a packed index (its expansion comes up short).
  uint32_t packedIndexTruncation = 0;

  // Stored instead of the computed header fields.
  std::optional<uint16_t> versionField{};
  std::optional<uint32_t> packedIndexSize{};
  std::optional<uint32_t> fileCount{};
  std::optional<uint32_t> dataOffset{};
  std::optional<uint32_t> indexOffset{};
};

// Where the parts of a built archive lie.
struct PakLayout {
  uint32_t dataOffset = 0;
  uint32_t indexOffset = 0;
  uint32_t storedIndexSize = 0;
  std::vector<uint32_t> entryOffsets;  // from the data area start, per record
};

// The archive. Throws std::invalid_argument for a name longer than 64 bytes or
// a version other than 4 or 5.
std::vector<uint8_t> buildPak(const std::vector<PakEntrySpec>& entries,
                              const PakOptions& options = {}, PakLayout* layout = nullptr);

// The record table as the index stores it once expanded.
std::vector<uint8_t> buildPakRecords(const std::vector<PakEntrySpec>& entries, int version);

}  // namespace miroha::testing
