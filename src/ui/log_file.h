// The name of the dialog's saved log: the executable's name with its
// extension replaced by "_log.txt". Where the file goes is the output
// location's choice (output_location.h).
#pragma once

#include <QString>

namespace miroha::ui {

// Replaces, in the last component of `path` (an internal text, after its last
// backslash), the part from the last '.' on by "_log.txt", or appends
// "_log.txt" when that component has no dot. `path` must have room for 8 more
// bytes.
void applyLogFileSuffix(char* path);

// The log file's name for the executable at `executablePath` (native): the
// file name only, "miroha-gui_log.txt" for /usr/bin/miroha-gui.
QString logFileName(const QString& executablePath);

}  // namespace miroha::ui
