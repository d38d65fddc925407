// Qt's own translations, so that the standard dialogs (the file picker, the
// message boxes) speak the user's language rather than English.
#pragma once

#include <QCoreApplication>
#include <QLocale>

namespace miroha::ui {

// Loads Qt's catalogue for `locale` from Qt's translations directory
// (QLibraryInfo::TranslationsPath, filled by qt6-translations-l10n) and
// installs it into `application`, which owns it. False, with nothing
// installed, when there is none for the locale (English needs none).
bool installQtTranslations(QCoreApplication& application, const QLocale& locale);

}  // namespace miroha::ui
