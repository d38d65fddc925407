// The mount's tree made from the format tables alone: a picture format and
// an image encoder added as one row each show in the mounted tree exactly as
// convert writes them with the same rows (names, sizes where known, bytes),
// and a decompression bomb is shown as convert keeps it.
#include "mount/tree_builder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/reporting.h"
#include "job/job.h"
#include "mount/file_content.h"
#include "platform/encoding.h"
#include "support/bmp_builder.h"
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
  void build(const std::vector<InputFormat>& formats, const OutputOptions& options) {
    mount::MountTreeSettings settings;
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

}  // namespace
}  // namespace miroha
