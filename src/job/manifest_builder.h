// The manifest of each archive built from what the walk reports (its
// storage, its entries in order with their stored names, times, sizes and
// the files they went to), for unpack, which writes it, and for a stored
// mount, which shows it beside the entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "job/manifest.h"
#include "walk/entry_walk.h"

namespace miroha {
class PakDecoder;
}

namespace miroha {

class ManifestBuilder : public WalkObserver {
 public:
  void sourceEntered(const EntrySource& source, const WalkContext& context) override;
  void entryWalked(const WalkedEntry& walked) override;
  void sourceLeft(const EntrySource& source) override;

  // The output directory every path starts with (internal, ending in a
  // backslash), as the walk's path manager has it.
  const std::string& baseDirectory() const { return base_; }

 protected:
  // An entry was written whole, to `path` (native, relative to the output
  // directory).
  virtual void entryWritten(const std::string& path) { (void)path; }
  // The manifest of an archive given (not nested) whose walk has ended.
  virtual void archiveDone(const Manifest& manifest) = 0;
  // During archiveDone: how many of its entries, its nested archives'
  // included, went to no file (they could not be written).
  uint32_t unwrittenEntries() const { return unwritten_; }
  // During archiveDone: how many of its entries, its nested archives'
  // included, the walk's selection left. The manifest then describes the
  // archive of what was taken: the entries taken in their order, with the
  // archive's storage, no layout and no dropped empty records, so that
  // `pack --manifest` builds back what was extracted; a nested archive of
  // which nothing was taken is not among them.
  uint32_t leftEntries() const { return left_; }

 private:
  struct Frame {
    const PakDecoder* archive = nullptr;
    Manifest manifest;
    uint32_t unwritten = 0;
    uint32_t left = 0;
  };
  uint32_t unwritten_ = 0;
  uint32_t left_ = 0;

  std::string base_;
  std::vector<Frame> frames_;
  std::optional<Frame> nested_;  // the nested archive whose walk just ended
};

// The manifest's own file name, beside the directory it describes:
// "data_pak.manifest.json".
std::string manifestFileName(const Manifest& manifest);

// Writes `manifest` into `directory` (internal, ending in a backslash) under
// manifestFileName(), or the first free name with up to nine underscores
// before it (as output files are named); one there already is replaced only
// when `replace`. The file appears whole or not at all.
struct ManifestFile {
  bool written = false;
  std::string name;   // native: the name written, or the last one tried
  int32_t error = 0;  // the system's error number when not written
};
ManifestFile writeManifestFile(const std::string& directory, const Manifest& manifest,
                               bool replace);

}  // namespace miroha
