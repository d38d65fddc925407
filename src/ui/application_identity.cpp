/*
 * Looks the icon up by application id, falling back to a Qt resource.
 */
#include "ui/application_identity.h"

#include <QString>

namespace miroha::ui {

QIcon applicationIcon() {
  const QString id = QString::fromLatin1(kApplicationId);
  return QIcon::fromTheme(id, QIcon(QStringLiteral(":/icons/%1.svg").arg(id)));
}

}  // namespace miroha::ui
