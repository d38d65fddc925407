/*
 * Builds one archive that mixes good, broken, nested and repeated entries, and reads a directory
 * back as a map of bytes and times. Content and times follow from the loop index, apart from two
 * sounds read from the machine, so two trees made from the archive can be compared with ==.
 */
#include "cli_fixtures.h"

#include <locale.h>
#include <sys/stat.h>

#include "support/bmp_builder.h"
#include "support/grp_builder.h"
#include "support/pak_builder.h"
#include "support/temp_dir.h"

namespace miroha::testing {

bool localeInstalled(const std::string& name) {
  // With LC_ALL_MASK every category has to load; otherwise newlocale returns the null locale.
  const locale_t locale = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return false;
  freelocale(locale);
  return true;
}

namespace {

// A run-length bitmap whose code ends without an end of bitmap: refused by
// the normaliser, logged, and kept as it is stored.
Bytes brokenBitmap() {
  BitmapShape shape;
  shape.width = 4;
  shape.height = 2;
  shape.bitCount = 8;
  shape.compression = 1;
  setColourTable(shape, rgbQuads({{0, 0, 0}, {255, 0, 0}}));
  // One run: four pixels of colour 1, which fills the first of the two rows. The code stops there,
  // and sizeImage agrees with these two bytes.
  shape.pixels = {4, 1};
  shape.sizeImage = 2;
  return buildBitmap(shape);
}

Bytes translucentPicture(int32_t width, int32_t height, uint32_t seed) {
  auto picture = samplePicture(width, height, 32, seed);
  // Every fourth byte, from index 3, is a pixel's alpha. The product is cut to eight bits: with
  // seed 2 the values run 6, 14, 22 and wrap at index 131, where 262 becomes 6.
  for (size_t i = 3; i < picture.pixels.size(); i += 4) {
    picture.pixels[i] = static_cast<uint8_t>(i * seed);
  }
  return buildGrp(picture);
}

}  // namespace

// Every kind of entry, nested archives, failures in the middle and names
// used many times over.
Bytes everyKindOfEntry() {
  std::vector<PakEntrySpec> inner;
  for (int i = 0; i < 12; ++i) {
    // Twelve different pictures share three names, four to each.
    inner.push_back({"face" + std::to_string(i % 3) + ".grp", buildGrp(samplePicture(9, 7, 8, i))});
  }
  inner.push_back({"voice.txt", bytesOf("v")});
  std::vector<PakEntrySpec> entries;
  for (int i = 0; i < 60; ++i) {
    const std::string n = std::to_string(i);
    // Ticks are 100 ns, so each entry is one second later than the one before and differs even in
    // whole seconds.
    const FileTime time = fileTimeFromTicks(kUnixEpochTicks + (1300000000ull + i) * 10000000ull);
    switch (i % 10) {
      case 0:
        entries.push_back({"bg/pic" + n + ".grp", buildGrp(samplePicture(40, 30, 24, i)), time});
        break;
      case 1:
        entries.push_back({"bg/alpha" + n + ".grp", translucentPicture(33, 17, i + 1), time});
        break;
      case 2:
        entries.push_back({"dup.txt", bytesOf("copy " + n), time});
        break;
      case 3:
        entries.push_back({"bad/b" + n + ".bmp", brokenBitmap(), time});
        break;
      case 4:
        entries.push_back({"snd/bell" + n + ".dat",
                           readFile("/usr/share/sounds/freedesktop/stereo/bell.oga"),
                           time});
        break;
      case 5:
        entries.push_back({"snd/noise" + n + ".dat",
                           readFile("/usr/share/sounds/alsa/Noise.wav"), time});
        break;
      case 6:
        entries.push_back(
            {"inner" + std::to_string(i / 10) + ".pak", buildPak(inner, {.version = 4}), time});
        break;
      case 7:
        entries.push_back(
            {"pic/" + n + ".bmp", buildBitmap(samplePicture(21, 11, 24, i)), time});
        break;
      default:
        // Remainders 8 and 9 end here: entry 8 is 108 times the letter i.
        entries.push_back(
            {"text/" + n + ".txt", bytesOf(std::string(100 + i, 'a' + i % 26)), time});
        break;
    }
  }
  return buildPak(entries, {.scrambleKey = 0x5A});
}

// A tree, every file with its bytes and modification time.
std::map<std::string, TreeFile> treeOf(const std::string& root) {
  std::map<std::string, TreeFile> tree;
  for (const std::string& file : listFiles(root)) {
    struct stat info {};
    stat((root + "/" + file).c_str(), &info);
    tree[file] = TreeFile{readFile(root + "/" + file), info.st_mtim.tv_sec};
  }
  return tree;
}


}  // namespace miroha::testing
