#include "ui/log_list.h"

#include <QListWidget>

namespace miroha::ui {

void addLogLine(QListWidget* list, const QString& line) {
  int count = list->count();
  while (count >= kMaxLogLines) {
    delete list->takeItem(count - 1);
    --count;
  }
  // The whole line on hovering, as a long one is cut at the list's edge.
  auto* item = new QListWidgetItem(line);
  item->setToolTip(line);
  list->insertItem(0, item);
}

}  // namespace miroha::ui
