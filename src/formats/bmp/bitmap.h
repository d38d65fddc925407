// The bitmap normaliser as a whole: accepted headers, run-length expansion,
// conversion to 32 bits, the alpha test and the BMP writer.
#pragma once

#include "formats/bmp/bitmap_alpha.h"
#include "formats/bmp/bitmap_convert.h"
#include "formats/bmp/bitmap_format.h"
#include "formats/bmp/bitmap_header.h"
#include "formats/bmp/bitmap_rle.h"
#include "formats/bmp/bmp_writer.h"
