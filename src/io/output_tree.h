// The output tree of a job: the directories below the output directory that
// output files go to, entered and created without following symbolic links,
// and the memory of where each name's search for a free candidate stands.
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

#include "io/name_tree.h"
#include "io/output_file.h"
#include "platform/unnamed_file_reserve.h"

namespace miroha {

class OutputTree {
 public:
  // With `makeFilesAhead`, the unnamed files of a run of files in one
  // directory are made ahead, and closed once named, on a thread of the
  // tree's own (platform::UnnamedFileReserve).
  explicit OutputTree(OutputMode mode = OutputMode::write, bool makeFilesAhead = true)
      : mode_(mode), makeFilesAhead_(makeFilesAhead) {}
  ~OutputTree();
  OutputTree(const OutputTree&) = delete;
  OutputTree& operator=(const OutputTree&) = delete;

  OutputMode mode() const { return mode_; }

  // A new output file for `names` (prepared), written unnamed in the
  // directory of the first candidate this run has not used for them; whether
  // that name is free is found out at publication, where the exclusive link
  // answers it. Null when no candidate's directory can take the file; the
  // directories this call made are removed again.
  OutputFilePtr create(CandidateNames&& names);
  // The path a file for `names` created now would get when published now:
  // the first free candidate from where this run's search for them stands
  // (the one a file of an earlier run holds, with skipExisting; in this
  // run's tree kept in memory, with discard).
  std::string pathForNewFile(const CandidateNames& names);

  // How many names the tree remembers where their search stands (for a
  // test: in write mode the count stays bounded however many files a job
  // writes).
  size_t rememberedNames();

 private:
  friend class OutputFile;

  // A directory this call made, to be removed again when the candidate fails.
  struct MadeDirectory {
    int parent;  // owned
    std::string name;
  };

  OutputFilePtr createLocked(CandidateNames&& names);
  OutputFile::Publication publish(OutputFile& output);
  void abandon(OutputFile& output);

  // The directory of candidate `index`, made where missing; -1 when it
  // cannot be made or entered (something other than a directory is in the
  // way). With `complete`, nothing is made: a missing level ends the way
  // down, the deepest directory there is is returned and `*complete` tells
  // whether it is the candidate's own. A cached descriptor, valid while the
  // lock is held.
  int directoryOf(const CandidateNames& names, uint32_t index, std::vector<MadeDirectory>* made,
                  bool* complete = nullptr);
  int anchor(const std::string& path);
  // Where a file gets a hidden name (no unnamed files on this file system):
  // the hidden files of runs that are gone, in every directory on the way to
  // the place in anchorText_ and directoriesText_, removed.
  void removeStaleHiddenFilesOnTheWay();
  int cached(const std::string& key);
  void remember(const std::string& key, int directory);
  void forgetCachedDirectories();
  // Removes what `made` lists, deepest first, and forgets cached directories.
  void undo(std::vector<MadeDirectory>* made);
  void forget(std::vector<MadeDirectory>* made);
  // The first candidate from `from` on that nothing has on disk (anything
  // under the name, a dangling link included, takes it); nothing is made.
  // kCount when there is none.
  uint32_t firstFree(const CandidateNames& names, uint32_t from);
  // Where the next search for `names` starts.
  uint32_t nextCandidate(const CandidateNames& names) const;
  // With skipExisting: the candidate an uninterrupted run would have used
  // for `names`, searching from `from` as a publication does (a pass whose
  // directory cannot be entered is passed over, and so is a name something
  // other than a regular file holds), when a regular file is there already;
  // kCount when there is none, the name being free.
  uint32_t existingCandidate(const CandidateNames& names, uint32_t from);
  // Discarding: the first candidate from `from` on that an empty output
  // directory would still have free after what this run made in it; kCount
  // when none is. With `claim` the file's name is taken and its directories
  // made (in memory only).
  uint32_t probeVirtual(const CandidateNames& names, uint32_t from, bool claim);
  // Where a publication (or, with `kept`, a name settled for a file that was
  // never written) leaves the next search for these names.
  void used(const CandidateNames& names, uint32_t index, bool kept = false);

  const OutputMode mode_;
  const bool makeFilesAhead_;
  std::mutex mutex_;
  // Discarding: what this run would have made below the anchors, in
  // memory: each anchor is a root of the tree (by its path), each directory
  // below it has its number, and the names in it are those of its files and
  // directories. Nothing is on disk, so the names are those of a run into an
  // empty output directory.
  NameTree virtual_;
  std::unordered_map<std::string, uint32_t> virtualAnchors_;
  std::unordered_map<std::string, int> anchors_;
  // The most recently used directories, by anchor and path below it.
  static constexpr size_t kCachedDirectories = 64;
  std::list<std::pair<std::string, int>> recent_;
  std::unordered_map<std::string, std::list<std::pair<std::string, int>>::iterator> byKey_;
  // The directory last asked for (its own descriptor), which most files of a
  // job share with the one before.
  std::string lastAnchor_;
  std::string lastDirectories_;
  int lastDirectory_ = -1;
  // Unnamed files made ahead in lastDirectory_ while the files before are
  // written and named.
  platform::UnnamedFileReserve reserve_;
  // The directories (by key) whose stale hidden files were looked for.
  std::unordered_set<std::string> staleSearched_;
  // Scratch texts, kept for their capacity.
  std::string anchorText_;
  std::string directoriesText_;
  std::string fileText_;

  // Where the search for each name stands. In write mode every candidate
  // before that is taken on disk, so a name may be forgotten (the search
  // then finds the same names again on disk): the memory is cleared when it
  // grows past kRememberedNames, except for the names settled for files that
  // were never written, which only this memory knows. With skipExisting the
  // memory is what tells this run's names from an earlier run's, and is kept
  // whole. Discarding, the tree in memory stands for the disk: a name that
  // took its first candidate needs no memory here either.
  struct Memo {
    uint32_t next = 0;
    bool kept = false;
  };
  static constexpr size_t kRememberedNames = 4096;
  std::unordered_map<std::string, Memo> nextCandidate_;
  size_t keptNames_ = 0;
};

}  // namespace miroha
