// How the desktop knows the dialog: its application id (the name of its
// desktop file, icon and AppStream metadata, set in the top-level CMakeLists)
// and its icon.
#pragma once

#include <QIcon>

namespace miroha::ui {

// The reverse-DNS application id, e.g. for QGuiApplication::setDesktopFileName.
inline constexpr char kApplicationId[] = MIROHA_APP_ID;

// The icon from the icon theme under the application id (the installed one),
// or else the copy built into the program.
QIcon applicationIcon();

}  // namespace miroha::ui
