/*
 * Opens the uinput file once, in the constructor, registers a device on it and keeps the
 * descriptor until the object goes; a paste turns its chord into key events and sends them in one
 * write. Descriptor and state move together: a failed open, setup or write leaves m_fd at -1 and
 * the state Failed. Nothing here reopens the file, so later pastes return false at once.
 */
#include "platform/linux/UinputKeyboard.h"

#include "platform/linux/PasteKeys.h"

#include "platform/linux/EvdevKeyboards.h"
#include "platform/linux/LinuxLog.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
const QString noUinput = QStringLiteral(
    "Sayvo may not make a virtual keyboard: /dev/uinput is not writable (the README has the udev rule)");

input_event inputEvent(int type, int code, int value)
{
    input_event e {};
    e.type = quint16(type);
    e.code = quint16(code);
    e.value = value;
    return e;
}
} // namespace

bool UinputKeyboard::createDevice(int fd)
{
    if (::ioctl(fd, UI_SET_EVBIT, EV_KEY) < 0 || ::ioctl(fd, UI_SET_EVBIT, EV_SYN) < 0)
        return false;
    // The kernel drops events for keys not enabled here, so a key a chord is to press must be in
    // this list before the device is created.
    for (int key : { KEY_LEFTCTRL, KEY_V }) {
        if (::ioctl(fd, UI_SET_KEYBIT, key) < 0)
            return false;
    }
    uinput_setup setup {};
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.vendor = 0x5359; // "SY"
    setup.id.product = 0x0001;
    // The zeroed struct and a limit one short of the field keep a long name terminated.
    std::strncpy(setup.name, EvdevKeyboards::virtualKeyboardName, UINPUT_MAX_NAME_SIZE - 1);
    return ::ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ::ioctl(fd, UI_DEV_CREATE) == 0;
}

UinputKeyboard::UinputKeyboard(const QString &path, DeviceSetup setup, QObject *parent)
    : PasteBackend(parent)
{
    setObjectName(QStringLiteral("virtual keyboard"));
    // Close-on-exec keeps child processes from inheriting the descriptor, which would hold the
    // device alive after we close ours.
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        setState(State::Failed, noUinput);
        return;
    }
    if (!setup(m_fd)) {
        // Logged before the close, which may overwrite errno.
        qCWarning(lcDesktop) << "The virtual keyboard could not be made:" << std::strerror(errno);
        ::close(m_fd);
        m_fd = -1;
        setState(State::Failed, noUinput);
        return;
    }
    setState(State::Ready);
}

UinputKeyboard::~UinputKeyboard()
{
    // Closing the file removes the device.
    if (m_fd >= 0)
        ::close(m_fd);
}

QList<input_event> UinputKeyboard::pasteEvents(PasteChord chord)
{
    const QList<int> keys = pasteKeys(chord);
    QList<input_event> events;
    const auto add = [&events](int code, int value) {
        events.append(inputEvent(EV_KEY, code, value));
        events.append(inputEvent(EV_SYN, SYN_REPORT, 0));
    };
    // For Ctrl and V this gives Ctrl down, V down, V up, Ctrl up: eight events with the reports.
    for (int code : keys)
        add(code, 1);
    for (auto it = keys.crbegin(); it != keys.crend(); ++it)
        add(*it, 0);
    return events;
}

bool UinputKeyboard::paste(PasteChord chord)
{
    if (m_fd < 0)
        return false;
    QByteArray bytes;
    for (const input_event &e : pasteEvents(chord))
        bytes.append(reinterpret_cast<const char *>(&e), sizeof e);
    // The kernel takes each write whole: a short one means the device went away.
    const ssize_t wrote = ::write(m_fd, bytes.constData(), size_t(bytes.size()));
    if (wrote == ssize_t(bytes.size()))
        return true;
    qCWarning(lcDesktop) << "The virtual keyboard did not take the paste:" << std::strerror(errno);
    ::close(m_fd);
    m_fd = -1;
    setState(State::Failed, noUinput);
    return false;
}
