// What a mounted archive shows: the directories and files `convert` would
// write into an empty directory (or `unpack`, for a stored mount), each file
// with its name, size and time and the recipe that makes its bytes from the
// archive. Built once before the mount and never changed after, except that
// a size only known once the file is made (a PNG) is filled in then.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/output_options.h"
#include "output/entry_output.h"

namespace miroha {
struct ImageEncoder;
struct InputFormat;
}  // namespace miroha

namespace miroha::mount {

// How a file's bytes come from its entry.
enum class ContentKind : uint8_t {
  stored,   // the entry's bytes as they are, read straight from the archive
  picture,  // the entry opened as a picture (`picture`) and its bitmap written by `encoder`
  bitmap,   // the entry, a bitmap, written by `encoder`
  text,     // `text`, made by the front end (unpack's manifest)
  utf8,     // the entry, CP932 text, written as UTF-8 (--text utf-8)
};

struct FileRecipe {
  ContentKind kind = ContentKind::stored;
  uint64_t offset = 0;  // the entry's first byte in the archive file
  uint64_t length = 0;  // the entry's bytes
  // What decoding and encoding it holds besides (the entry plan's share of
  // a job's budget for it).
  uint64_t memory = 0;
  const InputFormat* picture = nullptr;  // for `picture`: the format it was taken as
  // For `picture` and `bitmap`: what writes it; null for a picture whose
  // bitmap is copied as it is (not one the image output takes).
  const ImageEncoder* encoder = nullptr;
  std::string entryName;   // internal: the entry's name, for the picture's source
  std::string fullName;    // internal: the entry's full name, for log lines
  std::string outputPath;  // internal: the full path convert would write it to
  std::string text;        // for `text`: the file's bytes
};

// Node 0 is the root (the mount point); a node's inode number is its index + 1.
struct Node {
  uint32_t parent = 0;
  uint32_t place = 0;  // among the parent's children
  bool directory = false;
  std::string name;  // native (UTF-8), one path component; empty for the root
  timespec time{};
  uint32_t recipe = 0;            // files: the index into recipes()
  std::vector<uint32_t> children;  // directories: in the order they appeared
  std::vector<uint32_t> byName;    // directories: the children by name, once sealed
  uint32_t subdirectories = 0;     // directories: how many children are directories
};

class MountTree {
 public:
  MountTree();

  // Adds the file at `relative` (native, '/'-separated, below the root),
  // making the directories on the way (with `directoryTime`); false when a
  // file is in the way. The name must be free (as the naming of output files
  // makes it): it is not looked for among the files there.
  bool addFile(std::string_view relative, uint64_t size, timespec time, FileRecipe recipe,
               timespec directoryTime);

  uint32_t nodeCount() const { return static_cast<uint32_t>(nodes_.size()); }
  const Node& node(uint32_t index) const { return nodes_[index]; }
  const FileRecipe& recipe(const Node& file) const { return recipes_[file.recipe]; }
  // The child of directory `parent` called `name`; -1 for none. Once sealed.
  int64_t child(uint32_t parent, std::string_view name) const;
  // The node's path below the root (native), "" for the root.
  std::string pathOf(uint32_t index) const;
  uint64_t fileCount() const { return recipes_.size(); }

  // The file's size; kUnknownSize until it was made once.
  uint64_t size(uint32_t index) const { return sizes_[index].load(std::memory_order_acquire); }
  void setSize(uint32_t index, uint64_t size) {
    sizes_[index].store(size, std::memory_order_release);
  }
  // Room for `files` more files (a hint: an archive's entries are coming).
  void reserve(size_t files);
  // Call once every file is added, before the sizes are asked for.
  void seal();

  void setRootTime(timespec time) { nodes_[0].time = time; }

 private:
  static std::string key(uint32_t parent, std::string_view name);

  std::vector<Node> nodes_;
  std::vector<FileRecipe> recipes_;
  std::vector<uint64_t> buildSizes_;
  std::unique_ptr<std::atomic<uint64_t>[]> sizes_;
  std::unordered_map<std::string, uint32_t> directories_;  // while building
};

}  // namespace miroha::mount
