// The picker's result in the form the core reads (parseFileSelection): the
// full path of one file, or a directory followed by the names in it, each
// ended by a NUL and the whole ended by an empty text. Texts are internal
// (CP932, backslashes).
#pragma once

#include <QStringList>
#include <cstddef>
#include <string>

namespace miroha::ui {

// The selection of `files` (native paths; relative ones are taken against the
// current directory), its final NUL included. Several files are written as
// their deepest common directory followed by their paths relative to it (the
// picker returns names from one directory, so these are bare names). Empty
// when there are no files.
std::string explorerSelection(const QStringList& files);

// The same written into `buffer` of `capacity` bytes. False, with the buffer
// left empty, when there are no files or the selection does not fit.
bool writeExplorerSelection(const QStringList& files, char* buffer, size_t capacity);

}  // namespace miroha::ui
