// The list of input files a job walks, as the file picker returns them: one
// directory and the bare names in it.
#pragma once

#include <cstdint>

namespace miroha {

struct FileList {
  uint32_t count;
  char* directory;  // ends with a backslash unless empty; may be null
  char** names;     // `count` owned texts, or null
};

void initFileList(FileList* list);
void releaseFileList(FileList* list);

// Rebuilds the list from a picker result in explorer style: either the full
// path of one file, or the directory followed by one text per file name, each
// ended by a NUL, the whole ended by an empty text. 1 on success; 0 (with an
// empty list) on failure.
int32_t parseFileSelection(FileList* list, const char* buffer);

// Rebuilds the list from full paths, given in order (directory left empty).
// 1 on success; 0 (with an empty list) on failure.
int32_t fileListFromPaths(FileList* list, const char* const* paths, uint32_t count);

uint32_t fileListCount(const FileList* list);

// A new heap text (memFree) holding the directory followed by name `index`;
// null when there is no such name or memory runs out.
char* fileListPath(const FileList* list, uint32_t index);

}  // namespace miroha
