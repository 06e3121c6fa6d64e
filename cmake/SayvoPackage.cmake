# `make package`: a .deb of the installed tree (package sayvo, installed under /usr) through
# CPack. dpkg-shlibdeps finds the libraries the program links; the packages below hold what
# it loads at run time and no library shows: the QML modules its windows import and the
# Qt plugins it needs (the xcb platform and JPEG images are in libqt6gui6, SVG icons and
# images in libqt6svg6, the TLS backends in libqt6network6, audio in libqt6multimedia6).
set(SAYVO_PACKAGE_MAINTAINER "Quorvane" CACHE STRING "The Maintainer field of the .deb")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sayvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quorvane)
set(CPACK_PACKAGE_CONTACT ${SAYVO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Dictation in any application")
set(CPACK_PACKAGE_DESCRIPTION
  "Hold the push-to-talk key anywhere, speak, let go: Sayvo streams the microphone to the Sayvo\n"
  "transcription service and pastes the cleaned-up text into the application you are typing in.\n"
  "It lives in the system tray and starts at login.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tray icon and the interface's symbols are SVG, drawn by the plugins of libqt6svg6
# whether or not the program links that library too.
set(SAYVO_RUNTIME_PACKAGES "qml6-module-qtqml, qml6-module-qtqml-workerscript, qml6-module-qtquick, \
qml6-module-qtquick-controls, qml6-module-qtquick-layouts, qml6-module-qtquick-templates, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_DEPENDS ${SAYVO_RUNTIME_PACKAGES})
# The sound server, a secret store for the session token and the accessibility bus for
# learning from corrections: Sayvo runs without them, with less.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse, gnome-keyring | kwalletmanager, at-spi2-core")
include(CPack)
