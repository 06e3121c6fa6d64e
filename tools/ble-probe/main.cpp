// ble-probe scan [SECONDS]      lists recorders advertising nearby
// ble-probe connect ADDRESS     connects, finds the service and turns notifications on
// ble-probe hello ADDRESS       the same, then sends a hello and prints the reply
//
// Talks to BlueZ through the same Qt Bluetooth code as the application.

#include "base/Clock.h"
#include "base/Timers.h"
#include "platform/linux/QtBleCentral.h"
#include "platform/linux/QtBluetoothSetup.h"
#include "recorder/RecorderCodec.h"
#include "recorder/RecorderLink.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <exception>

namespace {
// Waits for the Bluetooth adapter to report that it is powered on, then scans for a set time or
// opens one connection, with Qt signals carrying the work until a handler calls app.exit. When
// connecting, the connected signal starts the talk coroutine, which leaves its result in status;
// its end cancels the connection, and the disconnected handler exits with that status. The
// handlers and the coroutine borrow locals of main, which stay alive while main sits in app.exec.
QTextStream out(stdout);

int usage()
{
    // Returns 2, so a wrong command line can be told from a failed run, which gives 1.
    out << "usage: ble-probe scan [SECONDS] | connect ADDRESS | hello ADDRESS\n";
    out.flush();
    return 2;
}

QCoro::Task<void> talk(BlePeripheral *peripheral, bool hello, int *status)
{
    // These live in the coroutine's frame, so they stay valid across each co_await below; the
    // peripheral and status belong to the caller and must outlive the coroutine.
    SystemClock clock;
    QtTimers timers;
    RecorderLink link(*peripheral, clock, timers);
    // Passes a dropped connection on to the link. Qt removes this hookup when the link is
    // destroyed at the end of the coroutine.
    QObject::connect(peripheral, &BlePeripheral::disconnected, &link, &RecorderLink::didDisconnect);
    try {
        co_await link.setUp();
        out << "set up: service found, notifications on\n";
        if (hello) {
            // Firmware and flags are printed in hexadecimal without a prefix: a firmware value of
            // 258 shows as 102.
            const RecorderHello reply = co_await link.hello();
            out << "hello: id " << reply.deviceID << ", protocol " << reply.proto << ", firmware "
                << QString::number(reply.firmware, 16) << ", flags " << QString::number(reply.flags, 16)
                << ((reply.flags & RecorderHello::wantsPairingFlag) ? " (wants pairing)" : "") << '\n';
        }
        *status = 0;
    } catch (const std::exception &e) {
        out << "failed: " << e.what() << '\n';
        *status = 1;
    }
    out.flush();
}
} // namespace

int main(int argc, char **argv)
{
    prepareQtBluetooth();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString command = args.at(0);

    QtBleCentral central;
    // Starts as failure, so a connection lost before talk has finished exits with 1.
    int status = 1;

    if (command == QLatin1String("scan")) {
        const int seconds = args.size() > 1 ? args.at(1).toInt() : 10;
        QObject::connect(&central, &BleCentral::stateChanged, &app, [&](BleCentral::State state) {
            if (state != BleCentral::poweredOn) {
                out << "adapter not powered on (" << int(state) << ")\n";
                out.flush();
                app.exit(1);
                return;
            }
            central.scan({ recorderServiceUuid() }, false);
            // The time counts from the powered-on report, not from the program's start: 5 gives
            // 5000 ms.
            QTimer::singleShot(seconds * 1000, &app, [&] {
                central.stopScan();
                app.exit(0);
            });
        });
        QObject::connect(&central, &BleCentral::discovered, &app,
            [](const QString &address, const QHash<quint16, QByteArray> &data, int rssi) {
                // Entries that do not parse as a recorder's are passed over silently. Repeated
                // reports of one recorder each print a line.
                for (auto it = data.cbegin(); it != data.cend(); ++it) {
                    if (const auto ad = parseRecorderAdvertisement(it.key(), it.value())) {
                        out << address << "  id " << ad->deviceID << "  rssi " << rssi
                            << (ad->inPairingMode() ? "  pairing mode" : "") << '\n';
                        out.flush();
                    }
                }
            });
        // Started after the handlers are connected, so the first state report cannot be missed.
        central.start();
        return app.exec();
    }

    if ((command != QLatin1String("connect") && command != QLatin1String("hello")) || args.size() < 2)
        return usage();
    // The same upper-case spelling is used to connect, to look the peripheral up and to cancel.
    const QString address = args.at(1).toUpper();
    const bool hello = command == QLatin1String("hello");
    QObject::connect(&central, &BleCentral::stateChanged, &app, [&](BleCentral::State state) {
        if (state != BleCentral::poweredOn) {
            out << "adapter not powered on (" << int(state) << ")\n";
            out.flush();
            app.exit(1);
            return;
        }
        out << "connecting to " << address << '\n';
        out.flush();
        central.connectPeripheral(address);
    });
    QObject::connect(&central, &BleCentral::connectFailed, &app, [&](const QString &, const QString &error) {
        out << "connection failed: " << error << '\n';
        out.flush();
        app.exit(1);
    });
    QObject::connect(&central, &BleCentral::disconnected, &app, [&] {
        out << "disconnected\n";
        out.flush();
        app.exit(status);
    });
    QObject::connect(&central, &BleCentral::connected, &app, [&](const QString &) {
        out << "connected\n";
        out.flush();
        // talk catches standard exceptions itself, so a failed exchange also reaches this
        // continuation and hangs up. The exit then comes from the disconnected handler.
        talk(central.peripheral(address), hello, &status).then([&] { central.cancelConnection(address); });
    });
    central.start();
    return app.exec();
}
