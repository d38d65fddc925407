// The floor for converting packed GRP pictures to BMP: for every GRP file
// named on the command line, read it with one read, expand its LZSS data
// straight into the bitmap buffer behind the 54-byte headers (after the
// palette for 8-bit pictures), turn the rows bottom-up and write the bitmap
// with one write. Plain C over the system calls, apart from lzssDecode
// itself, so that the expansion costs what it costs in miroha; the files it
// writes hold the same bytes as miroha's (the benchmark checks with cmp).
// Only what the benchmark feeds it is handled: packed pictures whose rows
// need no padding.
// Usage: grp_floor OUTPUT-DIRECTORY FILE.grp...
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "formats/lzss/lzss.h"
#include "support/program_arguments.h"

namespace {

uint32_t le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void put16(uint8_t* p, uint32_t v) {
  p[0] = v & 0xFF;
  p[1] = (v >> 8) & 0xFF;
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}

}  // namespace

int main(int argc, char** argv) {
  if (const int answered = miroha::testing::checkProgramArguments(
          argc, argv, "grp_floor OUTPUT-DIRECTORY FILE.grp...");
      answered >= 0) {
    return answered;
  }
  if (argc < 2) return 2;
  const char* outDir = argv[1];
  mkdir(outDir, 0777);
  uint8_t* input = nullptr;
  size_t inputCapacity = 0;
  uint8_t* bitmap = nullptr;
  size_t bitmapCapacity = 0;
  uint8_t* swap = nullptr;
  size_t swapCapacity = 0;
  char outPath[4096];
  for (int a = 2; a < argc; ++a) {
    const int in = open(argv[a], O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (in < 0 || fstat(in, &st) != 0) {
      perror(argv[a]);
      return 1;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    if (size > inputCapacity) {
      free(input);
      input = static_cast<uint8_t*>(malloc(size));
      inputCapacity = size;
    }
    if (read(in, input, size) != static_cast<ssize_t>(size)) {
      perror(argv[a]);
      return 1;
    }
    close(in);
    const uint32_t packed = le32(input + 4);
    const uint32_t width = le32(input + 20);
    const uint32_t height = le32(input + 24);
    const uint32_t bits = le32(input + 28);
    const uint32_t stride = width * (bits / 8);
    const uint32_t palette = bits == 8 ? 1024 : 0;
    const uint32_t image = stride * height;
    const uint32_t total = 54 + palette + image;
    if (total > bitmapCapacity) {
      free(bitmap);
      bitmap = static_cast<uint8_t*>(malloc(total));
      bitmapCapacity = total;
    }
    if (stride > swapCapacity) {
      free(swap);
      swap = static_cast<uint8_t*>(malloc(stride));
      swapCapacity = stride;
    }
    memset(bitmap, 0, 54);
    bitmap[0] = 'B';
    bitmap[1] = 'M';
    put32(bitmap + 2, total);
    put32(bitmap + 10, 54 + palette);
    put32(bitmap + 14, 40);
    put32(bitmap + 18, width);
    put32(bitmap + 22, height);
    put16(bitmap + 26, 1);
    put16(bitmap + 28, bits);
    put32(bitmap + 34, image);
    miroha::lzssDecode(bitmap + 54, palette + image, input + 116, packed, nullptr, nullptr);
    for (uint32_t i = 0; i < palette; i += 4) bitmap[54 + i + 3] = 0;
    uint8_t* pixels = bitmap + 54 + palette;
    for (uint32_t r = 0; r < height / 2; ++r) {
      uint8_t* top = pixels + static_cast<size_t>(r) * stride;
      uint8_t* bottom = pixels + static_cast<size_t>(height - 1 - r) * stride;
      memcpy(swap, top, stride);
      memcpy(top, bottom, stride);
      memcpy(bottom, swap, stride);
    }
    const char* base = strrchr(argv[a], '/');
    base = base != nullptr ? base + 1 : argv[a];
    const size_t stem = strlen(base) - (strlen(base) > 4 ? 4 : 0);
    snprintf(outPath, sizeof outPath, "%s/%.*s.bmp", outDir, static_cast<int>(stem), base);
    const int out = open(outPath, O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0666);
    if (out < 0 || write(out, bitmap, total) != static_cast<ssize_t>(total)) {
      perror(outPath);
      return 1;
    }
    close(out);
  }
  free(input);
  free(bitmap);
  free(swap);
  return 0;
}
