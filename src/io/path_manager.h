// Where output goes: the base directory and two stacks of relative
// directories, and the collision-free naming of output files below them.
//
// Stack rules: slot 0 always exists; after init it holds no text and the top
// index is 0. Slots above the top hold no text. A slot holds no text, the empty
// text, or a relative directory that ends in a backslash and contains no '.'
// (each '.' becomes '_'). The stacks own their texts.
#pragma once

#include <cstdint>

#include "io/output_file.h"

namespace miroha {

class EventTarget;
class OutputTree;

class PathManager {
 public:
  PathManager() = default;
  ~PathManager() { release(); }
  PathManager(const PathManager&) = delete;
  PathManager& operator=(const PathManager&) = delete;

  // Clears the record and allocates both stacks with 256 empty slots. 0 when
  // memory runs out.
  int32_t init();
  // Frees every text and both arrays and clears the record.
  void release();
  // Initialises this manager as a view of `from` as it is now: its base
  // directory and the tops of both stacks, sharing its output tree (which
  // `from` keeps owning, and makes now if it has none). Output files made through the view record
  // their publication into `deferTo`'s current events. 0 when memory runs out.
  int32_t initView(PathManager& from, EventTarget* deferTo);
  // The output tree, made when there is none yet; null when memory runs out.
  OutputTree* ensureOutputTree();

  // Replaces the base directory with a normalised copy of `directory` that
  // ends in a backslash (unless empty). Passing the stored text itself
  // changes nothing. On failure no base directory is left.
  int32_t setBaseDirectory(const char* directory);

  int32_t pushDirectory(const char* name);
  // Frees the top text; 1 when the top index went down, 0 at the bottom.
  int32_t popDirectory();
  void clearDirectories();

  int32_t pushSubdirectory(const char* path);
  // Pushes the current top subdirectory followed by `name`.
  int32_t appendSubdirectory(const char* name);
  int32_t popSubdirectory();
  void clearSubdirectories();

  // A new output file for `name` (a relative, backslash-separated entry
  // name), to be written and then published (see OutputFile): its path is the
  // first candidate that was free, and every directory on it exists, made
  // without following links. `extension` (".png" and the like) replaces the
  // name's own, or is null to keep it. Taken names are varied with
  // underscores and numbered sibling directories; the search for a name
  // starts where this job's last search for it ended. Null when no candidate
  // could be created (the directories made for it are removed again), or when
  // the base directory or the directory top is missing.
  OutputFilePtr createOutputFile(const char* name, const char* extension);

  // The base directory (normalised, ends in a backslash unless empty; null
  // before one is set).
  const char* baseDirectory() const { return baseDirectory_; }
  // The directory stack: how many directories are pushed, the top one (null
  // when none is, or for an empty slot), and any slot (null above the top).
  uint32_t directoryDepth() const { return directoryTop_; }
  const char* currentDirectory() const { return directoryAt(directoryTop_); }
  const char* directoryAt(uint32_t level) const {
    return directories_ != nullptr && level < directoryCapacity_ ? directories_[level] : nullptr;
  }
  // The subdirectory stack, one level per nested archive on the way down:
  // how deep the current entry is nested, its subdirectory, and any slot.
  uint32_t nestingDepth() const { return subdirectoryTop_; }
  const char* currentSubdirectory() const { return subdirectoryAt(subdirectoryTop_); }
  const char* subdirectoryAt(uint32_t level) const {
    return subdirectories_ != nullptr && level < subdirectoryCapacity_ ? subdirectories_[level]
                                                                       : nullptr;
  }
  // Slots the directory stack holds before it must grow.
  uint32_t directoryCapacity() const { return directoryCapacity_; }

  // What the output tree, when this manager makes it, does with files; set
  // before the first output file.
  void setOutputMode(OutputMode mode) { outputMode_ = mode; }
  // Whether the output tree makes unnamed files ahead on a thread of its own
  // (OutputTree::OutputTree); set before the first output file. A job of one
  // worker keeps to one thread.
  void setMakeFilesAhead(bool ahead) { makeFilesAhead_ = ahead; }
  // Output files record their publication into `target`'s current events
  // instead of publishing at once (see OutputFile::deferTo); null: at once.
  void deferPublicationsTo(EventTarget* target) { deferredEvents_ = target; }

 private:
  char* baseDirectory_ = nullptr;
  char** directories_ = nullptr;
  uint32_t directoryTop_ = 0;
  uint32_t directoryCapacity_ = 0;
  char** subdirectories_ = nullptr;
  uint32_t subdirectoryTop_ = 0;
  uint32_t subdirectoryCapacity_ = 0;
  // The directories output went to and the names used, for the whole job;
  // made on the first output file, owned unless this is a view.
  OutputTree* outputTree_ = nullptr;
  bool ownsOutputTree_ = true;
  OutputMode outputMode_ = OutputMode::write;
  bool makeFilesAhead_ = true;
  EventTarget* deferredEvents_ = nullptr;
};

}  // namespace miroha
