// GRP pictures: a 116-byte header followed by pixel rows (and a 256-colour
// palette for 8-bit pictures), optionally LZSS-packed. The GrpDecoder
// recognises one in a stream window and builds it into a bottom-up Windows
// bitmap in memory; the GRP Extractor hands that bitmap to the raw entry
// output, which writes it through the image output.
#pragma once

#include <cstdint>

#include "core/extractor.h"
#include "decoders/entry_data.h"
#include "platform/file_time.h"

namespace miroha {

constexpr uint32_t kGrpHeaderSize = 116;
// A picture may be followed by up to this many stray bytes.
constexpr uint32_t kGrpTrailingTolerance = 16;

struct GrpDecoder;

// The same entry-operation table as the archive decoder's: one picture is
// presented as a container of one entry.
using GrpOpenEntryDataFn = int32_t (*)(GrpDecoder* decoder, uint32_t index, EntryData* out,
                                       StatusContext* status);
using GrpEntryNameFn = char* (*)(GrpDecoder* decoder, uint32_t index);
using GrpEntryCountFn = uint32_t (*)(const GrpDecoder* decoder);
using GrpEntryTimeFn = int32_t (*)(const GrpDecoder* decoder, FileTime* outTime, uint32_t index);

struct GrpDecoder {
  char* name;      // owned; "noname" when the given name was empty
  Stream* stream;  // not owned
  uint64_t windowStart;
  uint64_t streamSize;
  uint64_t windowLength;
  int32_t hasTime;
  FileTime time;
  uint32_t imageCount;  // 1 once detectGrp accepted the picture
  GrpOpenEntryDataFn openEntryData;
  GrpEntryNameFn entryName;
  GrpEntryCountFn entryCount;
  GrpEntryTimeFn entryTime;
};

// The GRP decoder constructor (see DecoderConstructor).
ExtractorPtr createGrpExtractor(const char* name, Stream* stream, uint64_t length,
                                const FileTime* time, StatusContext* status);

// Null with no error recorded: not a GRP picture. Null with an error: taken
// and failed. The stream is back at its position either way.
GrpDecoder* createGrpDecoder(const char* name, Stream* stream, uint64_t length,
                             const FileTime* time, StatusContext* status);
// 1, or 0 when putting the stream back failed (recorded).
int32_t destroyGrpDecoder(GrpDecoder* decoder, StatusContext* status);

// 1 when the window holds a GRP picture; installs the entry operations.
int32_t detectGrp(GrpDecoder* decoder, StatusContext* status);
// Builds the bitmap of entry `index` (only 0 exists): `out` gets the block,
// a read-only memory stream over it and its size.
int32_t decodeGrp(GrpDecoder* decoder, uint32_t index, EntryData* out, StatusContext* status);

}  // namespace miroha
