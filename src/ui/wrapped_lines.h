// A list whose lines wrap at its width: each row as tall as its wrapped
// text, for the logs of both windows, whose lines (a summary, an error with
// its reason, a long path) are longer than the list is wide.
#pragma once

#include <QStyledItemDelegate>

class QListView;

namespace miroha::ui {

// Draws each line wrapped at the list's width (where the line-breaking
// rules allow: at spaces, after a slash, between Japanese characters), and
// makes its row as tall as the wrapped text.
class WrappedLineDelegate final : public QStyledItemDelegate {
 public:
  explicit WrappedLineDelegate(QListView* list);
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

 private:
  QListView* list_;
};

// Sets `list` up for wrapped lines: the delegate, rows of their own heights,
// no horizontal scrolling.
void wrapLines(QListView* list);

}  // namespace miroha::ui
