# `make package`: a .deb of the installed tree (package sayvo, installed under /usr) through
# CPack. dpkg-shlibdeps finds the libraries the program links (SayvoPackageDepends.cmake);
# the packages below hold what it loads at run time and no library shows: the QML modules its
# windows import and the Qt plugins it needs (the xcb platform and JPEG images are in
# libqt6gui6, SVG icons and images in libqt6svg6, the TLS backends in libqt6network6, audio in
# libqt6multimedia6). Its copyright and changelog are installed from packaging/.
set(SAYVO_PACKAGE_MAINTAINER "Quorvane <packages@sayvo.app>" CACHE STRING
  "The Maintainer field of the .deb: a name and an e-mail address")
# Build folders configured when the default was the bare name still cache it: they take
# the default with its address.
if(SAYVO_PACKAGE_MAINTAINER STREQUAL "Quorvane")
  set_property(CACHE SAYVO_PACKAGE_MAINTAINER PROPERTY VALUE "Quorvane <packages@sayvo.app>")
endif()
if(NOT SAYVO_PACKAGE_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR
    "SAYVO_PACKAGE_MAINTAINER must be \"Name <address>\", not \"${SAYVO_PACKAGE_MAINTAINER}\"")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sayvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quorvane)
set(CPACK_PACKAGE_CONTACT ${SAYVO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Dictation in any application")
set(CPACK_PACKAGE_HOMEPAGE_URL https://sayvo.app)
# The long description, in lines Debian's tools show as they are (under 80 columns).
set(CPACK_PACKAGE_DESCRIPTION
  "Hold the push-to-talk key anywhere, speak, let go: Sayvo streams the\n"
  "microphone to the Sayvo transcription service and pastes the cleaned-up\n"
  "text into the application you are typing in. It lives in the system tray\n"
  "and starts at login.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The library dependencies come from a script of ours, not from CPack's SHLIBDEPS, which
# would add ldconfig maintainer scripts for the private module (see the script).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/SayvoPackageDepends.cmake)
# The tray icon and the interface's symbols are SVG, drawn by the plugins of libqt6svg6
# whether or not the program links that library too.
set(SAYVO_RUNTIME_PACKAGES "qml6-module-qtqml, qml6-module-qtqml-workerscript, qml6-module-qtquick, \
qml6-module-qtquick-controls, qml6-module-qtquick-layouts, qml6-module-qtquick-templates, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_DEPENDS ${SAYVO_RUNTIME_PACKAGES})
# The sound server, a secret store for the session token and the accessibility bus for
# learning from corrections: Sayvo runs without them, with less.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse, gnome-keyring | kwalletmanager, at-spi2-core")
include(CPack)
