// The table of the formats the program reads. A new format is a folder of its
// own below formats/ and a row here, in the place it is to be tried.
#include <iterator>

#include "formats/bmp/bitmap_format.h"
#include "formats/bmp/bitmap_header.h"
#include "formats/entry_source.h"
#include "formats/grp/grp.h"
#include "formats/grp/grp_bitmap.h"
#include "formats/input_format.h"
#include "formats/ogg/ogg_check.h"
#include "formats/pak/pak.h"
#include "formats/png/png_check.h"
#include "formats/png/png_reader.h"
#include "formats/wave/wave_check.h"
#include "io/memory_stream.h"

namespace miroha {
namespace {

EntrySource* openPak(const char* name, Stream* stream, uint64_t length, const FileTime* time,
                     StatusContext* status) {
  return createPakDecoder(name, stream, length, time, status);
}

EntrySource* openGrp(const char* name, Stream* stream, uint64_t length, const FileTime* time,
                     StatusContext* status) {
  return createGrpDecoder(name, stream, length, time, status);
}

// A PNG file's pixels as the bitmap the PNG reader makes of them.
bool pngToBitmap(Stream* stream, uint64_t length, EntryData* bitmap, StatusContext* status) {
  BitmapBlock block;
  if (!readPng(stream, length, &block, status)) return false;
  bitmap->clear();
  bitmap->ownedStream = createMemoryStream(block.block.get(), block.size, accessRead);
  if (bitmap->ownedStream == nullptr) return false;
  bitmap->buffer = std::move(block.block);
  bitmap->stream = bitmap->ownedStream.get();
  bitmap->size = block.size;
  return true;
}

bool testBitmap(Stream* stream, uint64_t length, bool* fault) {
  return checkBitmapStream(stream, length, nullptr, fault);
}

// A picture holds its bytes, a copy of its packed data while it expands,
// the bitmap it becomes and what writing that bitmap needs.
WorkMemory grpMemory(const uint8_t* head, size_t available, uint64_t size) {
  GrpLayout layout;
  if (available < grp_format::kHeaderSize || !grpLayoutFromHeader(head, &layout)) return {};
  uint8_t bitmapHead[kBitmapHeadersSize + grp_format::kPaletteBytes];
  writeGrpBitmapHeaders(bitmapHead, layout);
  // The bitmap is used where it is built: writing it costs what writing a
  // bitmap costs, less the copy a bitmap in a window may need.
  const BitmapCost written = bitmapCost(bitmapHead, sizeof bitmapHead, layout.bitmapSize);
  WorkMemory memory;
  memory.decoded = layout.bitmapSize;
  memory.peak = size + layout.packedSize + written.peak - layout.bitmapSize;
  memory.width = written.width;
  memory.rows = written.rows;
  memory.bitCount = written.bitCount;
  return memory;
}

WorkMemory bitmapMemory(const uint8_t* head, size_t available, uint64_t size) {
  const BitmapCost cost = bitmapCost(head, available, size);
  return WorkMemory{cost.decoded, cost.peak, cost.width, cost.rows, cost.bitCount};
}

const WalkTexts kPakWalkTexts = {
    MessageId::pakExtractNoName,
    MessageId::pakExtractPushName,
    MessageId::pakExtractAppendSubdirectory,
    MessageId::pakExtractPopSubdirectory,
    MessageId::pakExtractOutput,
    MessageId::pakExtractPopName,
};

// A picture holds no subdirectories; its directory texts are never recorded.
const WalkTexts kGrpWalkTexts = {
    MessageId::grpExtractNoName,
    MessageId::grpExtractPushName,
    MessageId::none,
    MessageId::none,
    MessageId::grpExtractOutput,
    MessageId::grpExtractPopName,
};

constexpr uint8_t kAnywhere = kGivenFile | kArchiveEntry;

const InputFormat kStandardFormats[] = {
    {.name = "PAK",
     .kind = "archive",
     .label = "PAK",
     .role = FormatRole::container,
     .places = kAnywhere,
     .createSource = openPak,
     .walkTexts = &kPakWalkTexts,
     .extractorArea = MessageId::pakExtractPurposeExtractor,
     .memoryEstimate = pakWorkMemory},
    {.name = "GRP",
     .kind = "grp",
     .label = "GRP",
     .role = FormatRole::picture,
     .places = kAnywhere,
     .createSource = openGrp,
     .walkTexts = &kGrpWalkTexts,
     .extractorArea = MessageId::grpExtractPurposeExtractor,
     .fileDirectory = "convert",
     .memoryEstimate = grpMemory},
    {.name = "PNG",
     .kind = "png",
     .label = "PNG",
     .role = FormatRole::content,
     .places = kArchiveEntry,
     .test = checkPngStream,
     .extension = ".png",
     .testFault = MessageId::outputRawPngCheck,
     .toBitmap = pngToBitmap},
    {.name = "Ogg",
     .kind = "ogg",
     .label = "Ogg",
     .role = FormatRole::content,
     .places = kArchiveEntry,
     .test = checkOggStream,
     .extension = ".ogg",
     .testFault = MessageId::outputRawOggCheck},
    {.name = "RIFF-WAVE",
     .kind = "wave",
     .label = "RIFF-WAVE",
     .role = FormatRole::content,
     .places = kArchiveEntry,
     .test = checkWaveStream,
     .extension = ".wav",
     .testFault = MessageId::outputRawWaveCheck},
    // A bitmap has no extension of its own here: the image output writes it.
    {.name = "BMP",
     .kind = "bmp",
     .label = "BMP",
     .role = FormatRole::content,
     .places = kArchiveEntry,
     .test = testBitmap,
     .testFault = MessageId::outputRawBitmapCheck,
     .memoryEstimate = bitmapMemory},
};

}  // namespace

InputFormatTable standardInputFormats() { return kStandardFormats; }

std::vector<InputFormat> formatsOfRole(InputFormatTable table, FormatRole role) {
  std::vector<InputFormat> rows;
  for (const InputFormat& format : table) {
    if (format.role == role) rows.push_back(format);
  }
  return rows;
}

}  // namespace miroha
