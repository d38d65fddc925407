// The layout of a PAK archive, versions 4 and 5, which the reader and the
// writer share: the header, the index records and their fields.
#pragma once

#include <cstdint>

namespace miroha::pak_format {

// The header: a signature area, the version and where the index and the
// data lie.
constexpr uint32_t kHeaderSize = 72;
constexpr uint32_t kSignatureAreaSize = 48;
// A reader finds the signature anywhere from the start of the area up to
// this offset; the writer puts it at the start.
constexpr uint32_t kLastSignatureStart = 39;
constexpr char kSignature[] = "DataPack5";
constexpr uint32_t kSignatureLength = sizeof(kSignature) - 1;
constexpr uint32_t kVersionOffset = 50;
constexpr uint32_t kPackedIndexSizeOffset = 52;
constexpr uint32_t kScrambleKeyOffset = 56;
constexpr uint32_t kFileCountOffset = 60;
constexpr uint32_t kDataOffsetOffset = 64;
constexpr uint32_t kIndexOffsetOffset = 68;
constexpr uint16_t kVersion4 = 4;
constexpr uint16_t kVersion5 = 5;

// An index record: the name, then where the entry's bytes lie; the
// version-5 record adds the entry's time.
constexpr uint32_t kRecordSizeV4 = 72;
constexpr uint32_t kRecordSizeV5 = 104;
// The longest name a record holds; a name of exactly this length is stored
// without a terminator.
constexpr uint32_t kNameSize = 64;
constexpr uint32_t kEntryOffsetOffset = 64;
constexpr uint32_t kEntrySizeOffset = 68;
constexpr uint32_t kEntryTimeOffset = 80;

}  // namespace miroha::pak_format
