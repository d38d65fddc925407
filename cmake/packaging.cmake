# The Debian package of both programs: `cpack -G DEB` in the build directory
# after a build. Everything the install rules of the directories put in place
# goes into it; its library dependencies are computed by dpkg-shlibdeps.
# MIROHA_PACKAGE_MAINTAINER is set in docs/CMakeLists.txt, whose changelog
# names it too.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME miroha)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "miroha")
set(CPACK_PACKAGE_CONTACT "${MIROHA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "converter for the game's PAK archives and GRP pictures")
set(CPACK_PACKAGE_DESCRIPTION
    "miroha unpacks the game's PAK archives (versions 4 and 5, nested ones
too), decodes its GRP pictures and writes everything below an output folder
as ordinary files: pictures as BMP or PNG, PNG, Ogg and WAV entries under
their proper extensions, anything else unchanged. It never overwrites a file
that is already there.

The package holds the conversion dialog miroha-gui and the command-line
program miroha.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MIROHA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: the Japanese glyphs,
# Qt's translations of its standard dialogs, the SVG icon engine and the GTK
# theme through which Qt shows the desktop's own file dialog on GNOME and its
# kin. The portal theme does the same where Qt is told to use it. fuse3's
# fusermount3 lets users other than root use miroha mount and unmount.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-ipafont-gothic, qt6-translations-l10n, libqt6svg6, qt6-gtk-platformtheme, fuse3")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-xdgdesktopportal-platformtheme")

include(CPack)
