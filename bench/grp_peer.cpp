// The reference for converting GRP pictures to BMP: for every packed picture
// file, read it, expand it with lzssDecode into a bitmap buffer behind a
// 54-byte header (and the palette for 8-bit pictures), and write the bitmap
// with one write. No checks, no flipping, no padding: the bare cost of
// expanding and writing the same bytes.
// Usage: grp_peer INPUT-DIRECTORY OUTPUT-DIRECTORY
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/lzss/lzss.h"
#include "support/program_arguments.h"

int main(int argc, char** argv) {
  if (const int answered = miroha::testing::checkProgramArguments(
          argc, argv, "grp_peer INPUT-DIRECTORY OUTPUT-DIRECTORY");
      answered >= 0) {
    return answered;
  }
  if (argc != 3) return 2;
  namespace fs = std::filesystem;
  fs::create_directories(argv[2]);
  for (const auto& entry : fs::directory_iterator(argv[1])) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> packed((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
    const std::string stem = entry.path().stem().string();
    const int bits = std::stoi(stem.substr(stem.rfind('_') + 1));
    const size_t pixels = 1280u * 720u * static_cast<size_t>(bits / 8) + (bits == 8 ? 1024 : 0);
    std::vector<uint8_t> bitmap(54 + pixels);
    miroha::lzssDecode(bitmap.data() + 54, static_cast<uint32_t>(pixels), packed.data(),
                       static_cast<uint32_t>(packed.size()), nullptr, nullptr);
    const std::string out = std::string(argv[2]) + "/" + stem + ".bmp";
    const int fd = ::open(out.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0666);
    if (fd < 0 ||
        ::write(fd, bitmap.data(), bitmap.size()) != static_cast<ssize_t>(bitmap.size())) {
      std::perror(out.c_str());
      return 1;
    }
    ::close(fd);
  }
  return 0;
}
