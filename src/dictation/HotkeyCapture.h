#pragma once

#include <QObject>

// Whether the Settings page is capturing a new push-to-talk key. One instance for the
// process, shared by the key capture (which sets it) and the dictation's key routing (which
// then ignores the push-to-talk key, so choosing a key never starts a dictation).
class HotkeyCapture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive NOTIFY activeChanged)
public:
    using QObject::QObject;

    bool isActive() const { return m_active; }
    void setActive(bool active)
    {
        if (m_active == active)
            return;
        m_active = active;
        Q_EMIT activeChanged();
    }

Q_SIGNALS:
    void activeChanged();

private:
    bool m_active = false;
};
