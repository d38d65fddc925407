// Output files: written without a name, then published under the first free
// candidate name of their entry, below an output directory that is never
// left through a symbolic link.
//
// An OutputFile is what PathManager::createOutputFile hands a writer. The
// writer writes through it as through any Stream, then publishes it: only
// then does the file appear, complete, under its name, and the name is taken
// exclusively (a file that is there already, from an earlier run, another
// process or a planted link, is never replaced; the next candidate is used).
// A file that is destroyed unpublished, or abandoned after a failed write,
// leaves nothing behind, also when the process is killed while writing it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "io/stream.h"
#include "platform/file_system.h"
#include "platform/file_time.h"

namespace miroha {

class EventTarget;
class OutputTree;

// What a job's output files become.
enum class OutputMode : uint8_t {
  write,  // published under the first free candidate name
  // The same, except that an entry whose next candidate name (where this
  // run's search for the name stands, the first for a name not used yet) is
  // a regular file already is skipped: a run that was cut short is finished
  // without copies of what it wrote. The choice is made at publication, in
  // the walk's order, so that the names and the log are those of a run that
  // was never cut short, whatever the number of workers; the entry is still
  // decoded, only its writing is saved.
  skipExisting,
  // Written nowhere and nothing made on disk: the bytes are only counted,
  // and names are chosen as in an empty output directory (a test run).
  discard,
};

// The candidate names of one output, in their order: the pass directory (the
// prefix itself, then its siblings 01 to 99), the subdirectory, the name's own
// directory part, then 0 to 9 underscores before its file part, with the
// extension replaced or appended.
struct CandidateNames {
  static constexpr uint32_t kPasses = 100;
  static constexpr uint32_t kUnderscoreVariants = 10;
  static constexpr uint32_t kCount = kPasses * kUnderscoreVariants;

  std::string baseDirectory;  // internal text, ends in a backslash
  std::string directoryTop;   // internal text without its trailing backslash; may be empty
  std::string subdirectory;   // internal text, "" or ends in a backslash
  std::string directoryPart;  // the name's directories, "" or ends in a backslash
  std::string filePart;
  std::string extension;  // with its dot; empty: keep the name's own
  bool hasExtension = false;

  // Works out what the candidates share, once the fields above are set; the
  // operations below need it.
  void prepare();

  // Candidate `index` (0 to kCount - 1) as a full internal path.
  std::string path(uint32_t index) const;
  // Where candidate `index` lives: the directory that anchors it (opened
  // following links: the output directory, or its parent for the siblings of
  // an output directory used without a directory top) and the directories
  // below it (internal text, backslash-separated, walked without following
  // links).
  void place(uint32_t index, std::string* anchor, std::string* directories) const;
  // The file's own name in its directory, native (UTF-8).
  void nativeFile(uint32_t index, std::string* file) const;
  // What identifies this sequence of candidates within a run (made when it
  // is first asked for: most names are never looked up).
  const std::string& key() const;

 private:
  std::string named_;        // the file part with the extension applied
  std::string nativeNamed_;  // the same, native
  mutable std::string key_;
};

class OutputFile final : public Stream {
 public:
  enum class Publication { published, skipped, noName, failed };

  ~OutputFile() override;

  // Not used: an output file is open from its creation on.
  bool open(const char*, uint32_t, uint32_t) override { return false; }
  void close() override {}
  uint32_t read(void*, uint32_t) override { return 0; }
  uint32_t write(const void* source, uint32_t count) override;
  bool tell(uint64_t* position) override;
  bool seek(int64_t distance, int32_t origin) override;
  bool size(uint64_t* size) override;
  bool flush() override { return discarding_ || file_.file >= 0; }
  // The name the file has, or will have when that candidate is free at its
  // publication: the first candidate this run has not used yet for the name
  // at creation; where it was published, skipped or abandoned after that.
  const char* path() const override { return path_.c_str(); }
  // Which candidate path() is (0 for the plain name).
  uint32_t candidate() const { return candidate_; }

  // Makes the file appear under its name, or under the next free candidate
  // when the name is taken; `time`, when given, becomes its modification time
  // first. noName when every candidate is taken; failed when the system
  // refused (the reason is in errno), or when a write to the file failed
  // (it is abandoned then, see abandon). With skipExisting, skipped (and the
  // file dropped) when the entry's name is a file already; path() is then
  // that name.
  Publication publish(const FileTime* time);
  bool published() const { return published_; }
  // True once the file is published under a later candidate than the
  // entry's own name (candidate 0), because that one was taken, by an
  // earlier run or by another entry of this one.
  bool tookAnotherName() const { return published_ && !skipped_ && candidate_ != 0; }

  // For a file whose writing failed (a write, a read of its source): drops
  // the file, so that nothing incomplete ever has a name, and settles the
  // name it would have been published under, which path() then gives: the
  // run's later files of the same name take the names they would have taken
  // had this one been written, so that a run with skipExisting can write it
  // in its place. Nothing is made on disk.
  void abandon();
  // The first half of abandon: drops what was written at once (a file whose
  // name is settled later, in its turn).
  void drop() { platform::closeTemporaryFile(&file_); }

  // True once a write to the file failed or came up short.
  bool writeFailed() const { return writeFailed_; }
  // The bytes written to it (its size, since output is written once through).
  uint64_t bytesWritten() const { return length_; }

  // The name a file for the same entry would get if it were created now
  // (see OutputTree::pathForNewFile): for a file whose publication is
  // deferred, asked when its turn comes, the name a serial run would have
  // given it. The function may outlive the file, not its output tree.
  std::function<std::string()> nameWhenCreated() const;

  // Where the file's publication is to be recorded instead of done now, in
  // the target's current events (so that files appear in the order of the
  // walk, whatever thread wrote them), unless the target lets it through at
  // once; null: published when asked.
  EventTarget* deferredTo() const { return deferredTo_; }
  void deferTo(EventTarget* target) { deferredTo_ = target; }

 private:
  friend class OutputTree;
  OutputFile() = default;

  OutputTree* tree_ = nullptr;
  CandidateNames names_;
  uint32_t candidate_ = 0;  // the candidate chosen, or published under
  // The file being written; its directory is a descriptor of its own, so
  // that the tree may close its cached ones meanwhile.
  platform::TemporaryFile file_;
  std::string path_;
  bool published_ = false;
  bool writeFailed_ = false;
  bool skipped_ = false;
  // A discarded file's bytes are only counted; every file's size is kept.
  bool discarding_ = false;
  uint64_t position_ = 0;
  uint64_t length_ = 0;
  EventTarget* deferredTo_ = nullptr;
};

using OutputFilePtr = std::unique_ptr<OutputFile>;

}  // namespace miroha
