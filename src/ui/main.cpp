// miroha-gui [FILE...]: the conversion dialog. Files named on the command line
// are converted at once, as if they had been picked. Runs until its window is
// closed.
#include <QApplication>
#include <QCommandLineParser>
#include <QLocale>
#include <QMetaObject>
#include <exception>
#include <memory>

#include "ui/application_identity.h"
#include "ui/main_dialog.h"
#include "ui/translations.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("miroha-gui"));
  QApplication::setApplicationVersion(QStringLiteral(MIROHA_VERSION));
  // Lets the desktop match the window with its desktop file and icon.
  QGuiApplication::setDesktopFileName(QString::fromLatin1(miroha::ui::kApplicationId));
  miroha::ui::installQtTranslations(application, QLocale());

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Converts the game's PAK archives and GRP pictures into ordinary files."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("files"),
                               QStringLiteral("Files to convert at start, in order."),
                               QStringLiteral("[FILE...]"));
  parser.process(application);  // --help, --version and mistakes end here
  const QStringList files = parser.positionalArguments();

  std::unique_ptr<miroha::ui::MainDialog> dialog;
  try {
    dialog = std::make_unique<miroha::ui::MainDialog>();
  } catch (const std::exception&) {
    miroha::ui::showErrorBox(nullptr, miroha::ui::dialog_texts::kDialogCreation);
    return -1;
  }
  dialog->show();
  if (!files.isEmpty()) {
    // Once the loop runs, so that the window is up before the job reports.
    miroha::ui::MainDialog* window = dialog.get();
    QMetaObject::invokeMethod(
        window, [window, files] { window->convertFiles(files); }, Qt::QueuedConnection);
  }
  // Closing the window (after any running job has ended) quits with 0.
  return application.exec();
}
