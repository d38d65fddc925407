/*
 * Makes a uniquely named directory, hands out paths below it in native or internal form, and
 * removes the whole tree when the object is destroyed. The free functions beside it write, read,
 * look up and list files by native path and work on their own, without a TempDir.
 */
#include "support/temp_dir.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/encoding.h"

namespace miroha::testing {

TempDir::TempDir(const std::string& parent, const std::string& prefix) {
  // mkdtemp replaces the six X characters in place, so it needs this writable buffer, which then
  // holds the real name.
  std::string pattern = parent + "/" + prefix + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed in " + parent);
  path_ = pattern;
}

TempDir::~TempDir() {
  // Passing an error_code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::internal(const std::string& relative) const {
  const std::string native = relative.empty() ? path_ : path_ + "/" + relative;
  return platform::toInternal(native.c_str());
}

std::string memoryBackedDirectory() {
  std::error_code ignored;
  return std::filesystem::is_directory("/dev/shm", ignored) && access("/dev/shm", W_OK) == 0
             ? "/dev/shm"
             : "/tmp";
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void writeFile(const std::string& path, const std::string& text) {
  writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, the same as an empty file.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) {
  std::error_code ignored;
  // symlink_status does not follow links, so a dangling link counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

std::vector<std::string> listFiles(const std::string& root) {
  std::vector<std::string> files;
  std::error_code ignored;
  // A root that cannot be opened gives the end iterator at once, and so an empty list.
  for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file())
      files.push_back(std::filesystem::relative(it->path(), root).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace miroha::testing
