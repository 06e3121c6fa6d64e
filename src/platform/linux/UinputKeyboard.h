#pragma once

#include "platform/linux/InputBackend.h"

#include <QList>
#include <functional>

struct input_event;

// Pastes by typing Ctrl+V on a virtual keyboard of our own (/dev/uinput), which the compositor
// treats as one more keyboard, so the keys reach Wayland and X11 windows alike. Needs write
// access to /dev/uinput, which desktops give to no one by default (the README has the udev
// rule); the device is made once, at start, so the compositor knows it by the first paste.
class UinputKeyboard final : public PasteBackend
{
    Q_OBJECT
public:
    // Makes the virtual keyboard on the opened file; false when the file refuses.
    using DeviceSetup = std::function<bool(int fd)>;
    static bool createDevice(int fd);

    explicit UinputKeyboard(const QString &path = QStringLiteral("/dev/uinput"),
        DeviceSetup setup = &UinputKeyboard::createDevice, QObject *parent = nullptr);
    ~UinputKeyboard() override;

    bool paste(PasteChord chord) override;

    // The events of one paste, in order: the chord's keys down, then up in reverse, each
    // followed by its report, so no key stays down whatever reads them.
    static QList<input_event> pasteEvents(PasteChord chord);

private:
    int m_fd = -1;
};
