// The names a run would have made in a tree of directories, kept compactly
// for a run that writes nothing: every directory has a number, and each name
// in it (a file's, or a directory's with that directory's number) is one
// slot of a single open-addressed table that points into blocks of name
// bytes. A name costs its bytes, a length byte and a share of the table:
// a few tens of bytes, where a set of strings per directory costs hundreds.
// Names are byte strings compared exactly. Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace miroha {

class NameTree {
 public:
  // What find returns for a name that is not in the directory, and for a
  // file's name.
  static constexpr uint32_t kAbsent = 0xFFFFFFFF;
  static constexpr uint32_t kFile = 0xFFFFFFFE;

  NameTree() = default;
  NameTree(const NameTree&) = delete;
  NameTree& operator=(const NameTree&) = delete;

  // A new directory with no name in the tree (a root); its number.
  uint32_t addRoot() { return directories_++; }
  // What `name` is in `directory`: kAbsent, kFile, or the number of the
  // directory it names.
  uint32_t find(uint32_t directory, std::string_view name) const;
  // Adds `name` (absent from `directory`) as a file.
  void addFile(uint32_t directory, std::string_view name) { insert(directory, name, kFile); }
  // Adds `name` (absent from `directory`) as a new directory; its number.
  uint32_t addDirectory(uint32_t directory, std::string_view name) {
    const uint32_t number = directories_++;
    insert(directory, name, number);
    return number;
  }
  // The names held, files and directories.
  size_t size() const { return used_; }
  // The bytes the tree holds (its table and name blocks).
  size_t bytesHeld() const;

 private:
  struct Slot {
    uint32_t name = kAbsent;  // where its bytes are (see nameAt); kAbsent: empty
    uint32_t directory = 0;   // the directory it is in
    uint32_t value = 0;       // kFile, or the directory it names
  };
  static uint64_t hashOf(uint32_t directory, std::string_view name);
  std::string_view nameAt(uint32_t reference) const;
  uint32_t store(std::string_view name);
  void insert(uint32_t directory, std::string_view name, uint32_t value);
  void grow();

  // Blocks of kBlock bytes (a longer name gets a block of its own): each
  // name is its length (a variable-length number) and its bytes; a
  // reference is the block's number times 65536 plus the offset in it.
  static constexpr size_t kBlock = 65536;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t blockUsed_ = kBlock;  // bytes used in the last block
  size_t blockBytes_ = 0;      // of every block
  std::vector<Slot> slots_;    // a power of two of them, or none
  size_t used_ = 0;
  uint32_t directories_ = 0;
};

}  // namespace miroha
