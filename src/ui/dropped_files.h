// What a drag brings that a window can open: the local files among its URLs.
#pragma once

#include <QMimeData>
#include <QStringList>

namespace miroha::ui {

// The local files among the URLs of a drag: file URLs without a host (or for
// "localhost"), as native paths. Anything else, remote files included, is
// left out.
QStringList localFiles(const QMimeData* data);

}  // namespace miroha::ui
