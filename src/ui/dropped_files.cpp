/*
 * Filters a drag's URLs, keeping their order and any duplicates; null data or data without URLs
 * gives an empty list.
 */
#include "ui/dropped_files.h"

#include <QUrl>

namespace miroha::ui {

QStringList localFiles(const QMimeData* data) {
  QStringList files;
  if (data == nullptr || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    if (!url.host().isEmpty() && url.host() != QLatin1String("localhost")) continue;
    const QString path = url.toLocalFile();
    if (!path.isEmpty()) files.append(path);
  }
  return files;
}

}  // namespace miroha::ui
