// GRP pictures: a 116-byte header followed by pixel rows (and a 256-colour
// palette for 8-bit pictures), optionally LZSS-packed. The GrpDecoder
// recognises one in a stream window and builds it into a bottom-up Windows
// bitmap in memory; it presents the picture as a container of one entry.
#pragma once

#include <cstdint>

#include "formats/entry_source.h"
#include "formats/grp/grp_bitmap.h"

namespace miroha {

class GrpDecoder final : public EntrySource {
 public:
  static const SourceTexts kTexts;
  GrpDecoder() : EntrySource(kTexts) {}

  // Builds the bitmap of entry `index` (only 0 exists): `out` gets the block,
  // a read-only memory stream over it and its size. A packed picture was
  // expanded when it was detected; otherwise the header is read and checked
  // again, so a stream that changed since detection fails.
  bool openEntryData(uint32_t index, EntryData* out, StatusContext* status) override;
  // The picture's own name, for entry 0 as for the container.
  char* entryName(uint32_t index) const override;
  uint32_t entryCount() const override { return imageCount_; }
  // The time given at creation.
  bool entryTime(FileTime* outTime, uint32_t index) const override;

 protected:
  // The detection: header, sizes, window length within the tolerance, and for
  // packed pictures an expansion to exactly the pixel size (into the bitmap
  // where it can be had, else measured).
  bool accept(StatusContext* status) override;

 private:
  uint32_t imageCount_ = 0;  // 1 once detection accepted the picture
  // A packed picture's bitmap, built while it was detected; handed out by the
  // first openEntryData.
  MemPtr<uint8_t> built_;
};

// The GRP decoder (see createSource).
GrpDecoder* createGrpDecoder(const char* name, Stream* stream, uint64_t length,
                             const FileTime* time, StatusContext* status);

}  // namespace miroha
