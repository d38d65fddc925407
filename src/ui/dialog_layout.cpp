/*
 * Turns the dialog units stored on a window's direct children into pixel rectangles, then places
 * those children for a given window size. capture() must run before apply(), and again if the font
 * changes, since it measures the font and stores the compact rectangles. apply() starts from those
 * rectangles at each call, so repeated resizing does not add up rounding errors. The widgets are
 * held by plain pointers and must still exist when apply() runs.
 */
#include "ui/dialog_layout.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <algorithm>

namespace miroha::ui {
namespace {

// MulDiv as the dialog manager uses it: the product divided with rounding.
int mulDiv(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  // Rounds to the nearest, halves away from zero: 30 / 4 gives (30 + 2) / 4 = 8, and -30 / 4 gives
  // -8.
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : (product - half) / denominator);
}

}  // namespace

void DialogLayout::capture(QWidget* window) {
  placed_.clear();
  // Dialog base units of the font, as the dialog manager measures them: the
  // average width of the Latin letters and the height of a line.
  const QFontMetrics metrics(window->font());
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // 52 letters divided by 26 is twice the average, so adding 1 and halving rounds it: 338 pixels
  // give 13, then 7.
  averageWidth_ = (letters / 26 + 1) / 2;
  lineHeight_ = metrics.height();
  const auto toPixels = [&](const QRect& units) {
    return QRect(mulDiv(units.x(), averageWidth_, 4), mulDiv(units.y(), lineHeight_, 8),
                 mulDiv(units.width(), averageWidth_, 4), mulDiv(units.height(), lineHeight_, 8));
  };
  compact_ = toPixels(window->property("dialogUnits").toRect()).size();

  const auto children = window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  for (QWidget* child : children) {
    const QVariant units = child->property("dialogUnits");
    if (!units.isValid()) continue;
    Placed place{child, toPixels(units.toRect()), Placed::Horizontal::fixed,
                 Placed::Vertical::fixed};
    if (auto* box = qobject_cast<QComboBox*>(child)) {
      const int openHeight = place.compact.height();
      place.compact.setHeight(box->sizeHint().height());
      // The rows that fit below the closed box, at least one: an open height of 100 with a box of
      // 24 and lines of 15 gives 76 / 15 = 5.
      box->setMaxVisibleItems(std::max(1, (openHeight - place.compact.height()) / lineHeight_));
    }
    const QStringList anchor =
        child->property("anchor").toString().split(' ', Qt::SkipEmptyParts);
    // When several words for one axis are present, the last test that matches wins, so "spread"
    // beats "right" and "right" beats "stretch".
    if (anchor.contains(QLatin1String("stretch"))) place.horizontal = Placed::Horizontal::stretch;
    if (anchor.contains(QLatin1String("right"))) place.horizontal = Placed::Horizontal::right;
    if (anchor.contains(QLatin1String("spread"))) place.horizontal = Placed::Horizontal::spread;
    if (anchor.contains(QLatin1String("grow"))) place.vertical = Placed::Vertical::grow;
    if (anchor.contains(QLatin1String("down"))) place.vertical = Placed::Vertical::down;
    placed_.push_back(place);
  }
}

void DialogLayout::apply(const QSize& size) const {
  const int extraWidth = std::max(0, size.width() - compact_.width());
  const int extraHeight = std::max(0, size.height() - compact_.height());
  for (const Placed& place : placed_) {
    QRect rect = place.compact;
    switch (place.horizontal) {
      case Placed::Horizontal::fixed:
        break;
      case Placed::Horizontal::stretch:
        rect.setWidth(rect.width() + extraWidth);
        break;
      case Placed::Horizontal::right:
        rect.moveLeft(rect.left() + extraWidth);
        break;
      case Placed::Horizontal::spread:
        if (compact_.width() > 0) {
          // In a compact width of 400, a child 40 wide at 180 has its centre at 200; with 100
          // extra pixels it moves by 200 * 100 / 400 = 50. Its width stays the same.
          const long long centre = rect.left() + rect.width() / 2;
          rect.moveLeft(rect.left() + static_cast<int>(centre * extraWidth / compact_.width()));
        }
        break;
    }
    switch (place.vertical) {
      case Placed::Vertical::fixed:
        break;
      case Placed::Vertical::grow:
        rect.setHeight(rect.height() + extraHeight);
        break;
      case Placed::Vertical::down:
        rect.moveTop(rect.top() + extraHeight);
        break;
    }
    place.widget->setGeometry(rect);
  }
}

}  // namespace miroha::ui
