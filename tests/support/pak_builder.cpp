/*
 * Assembles an archive in memory: the real positions are worked out first, and field overrides
 * come in only when the numbers are written. buildPak gets the record table from buildPakRecords,
 * stores it raw or packed and scrambled, joins the entry data, then writes the header and appends
 * both parts in the chosen order. Overriding a header or record field therefore changes that
 * number alone and moves no data, so a test can break one field at a time.
 */
#include "support/pak_builder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "support/lzss_packer.h"

namespace miroha::testing {
namespace {

constexpr size_t kHeaderSize = 72;
constexpr size_t kNameSize = 64;
constexpr char kSignature[] = "DataPack5";
constexpr uint8_t kUnclaimedFill = 0xA5;
constexpr uint8_t kPaddingFill = 0x5A;

size_t recordSize(int version) {
  if (version == 4) return 72;
  if (version == 5) return 104;
  throw std::invalid_argument("PAK version must be 4 or 5");
}

void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

}  // namespace

std::vector<uint8_t> buildPakRecords(const std::vector<PakEntrySpec>& entries, int version) {
  const size_t size = recordSize(version);
  // Zero-filled, so a name shorter than its field is padded with zeros and bytes that no field
  // covers stay 0.
  std::vector<uint8_t> records(entries.size() * size, 0);
  uint32_t cursor = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const PakEntrySpec& entry = entries[i];
    if (entry.name.size() > kNameSize) throw std::invalid_argument("PAK entry name over 64 bytes");
    const size_t at = i * size;
    std::memcpy(&records[at], entry.name.data(), entry.name.size());
    const uint32_t length = static_cast<uint32_t>(entry.data.size());
    putU32(records, at + kPakRecordOffsetField, entry.offset.value_or(cursor));
    putU32(records, at + kPakRecordSizeField, entry.size.value_or(length));
    if (version == 5) {
      putU32(records, at + kPakRecordTimeField, entry.time.lowDateTime);
      putU32(records, at + kPakRecordTimeField + 4, entry.time.highDateTime);
    }
    // Advances by the real length even when offset or size is overridden, so later records still
    // match where buildPak puts their data: lengths 10, 0 and 5 give offsets 0, 10 and 10.
    cursor += length;
  }
  return records;
}

std::vector<uint8_t> buildPak(const std::vector<PakEntrySpec>& entries, const PakOptions& options,
                              PakLayout* layout) {
  const std::vector<uint8_t> records = buildPakRecords(entries, options.version);

  // The stored index.
  std::vector<uint8_t> stored;
  if (options.index == PakIndexStorage::unpacked) {
    stored = records;
  } else {
    stored = options.index == PakIndexStorage::literals ? lzssPackLiterals(records)
                                                        : lzssCompress(records);
    // Only the low byte of the key takes part, masked by the position: with key 0x0F, byte 0x13 is
    // XORed with 0x03. Byte 0 never changes.
    const uint8_t key = static_cast<uint8_t>(options.scrambleKey & 0xFF);
    for (size_t i = 0; i < stored.size(); ++i) {
      stored[i] ^= static_cast<uint8_t>(key & (i & 0xFF));
    }
    // The cut is capped at the size, which would otherwise wrap below zero. Padding is added after
    // scrambling and so stays plain.
    stored.resize(stored.size() - std::min<size_t>(options.packedIndexTruncation, stored.size()));
    stored.insert(stored.end(), options.packedIndexPadding, kPaddingFill);
  }

  // The data area.
  std::vector<uint8_t> data;
  PakLayout where;
  for (const PakEntrySpec& entry : entries) {
    where.entryOffsets.push_back(static_cast<uint32_t>(data.size()));
    append(data, entry.data);
  }
  // Goes after the last entry so that no entry offset shifts.
  data.insert(data.end(), options.unclaimedBytes, kUnclaimedFill);

  where.storedIndexSize = static_cast<uint32_t>(stored.size());
  if (options.dataFirst) {
    where.dataOffset = kHeaderSize;
    where.indexOffset = static_cast<uint32_t>(kHeaderSize + data.size());
  } else {
    where.indexOffset = kHeaderSize;
    where.dataOffset = static_cast<uint32_t>(kHeaderSize + stored.size());
  }

  std::vector<uint8_t> archive(kHeaderSize, 0);
  std::optional<uint32_t> signatureOffset = options.signatureOffset;
  if (!signatureOffset && options.version == 5) signatureOffset = 0;
  if (signatureOffset) {
    const size_t at = kPakSignatureField + *signatureOffset;
    // The nine characters are stored without a terminator, so 63 is the last offset accepted (63 +
    // 9 = 72). The numeric fields are written afterwards and win where they overlap the signature.
    if (at + std::strlen(kSignature) > kHeaderSize) {
      throw std::invalid_argument("signature offset out of the header");
    }
    std::memcpy(&archive[at], kSignature, std::strlen(kSignature));
  }
  putU16(archive, kPakVersionField,
         options.versionField.value_or(static_cast<uint16_t>(options.version)));
  const bool packed = options.index != PakIndexStorage::unpacked;
  putU32(archive, kPakPackedIndexSizeField,
         options.packedIndexSize.value_or(packed ? where.storedIndexSize : 0));
  putU32(archive, kPakScrambleKeyField, options.scrambleKey);
  putU32(archive, kPakFileCountField,
         options.fileCount.value_or(static_cast<uint32_t>(entries.size())));
  putU32(archive, kPakDataOffsetField, options.dataOffset.value_or(where.dataOffset));
  putU32(archive, kPakIndexOffsetField, options.indexOffset.value_or(where.indexOffset));

  if (options.dataFirst) {
    append(archive, data);
    append(archive, stored);
  } else {
    append(archive, stored);
    append(archive, data);
  }
  // Reports the real positions, even when the header was given others.
  if (layout != nullptr) *layout = where;
  return archive;
}

}  // namespace miroha::testing
