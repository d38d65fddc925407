// miroha-gui: the conversion dialog. Runs until its window is closed.
#include <QApplication>
#include <exception>
#include <memory>

#include "ui/main_dialog.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  std::unique_ptr<miroha::ui::MainDialog> dialog;
  try {
    dialog = std::make_unique<miroha::ui::MainDialog>();
  } catch (const std::exception&) {
    miroha::ui::showErrorBox(nullptr, miroha::ui::dialog_texts::kDialogCreation);
    return -1;
  }
  dialog->show();
  // Closing the window (after any running job has ended) quits with 0.
  return application.exec();
}
