#pragma once

#include "platform/linux/EvdevKeyTranslator.h"
#include "platform/linux/InputBackend.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <functional>

class QFileSystemWatcher;
class QSocketNotifier;

// Watches the keys by reading the keyboards' input devices (/dev/input/event*) directly, as
// a Wayland compositor does: every key reaches us whichever window has the focus, modifier
// keys alone included. Needs read access to the devices (the `input` group); the keys are
// only observed, never grabbed. Keyboards plugged in later are picked up; one that goes away
// lets go of the keys it held, so a dictation held on it ends rather than hanging.
class EvdevKeyboards final : public KeyBackend
{
    Q_OBJECT
public:
    // Whether an opened device is a keyboard to read: it has a key the app uses and is not
    // the virtual keyboard the paste types on (whose keys are our own).
    using KeyboardTest = std::function<bool(int fd)>;
    static bool isKeyboard(int fd);
    // The name an input device gives itself; empty when fd is no input device.
    static QString deviceName(int fd);
    // The name the paste's virtual keyboard carries, so the monitor knows it.
    static constexpr const char *virtualKeyboardName = "Sayvo virtual keyboard";

    explicit EvdevKeyboards(const QString &inputDir = QStringLiteral("/dev/input"),
        KeyboardTest test = &EvdevKeyboards::isKeyboard, QObject *parent = nullptr);
    ~EvdevKeyboards() override;

    // Reads one more device from fd, which the monitor then owns (a stream of input events:
    // a device, or in tests a pipe).
    void addDevice(int fd, const QString &name);
    // Looks for devices not yet read in the folder.
    void rescan();
    int deviceCount() const { return int(m_devices.size()); }

private:
    struct Device
    {
        int fd = -1;
        QString name;
        QSocketNotifier *notifier = nullptr;
        QByteArray pending; // a partly read event
        bool dropping = false; // events were lost: skip to the next report
    };

    void readDevice(int fd);
    void handle(Device &device, int type, int code, int value);
    void resync(Device &device);
    void removeDevice(int fd);
    void deliverAll(const QList<KeyEvent> &events);
    void updateState();

    QString m_inputDir;
    KeyboardTest m_test;
    QFileSystemWatcher *m_watcher = nullptr;
    EvdevKeyTranslator m_translator;
    QHash<int, Device> m_devices; // by descriptor
    QSet<QString> m_paths; // device files being read
    QHash<int, QString> m_pathOf;
};
