// miroha thumbnail as file managers run it: the thumbnailer entry the
// package installs, its Exec line expanded as file managers expand it and
// run in a sandbox that holds only the input (read-only) and the
// output's directory; the PNG it writes against ImageMagick scaling the
// picture that `convert -f png` writes; and the files it must refuse, with
// nothing written.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/grp_builder.h"
#include "support/pak_builder.h"
#include "support/png_inspect.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/third_party.h"

namespace miroha {
namespace {

namespace fs = std::filesystem;
using testing::buildGrp;
using testing::buildPak;
using testing::Bytes;
using testing::GrpPicture;
using testing::PakEntrySpec;
using testing::programPath;
using testing::readFile;
using testing::runProcess;
using testing::samplePicture;
using testing::TempDir;
using testing::writeFile;

// PNG colour types.
constexpr uint8_t kRgb = 2;
constexpr uint8_t kRgba = 6;

testing::ProcessResult thumbnail(const std::vector<std::string>& arguments) {
  std::vector<std::string> all{"thumbnail"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return runProcess(programPath("miroha"), all);
}

// The picture as the PNG file decodes it with our own reader: its size,
// colour type and RGBA pixels, top row first.
struct Png {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t colourType = 0;
  Bytes rgba;
};

Png readPngFile(const std::string& path) {
  Png png;
  testing::PngImage image;
  std::string error;
  if (!testing::decodePng(readFile(path), &image, &error)) {
    ADD_FAILURE() << path << ": " << error;
    return png;
  }
  EXPECT_EQ(image.bitDepth, 8);
  png.width = image.width;
  png.height = image.height;
  png.colourType = image.colourType;
  const size_t channels = image.colourType == kRgba ? 4 : 3;
  for (const Bytes& row : image.rows) {
    for (size_t i = 0; i + channels <= row.size(); i += channels) {
      png.rgba.insert(png.rgba.end(), row.begin() + i, row.begin() + i + 3);
      png.rgba.push_back(channels == 4 ? row[i + 3] : 255);
    }
  }
  return png;
}

// ---------------------------------------------------------------------------
// The thumbnailer entry.

// The keys of the [Thumbnailer Entry] group of a key file.
std::map<std::string, std::string> thumbnailerEntry(const std::string& path) {
  std::ifstream in(path);
  std::map<std::string, std::string> keys;
  bool inGroup = false;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inGroup = line == "[Thumbnailer Entry]";
      continue;
    }
    const size_t equals = line.find('=');
    if (inGroup && equals != std::string::npos)
      keys[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return keys;
}

std::vector<std::string> splitOn(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream stream(text);
  while (std::getline(stream, part, separator)) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// The MIME types the package's shared-mime-info file defines.
std::vector<std::string> definedMimeTypes() {
  std::ifstream in(std::string(MIROHA_SOURCE_TREE) + "/data/miroha-mime.xml");
  const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> types;
  const std::string marker = "<mime-type type=\"";
  for (size_t at = xml.find(marker); at != std::string::npos; at = xml.find(marker, at + 1)) {
    const size_t start = at + marker.size();
    types.push_back(xml.substr(start, xml.find('"', start) - start));
  }
  return types;
}

// The Exec line's words with a thumbnailer entry's fields filled in: %i
// the input's path, %u its URI, %o the output's path, %s the size, %% a
// percent sign. Words are split first, so a path with spaces stays one.
std::vector<std::string> expandExec(const std::string& exec, const std::string& input,
                                    const std::string& output, int size) {
  std::vector<std::string> words;
  for (const std::string& word : splitOn(exec, ' ')) {
    std::string expanded;
    for (size_t i = 0; i < word.size(); ++i) {
      if (word[i] != '%' || i + 1 == word.size()) {
        expanded += word[i];
        continue;
      }
      switch (word[++i]) {
        case 'i':
          expanded += input;
          break;
        case 'u':
          expanded += "file://" + input;
          break;
        case 'o':
          expanded += output;
          break;
        case 's':
          expanded += std::to_string(size);
          break;
        case '%':
          expanded += '%';
          break;
        default:
          ADD_FAILURE() << "unknown field %" << word[i] << " in " << exec;
      }
    }
    words.push_back(expanded);
  }
  return words;
}

std::string bwrapPath() {
  for (const char* candidate : {"/usr/bin/bwrap", "/bin/bwrap"}) {
    if (fs::exists(candidate)) return candidate;
  }
  return "";
}

// bwrap's arguments for a sandbox as GNOME gives a thumbnailer: the
// system's programs and libraries read-only, the program under test, the
// input read-only, the output's directory writable, nothing else of the
// file system, no network and no other process to see.
std::vector<std::string> sandbox(const std::string& program, const std::string& input,
                                 const std::string& outputDirectory) {
  std::vector<std::string> arguments{"--ro-bind", "/usr", "/usr"};
  for (const char* link : {"lib", "lib64", "bin", "sbin"}) {
    if (fs::is_symlink(std::string("/") + link)) {
      arguments.insert(arguments.end(),
                       {"--symlink", std::string("usr/") + link, std::string("/") + link});
    }
  }
  arguments.insert(arguments.end(), {"--ro-bind-try",
                                     "/etc/ld.so.cache",
                                     "/etc/ld.so.cache",
                                     "--proc",
                                     "/proc",
                                     "--dev",
                                     "/dev",
                                     "--ro-bind",
                                     program,
                                     program,
                                     "--ro-bind",
                                     input,
                                     input,
                                     "--bind",
                                     outputDirectory,
                                     outputDirectory,
                                     "--unshare-all",
                                     "--die-with-parent",
                                     "--clearenv",
                                     "--setenv",
                                     "PATH",
                                     fs::path(program).parent_path().string() + ":/usr/bin",
                                     "--chdir",
                                     "/"});
  return arguments;
}

TEST(ThumbnailerEntry, ItsExecLineRunsInTheSandboxAndWritesOnlyTheOutput) {
  const auto entry = thumbnailerEntry(std::string(MIROHA_SOURCE_TREE) + "/data/miroha.thumbnailer");
  ASSERT_EQ(entry.count("Exec"), 1u);
  EXPECT_EQ(entry.count("TryExec") == 1 ? entry.at("TryExec") : "", "miroha");
  const std::vector<std::string> listed =
      splitOn(entry.count("MimeType") ? entry.at("MimeType") : "", ';');
  for (const std::string& type : definedMimeTypes()) {
    EXPECT_NE(std::find(listed.begin(), listed.end(), type), listed.end())
        << type << " is defined by the package but has no thumbnailer";
  }

  const std::string bwrap = bwrapPath();
  if (bwrap.empty()) GTEST_SKIP() << "bwrap is missing (scripts/setup.sh installs bubblewrap)";
  if (runProcess(bwrap, {"--ro-bind", "/", "/", "--unshare-all", "true"}).exitStatus != 0) {
    GTEST_SKIP() << "bwrap cannot make a sandbox here (no user namespaces)";
  }

  // An input whose path has a space, in a directory the sandbox cannot
  // write, and an output in a directory of its own.
  TempDir inputs;
  TempDir outputs;
  fs::create_directories(inputs.native("my pictures"));
  const std::string input = inputs.native("my pictures/title 1.pak");
  const GrpPicture picture = samplePicture(640, 360, 32);
  writeFile(input, buildPak({{"bg\\title.grp", buildGrp(picture)}}));
  const std::string output = outputs.native("thumb.png");
  const std::string program = fs::canonical(programPath("miroha")).string();

  std::vector<std::string> command = expandExec(entry.at("Exec"), input, output, 128);
  ASSERT_EQ(command.at(0), entry.at("TryExec"));
  std::vector<std::string> arguments = sandbox(program, input, outputs.path());
  arguments.insert(arguments.end(), command.begin(), command.end());
  const testing::ProcessResult result = runProcess(bwrap, arguments);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const Png png = readPngFile(output);
  EXPECT_EQ(png.width, 128u);
  EXPECT_EQ(png.height, 72u);
  EXPECT_EQ(png.colourType, kRgba);
  EXPECT_EQ(testing::listFiles(outputs.path()), std::vector<std::string>{"thumb.png"});
  EXPECT_EQ(testing::listFiles(inputs.path()), std::vector<std::string>{"my pictures/title 1.pak"});
}

// ---------------------------------------------------------------------------
// The picture.

struct Scaled {
  const char* name;
  int32_t width;
  int32_t height;
  uint32_t bitsPerPixel;
  int size;
  uint32_t expectedWidth;
  uint32_t expectedHeight;
  bool alpha;
};

// ImageMagick's -scale averages the pixels each thumbnail pixel covers, as
// the thumbnailer does; the two round differently, so a channel may differ
// by a step or two, never by more (a box shifted by a pixel differs by tens
// along every hard edge of the picture).
constexpr double kMeanTolerance = 0.5;
constexpr int kPixelTolerance = 3;

TEST(Thumbnail, MatchesImageMagickScalingThePictureConvertWrites) {
  const Scaled cases[] = {
      {"wide, 24 bits", 320, 200, 24, 128, 128, 80, false},
      {"tall, with alpha", 150, 301, 32, 64, 32, 64, true},
      {"paletted, odd factor", 333, 111, 8, 100, 100, 33, false},
      {"smaller than the box: never enlarged", 90, 40, 24, 256, 90, 40, false},
  };
  for (const Scaled& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string grp = dir.native("picture.grp");
    writeFile(grp, buildGrp(samplePicture(c.width, c.height, c.bitsPerPixel, 7)));
    const auto made = thumbnail({"-s", std::to_string(c.size), grp, dir.native("thumb.png")});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    const Png png = readPngFile(dir.native("thumb.png"));
    ASSERT_EQ(png.width, c.expectedWidth);
    ASSERT_EQ(png.height, c.expectedHeight);
    EXPECT_EQ(png.colourType, c.alpha ? kRgba : kRgb);

    // The full picture as the conversion writes it, scaled by ImageMagick.
    const auto converted =
        runProcess(programPath("miroha"), {"convert", "-f", "png", "-o", dir.path(), grp});
    ASSERT_EQ(converted.exitStatus, 0) << converted.err;
    const std::string full = dir.native("convert/picture.png");
    const std::string reference = dir.native("reference.png");
    const std::string geometry =
        std::to_string(c.expectedWidth) + "x" + std::to_string(c.expectedHeight) + "!";
    ASSERT_TRUE(
        testing::runTool(testing::imageMagickPath(), {full, "-scale", geometry, reference}));
    const Bytes expected = testing::decodeWithImageMagick(reference);
    ASSERT_EQ(expected.size(), png.rgba.size());

    double total = 0;
    int worst = 0;
    size_t compared = 0;
    for (size_t i = 0; i < expected.size(); i += 4) {
      for (size_t channel = 0; channel < 4; ++channel) {
        // The colour of a pixel that is (nearly) transparent is not seen.
        if (channel < 3 && std::min(expected[i + 3], png.rgba[i + 3]) < 16) continue;
        const int difference = std::abs(int(expected[i + channel]) - int(png.rgba[i + channel]));
        total += difference;
        worst = std::max(worst, difference);
        ++compared;
      }
    }
    ASSERT_GT(compared, 0u);
    EXPECT_LE(total / compared, kMeanTolerance);
    EXPECT_LE(worst, kPixelTolerance);
  }
}

TEST(Thumbnail, AnArchiveGivesItsFirstPictureInWalkOrderThatDecodes) {
  TempDir dir;
  const GrpPicture nested = samplePicture(200, 100, 24, 3);
  const GrpPicture later = samplePicture(200, 100, 24, 4);
  testing::GrpOptions cut;
  cut.packedTruncation = 500;
  const Bytes inner =
      buildPak({{"readme.txt", testing::bytesOf("hello")}, {"chara\\girl.grp", buildGrp(nested)}},
               testing::PakOptions{.version = 4});
  // Text, a picture that is cut short, the nested archive that holds the
  // picture expected, and a picture that comes after it.
  writeFile(dir.native("data.pak"),
            buildPak({{"notes.txt", testing::bytesOf("not a picture")},
                      {"bg\\broken.grp", buildGrp(samplePicture(64, 64, 24, 5), cut)},
                      {"inner.pak", inner},
                      {"bg\\later.grp", buildGrp(later)}}));
  writeFile(dir.native("nested.grp"), buildGrp(nested));
  ASSERT_EQ(thumbnail({"-s", "64", dir.native("data.pak"), dir.native("archive.png")}).exitStatus,
            0);
  ASSERT_EQ(thumbnail({"-s", "64", dir.native("nested.grp"), dir.native("alone.png")}).exitStatus,
            0);
  const Png archive = readPngFile(dir.native("archive.png"));
  const Png alone = readPngFile(dir.native("alone.png"));
  EXPECT_EQ(archive.width, 64u);
  EXPECT_EQ(archive.height, 32u);
  EXPECT_TRUE(archive.rgba == alone.rgba) << "the archive's thumbnail is not its nested picture";
}

// ---------------------------------------------------------------------------
// Refusals.

// A PNG file of `width` x `height` RGB pixels, all black: a few hundred
// kilobytes that decode to a bitmap of width x height x 3 bytes.
Bytes blackPng(uint32_t width, uint32_t height) {
  Bytes rows(static_cast<size_t>(width * 3 + 1) * height, 0);
  uLongf packedSize = compressBound(rows.size());
  Bytes packed(packedSize);
  compress2(packed.data(), &packedSize, rows.data(), rows.size(), 9);
  packed.resize(packedSize);
  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto chunk = [&png](const char* type, const Bytes& data) {
    const uint32_t length = static_cast<uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(uint8_t(length >> shift));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    const uint32_t crc =
        static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(uint8_t(crc >> shift));
  };
  Bytes header;
  for (const uint32_t value : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) header.push_back(uint8_t(value >> shift));
  }
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  chunk("IHDR", header);
  chunk("IDAT", packed);
  chunk("IEND", {});
  return png;
}

struct Refused {
  const char* name;
  Bytes file;
  const char* says;  // in the one line on standard error
};

TEST(Thumbnail, RefusesWhatItCannotShowAndWritesNothing) {
  testing::GrpOptions cut;
  cut.packedTruncation = 1000;
  // A GRP header that claims 16000 x 16000 pixels of 32 bits (a gigabyte)
  // over a kilobyte: a bomb.
  testing::GrpOptions claimsHuge;
  claimsHuge.width = 16000;
  claimsHuge.height = 16000;
  claimsHuge.bitsPerPixel = 32;
  // 8200 x 8200 pixels of 32 bits (256.5 MiB) over half a megabyte: no bomb
  // by the guard's ratio, but past what a thumbnail decodes.
  testing::GrpOptions pastBound = claimsHuge;
  pastBound.width = 8200;
  pastBound.height = 8200;
  pastBound.packedPadding = 512 << 10;
  const Bytes picture = buildGrp(samplePicture(64, 64, 32, 2));
  Bytes archive = buildPak({{"a.grp", picture}, {"b.grp", picture}});
  archive.resize(archive.size() / 3);

  const Refused cases[] = {
      {"a GRP cut short", buildGrp(samplePicture(120, 80, 24), cut), "fewer pixels"},
      {"an archive cut short", archive, "archive"},
      {"a bomb", buildGrp(samplePicture(32, 32, 32), claimsHuge), "expands"},
      {"a picture past the bound", buildGrp(samplePicture(32, 32, 32), pastBound), "256 MiB"},
      {"an archive whose only picture is a bomb",
       buildPak({{"x.grp", buildGrp(samplePicture(32, 32, 32), claimsHuge)}}), "expands"},
      // 9500 x 9500 RGB pixels (258 MiB), which the PNG reader would decode
      // (the conversion does): the block they need is past the bound.
      {"an archive whose only picture is a PNG past the bound",
       buildPak({{"huge.png", blackPng(9500, 9500)}}), "256 MiB"},
      {"an archive without pictures", buildPak({{"a.txt", testing::bytesOf("text")}}),
       "no picture"},
      {"a file of another kind", testing::bytesOf("plain text, not from the game\n"),
       "unsupported"},
      {"an empty file", {}, "unsupported"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir.native("input"), c.file);
    // What a file manager made for the output stays as it was.
    fs::create_directories(dir.native("out"));
    writeFile(dir.native("out/kept.png"), testing::bytesOf("before"));
    const auto result = thumbnail({dir.native("input"), dir.native("out/kept.png")});
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(readFile(dir.native("out/kept.png")), testing::bytesOf("before"));
    EXPECT_EQ(testing::listFiles(dir.native("out")), std::vector<std::string>{"kept.png"});
    // A new name is not made either.
    EXPECT_EQ(thumbnail({dir.native("input"), dir.native("out/new.png")}).exitStatus, 1);
    EXPECT_FALSE(testing::exists(dir.native("out/new.png")));
  }
}

TEST(Thumbnail, SizeOutsideOneTo1024IsAUsageError) {
  TempDir dir;
  writeFile(dir.native("a.grp"), buildGrp(samplePicture(16, 16, 24)));
  for (const char* size : {"0", "1025", "-5", "12px", ""}) {
    SCOPED_TRACE(size);
    const auto result = thumbnail({"-s", size, dir.native("a.grp"), dir.native("a.png")});
    EXPECT_EQ(result.exitStatus, 2) << result.err;
    EXPECT_FALSE(testing::exists(dir.native("a.png")));
  }
  const auto one = thumbnail({"-s", "1", dir.native("a.grp"), dir.native("a.png")});
  ASSERT_EQ(one.exitStatus, 0) << one.err;
  EXPECT_EQ(readPngFile(dir.native("a.png")).width, 1u);
}

}  // namespace
}  // namespace miroha
