// Shared by the packing tests: running the program, archives decoded back
// through the PAK decoder (nested ones too) and compared, directory trees
// read whole.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/pak/pak.h"
#include "platform/file_time.h"
#include "support/bytes.h"
#include "support/process.h"

namespace miroha::testing {

// `miroha ARGUMENTS...` in `directory`.
ProcessResult miroha(const std::vector<std::string>& arguments, const std::string& directory);

struct DecodedArchive;

struct DecodedEntry {
  std::string storedName;  // the record's bytes
  std::string name;        // as the decoder names it
  std::optional<uint64_t> time;
  Bytes data;
  std::shared_ptr<DecodedArchive> nested;  // when the data is an archive itself
};

struct DecodedArchive {
  int32_t version = 0;
  PakStorage storage;
  std::vector<DecodedEntry> entries;
};

// The archive in `bytes` as the decoder reads it; empty when it does not take it.
std::optional<DecodedArchive> decodeArchive(const Bytes& bytes);
std::optional<DecodedArchive> decodeArchiveFile(const std::string& path);

// What tells two archives apart for a reader: the version, how the index is
// stored (packed or not, the key, the data before or after it) and the
// entries, in order, with their stored names, names, times and bytes. With
// `nestedByContent`, entries that are archives are compared by what they hold
// rather than by their bytes. Empty when they agree, else the first
// difference.
std::string differenceBetween(const DecodedArchive& a, const DecodedArchive& b,
                              bool nestedByContent);

struct TreeFile {
  Bytes bytes;
  int64_t modifiedSeconds = 0;
  bool operator==(const TreeFile&) const = default;
};
// Every regular file below `root` by its relative path ('/').
std::map<std::string, TreeFile> readTree(const std::string& root);
// The paths of two trees that differ in bytes or time, or exist in one only.
std::vector<std::string> treeDifferences(const std::map<std::string, TreeFile>& a,
                                         const std::map<std::string, TreeFile>& b,
                                         bool compareTimes);

}  // namespace miroha::testing
