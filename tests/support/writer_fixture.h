// What the tests of the two entry writers, raw output and image output, stand
// on: an output directory below a fresh temporary one with one archive's
// directory pushed, a recording sink, a status context, planned allocation
// failures, and the writer called over a window of a memory stream.
#pragma once

#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <string>

#include "core/reporting.h"
#include "io/path_manager.h"
#include "io/stream.h"
#include "output/entry_output.h"
#include "platform/file_time.h"
#include "support/bytes.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

namespace miroha::testing {

// The signature writeImage has, and writeRawEntry with the standard formats.
using EntryWriter = bool (*)(const EntryOutput& entry);

// 2006-03-07 09:05:03.1234567 UTC, the time the tests give their entries.
constexpr int64_t kEntrySeconds = 1141722303;
constexpr int64_t kEntryNanoseconds = 123456700;
inline const FileTime kEntryTime = fileTimeFromUnix(kEntrySeconds, kEntryNanoseconds);

class WriterTest : public ::testing::Test {
 protected:
  // `archive` is pushed as the directory the entries go below (its dots
  // become underscores there).
  WriterTest(EntryWriter writer, std::string archive);

  void SetUp() override;
  void TearDown() override;

  // The writer over `content`, held in a memory stream between `before` and
  // `after`, which are not part of the entry. A planned allocation failure
  // counts from the call on. Checks that the source is left where the entry
  // starts.
  int32_t writeWindow(const Bytes& before, const Bytes& content, const Bytes& after,
                      const char* name, const FileTime* time);

  // Calls the writer over `content` with the path manager, the name and the
  // source missing in turn, and checks that each call returns 0, records no
  // error and creates nothing.
  void expectMissingArgumentsDoNothing(const Bytes& content);

  // `relative` below the archive's output directory, native form.
  std::string out(const std::string& relative) const;
  std::string error() const { return errorText(status); }

  TempDir dir;
  PathManager pm;
  RecordingSink rec;
  StatusContext* status = nullptr;
  int64_t failAllocation = -1;
  // How the writer is asked to write pictures.
  OutputOptions options;

 private:
  EntryWriter writer_;
  std::string archive_;
};

// showDestination callbacks; `userData` is the std::vector<std::string> that
// collects the announced paths. occupyWithDirectory also makes the first path
// announced a directory, as another program taking the name while the file
// is written would.
void announce(void* userData, const char* path);
void occupyWithDirectory(void* userData, const char* path);

// A file fault hook that fails the publication of every output file.
bool failPublishing(platform::FileOperation operation, void* context);

// The modification time of the file at a native path.
timespec modificationTime(const std::string& path);

}  // namespace miroha::testing
