// The geometry of a window laid out as a dialog resource: each direct child
// has its place in dialog units (the "dialogUnits" property of the Qt
// Designer file), converted with the window's font, which gives the compact
// form, the window at its smallest. A larger window keeps that arrangement
// and gives the extra room to the controls that can use it, as each child's
// "anchor" property says:
//   horizontally  "stretch" (wider by all the extra width), "right" (moved
//                 by it), "spread" (its centre moved in proportion to where
//                 it lies, so that a row of buttons stays evenly spaced);
//                 none: it stays where it is
//   vertically    "grow" (taller by all the extra height), "down" (moved by
//                 it); none: it stays where it is
// e.g. "stretch grow" for a list that takes whatever room there is.
#pragma once

#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace miroha::ui {

class DialogLayout {
 public:
  // Converts the places of the direct children of `window` (and the
  // window's own size) with the dialog base units of its font: x × the
  // average width of the Latin letters / 4, y × the line height / 8, with
  // rounding. A drop-down list's height in the resource is that of its open
  // list: the closed box takes its natural height, and the list shows what
  // fits. Children without a place are left alone.
  void capture(QWidget* window);

  // The window's size in the compact form.
  QSize compactSize() const { return compact_; }

  // Places every captured child for the window at `size` (no smaller than
  // the compact size on either axis).
  void apply(const QSize& size) const;

  // The dialog base units captured: the average character width and the
  // line height, in pixels.
  int averageCharacterWidth() const { return averageWidth_; }
  int lineHeight() const { return lineHeight_; }

 private:
  struct Placed {
    QWidget* widget;
    QRect compact;  // pixels
    enum class Horizontal { fixed, stretch, right, spread } horizontal;
    enum class Vertical { fixed, grow, down } vertical;
  };
  std::vector<Placed> placed_;
  QSize compact_;
  int averageWidth_ = 0;
  int lineHeight_ = 0;
};

}  // namespace miroha::ui
