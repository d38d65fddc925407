/*
 * Loads and stores the dialog's settings through a QSettings store that each call opens afresh, at
 * the path set for the process or else at the user's own configuration. Loading starts from the
 * struct's defaults and checks each value by itself, so one bad entry does not cost the others.
 * Saving writes under the same keys without checking, which leaves validation to the next load.
 */
#include "ui/dialog_settings.h"

#include <QDir>
#include <QSettings>
#include <memory>
#include <string>

#include "core/output_options.h"
#include "output/image_encoders.h"

namespace miroha::ui {
namespace {

constexpr char kOrganisation[] = "miroha";
constexpr char kApplication[] = "miroha-gui";
constexpr char kFormat[] = "output/imageFormat";
constexpr char kLevel[] = "output/compressionLevel";
constexpr char kFolder[] = "output/folder";
constexpr char kExisting[] = "output/existingFiles";
constexpr char kSkip[] = "skip";
constexpr char kKeepBoth[] = "keep-both";
constexpr char kTextAsUtf8[] = "output/textAsUtf8";
constexpr char kWindowSize[] = "window/size";

// Built on first use, so it does not depend on initialisation order; setSettingsFile assigns
// through the reference.
QString& settingsFile() {
  static QString path;
  return path;
}

std::unique_ptr<QSettings> openSettings() {
  if (!settingsFile().isEmpty()) {
    return std::make_unique<QSettings>(settingsFile(), QSettings::IniFormat);
  }
  return std::make_unique<QSettings>(QLatin1String(kOrganisation), QLatin1String(kApplication));
}

// The match is exact, case included: "BMP" does not pass for "bmp".
bool isOfferedFormat(const QString& name) {
  for (const std::string& offered : imageFormatNames()) {
    if (name == QString::fromStdString(offered)) return true;
  }
  return false;
}

}  // namespace

void setSettingsFile(const QString& path) { settingsFile() = path; }

DialogSettings loadDialogSettings() {
  DialogSettings settings;
  const std::unique_ptr<QSettings> store = openSettings();
  const QString format = store->value(kFormat).toString();
  if (isOfferedFormat(format)) settings.imageFormat = format;
  // Text such as "abc" converts to 0, which is a level in range; only this flag keeps it from
  // replacing the default.
  bool number = false;
  const int level = store->value(kLevel).toInt(&number);
  if (number && level >= 0 && level <= kHighestCompressionLevel) settings.compressionLevel = level;
  const QString folder = store->value(kFolder).toString();
  if (!folder.isEmpty() && QDir::isAbsolutePath(folder)) settings.outputFolder = QDir::cleanPath(folder);
  // Any text but "skip", a missing value included, means keeping both.
  settings.skipExisting = store->value(kExisting).toString() == QLatin1String(kSkip);
  // Only what saveDialogSettings writes: QVariant would take any text as true.
  settings.textAsUtf8 = store->value(kTextAsUtf8).toString() == QLatin1String("true");
  const QSize size = store->value(kWindowSize).toSize();
  // A missing size reads as -1 by -1, and 0 by 400 is valid yet empty; neither is taken.
  if (size.isValid() && !size.isEmpty()) settings.windowSize = size;
  return settings;
}

void saveDialogSettings(const DialogSettings& settings) {
  const std::unique_ptr<QSettings> store = openSettings();
  store->setValue(kFormat, settings.imageFormat);
  store->setValue(kLevel, settings.compressionLevel);
  // Removed, or the folder stored earlier would come back on the next load.
  if (settings.outputFolder.isEmpty()) {
    store->remove(kFolder);
  } else {
    store->setValue(kFolder, settings.outputFolder);
  }
  store->setValue(kExisting, QLatin1String(settings.skipExisting ? kSkip : kKeepBoth));
  store->setValue(kTextAsUtf8, settings.textAsUtf8);
  // Unlike the folder, an empty size leaves the stored one as it was.
  if (settings.windowSize.isValid() && !settings.windowSize.isEmpty()) {
    store->setValue(kWindowSize, settings.windowSize);
  }
  store->sync();
}

}  // namespace miroha::ui
