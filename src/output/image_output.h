// One bitmap written as an image file, in the format the job's options
// choose, under a collision-free name, counted and time-stamped.
#pragma once

#include "output/entry_output.h"

namespace miroha {

// True when the image file was written; false otherwise, with a message
// recorded (except for missing arguments). The entry's source is positioned
// at the bitmap's first byte and is left there.
bool writeImage(const EntryOutput& entry);

}  // namespace miroha
