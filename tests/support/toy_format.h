// A picture format and an image encoder defined outside the program, one
// table row each, as a new format would be added: the toy picture ("TOY1",
// width and height one byte each, then the RGB bytes of its rows, top row
// first) and a PPM encoder. Tests use them to show that every front end
// takes formats from the tables alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "formats/input_format.h"
#include "output/image_encoders.h"
#include "support/bytes.h"

namespace miroha::testing {

inline constexpr uint32_t kToyHeader = 6;

// A toy picture of `width` × `height` pixels whose bytes start from `seed`.
Bytes toyPicture(uint8_t width, uint8_t height, uint8_t seed);
// What the toy picture becomes as a PPM file.
Bytes expectedPpm(const Bytes& toy);

// The row of the toy format: a picture tried for archive entries, worth a
// worker (its bitmap is three times its bytes).
const InputFormat& toyFormat();
// The standard formats with the toy among the pictures, after GRP.
std::vector<InputFormat> formatsWithToy();
// The toy encoder: a binary PPM (P6) of a 24-bit bitmap.
const ImageEncoder& ppmEncoder();

// How often each counting row was offered an entry (its source constructor
// called), from every thread.
struct Offers {
  std::atomic<uint32_t> container{0};
  std::atomic<uint32_t> picture{0};
  std::atomic<uint32_t> toy{0};
  // Called as a toy picture is decoded (its bitmap made), on the thread
  // that decodes it; empty: nothing is called.
  std::function<void()> onToyDecode;
};
Offers& offers();
// The standard formats with a container and a picture row that count their
// offers and take nothing, each first in its role, and the toy (counted
// too) after GRP.
std::vector<InputFormat> countingFormats();

}  // namespace miroha::testing
