#include "ui/translations.h"

#include <QLibraryInfo>
#include <QTranslator>

namespace miroha::ui {

bool installQtTranslations(QCoreApplication& application, const QLocale& locale) {
  auto* translator = new QTranslator(&application);
  // "qt" names the catalogue that pulls in those of every Qt module.
  if (!translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

}  // namespace miroha::ui
