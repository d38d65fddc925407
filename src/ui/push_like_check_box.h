// A check box drawn as a push button whose state changes only when the dialog
// says so: a click reports itself (clicked) but does not toggle the button, so
// the pause command alone decides between pressed in and released.
#pragma once

#include <QPushButton>

namespace miroha::ui {

class PushLikeCheckBox : public QPushButton {
 public:
  explicit PushLikeCheckBox(QWidget* parent = nullptr) : QPushButton(parent) { setCheckable(true); }

 protected:
  // Not automatic: a click leaves the checked state alone.
  void nextCheckState() override {}
};

}  // namespace miroha::ui
