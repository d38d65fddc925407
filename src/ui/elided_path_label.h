// A label for a path that may be longer than the label: it shows the path
// elided in the middle ("/home/user/…/bg/title.png"), so the start and the
// file name stay readable and no character is cut at the edge, and offers the
// whole path as its tooltip while it is elided. The shown text is recomputed
// whenever the path, the size or the font changes.
#pragma once

#include <QLabel>
#include <QString>

namespace miroha::ui {

class ElidedPathLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedPathLabel(QWidget* parent = nullptr) : QLabel(parent) {}

  // The whole path; text() holds what is shown.
  void setPath(const QString& path);
  const QString& path() const { return path_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void updateShownText();

  QString path_;
};

}  // namespace miroha::ui
