// Writes seed inputs for the fuzz targets, made by the test builders:
// archives of both versions and every index storage, nested archives,
// pictures of every depth, bitmaps, and PNG, Ogg-like and RIFF-WAVE bytes.
//
// Usage: make_fuzz_seeds DIRECTORY   (one subdirectory per target)
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/bmp_builder.h"
#include "support/grp_builder.h"
#include "support/lzss_packer.h"
#include "support/pak_builder.h"
#include "support/program_arguments.h"
#include "support/temp_dir.h"

namespace {

using namespace miroha;
using namespace miroha::testing;
namespace fs = std::filesystem;

// A minimal page structure of an Ogg stream: two pages with small bodies.
std::vector<uint8_t> oggPages() {
  std::vector<uint8_t> bytes;
  for (int page = 0; page < 2; ++page) {
    std::vector<uint8_t> header = bytesOf("OggS");
    // Zeros fill the header fields up to offset 26, where the segment count belongs.
    header.resize(26, 0);
    header.push_back(2);  // two segments
    // The two segment lengths, 10 and 5, must add up to the 15 body bytes appended below. A page
    // is thus 29 + 15 = 44 bytes long.
    header.push_back(10);
    header.push_back(5);
    bytes.insert(bytes.end(), header.begin(), header.end());
    // The body is filled with the page's number, which makes the two pages differ.
    bytes.resize(bytes.size() + 15, static_cast<uint8_t>(page));
  }
  return bytes;
}

std::vector<uint8_t> waveBytes() {
  std::vector<uint8_t> bytes = bytesOf("RIFF");
  bytes.resize(8, 0);
  // Counts what follows the first 8 bytes: the WAVE tag (4), the format chunk (8 + 16) and the
  // data chunk (8 + 8), 44 in all.
  putU32(bytes, 4, 4 + 8 + 16 + 8 + 8);
  for (char c : std::string("WAVEfmt ")) bytes.push_back(static_cast<uint8_t>(c));
  // putU32 is given a position in the vector, so room for the four bytes is appended first and
  // filled afterwards.
  bytes.resize(bytes.size() + 4, 0);
  putU32(bytes, bytes.size() - 4, 16);
  // Every byte of the format chunk is 1, so its 16-bit fields read 0x0101: the structure is well
  // formed, the values are not those of a real sound.
  bytes.resize(bytes.size() + 16, 1);
  for (char c : std::string("data")) bytes.push_back(static_cast<uint8_t>(c));
  bytes.resize(bytes.size() + 4, 0);
  putU32(bytes, bytes.size() - 4, 8);
  bytes.resize(bytes.size() + 8, 0x80);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int answered = checkProgramArguments(argc, argv, "make_fuzz_seeds DIRECTORY");
      answered >= 0) {
    return answered;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds DIRECTORY\n");
    return 2;
  }
  const fs::path root = argv[1];
  std::vector<std::vector<uint8_t>> pictures;
  for (uint32_t bits : {8u, 24u, 32u}) {
    for (GrpStorage storage :
         {GrpStorage::unpacked, GrpStorage::literals, GrpStorage::compressed}) {
      pictures.push_back(buildGrp(samplePicture(7, 5, bits, bits), {.storage = storage}));
    }
  }
  const std::vector<uint8_t> bitmap24 = buildBitmap(samplePicture(6, 4, 24));
  const std::vector<uint8_t> bitmap8 = buildBitmap(samplePicture(5, 3, 8));
  const std::vector<uint8_t> bitmap32 = buildBitmap(samplePicture(3, 3, 32));

  std::vector<std::vector<uint8_t>> archives;
  const std::vector<PakEntrySpec> plain{{"a.txt", bytesOf("alpha"), {}},
                                        {"", bytesOf("unnamed"), {}},
                                        {"zero", {}, {}},
                                        {"dir/b.grp", pictures[4], {}}};
  for (int version : {4, 5}) {
    for (PakIndexStorage index :
         {PakIndexStorage::unpacked, PakIndexStorage::literals, PakIndexStorage::compressed}) {
      for (bool dataFirst : {true, false}) {
        archives.push_back(buildPak(plain, {.version = version,
                                            .index = index,
                                            .scrambleKey = version == 5 ? 0xA5u : 0u,
                                            .dataFirst = dataFirst}));
      }
    }
  }
  const std::vector<uint8_t> nested = buildPak({{"inner.pak", archives[0], {}},
                                                {"pic.grp", pictures[1], {}},
                                                {"image.bmp", bitmap8, {}},
                                                {"sound.wav", waveBytes(), {}},
                                                {"music.ogg", oggPages(), {}}});
  archives.push_back(nested);
  // Names that end in a lone CP932 lead byte, nested archives among them, and
  // a lead byte followed by a stored backslash (one character).
  archives.push_back(buildPak({{"ab\xF3", archives[0], {}},
                               {"sub\\\xFC", archives[7], {}},
                               {"x\x81", nested, {}},
                               {"\x83\\kept.txt", bytesOf("kept"), {}},
                               {"\xE0", bytesOf("lone"), {}}}));

