#pragma once

#include "platform/Clipboard.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

struct _XDisplay;

// The desktop's clipboard (the X CLIPBOARD selection). Qt serves what we put on it; the
// content of another program is read on a connection of our own with a time limit, so a
// frozen owner costs at most Clipboard::readTimeoutMs. Requests for our content pass a
// native event filter on Qt's connection, which tells when the focused window fetched it.
// Without an X display (another Qt platform) it is Qt's clipboard alone.
class X11Clipboard final : public QObject, public Clipboard, private QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit X11Clipboard(QObject *parent = nullptr);
    ~X11Clipboard() override;

    Read read() override;
    void setText(const QString &text) override;
    void clear() override;
    void setOnFetchedByFocus(std::function<void()> handler) override { m_onFetched = std::move(handler); }
    bool handOver(int timeoutMs) override;

private:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    bool ownedByQt(unsigned long owner) const;
    Read readLocal() const;
    Read readForeign(int timeoutMs);
    bool sameClient(unsigned long a, unsigned long b) const;

    _XDisplay *m_display = nullptr;
    unsigned long m_window = 0;
    // Qt's window that owns the selection for us, once seen.
    unsigned long m_qtOwner = 0;
    quint32 m_clientMask = 0;
    struct Atoms
    {
        unsigned long clipboard = 0, utf8 = 0, string = 0, targets = 0, timestamp = 0, incr = 0, manager = 0,
                      saveTargets = 0, property = 0;
    } m_atoms;
    std::function<void()> m_onFetched;
};
