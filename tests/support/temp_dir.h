// A fresh directory for one test or benchmark, removed with everything in it
// when the object goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace miroha::testing {

class TempDir {
 public:
  // A new directory below `parent` whose name starts with `prefix`; throws
  // std::runtime_error when it cannot be made.
  explicit TempDir(const std::string& parent = "/tmp", const std::string& prefix = "miroha-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Native path (UTF-8, '/'), without a trailing slash.
  const std::string& path() const { return path_; }
  // `relative` below the directory, native form.
  std::string native(const std::string& relative) const { return path_ + "/" + relative; }
  // `relative` (UTF-8, '/') below the directory as an internal text.
  std::string internal(const std::string& relative = "") const;

 private:
  std::string path_;
};

// /dev/shm when it is a writable directory, else /tmp: a place for files so
// large or so many that writing them to a disk would measure the disk.
std::string memoryBackedDirectory();

// Small file helpers on native paths.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
void writeFile(const std::string& path, const std::string& text);
std::vector<uint8_t> readFile(const std::string& path);
bool exists(const std::string& path);
// Every regular file below `root`, as paths relative to it, sorted.
std::vector<std::string> listFiles(const std::string& root);

}  // namespace miroha::testing
