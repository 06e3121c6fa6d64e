#pragma once

#include "platform/KeyMonitor.h"
#include "platform/KeySynth.h"

#include <QObject>
#include <QString>

// A way to watch keys or to paste that may become ready late (a desktop portal waits for the
// user's answer) or stop working while the program runs (a portal that goes away, a device
// that is removed). The chains in BackendChains.h use the best one that is ready.
class InputBackend : public QObject
{
    Q_OBJECT
public:
    enum class State { Starting, Ready, Failed };

    using QObject::QObject;

    State state() const { return m_state; }
    // Why it is not ready, in words the user can act on; empty while ready.
    QString problem() const { return m_problem; }

Q_SIGNALS:
    void stateChanged();

protected:
    void setState(State state, const QString &problem = {})
    {
        if (m_state == state && m_problem == problem)
            return;
        m_state = state;
        m_problem = problem;
        Q_EMIT stateChanged();
    }

private:
    State m_state = State::Starting;
    QString m_problem;
};

// A key monitor of that kind.
class KeyBackend : public InputBackend, public KeyMonitor
{
    Q_OBJECT
public:
    using InputBackend::InputBackend;
    bool isAvailable() const override { return state() == State::Ready; }
};

// A paste of that kind.
class PasteBackend : public InputBackend, public KeySynth
{
    Q_OBJECT
public:
    using InputBackend::InputBackend;
    bool canPaste() override { return state() == State::Ready; }
    bool canSynthesize() override { return state() == State::Ready; }
};
