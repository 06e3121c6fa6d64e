#pragma once

#include "platform/Clipboard.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <memory>

struct _XDisplay;

// One X selection as the desktop's clipboard: CLIPBOARD, or PRIMARY (the one Shift+Insert and
// the middle button paste), which the CLIPBOARD object carries as its primarySelection(). Qt
// serves what we put on it; the content of another program is read on a connection of our own
// with a time limit, so a frozen owner costs at most Clipboard::readTimeoutMs, and only an
// answer whose type is text counts as text. Requests for our content pass a native event
// filter on Qt's connection, which tells when the focused window fetched it. Without an X
// display (another Qt platform) it is Qt's clipboard alone.
class X11Clipboard final : public QObject, public Clipboard, private QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    // The target and its value that clipboard managers (Klipper, CopyQ and others)
    // read as "keep this out of the history".
    static constexpr const char *transientMarkFormat = "x-kde-passwordManagerHint";
    static constexpr const char *transientMarkValue = "secret";

    explicit X11Clipboard(QObject *parent = nullptr);
    X11Clipboard(QClipboard::Mode mode, QObject *parent);
    ~X11Clipboard() override;

    Read read() override;
    void setText(const QString &text) override;
    void setTransientText(const QString &text) override;
    void clear() override;
    void setOnFetchedByFocus(std::function<void()> handler) override { m_onFetched = std::move(handler); }
    bool handOver(int timeoutMs) override;
    Clipboard *primarySelection() override { return m_primary.get(); }

private:
    // One answer of the selection's owner to a conversion request.
    struct Reply
    {
        enum class Kind { Data, Refused, NoAnswer, Failed };
        explicit Reply(Kind k)
            : kind(k)
        {
        }
        Kind kind;
        unsigned long type = 0;
        int format = 0;
        QByteArray bytes;
        // For format 32 (a list of atoms): the items.
        QList<unsigned long> items;
    };

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    bool ownedByQt(unsigned long owner) const;
    void remember();
    Read readLocal() const;
    Read readForeign(int timeoutMs);
    Reply convert(unsigned long target, const QDeadlineTimer &deadline);
    bool sameClient(unsigned long a, unsigned long b) const;

    QClipboard::Mode m_mode = QClipboard::Clipboard;
    _XDisplay *m_display = nullptr;
    unsigned long m_window = 0;
    // Qt's window that owns the selection for us, once seen.
    unsigned long m_qtOwner = 0;
    quint32 m_clientMask = 0;
    struct Atoms
    {
        unsigned long selection = 0, utf8 = 0, string = 0, plainUtf8 = 0, targets = 0, timestamp = 0,
                      incr = 0, manager = 0, saveTargets = 0, property = 0;
    } m_atoms;
    std::function<void()> m_onFetched;
    std::unique_ptr<X11Clipboard> m_primary;
};
