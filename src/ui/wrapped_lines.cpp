/*
 * Measures and draws list rows whose text wraps at the viewport's width. Both steps use the same
 * margin and flags, so the height reserved for a row matches the text drawn in it; wrapLines
 * prepares the list and installs the delegate.
 */
#include "ui/wrapped_lines.h"

#include <QApplication>
#include <QFontMetrics>
#include <QListView>
#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace miroha::ui {
namespace {

constexpr int kMargin = 2;
constexpr int kFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

}  // namespace

WrappedLineDelegate::WrappedLineDelegate(QListView* list)
    : QStyledItemDelegate(list), list_(list) {}

QSize WrappedLineDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  QStyleOptionViewItem item(option);
  initStyleOption(&item, index);
  // Stays at least 1 when the viewport is narrower than both margins.
  const int width = std::max(1, list_->viewport()->width() - 2 * kMargin);
  // The tall rectangle leaves the height free: a 300 px viewport wraps at 296, and 48 px of text
  // make a row of 52.
  const QRect text =
      QFontMetrics(item.font).boundingRect(QRect(0, 0, width, 1 << 20), kFlags, item.text);
  return QSize(width + 2 * kMargin, text.height() + 2 * kMargin);
}

void WrappedLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  QStyleOptionViewItem item(option);
  initStyleOption(&item, index);
  const QString text = item.text;
  // Left in place, the text would be drawn by the style as well.
  item.text.clear();
  // The row's background and focus as the style draws them, then the text.
  QStyle* style = item.widget != nullptr ? item.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
  painter->save();
  painter->setFont(item.font);
  painter->setPen(item.palette.color(item.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                         : QPalette::Text));
  painter->drawText(item.rect.adjusted(kMargin, kMargin, -kMargin, -kMargin), kFlags, text);
  painter->restore();
}

void wrapLines(QListView* list) {
  list->setWordWrap(true);
  list->setUniformItemSizes(false);
  list->setTextElideMode(Qt::ElideNone);
  // Lays the rows out again on a resize, since their heights depend on the width.
  list->setResizeMode(QListView::Adjust);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // The view takes no ownership of a delegate; the list deletes it as its parent.
  list->setItemDelegate(new WrappedLineDelegate(list));
}

}  // namespace miroha::ui
