#pragma once

#include "platform/KeyMonitor.h"
#include "platform/linux/X11KeyTranslator.h"

#include <QList>
#include <QObject>
#include <memory>

class Clock;
class QSocketNotifier;
class X11Keyboard;

// Watches the keyboard of the whole X desktop: raw key events on the app's own X connection,
// read on the main thread. They are the one source of the events the sinks receive, so each
// physical press is reported once whichever window it goes to. An application-wide event
// filter only keeps from the app's own windows the key-downs a sink acted on.
class X11KeyMonitor final : public QObject, public KeyMonitor
{
    Q_OBJECT
public:
    explicit X11KeyMonitor(Clock &clock, QObject *parent = nullptr);
    ~X11KeyMonitor() override;

    bool isAvailable() const override { return m_keyboard != nullptr; }
    // Types the keyboard's spare keycode (one that types nothing), as our own key.
    void maskModifierTap() override;

    // For the synthesized paste, which types on the same connection.
    X11Keyboard *keyboard() const { return m_keyboard.get(); }
    X11KeyTranslator &translator() { return m_translator; }
    qint64 nowMs() const;

    // Takes in every key event the server has sent so far, so the held keys are current.
    // The resulting events reach the sinks from the event loop, never from inside this call.
    void catchUp();

    // Keys the paste pressed again on the user's behalf: when the user lets go of one, it is
    // let go on the synthetic device as well, which would otherwise keep it down and drop
    // the next synthesized press of it.
    void holdForUser(const QList<int> &xKeycodes);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Pending
    {
        KeyEvent event;
        int xKeycode;
        quint32 time;
    };
    struct Taken
    {
        int xKeycode;
        quint32 time;
    };

    void readPending();
    void deliverQueued();
    bool takeSwallowed(int xKeycode, quint32 time, bool keep);
    void awaitRawPress(int xKeycode, quint32 time);
    void releaseLetGoKeys();

    Clock &m_clock;
    std::unique_ptr<X11Keyboard> m_keyboard;
    X11KeyTranslator m_translator;
    QSocketNotifier *m_notifier = nullptr;
    QList<Pending> m_queue;
    QList<Taken> m_taken;
    // Recent raw presses of the keys a sink may act on, to match window events with.
    QList<Taken> m_seenPresses;
    QList<int> m_heldForUser;
    bool m_delivering = false;
};
