#include "ui/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace miroha::ui {
namespace {

// What a title bar and the frame's borders take, at most, before the window
// is shown and its frame known.
constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 48;

}  // namespace

QRect roomForWindow(const QWidget* window) {
  const QScreen* screen = window->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return QRect();
  const QRect available = screen->availableGeometry();
  return QRect(available.left(), available.top(), std::max(1, available.width() - kFrameWidth),
               std::max(1, available.height() - kFrameHeight));
}

void fitIntoScreen(QWidget* window) {
  const QRect room = roomForWindow(window);
  if (!room.isValid()) return;
  window->setMinimumSize(window->minimumSize().boundedTo(room.size()));
  const QSize size = window->size().boundedTo(room.size());
  if (size != window->size()) window->resize(size);
  QPoint at = window->pos();
  // A window placed inside the screen stays where it is.
  if (room.adjusted(0, 0, kFrameWidth, kFrameHeight).contains(QRect(at, size))) return;
  at.setX(std::clamp(at.x(), room.left(), room.left() + room.width() - size.width()));
  at.setY(std::clamp(at.y(), room.top(), room.top() + room.height() - size.height()));
  if (at != window->pos()) window->move(at);
}

}  // namespace miroha::ui
