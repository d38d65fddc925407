// The output tree of a job: the directories below the output directory that
// output files go to, entered and created without following symbolic links,
// and the memory of where each name's search for a free candidate ended.
//
// It is owned by the PathManager and used by createOutputFile and by
// OutputFile::publish; its operations may be called from several threads.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "io/output_file.h"

namespace miroha {

class OutputTree {
 public:
  explicit OutputTree(OutputMode mode = OutputMode::write) : mode_(mode) {}
  ~OutputTree();
  OutputTree(const OutputTree&) = delete;
  OutputTree& operator=(const OutputTree&) = delete;

  OutputMode mode() const { return mode_; }

  // A new output file for the first free candidate of `names`, from where
  // this run's last search for them ended. Null when no candidate can be
  // created; the directories this call made are removed again.
  OutputFilePtr create(const CandidateNames& names);
  // The path a file for `names` created now would get: the first free
  // candidate from where this run's search for them stands (the one a
  // file of an earlier run holds, with skipExisting).
  std::string pathForNewFile(const CandidateNames& names);

 private:
  friend class OutputFile;

  OutputFilePtr createLocked(const CandidateNames& names);

  // A directory this call made, to be removed again when the candidate fails.
  struct MadeDirectory {
    int parent;  // owned
    std::string name;
  };

  // The first candidate from `from` on that is free, with its directory
  // (a cached descriptor, valid while the lock is held). kCount when none is.
  uint32_t probe(const CandidateNames& names, uint32_t from, int* directory,
                 std::vector<MadeDirectory>* made);
  // The directory of candidate `index`, made where missing; -1 when it
  // cannot be made or entered (something other than a directory is in the way).
  int directoryOf(const CandidateNames& names, uint32_t index, std::vector<MadeDirectory>* made);
  int anchor(const std::string& path);
  int cached(const std::string& key);
  void remember(const std::string& key, int directory);
  // Removes what `made` lists, deepest first, and forgets cached directories.
  void undo(std::vector<MadeDirectory>* made);
  // Where the next search for `names` starts.
  uint32_t nextCandidate(const CandidateNames& names) const;
  // With skipExisting: the candidate an uninterrupted run would have used
  // for `names`, searching from `from` as probe does (a pass whose directory
  // cannot be entered is passed over, and so is a name something other than
  // a regular file holds), when a regular file is there already; kCount when
  // there is none, the name being free.
  uint32_t existingCandidate(const CandidateNames& names, uint32_t from);
  void forget(std::vector<MadeDirectory>* made);
  // Where a successful publication leaves the next search for these names.
  void published(const CandidateNames& names, uint32_t index);

  // Discarding: the first candidate from `from` on that an empty output
  // directory would still have free after what this run made in it, its
  // directories then made (in memory only); kCount when none is. With
  // `claim` the file's name is taken too.
  uint32_t probeVirtual(const CandidateNames& names, uint32_t from, bool claim);

  const OutputMode mode_;
  std::mutex mutex_;
  // Discarding: what this run would have made below the anchors, in
  // memory. Each directory has a number (by its key: the anchor, then each
  // component of the internal path below it) and the names in it, with
  // whether each is a directory. Nothing is on disk, so the names are those
  // of a run into an empty output directory.
  struct VirtualDirectory {
    std::unordered_map<std::string, uint32_t> directories;  // by name: their numbers
    std::unordered_set<std::string> files;
  };
  std::vector<VirtualDirectory> virtualDirectories_;
  std::unordered_map<std::string, uint32_t> virtualAnchors_;
  std::unordered_map<std::string, int> anchors_;
  // The most recently used directories, by anchor and path below it.
  static constexpr size_t kCachedDirectories = 64;
  std::list<std::pair<std::string, int>> recent_;
  std::unordered_map<std::string, std::list<std::pair<std::string, int>>::iterator> byKey_;
  std::unordered_map<std::string, uint32_t> nextCandidate_;
};

}  // namespace miroha
