// The walk's loop as a format sees it: each content step is offered an entry
// once, whoever works on the entry, and whatever decodes a heavy entry takes
// its share of the memory budget before it decodes.
#include "walk/entry_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/reporting.h"
#include "io/file_stream.h"
#include "io/path_manager.h"
#include "job/job.h"
#include "support/pak_builder.h"
#include "support/temp_dir.h"
#include "support/toy_format.h"
#include "walk/entry_sequencer.h"
#include "walk/source_extractor.h"

namespace miroha {
namespace {

using testing::Bytes;
using testing::offers;
using testing::toyPicture;

// A toy picture padded to `size` bytes: its window is larger than its
// pixels, which the format allows.
Bytes paddedToy(uint64_t size) {
  Bytes toy = toyPicture(200, 100, 3);
  toy.resize(static_cast<size_t>(size), 0);
  return toy;
}

void resetOffers() {
  offers().container = 0;
  offers().picture = 0;
  offers().toy = 0;
  offers().onToyDecode = nullptr;
}

TEST(EntryWalk, EachStepIsOfferedAnEntryOnceWhoeverWorksOnIt) {
  testing::TempDir dir;
  // Plain data, a small picture, and one held by the archive's stream.
  testing::writeFile(dir.native("data.pak"),
                     testing::buildPak({{"readme.txt", testing::bytesOf("hello")},
                                        {"a.toy", toyPicture(4, 3, 1)},
                                        {"big.toy", paddedToy(uint64_t{5} << 20)},
                                        {"data.bin", Bytes(300 * 1024, 7)}}));
  const std::vector<InputFormat> formats = testing::countingFormats();
  for (const uint32_t workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    resetOffers();
    JobRequestPtr request = createJobRequest();
    request->status.reset(createStatusContext(0));
    // A listener that overrides nothing: the workers ask it whether to stop
    // or wait, which a recording sink, kept for one thread, would race on.
    ProgressSink listener;
    request->sink = &listener;
    const std::string out = dir.internal("out" + std::to_string(workers));
    request->baseDirectory.reset(memDuplicateText(out.c_str()));
    request->formats = formats;
    request->workers = workers;
    const std::string path = dir.internal("data.pak");
    const char* paths[] = {path.c_str()};
    ASSERT_TRUE(fileListFromPaths(&request->files, paths, 1));
    runConversionJob(std::move(request));
    // The nested archive step tries the counting container for every entry,
    // the picture step the counting picture for every entry, and the toy
    // row sees each entry that GRP did not take: once each.
    EXPECT_EQ(offers().container.load(), 4u);
    EXPECT_EQ(offers().picture.load(), 4u);
    EXPECT_EQ(offers().toy.load(), 4u);
    EXPECT_EQ(testing::listFiles(dir.native("out" + std::to_string(workers))),
              (std::vector<std::string>{"data_pak/a.bmp", "data_pak/big.bmp", "data_pak/data.bin",
                                        "data_pak/readme.txt"}));
  }
  resetOffers();
}

TEST(EntryWalk, TheWalkReservesItsShareBeforeItDecodesAPictureItCannotHandOff) {
  testing::TempDir dir;
  // From 4 MiB on an entry is read through the archive's own stream, which
  // only the walk may read: the walk decodes it itself.
  const Bytes big = paddedToy(uint64_t{5} << 20);
  testing::writeFile(dir.native("data.pak"), testing::buildPak({{"big.toy", big}}));
  const std::vector<InputFormat> formats = testing::formatsWithToy();

  ProgressSink sink;
  EntrySequencer sequencer(&sink, 2, 8, uint64_t{256} << 20);
  ASSERT_TRUE(sequencer.ready());
  std::vector<uint64_t> reservedAtDecode;
  resetOffers();
  offers().onToyDecode = [&] { reservedAtDecode.push_back(sequencer.reserved()); };

  StatusContext* status = createStatusContext(0);
  PathManager paths;
  ASSERT_TRUE(paths.init());
  ASSERT_TRUE(paths.setBaseDirectory(dir.internal("out").c_str()));
  ASSERT_TRUE(paths.pushDirectory("data.pak"));
  paths.deferPublicationsTo(&sequencer);
  const std::string archive = dir.internal("data.pak");
  ASSERT_TRUE(pushName(status, archive.c_str()));
  StreamPtr stream = createFileStream();
  ASSERT_TRUE(stream->open(archive.c_str(), accessRead, openExisting));
  ExtractorPtr extractor =
      createExtractor(formats[0], "data.pak", stream.get(), kToEnd, nullptr, status);
  ASSERT_NE(extractor, nullptr);
  const WalkContext context{&paths,  sequencer.walkSink(), status, nullptr, &sequencer,
                            formats, OutputOptions{}};
  EXPECT_TRUE(extractor->extract(context));
  destroyExtractor(extractor, status);
  sequencer.drain();
  // What the toy row estimates for the picture: three times its bytes.
  EXPECT_EQ(reservedAtDecode, std::vector<uint64_t>{big.size() * 3});
  EXPECT_EQ(sequencer.reserved(), 0u);
  EXPECT_TRUE(testing::exists(dir.native("out/data_pak/big.bmp")));
  paths.release();
  destroyStatusContext(status);
  resetOffers();
}

}  // namespace
}  // namespace miroha
