/*
 * Reads key events straight from the input device files and passes them on as the app's events.
 * rescan opens the devices that pass the keyboard test, a socket notifier per device calls
 * readDevice, and handle sends the key events through the shared translator to deliver. The file
 * descriptor is the device's identity throughout, in m_devices, m_pathOf and the translator.
 * Receivers run inside deliver and may remove a device or destroy this object, so code that goes
 * on after a delivery checks a QPointer and looks its device up again.
 */
#include "platform/linux/EvdevKeyboards.h"

#include "platform/linux/LinuxLog.h"

#include <QDir>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
const QString noKeyboards
    = QStringLiteral("Sayvo cannot read the keyboards: add your user to the input group and log in again");
} // namespace

// One of the listed keys is enough, and a device named virtualKeyboardName is refused whatever
// keys it has. The descriptor stays open and remains the caller's, as libevdev_free does not close
// it.
bool EvdevKeyboards::isKeyboard(int fd)
{
    libevdev *device = nullptr;
    if (libevdev_new_from_fd(fd, &device) != 0)
        return false;
    bool keyboard = false;
    const char *name = libevdev_get_name(device);
    if (!name || std::strcmp(name, virtualKeyboardName) != 0) {
        for (int code : { KEY_LEFTCTRL, KEY_RIGHTCTRL, KEY_LEFTALT, KEY_RIGHTALT, KEY_LEFTSHIFT,
                 KEY_RIGHTSHIFT, KEY_LEFTMETA, KEY_RIGHTMETA, KEY_CAPSLOCK, KEY_ESC }) {
            if (libevdev_has_event_code(device, EV_KEY, unsigned(code))) {
                keyboard = true;
                break;
            }
        }
    }
    libevdev_free(device);
    return keyboard;
}

QString EvdevKeyboards::deviceName(int fd)
{
    libevdev *device = nullptr;
    if (libevdev_new_from_fd(fd, &device) != 0)
        return {};
    const QString name = QString::fromUtf8(libevdev_get_name(device));
    libevdev_free(device);
    return name;
}

EvdevKeyboards::EvdevKeyboards(const QString &inputDir, KeyboardTest test, QObject *parent)
    : KeyBackend(parent)
    , m_inputDir(inputDir)
    , m_test(std::move(test))
{
    setObjectName(QStringLiteral("input devices"));
    // A keyboard plugged in shows up as a new file; udev may give it its group a moment later,
    // which changes the folder again.
    m_watcher = new QFileSystemWatcher(this);
    if (QDir(m_inputDir).exists())
        m_watcher->addPath(m_inputDir);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &EvdevKeyboards::rescan);
    // The first scan comes after the watch is set up, so a device that appears during the scan
    // still triggers another.
    rescan();
}

EvdevKeyboards::~EvdevKeyboards()
{
    for (Device &device : m_devices) {
        // The notifier goes before its descriptor is closed, so that it does not watch a closed
        // one.
        delete device.notifier;
        ::close(device.fd);
    }
}

void EvdevKeyboards::rescan()
{
    // Device nodes are neither regular files nor folders, so QDir lists them only with the System
    // filter.
    const QStringList names
        = QDir(m_inputDir).entryList({ QStringLiteral("event*") }, QDir::System | QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QString path = m_inputDir + QLatin1Char('/') + name;
        if (m_paths.contains(path))
            continue;
        // Non-blocking mode is required: readDevice reads until EAGAIN and would otherwise hang
        // the event loop. A failed open or test is not remembered, so the file gets another try at
        // the next folder change, for instance once its permissions allow reading.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (!m_test(fd)) {
            ::close(fd);
            continue;
        }
        m_paths.insert(path);
        m_pathOf.insert(fd, path);
        addDevice(fd, name);
    }
    updateState();
}

void EvdevKeyboards::addDevice(int fd, const QString &name)
{
    Device device;
    device.fd = fd;
    device.name = name;
    device.notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    // Captures the descriptor rather than the Device, because entries of the hash can move or
    // vanish.
    connect(device.notifier, &QSocketNotifier::activated, this, [this, fd] { readDevice(fd); });
    m_devices.insert(fd, device);
    qCInfo(lcDesktop).noquote() << "Reading keys from" << name;
    updateState();
}

