// The mount's tree made from the format tables alone: a picture format and
// an image encoder added as one row each show in the mounted tree exactly as
// convert writes them with the same rows (names, sizes where known, bytes),
// a decompression bomb is shown as convert keeps it, and pictures told apart
// on workers give the tree and the lines of one thread.
#include "mount/tree_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/reporting.h"
#include "job/job.h"
#include "mount/file_content.h"
#include "platform/encoding.h"
#include "support/bmp_builder.h"
#include "support/grp_builder.h"
#include "support/pak_builder.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"
#include "support/toy_format.h"

namespace miroha {
namespace {

using testing::Bytes;

// The files of a mount's tree by path, with what making each gives.
std::map<std::string, Bytes> mountedFiles(const mount::MountTree& tree,
                                          const mount::ArchiveFile& archive,
                                          const OutputOptions& options,
                                          std::map<std::string, uint64_t>* sizes) {
  std::map<std::string, Bytes> files;
  for (uint32_t i = 1; i < tree.nodeCount(); ++i) {
    const mount::Node& node = tree.node(i);
    if (node.directory) continue;
    const mount::FileRecipe& recipe = tree.recipe(node);
    const std::string path = tree.pathOf(i);
    (*sizes)[path] = tree.size(i);
    if (recipe.kind == mount::ContentKind::stored) {
      Bytes bytes(static_cast<size_t>(recipe.length));
      EXPECT_TRUE(archive.readAt(bytes.data(), bytes.size(), recipe.offset));
      files[path] = bytes;
    } else {
      const mount::MadeContent made = mount::makeContent(archive, recipe, options);
      EXPECT_TRUE(made.ok) << path;
      files[path] = made.bytes;
    }
  }
  return files;
}

// Converts `archive` into `out` with `formats` and `options`, serially.
void convert(const std::string& archive, const std::string& out,
             const std::vector<InputFormat>& formats, const OutputOptions& options) {
  JobRequestPtr request = createJobRequest();
  request->status.reset(createStatusContext(0));
  testing::RecordingSink recorder;
  request->sink = &recorder;
  request->baseDirectory.reset(memDuplicateText(out.c_str()));
  request->formats = formats;
  request->options = options;
  request->workers = 1;
  const char* paths[] = {archive.c_str()};
  EXPECT_TRUE(fileListFromPaths(&request->files, paths, 1));
  runConversionJob(std::move(request));
}

struct MountTreeBuilding : ::testing::Test {
  void build(const std::vector<InputFormat>& formats, const OutputOptions& options,
             uint32_t workers = 1, uint64_t memoryBudget = 0) {
    mount::MountTreeSettings settings;
    settings.workers = workers;
    settings.memoryBudget = memoryBudget;
    settings.archive = dir.internal("data.pak");
    settings.baseDirectory = dir.internal("m");
    settings.options = options;
    settings.formats = formats;
    logged.clear();
    struct Listener : ProgressSink {
      explicit Listener(std::vector<MessageId>* logged) : logged(logged) {}
      void log(const LogRecord& record) override { logged->push_back(record.message); }
      std::vector<MessageId>* logged;
    } listener(&logged);
    ASSERT_TRUE(mount::buildMountTree(settings, &listener, &tree));
    tree.seal();
    ASSERT_TRUE(archive.open(dir.native("data.pak")));
  }

