#pragma once

#include "platform/Accessibility.h"
#include "platform/linux/AtSpiFocusCache.h"
#include "platform/linux/AtSpiFocusFinder.h"
#include "platform/linux/AtSpiTextOffsets.h"

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QVariantList>
#include <atomic>

class QDBusMessage;

// Accessibility over AT-SPI2, spoken directly on the accessibility bus with QtDBus: libatspi
// dispatches on the GLib main context and is not thread-safe, while the correction watch reads
// from its own thread. Blocking calls are made with a per-call time-out on a private connection;
// focus events are received on the thread that owns this object (the main thread).
class AtSpiAccessibility final : public QObject, public Accessibility, private AtSpiTree
{
    Q_OBJECT
public:
    explicit AtSpiAccessibility(QObject *parent = nullptr);
    ~AtSpiAccessibility() override;

    bool isAvailable() override;
    void setFocusTracking(bool on) override;
    std::optional<AccessibleElement> focusedElement() override;
    std::optional<AccessibleElement> focusedElement(qint64 pid) override;
    std::optional<qint64> processId(const AccessibleElement &element) override;
    std::optional<AccessibleRole> role(const AccessibleElement &element) override;
    std::optional<QString> subrole(const AccessibleElement &element) override;
    std::optional<QString> value(const AccessibleElement &element) override;
    std::optional<TextRange> selectedRange(const AccessibleElement &element) override;
    void prepareApplication(qint64 pid) override;

    // The accessibility bus's own address, as the desktop hands it out; empty when there is none.
    static QString busAddress();

private Q_SLOTS:
    void onStateChanged(const QDBusMessage &message);
    void onNameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);
    void onStatusChanged(const QDBusMessage &message);

private:
    struct FieldText
    {
        QString text;
        AtSpiTextOffsets::Unit unit;
    };

    std::optional<QDBusConnection> bus();
    std::optional<QVariantList> call(const QString &service, const QString &path, const QString &interface,
        const QString &method, const QVariantList &args = {}, int timeoutMs = callTimeoutMs);
    std::optional<QVariant> property(const AccessibleElement &element, const QString &interface,
        const QString &name, int timeoutMs = callTimeoutMs);
    std::optional<qint64> servicePid(const QString &service, int timeoutMs);

    // The tree as the focus finder reads it.
    std::optional<quint64> states(const AccessibleElement &element, int timeoutMs) override;
    std::optional<QList<AccessibleElement>> children(
        const AccessibleElement &element, int timeoutMs) override;
    std::optional<AccessibleElement> parent(const AccessibleElement &element, int timeoutMs) override;
    std::optional<AccessibleRole> role(const AccessibleElement &element, int timeoutMs) override;
    bool holdsText(const AccessibleElement &element, int timeoutMs) override;
    std::optional<qint64> caretOffset(const AccessibleElement &element, int timeoutMs) override;
    bool mayReadText(const AccessibleElement &element);
    std::optional<FieldText> readText(const AccessibleElement &element);

    void startListening();
    void stopListening();

    const QString m_connectionName;
    QMutex m_busMutex;
    bool m_connected = false;
    QMutex m_pidMutex;
    QHash<QString, qint64> m_pids; // unique bus names are never reused while the bus lives
    AtSpiFocusCache m_focus;
    bool m_trackingWanted = false; // main thread only
    std::atomic<bool> m_listening = false; // written on the main thread, read by the watch
};