void EvdevKeyboards::readDevice(int fd)
{
    QPointer<EvdevKeyboards> self(this);
    for (;;) {
        auto found = m_devices.find(fd);
        if (found == m_devices.end())
            return;
        char buffer[sizeof(input_event) * 32];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (got <= 0) {
            // ENODEV for an unplugged device, the end of the stream for a pipe.
            removeDevice(fd);
            return;
        }
        // A read may end in the middle of an event, so the rest waits in pending. Where an
        // input_event takes 24 bytes, 60 pending bytes give two events, and 12 bytes stay for the
        // next read.
        found->pending.append(buffer, got);
        QList<input_event> events;
        qsizetype used = 0;
        while (found->pending.size() - used >= qsizetype(sizeof(input_event))) {
            input_event event;
            std::memcpy(&event, found->pending.constData() + used, sizeof event);
            used += qsizetype(sizeof event);
            events.append(event);
        }
        found->pending.remove(0, used);
        // The events were copied out and pending trimmed beforehand, because handling one can
        // remove the device together with its buffer.
        for (const input_event &event : std::as_const(events)) {
            auto device = m_devices.find(fd);
            if (device == m_devices.end())
                return;
            handle(*device, event.type, event.code, event.value);
            if (!self)
                return;
        }
    }
}

// The dropping flag belongs to one device, so an overflow there leaves the other keyboards' events
// untouched.
void EvdevKeyboards::handle(Device &device, int type, int code, int value)
{
    if (type == EV_SYN && code == SYN_DROPPED) {
        device.dropping = true;
        return;
    }
    if (device.dropping) {
        // The kernel's queue overflowed: what it still sends up to the next report is
        // incomplete, and the keys held may have changed meanwhile.
        if (type == EV_SYN && code == SYN_REPORT) {
            // Cleared before resync, whose deliveries may remove the device and leave the
            // reference dangling.
            device.dropping = false;
            resync(device);
        }
        return;
    }
    if (type != EV_KEY)
        return;
    if (const std::optional<KeyEvent> event = m_translator.translate(device.fd, code, value))
        deliver(*event);
}

void EvdevKeyboards::resync(Device &device)
{
    // Let go of what the device held, then press again what it holds now (when it can say:
    // a device can, a stream cannot). A held push-to-talk key may end its dictation this way,
    // which is better than one left running.
    const int fd = device.fd;
    // The descriptor is copied above for the same reason: device is not touched once events go
    // out.
    QPointer<EvdevKeyboards> self(this);
    deliverAll(m_translator.forgetHeld(fd));
    if (!self)
        return;
    // One bit per key code, rounded up to whole bytes. Code 29 is found in byte 3, bit 5, since 29
    // = 3 * 8 + 5.
    unsigned char bits[KEY_MAX / 8 + 1] = {};
    if (::ioctl(fd, EVIOCGKEY(sizeof bits), bits) < 0)
        return;
    for (int code = 0; code <= KEY_MAX; ++code) {
        if (!(bits[code / 8] & (1 << (code % 8))) || EvdevKeyTranslator::appKeyCode(code) == 0)
            continue;
        // Goes through translate like a real press, so the key is recorded as held and a key that
        // another keyboard holds gives no second event. The presses come in order of key code, as
        // the bitmap does not tell which came first.
        if (const std::optional<KeyEvent> event
            = m_translator.translate(fd, code, EvdevKeyTranslator::Press)) {
            deliver(*event);
            if (!self)
                return;
        }
    }
}

void EvdevKeyboards::removeDevice(int fd)
{
    auto found = m_devices.find(fd);
    if (found == m_devices.end())
        return;
    qCInfo(lcDesktop).noquote() << "Keyboard gone:" << found->name;
    found->notifier->setEnabled(false);
    // Deleted later because this can run from the notifier's own activated signal, by way of
    // readDevice.
    found->notifier->deleteLater();
    m_devices.erase(found);
    ::close(fd);
    // Forgetting the path lets rescan open a device that comes back under the same file name. All
    // bookkeeping is done before the release events go out, so a receiver finds the device already
    // gone.
    m_paths.remove(m_pathOf.take(fd));
    QPointer<EvdevKeyboards> self(this);
    deliverAll(m_translator.removeDevice(fd));
    if (self)
        updateState();
}

void EvdevKeyboards::deliverAll(const QList<KeyEvent> &events)
{
    QPointer<EvdevKeyboards> self(this);
    for (const KeyEvent &event : events) {
        deliver(event);
        if (!self)
            return;
    }
}

// A single readable keyboard makes the backend Ready, and losing the last one turns it to Failed
// again.
void EvdevKeyboards::updateState()
{
    if (m_devices.isEmpty())
        setState(State::Failed, noKeyboards);
    else
        setState(State::Ready);
}
