// The bitmap normaliser as a whole: accepted headers, run-length expansion,
// conversion to 32 bits, the alpha test and the BMP writer.
#pragma once

#include "output/bitmap_alpha.h"
#include "output/bitmap_convert.h"
#include "output/bitmap_format.h"
#include "output/bitmap_header.h"
#include "output/bitmap_rle.h"
#include "output/bmp_writer.h"
