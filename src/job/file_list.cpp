/*
 * Builds, owns and joins the pieces of a job's input paths: one optional directory and an array of
 * names, all on the memAlloc heap. Both builders first release what the list held, so it must have
 * been through initFileList before its first use. They then copy their input, and a failed
 * allocation goes through fail, which empties the list. Readers get a path by index, joined afresh
 * on each call.
 */
#include "job/file_list.h"

#include <cstring>
#include <limits>

#include "core/memory.h"
#include "io/text.h"

namespace miroha {

void initFileList(FileList* list) {
  if (list == nullptr) return;
  list->count = 0;
  list->directory = nullptr;
  list->names = nullptr;
}

void releaseFileList(FileList* list) {
  if (list == nullptr) return;
  memFree(list->directory);
  if (list->names != nullptr) {
    // Slots not filled yet are null, so a list whose copying stopped halfway can be released here
    // too.
    for (uint32_t i = 0; i < list->count; ++i) memFree(list->names[i]);
    memFree(list->names);
  }
  initFileList(list);
}

namespace {

// Allocates `count` null name slots; false when the size overflows or memory
// runs out.
bool allocateNames(FileList* list, uint64_t count) {
  // The count must fit its 32-bit field, and its byte size must fit size_t; with 4-byte pointers
  // the second limit is the smaller one.
  if (count > std::numeric_limits<uint32_t>::max() ||
      count > std::numeric_limits<size_t>::max() / sizeof(char*)) {
    return false;
  }
  list->names = static_cast<char**>(memAlloc(count * sizeof(char*)));
  if (list->names == nullptr) return false;
  list->count = static_cast<uint32_t>(count);
  for (uint64_t i = 0; i < count; ++i) list->names[i] = nullptr;
  return true;
}

int32_t fail(FileList* list) {
  releaseFileList(list);
  return 0;
}

}  // namespace

int32_t parseFileSelection(FileList* list, const char* buffer) {
  if (list == nullptr || buffer == nullptr) return 0;
  releaseFileList(list);
  const size_t firstLength = std::strlen(buffer);
  if (firstLength > std::numeric_limits<uint32_t>::max() - 4) return fail(list);
  // The spare bytes leave room for a backslash and a terminator after the text.
  list->directory = static_cast<char*>(memAlloc(firstLength + 4));
  if (list->directory == nullptr) return fail(list);
  std::memcpy(list->directory, buffer, firstLength + 1);
  const int32_t lastSeparator = findLastChar(list->directory, '\\');
  // This reads past the first terminator, so even a single path must be followed by the empty text
  // that ends the list.
  const char* rest = buffer + firstLength + 1;
  if (*rest != '\0') {
    // Several files: the first text is their directory.
    if (lastSeparator < 0 || static_cast<size_t>(lastSeparator) != firstLength - 1) {
      // "C:\in" gets its backslash here, while "C:\" already ends in one (index 2, length 3) and
      // is left alone.
      list->directory[firstLength] = '\\';
      list->directory[firstLength + 1] = '\0';
    }
    uint64_t count = 0;
    for (const char* p = rest; *p != '\0'; p += std::strlen(p) + 1) ++count;
    if (!allocateNames(list, count)) return fail(list);
    const char* p = rest;
    for (uint32_t i = 0; i < list->count; ++i, p += std::strlen(p) + 1) {
      list->names[i] = memDuplicateText(p);
      if (list->names[i] == nullptr) return fail(list);
    }
    return 1;
  }
  // One file: split its full path after the last backslash.
  if (!allocateNames(list, 1)) return fail(list);
  // For "C:\in\a.pak" the last separator is 5: the name is copied from byte 6, then the directory
  // is cut there to "C:\in\". The copy must come first, as the cut overwrites the name's first
  // byte. Without a backslash the whole text is the name and the directory becomes empty.
  list->names[0] = memDuplicateText(list->directory + lastSeparator + 1);
  if (list->names[0] == nullptr) return fail(list);
  list->directory[lastSeparator + 1] = '\0';
  return 1;
}

int32_t fileListFromPaths(FileList* list, const char* const* paths, uint32_t count) {
  if (list == nullptr || (paths == nullptr && count != 0)) return 0;
  // The old names are freed before the new ones are copied, so the paths must not point into this
  // list.
  releaseFileList(list);
  if (count == 0) return 1;
  if (!allocateNames(list, count)) return fail(list);
  for (uint32_t i = 0; i < count; ++i) {
    list->names[i] = memDuplicateText(paths[i]);
    if (list->names[i] == nullptr) return fail(list);
  }
  return 1;
}

uint32_t fileListCount(const FileList* list) {
  return list != nullptr && list->names != nullptr ? list->count : 0;
}

char* fileListPath(const FileList* list, uint32_t index) {
  if (list == nullptr || list->names == nullptr || index >= list->count ||
      list->names[index] == nullptr) {
    return nullptr;
  }
  const char* directory = list->directory != nullptr ? list->directory : "";
  const size_t directoryLength = std::strlen(directory);
  const size_t nameLength = std::strlen(list->names[index]);
  // Keeps the joined length, terminator included, below the 32-bit maximum.
  if (directoryLength + nameLength + 1 >= std::numeric_limits<uint32_t>::max()) return nullptr;
  char* path = static_cast<char*>(memAlloc(directoryLength + nameLength + 1));
  if (path == nullptr) return nullptr;
  std::memcpy(path, directory, directoryLength);
  // The extra byte copies the name's terminator, which ends the joined path.
  std::memcpy(path + directoryLength, list->names[index], nameLength + 1);
  return path;
}

}  // namespace miroha
