// Writes the bundled sample archive from pictures and sounds made here: a
// version-5 archive with a packed, scrambled index holding GRP pictures of
// every depth (packed and unpacked), a nested version-4 archive, a PNG, an
// Ogg stream, a WAV, a BMP and a text file, under Japanese entry names.
//
// Usage: make_sample OUTPUT.pak [OGG-FILE]
// The Ogg file (any Ogg Vorbis stream) is stored as it is; without one the
// sample has no Ogg entry.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "support/bmp_builder.h"
#include "support/grp_builder.h"
#include "support/pak_builder.h"
#include "support/program_arguments.h"

namespace {

using namespace miroha;
using namespace miroha::testing;

// A 32-bit picture with a soft round alpha mask.
GrpPicture translucentPicture(int32_t width, int32_t height) {
  GrpPicture picture = samplePicture(width, height, 32, 7);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const double dx = (x - width / 2.0) / (width / 2.0);
      const double dy = (y - height / 2.0) / (height / 2.0);
      const double distance = std::sqrt(dx * dx + dy * dy);
      const double alpha = distance >= 1.0 ? 0.0 : 1.0 - distance * distance;
      picture.pixels[(static_cast<size_t>(y) * width + x) * 4 + 3] =
          static_cast<uint8_t>(std::lround(alpha * 255));
    }
  }
  return picture;
}

std::vector<uint8_t> pngOf(const std::vector<uint8_t>& bitmap) {
  std::vector<uint8_t> png = pngFromBmp(bitmap, 9);
  if (png.empty()) {
    std::fprintf(stderr, "make_sample: cannot write the PNG\n");
    std::exit(1);
  }
  return png;
}

void appendLe(std::vector<uint8_t>& bytes, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// One second of a soft two-tone chime, 22050 Hz, 16-bit mono PCM.
std::vector<uint8_t> chimeWave() {
  const uint32_t rate = 22050;
  std::vector<uint8_t> samples;
  for (uint32_t i = 0; i < rate; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double envelope = std::exp(-4.0 * t);
    const double value =
        envelope * (0.5 * std::sin(2 * M_PI * 880 * t) + 0.3 * std::sin(2 * M_PI * 1320 * t));
    appendLe(samples, static_cast<uint16_t>(static_cast<int16_t>(value * 20000)), 2);
  }
  std::vector<uint8_t> wave = bytesOf("RIFF");
  appendLe(wave, static_cast<uint32_t>(36 + samples.size()), 4);
  for (char c : std::string("WAVEfmt ")) wave.push_back(static_cast<uint8_t>(c));
  appendLe(wave, 16, 4);
  appendLe(wave, 1, 2);  // PCM
  appendLe(wave, 1, 2);  // mono
  appendLe(wave, rate, 4);
  appendLe(wave, rate * 2, 4);  // bytes per second
  appendLe(wave, 2, 2);         // block align
  appendLe(wave, 16, 2);        // bits per sample
  for (char c : std::string("data")) wave.push_back(static_cast<uint8_t>(c));
  appendLe(wave, static_cast<uint32_t>(samples.size()), 4);
  wave.insert(wave.end(), samples.begin(), samples.end());
  return wave;
}

// 2026-12-20 12:00:00 UTC as a file time, and later ones a minute apart.
FileTime timeOf(int minute) { return fileTimeFromUnix(1797768000 + minute * 60); }

}  // namespace

int main(int argc, char** argv) {
  if (const int answered = checkProgramArguments(argc, argv, "make_sample OUTPUT.pak [OGG-FILE]");
      answered >= 0) {
    return answered;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_sample OUTPUT.pak [OGG-FILE]\n");
    return 2;
  }
  // PNG time stamps of a fixed instant keep the sample reproducible.
  platform::setFixedCalendarTime(1797768000);

  std::vector<PakEntrySpec> inner{
      {"readme.txt", bytesOf("入れ子のアーカイブ (version 4) の中身です。\r\n"), {}},
      {"立ち絵/少女.grp", buildGrp(samplePicture(96, 128, 8, 11)), {}},
  };
  std::vector<PakEntrySpec> entries{
      {"背景/タイトル.grp", buildGrp(samplePicture(160, 120, 24, 1)), timeOf(0)},
      {"背景/夕焼け.grp",
       buildGrp(samplePicture(160, 120, 24, 2), {.storage = GrpStorage::unpacked}), timeOf(1)},
      {"背景/夜空.grp", buildGrp(samplePicture(120, 90, 8, 3)), timeOf(2)},
      {"背景/朝.grp", buildGrp(samplePicture(64, 48, 8, 4), {.storage = GrpStorage::unpacked}),
       timeOf(3)},
      {"立ち絵/光.grp", buildGrp(translucentPicture(96, 96)), timeOf(4)},
      {"立ち絵/影.grp", buildGrp(samplePicture(48, 64, 32, 5), {.storage = GrpStorage::unpacked}),
       timeOf(5)},
      {"画像/アイコン.dat", pngOf(buildBitmap(samplePicture(32, 32, 24, 6))), timeOf(6)},
      {"画像/窓.bmp", buildBitmap(samplePicture(40, 30, 24, 8)), timeOf(7)},
      {"音声/チャイム.snd", chimeWave(), timeOf(8)},
      {"入れ子.pak", buildPak(inner, {.version = 4, .index = PakIndexStorage::compressed}),
       timeOf(10)},
      {"説明.txt",
       bytesOf("「みろは」変換ツールの見本アーカイブです。\r\n絵、音、入れ子のアーカイブが入ってい"
               "ます。\r\n"),
       timeOf(11)},
  };
  if (argc >= 3) {
    std::ifstream in(argv[2], std::ios::binary);
    std::vector<uint8_t> ogg((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    if (ogg.empty()) {
      std::fprintf(stderr, "make_sample: cannot read %s\n", argv[2]);
      return 1;
    }
    entries.push_back({"音声/波.snd", ogg, timeOf(9)});
  }
  const std::vector<uint8_t> archive =
      buildPak(entries, {.version = 5, .index = PakIndexStorage::compressed, .scrambleKey = 0x5A});
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(archive.data()),
            static_cast<std::streamsize>(archive.size()));
  if (!out) {
    std::fprintf(stderr, "make_sample: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("make_sample: %s, %zu entries, %zu bytes\n", argv[1], entries.size(), archive.size());
  return 0;
}