  int n = 0;
  for (const auto& archive : archives) {
    writeFile((root / "pak_index" / ("archive" + std::to_string(n) + ".pak")).string(), archive);
    writeFile((root / "extract" / ("archive" + std::to_string(n) + ".pak")).string(), archive);
    ++n;
  }
  n = 0;
  for (const auto& picture : pictures) {
    writeFile((root / "grp" / ("picture" + std::to_string(n) + ".grp")).string(), picture);
    writeFile((root / "extract" / ("picture" + std::to_string(n) + ".grp")).string(), picture);
    ++n;
  }
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::vector<uint8_t>>>{
           {"bitmap24.bmp", bitmap24}, {"bitmap8.bmp", bitmap8}, {"bitmap32.bmp", bitmap32}}) {
    writeFile((root / "bitmap" / name).string(), bytes);
    writeFile((root / "content" / name).string(), bytes);
  }
  writeFile((root / "content" / "pages.ogg").string(), oggPages());
  writeFile((root / "content" / "sound.wav").string(), waveBytes());
  // LZSS seeds: two bytes of output size, then a block.
  const std::vector<uint8_t> text =
      bytesOf("the quick brown fox jumps over the lazy dog, again and again");
  for (const auto& block :
       {lzssCompress(text), lzssPackLiterals(text), lzssCompress(pictures[0])}) {
    // Filled in place rather than inserted after the two bytes, whose growing
    // path GCC 12 reports as a false -Warray-bounds.
    std::vector<uint8_t> seed(2 + block.size());
    seed[0] = 0x00;
    seed[1] = 0x10;
    std::copy(block.begin(), block.end(), seed.begin() + 2);
    writeFile((root / "lzss" / ("block" + std::to_string(n++))).string(), seed);
  }
  // LZSS compression seeds: bytes to compress (text, a picture's pixels, a
  // run, nothing).
  n = 0;
  for (const auto& raw :
       {text, pictures[0], std::vector<uint8_t>(5000, 0x41), std::vector<uint8_t>{}}) {
    writeFile((root / "lzss_compress" / ("input" + std::to_string(n++))).string(), raw);
  }
  // A manifest as unpack writes one, with a nested archive and a name in hex.
  writeFile((root / "manifest" / "manifest.json").string(),
            std::string(R"({"manifest": "miroha-pak", "manifestVersion": 1, "archive": "data.pak",
  "directory": "data_pak", "version": 5, "scrambleKey": 165, "index": "packed",
  "data": "before-index", "droppedEmptyRecords": 1, "entries": [
  {"index": 0, "name": "bg\\title.grp", "time": 132537600000000000,
   "timeUtc": "2021-01-01T00:00:00Z", "size": 140, "path": "data_pak/bg/title.grp"},
  {"index": 1, "name": "%80odd", "nameHex": "806f6464", "size": 3, "path": "data_pak/%80odd"},
  {"index": 2, "name": "inner.pak", "size": 900, "path": "data_pak/inner_pak", "archive":
   {"version": 4, "scrambleKey": 0, "index": "plain", "data": "after-index", "entries": [
    {"index": 0, "name": "a.txt", "size": 1, "path": "data_pak/inner_pak/a.txt"}]}}]}
)"));
  // The same manifest for the reader fed in pieces, and one with a text
  // entry and its forms.
  fs::create_directories(root / "manifest_stream");
  fs::copy_file(root / "manifest" / "manifest.json", root / "manifest_stream" / "manifest.json",
                fs::copy_options::overwrite_existing);
  const std::string textManifest =
      R"({"manifest": "miroha-pak", "manifestVersion": 2, "version": 5, "scrambleKey": 0,
  "index": "plain", "data": "before-index", "entries": [
  {"index": 0, "name": "op.txt", "size": 4, "path": "data_pak/op.txt", "text": {
   "encoding": "utf-8",
   "sha256": "0000000000000000000000000000000000000000000000000000000000000000",
   "fileSha256": "1111111111111111111111111111111111111111111111111111111111111111",
   "forms": [{"char": "\u2160", "code": "fa4a", "at": [0, 2]},
             {"char": "\uffe2", "code": "eef9"}]}}]}
)";
  writeFile((root / "manifest" / "text.json").string(), textManifest);
  writeFile((root / "manifest_stream" / "text.json").string(), textManifest);
  // CP932 text: kana, kanji, trail bytes 0x5C, half-width kana, both forms
  // of the NEC and IBM characters, CR LF; and bytes that are not text.
  const std::vector<std::string> texts = {
      "\x82\xa9\x82\xc8\x8a\xbf\x8e\x9a\r\n\x95\x5c\x8e\xa6\x83\x5c\n\xb6\xc0",
      "\x87\x54\xfa\x4a\x87\x54\x81\xca\xee\xf9\xfa\x54\xed\x40\xfa\x5c\x81\x60",
      "plain ASCII\tline\r\n", "abc\x80", std::string("a\0b", 3)};
  n = 0;
  for (const std::string& text : texts) {
    writeFile((root / "cp932_text" / ("text" + std::to_string(n++))).string(), text);
  }
  // Translators' files: a PO catalogue with a header, context, notes, a fuzzy
  // and an escaped unit, an obsolete one and plural forms; a CSV file with
  // quoted fields, doubled quotes and a line break inside a field.
  writeFile((root / "translations" / "catalogue.po").string(),
            "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
            "#. previous: \xE3\x81\x82\n#: op.txt:2\nmsgctxt \"op.txt\"\nmsgid \"\xE3\x81\x84\"\n"
            "msgstr \"\"\n\n#, fuzzy\n#: \xE2\x81\xA8" "a b.txt:1\xE2\x81\xA9\nmsgctxt \"a b.txt#2\"\n"
            "msgid \"tab\\there \\\"quoted\\\"\"\nmsgstr \"\"\n\"x\"\n\n"
            "#~ msgid \"gone\"\n#~ msgstr \"\"\n\nmsgid \"one\"\nmsgid_plural \"many\"\n"
            "msgstr[0] \"1\"\nmsgstr[1] \"n\"\n");
  writeFile((root / "translations" / "catalogue.csv").string(),
            "location,source,target\r\nop.txt:1,\"a, \"\"b\"\"\",\r\nop.txt:2,\"two\r\nlines\",x\r\n");
  std::printf("make_fuzz_seeds: seeds written below %s\n", argv[1]);
  return 0;
}
