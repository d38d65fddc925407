// What the dialog remembers between runs, with QSettings: the picture
// format, the PNG level, the output folder the user chose, whether files
// already there are skipped, whether text is written as UTF-8, and the
// window's size. Stored in the user's
// configuration folder ($XDG_CONFIG_HOME/miroha/miroha-gui.conf).
#pragma once

#include <QSize>
#include <QString>

#include "core/output_options.h"

namespace miroha::ui {

struct DialogSettings {
  QString imageFormat = QStringLiteral("bmp");  // a name of the image encoder table
  int compressionLevel = kDefaultCompressionLevel;
  // Native and absolute; empty: where the output location rule puts it.
  QString outputFolder;
  bool skipExisting = false;
  bool textAsUtf8 = false;  // text entries written as UTF-8
  QSize windowSize;  // empty: the compact size
};

// The stored settings; a value that is missing or not one the dialog offers
// (an unknown format, a level outside 0 to kHighestCompressionLevel, a
// relative folder) reads as its default.
DialogSettings loadDialogSettings();
void saveDialogSettings(const DialogSettings& settings);

// Where the settings are kept, process-wide: a file of QSettings' INI
// format; empty (the default) means the user's configuration. For tests.
void setSettingsFile(const QString& path);

}  // namespace miroha::ui
