// The log list of the dialog and of the browser: the newest line on top, at
// most kMaxLogLines of them, the oldest dropped first.
#pragma once

#include <QString>

class QListWidget;

namespace miroha::ui {

// The most lines a log list holds, as the dialog's always has.
constexpr int kMaxLogLines = 256;

// Puts `line` on top of `list`, first dropping the oldest lines so that at
// most kMaxLogLines remain, with the whole line as its tooltip (a long one
// is cut at the list's edge). On the window's thread.
void addLogLine(QListWidget* list, const QString& line);

}  // namespace miroha::ui
