// miroha-gui [FILE...]: the conversion dialog. Files named on the command line
// are converted at once, as if they had been picked. Runs until its window is
// closed. miroha-gui --browse FILE...: the browser window over the files
// instead, showing what they hold without converting anything (without
// files, an empty browser to open them in).
#include <QApplication>
#include <QCommandLineParser>
#include <QLocale>
#include <QMetaObject>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "i18n/localization.h"
#include "ui/application_identity.h"
#include "ui/browser/browser_window.h"
#include "ui/main_dialog.h"
#include "ui/translations.h"
#include "ui/window_texts.h"

namespace {

void describeCommandLine(QCommandLineParser& parser) {
  using miroha::ui::uiText;
  parser.setApplicationDescription(uiText("ui.help.description"));
  // Our own help option, for a description in the user's language (Qt's
  // catalogue has none in Japanese); Qt's own options are of no use here.
  parser.addOption(QCommandLineOption(
      {QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")}, uiText("ui.help.help")));
  // -V, as the command line has it (-v is verbose there).
  parser.addOption(QCommandLineOption({QStringLiteral("V"), QStringLiteral("version")},
                                      uiText("ui.help.version")));
  parser.addPositionalArgument(QStringLiteral("files"), uiText("ui.help.files"),
                               QStringLiteral("[FILE...]"));
  parser.addOption(QCommandLineOption(QStringLiteral("browse"), uiText("ui.help.browse")));
}

// --help and --version only print: they must work without a display.
bool onlyPrints(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) return false;
    for (const char* option : {"-h", "--help", "-?", "-V", "--version"}) {
      if (std::strcmp(argv[i], option) == 0) return true;
    }
  }
  return false;
}

void nameApplication() {
  QCoreApplication::setApplicationName(QStringLiteral("miroha-gui"));
  QCoreApplication::setApplicationVersion(QStringLiteral(MIROHA_VERSION));
}

}  // namespace

int main(int argc, char* argv[]) {
  if (onlyPrints(argc, argv)) {
    QCoreApplication application(argc, argv);
    // In the user's language, Qt's own lines of the help too.
    miroha::i18n::initLocalization();
    miroha::ui::installQtTranslations(application, QLocale());
    nameApplication();
    QCommandLineParser parser;
    describeCommandLine(parser);
    parser.process(application);
    if (parser.isSet(QStringLiteral("version"))) {
      std::printf("%s %s\n", "miroha-gui", MIROHA_VERSION);
      return 0;
    }
    parser.showHelp(0);
  }

  // The catalogues and the user's language, for the texts of every window.
  miroha::i18n::initLocalization();
  QApplication application(argc, argv);
  // After QApplication, which sets the locale from the environment itself.
  miroha::i18n::initLocalization();
  nameApplication();
  // Lets the desktop match the window with its desktop file and icon.
  QGuiApplication::setDesktopFileName(QString::fromLatin1(miroha::ui::kApplicationId));
  miroha::ui::installQtTranslations(application, QLocale());
  QCommandLineParser parser;
  describeCommandLine(parser);
  parser.process(application);  // a mistake ends here
  if (parser.isSet(QStringLiteral("help"))) parser.showHelp(0);
  const QStringList files = parser.positionalArguments();
  // The desktop opens files with --browse, and starts the program from its
  // menu with the same command and no files: an empty browser, whose Open…
  // picks them (the desktop's Convert action starts the dialog).
  if (parser.isSet(QStringLiteral("browse"))) {
    // The window deletes itself when closed; the last window closed quits.
    miroha::ui::browser::openBrowserWindow(files);
    return application.exec();
  }

  std::unique_ptr<miroha::ui::MainDialog> dialog;
  try {
    dialog = std::make_unique<miroha::ui::MainDialog>();
  } catch (const std::exception&) {
    miroha::ui::showErrorBox(nullptr, miroha::ui::uiText("ui.error.dialog-creation"));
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
