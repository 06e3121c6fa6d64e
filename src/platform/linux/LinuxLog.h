#pragma once

#include <QLoggingCategory>

// The Linux backends' log categories.
// lcDesktop: X11 keys and paste, the accessibility bus, autostart
// lcBluetooth: BlueZ through Qt Bluetooth
// lcSoundServer: the PulseAudio connection
Q_DECLARE_LOGGING_CATEGORY(lcDesktop)
Q_DECLARE_LOGGING_CATEGORY(lcBluetooth)
Q_DECLARE_LOGGING_CATEGORY(lcSoundServer)