  testing::TempDir dir;
  mount::MountTree tree;
  mount::ArchiveFile archive;
  std::vector<MessageId> logged;
};

TEST_F(MountTreeBuilding, AToyFormatAndEncoderShowAsConvertWritesThem) {
  const Bytes picture = testing::toyPicture(5, 3, 1);
  // Cut short: its header promises more rows than it holds.
  Bytes damaged = testing::toyPicture(4, 4, 9);
  damaged.resize(damaged.size() - 10);
  testing::writeFile(dir.native("data.pak"),
                     testing::buildPak({{"cg\\a.toy", picture},
                                        {"cg\\b.toy", damaged},
                                        {"cg\\c.toy", testing::toyPicture(2, 2, 40)},
                                        {"readme.txt", testing::bytesOf("hello")}}));
  const std::vector<InputFormat> formats = testing::formatsWithToy();
  for (const ImageEncoder* encoder : {&testing::ppmEncoder(), imageEncoders().data()}) {
    SCOPED_TRACE(encoder->name);
    OutputOptions options;
    options.imageEncoder = encoder;
    const std::string out = std::string("out-") + encoder->name;
    convert(dir.internal("data.pak"), dir.internal(out), formats, options);
    tree = mount::MountTree();
    build(formats, options);
    std::map<std::string, uint64_t> sizes;
    const std::map<std::string, Bytes> mounted = mountedFiles(tree, archive, options, &sizes);
    std::map<std::string, Bytes> written;
    for (const std::string& path : testing::listFiles(dir.native(out))) {
      written[path] = testing::readFile(dir.native(out + "/" + path));
    }
    EXPECT_EQ(mounted, written);
    const std::string extension = encoder->extension;
    EXPECT_EQ(mounted.count("data_pak/cg/a" + extension), 1u);
    // A size the encoder's row tells from the header is shown before the
    // file is made; one it cannot tell is found by making the file.
    for (const auto& [path, size] : sizes) {
      if (encoder->fileSize != nullptr || path.find(".toy") != std::string::npos ||
          path == "data_pak/readme.txt") {
        EXPECT_EQ(size, written[path].size()) << path;
      } else {
        EXPECT_EQ(size, kUnknownSize) << path;
      }
    }
    EXPECT_EQ(mounted.at("data_pak/cg/a" + extension), encoder == &testing::ppmEncoder()
                                                           ? testing::expectedPpm(picture)
                                                           : written.at("data_pak/cg/a.bmp"));
    // The damaged one kept as stored, with convert's one line.
    EXPECT_EQ(mounted.at("data_pak/cg/b.toy"), damaged);
    EXPECT_EQ(logged, std::vector<MessageId>{MessageId::sourceDecodeFailed});
  }
}

TEST_F(MountTreeBuilding, ABombIsKeptAsStoredUnderItsOwnNameWithItsLine) {
  const Bytes bomb = testing::runLengthBomb(32000, 32000);
  testing::writeFile(dir.native("data.pak"), testing::buildPak({{"b.bmp", bomb}}));
  build({}, OutputOptions{});
  std::map<std::string, uint64_t> sizes;
  const std::map<std::string, Bytes> mounted = mountedFiles(tree, archive, {}, &sizes);
  EXPECT_EQ(mounted, (std::map<std::string, Bytes>{{"data_pak/b.bmp", bomb}}));
  EXPECT_EQ(sizes.at("data_pak/b.bmp"), bomb.size());
  EXPECT_EQ(logged, std::vector<MessageId>{MessageId::walkExpansionKept});
}

// Every node of a tree as one line: its path, its size and its recipe.
std::vector<std::string> describe(const mount::MountTree& tree) {
  std::vector<std::string> lines;
  for (uint32_t i = 1; i < tree.nodeCount(); ++i) {
    const mount::Node& node = tree.node(i);
    std::string line = tree.pathOf(i);
    if (node.directory) {
      lines.push_back(line + "/");
      continue;
    }
    const mount::FileRecipe& recipe = tree.recipe(node);
    line += " size " + std::to_string(tree.size(i)) + " kind " +
            std::to_string(static_cast<int>(recipe.kind)) + " at " + std::to_string(recipe.offset) +
            "+" + std::to_string(recipe.length) + " memory " + std::to_string(recipe.memory) +
            " format " + (recipe.picture != nullptr ? recipe.picture->kind : "-") + " encoder " +
            (recipe.encoder != nullptr ? recipe.encoder->name : "-") + " names " +
            recipe.entryName + " | " + recipe.fullName + " | " + recipe.outputPath;
    lines.push_back(line);
  }
  return lines;
}

TEST_F(MountTreeBuilding, PicturesToldOnWorkersGiveTheSerialTreeAndLines) {
  // Pictures large enough to be read ahead (of each depth, one with alpha),
  // a damaged one kept as stored with its line, names that clash once
  // converted (named in walk order), one that names no file, a bomb, a small
  // entry and a nested archive of pictures.
  const auto picture = [](int32_t width, uint32_t bits, uint32_t seed) {
    return testing::buildGrp(testing::samplePicture(width, 64, bits, seed),
                             {testing::GrpStorage::literals});
  };
  testing::GrpOptions cut{testing::GrpStorage::literals};
  cut.packedTruncation = 100;
  const Bytes damaged = testing::buildGrp(testing::samplePicture(128, 64, 24, 7), cut);
  std::vector<testing::PakEntrySpec> inner;
  for (uint32_t i = 0; i < 6; ++i) {
    inner.push_back({"in\\p" + std::to_string(i) + ".grp", picture(96 + 8 * i, 24, 20 + i)});
  }
  std::vector<testing::PakEntrySpec> entries;
  for (uint32_t i = 0; i < 12; ++i) {
    entries.push_back({"cg\\" + std::to_string(i) + ".grp",
                       picture(96 + 4 * i, i % 3 == 0 ? 8 : 24 + i % 2 * 8, i)});
  }
  entries.push_back({"cg\\b.grp", damaged});
  entries.push_back({"cg\\a.grp", picture(128, 32, 50)});
  entries.push_back({"cg\\a.bmp", testing::buildBitmap(testing::samplePicture(8, 8, 24, 3))});
  entries.push_back({"cg\\A.grp", picture(112, 24, 51)});
  entries.push_back({"cg\\..", picture(100, 24, 52)});
  entries.push_back({"bomb.bmp", testing::runLengthBomb(32000, 32000)});
  entries.push_back({"readme.txt", testing::bytesOf("hello")});
  entries.push_back({"sub.pak", testing::buildPak(inner)});
  for (uint32_t i = 12; i < 20; ++i) {
    entries.push_back({"cg\\" + std::to_string(i) + ".grp", picture(96 + 4 * i, 24, i)});
  }
  testing::writeFile(dir.native("data.pak"), testing::buildPak(entries));
  for (const bool alphaOnly : {false, true}) {
    SCOPED_TRACE(alphaOnly ? "encoder for alpha only" : "one encoder");
    OutputOptions options;
    options.encoderOnlyForAlpha = alphaOnly;
    tree = mount::MountTree();
    build({}, options);
    const std::vector<std::string> serial = describe(tree);
    const std::vector<MessageId> serialLines = logged;
    // What the fixture is meant to hold: the nested archive, the pictures
    // renamed in walk order, lines for the damaged picture and the bomb.
    EXPECT_NE(std::find(serial.begin(), serial.end(), "data_pak/sub_pak/"), serial.end());
    EXPECT_EQ(std::count_if(serial.begin(), serial.end(),
                            [](const std::string& line) {
                              return line.starts_with("data_pak/cg/_a.bmp ") ||
                                     line.starts_with("data_pak/noname00016.bmp ");
                            }),
              2);
    ASSERT_EQ(serialLines.size(), 2u);
    EXPECT_EQ(serialLines[1], MessageId::walkExpansionKept);
    // A budget of one byte lets one picture be planned ahead at a time.
    for (const auto& [workers, budget] :
         std::vector<std::pair<uint32_t, uint64_t>>{{2, 0}, {4, 0}, {4, 1}}) {
      SCOPED_TRACE(std::to_string(workers) + " workers, budget " + std::to_string(budget));
      tree = mount::MountTree();
      build({}, options, workers, budget);
      EXPECT_EQ(describe(tree), serial);
      EXPECT_EQ(logged, serialLines);
    }
  }
}

}  // namespace
}  // namespace miroha
