#pragma once

// Qt chooses its BlueZ backend by asking the owner of "org.bluez" on the system bus for its
// version, which fails inside containers, under sandboxes and against a test double. Setting
// the version up front keeps Qt on the D-Bus backend. Call before the first Qt Bluetooth call;
// a value the user set is kept.
void prepareQtBluetooth();
