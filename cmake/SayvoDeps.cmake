# Every third-party library the program uses, found once for all targets.
find_package(Qt6 6.4 REQUIRED COMPONENTS
  Core Gui Widgets Network WebSockets Quick QuickControls2 Qml Multimedia
  Bluetooth DBus Svg Test QuickTest Concurrent)
find_package(QCoro6 REQUIRED COMPONENTS Core Network WebSockets DBus Qml)
find_package(Qt6Keychain REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(X11 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavformat libavutil libswresample)
pkg_check_modules(SWRESAMPLE REQUIRED IMPORTED_TARGET libswresample libavutil)
pkg_check_modules(ATSPI REQUIRED IMPORTED_TARGET atspi-2)
pkg_check_modules(EVDEV REQUIRED IMPORTED_TARGET libevdev)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)

qcoro_enable_coroutines()
