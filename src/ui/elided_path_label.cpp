/*
 * Derives the label's text from the whole path, which is kept apart from it, so widening the label
 * brings back what a narrower width cut.
 */
#include "ui/elided_path_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <algorithm>

namespace miroha::ui {

void ElidedPathLabel::setPath(const QString& path) {
  path_ = path;
  updateShownText();
}

void ElidedPathLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  updateShownText();
}

void ElidedPathLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) updateShownText();
}

void ElidedPathLabel::updateShownText() {
  // A negative indent counts as 0. Width 200, margin 2 and indent 4 leave 188.
  const int room = contentsRect().width() - 2 * margin() - 2 * std::max(0, indent());
  const QString shown =
      fontMetrics().elidedText(path_, Qt::ElideMiddle, std::max(0, room), Qt::TextSingleLine);
  const bool elided = shown != path_;
  setText(shown);
  setToolTip(elided ? path_ : QString());
}

}  // namespace miroha::ui
