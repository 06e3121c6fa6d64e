#include "platform/linux/QtBluetoothSetup.h"

#include <QByteArray>
#include <QtGlobal>

void prepareQtBluetooth()
{
    // Any BlueZ from 5.42 on speaks the GATT D-Bus API Qt needs; this is Debian 12's.
    if (qEnvironmentVariableIsEmpty("BLUETOOTH_FORCE_DBUS_LE_VERSION"))
        qputenv("BLUETOOTH_FORCE_DBUS_LE_VERSION", QByteArrayLiteral("5.66"));
}
