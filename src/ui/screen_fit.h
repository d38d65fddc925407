// Keeping a window inside the screen it opens on: at a large scale factor
// the size a window asks for can be larger than the whole screen.
#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace miroha::ui {

// The room a window may take on its screen (the available area, less what
// the window manager's frame is likely to take), in the window's own
// coordinates.
QRect roomForWindow(const QWidget* window);

// Makes `window` no larger than roomForWindow and moves it inside that
// area; its minimum size, when the room is smaller, is lowered to fit.
void fitIntoScreen(QWidget* window);

}  // namespace miroha::ui
