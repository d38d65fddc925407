// One bitmap written as an image file, in the format the job's options
// choose, under a collision-free name, counted and time-stamped.
#pragma once

#include <cstdint>

#include "output/entry_output.h"

namespace miroha {

struct ImageEncoder;

// The encoder `options` choose for the bitmap in the window of `bitmap`
// (its current position, `length` bytes): its alpha channel is tested (all
// its pixels read) when the choice depends on it (the options'
// encoderOnlyForAlpha); `hasAlpha` (optional) gets the answer, false where
// it was not tested. Null with the message recorded when the stream failed
// the test. The stream is left where it was.
const ImageEncoder* chooseImageEncoder(Stream* bitmap, uint64_t length,
                                       const OutputOptions& options, bool* hasAlpha,
                                       StatusContext* status);

// Writes the bitmap with `encoder`. True when the image file was written;
// false otherwise, with a message recorded (except for missing arguments).
// The entry's source is positioned at the bitmap's first byte and is left
// there.
bool writeImage(const EntryOutput& entry, const ImageEncoder& encoder);
// Writes the bitmap with the encoder chooseImageEncoder picks for it.
bool writeImage(const EntryOutput& entry);

}  // namespace miroha
