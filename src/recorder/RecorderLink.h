#pragma once

#include "recorder/RecorderEvent.h"
#include "recorder/RecorderRecords.h"

#include <QBluetoothUuid>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimeZone>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include <qcoro/qcorotask.h>

class BlePeripheral;
template <typename T> class Completion;
class Clock;
class Timer;
class Timers;

// The client side of the recorder's Bluetooth LE protocol for one connection: set-up, the
// requests with their replies and time-outs, the handshake, the commands, and what the
// recorder sends unasked. Made for each connection and dropped at its end; main thread only.
//
// Several requests may be in flight. A reply goes to the oldest request that accepts its
// type; a device-error frame fails the oldest request whatever it waits for.
class RecorderLink : public QObject
{
    Q_OBJECT
public:
    using EventHandler = std::function<void(const RecorderEvent &)>;
    using LogHandler = std::function<void(const QString &)>;
    using Progress = std::function<void(qint64 bytesHeld)>;

    static constexpr qint64 setUpTimeoutMs = 10'000;
    static constexpr double requestTimeoutSeconds = 8;
    static constexpr double resetTimeoutSeconds = 30;
    static constexpr double downloadBaseSeconds = 20;
    static constexpr double downloadBytesPerSecond = 10'000;

    RecorderLink(BlePeripheral &peripheral, Clock &clock, Timers &timers, QObject *parent = nullptr);
    ~RecorderLink() override;

    BlePeripheral &peripheral() const { return m_peripheral; }

    // Events arriving while no handler is set are dropped.
    void setOnEvent(EventHandler handler) { m_onEvent = std::move(handler); }
    // Lines go to the recorder log category until the owner installs its own.
    void setLog(LogHandler log) { m_log = std::move(log); }
    // The zone whose offset the clock command sends; the system's by default.
    void setTimeZone(const QTimeZone &zone) { m_timeZone = zone; }

    // The latest hello reply and the host nonce sent with it.
    const std::optional<RecorderHello> &lastHello() const { return m_hello; }
    QByteArray hostNonce() const { return m_hostNonce; }
    // Set by a successful authentication or pairing, cleared at disconnect.
    bool authenticated() const { return m_authenticated; }
    // Bytes of interrupted downloads by note number, for resuming them on this connection.
    const QHash<quint32, QByteArray> &partial() const { return m_partial; }
    // Note items gathered since the last note-list request.
    const QList<RecorderNoteInfo> &listItems() const { return m_listItems; }
    int pendingRequests() const { return int(m_waiters.size()); }

    // Finds the recorder's service and characteristics and turns notifications on. Fails
    // with RecorderError refused, timeout or disconnected, or the stack's BleError.
    QCoro::Task<void> setUp();

    // Writes one frame to the control characteristic and returns the reply routed to it.
    QCoro::Task<QByteArray> request(QByteArray frame, QSet<quint8> accepted, double timeoutSeconds);

    // The connection ended: everything pending fails with disconnected; bytes of a download
    // in progress are lost.
    void didDisconnect();

    // Handshake.
    QCoro::Task<RecorderHello> hello();
    QCoro::Task<void> authenticate(QByteArray key);
    // Makes a new pairing key with the recorder and returns it (32 bytes).
    QCoro::Task<QByteArray> pair();

    // Commands.
    void setClock();
    QCoro::Task<RecorderStatus> status();
    // A note list and whether it is known to be whole: completed by its own end frame after
    // its own items, asked when no earlier list was still owed its end, every note once. Only
    // a whole list tells which notes are no longer on the recorder.
    struct NoteList
    {
        QList<RecorderNoteInfo> items;
        bool whole = false;
    };
    // Only a list completed by its own end frame is returned: the end frames of lists that
    // ended without one are told apart by their count (the recorder ends its lists in order)
    // and dropped with their items. After such a list, the next first waits for a status
    // reply, so that a recorder that answers in order has sent the old one's frames by then.
    QCoro::Task<NoteList> listNotesChecked();
    // The items of listNotesChecked().
    QCoro::Task<QList<RecorderNoteInfo>> listNotes();
    // The whole note file; resume holds the bytes already fetched (empty for a fresh start).
    QCoro::Task<QByteArray> download(RecorderNoteInfo note, QByteArray resume, Progress progress = {});
    QCoro::Task<void> deleteNote(quint32 id);
    QCoro::Task<void> reset();

    // The time-out of a note download: 20 s plus 1 s per 10,000 bytes still to come.
    static double downloadTimeoutSeconds(qint64 noteBytes, qint64 startOffset);

private:
    struct Waiter
    {
        QSet<quint8> accepted;
        std::shared_ptr<Completion<QByteArray>> completion;
        int id = 0;
        QPointer<Timer> timer;
    };
    struct Download
    {
        quint32 id = 0;
        QByteArray buffer;
        qint64 startOffset = 0;
        Progress progress;
    };

    void onServicesDiscovered();
    void onCharacteristicsDiscovered(const QBluetoothUuid &service);
    void onNotificationStateChanged(const QBluetoothUuid &characteristic, const QString &error);
    void onValueUpdated(const QBluetoothUuid &characteristic, const QByteArray &value);

    void handleControlFrame(const QByteArray &frame);
    void handleDataFrame(const QByteArray &frame);
    void handleNoteChunk(const QByteArray &frame);
    void deliver(RecorderEvent event);

    Timer *startTimeout(qint64 ms, std::function<void()> onTimeout);
    static void cancelTimeout(QPointer<Timer> &timer);
    void finishSetUp(std::exception_ptr error);
    QCoro::Task<NoteList> gatherList();
    void timeOutWaiter(int id);

    BlePeripheral &m_peripheral;
    Clock &m_clock;
    Timers &m_timers;
    QTimeZone m_timeZone;
    EventHandler m_onEvent;
    LogHandler m_log;

    std::optional<RecorderHello> m_hello;
    QByteArray m_hostNonce;
    bool m_authenticated = false;
    bool m_hasCtrl = false;
    bool m_hasData = false;
    bool m_closing = false;

    std::shared_ptr<Completion<std::monostate>> m_setUp;
    QPointer<Timer> m_setUpTimer;
    QList<Waiter> m_waiters;
    int m_nextWaiterId = 0;

    QList<RecorderNoteInfo> m_listItems;
    // List requests sent and list end frames seen on this connection: while fewer ends came
    // than requests went, an end may still be an earlier list's.
    quint64 m_listsSent = 0;
    quint64 m_listEndsSeen = 0;
    // The ends still owed were given up as lost: the next list may yet meet one.
    bool m_listEndsGuessed = false;
    std::shared_ptr<Completion<NoteList>> m_listInFlight;
    std::optional<Download> m_download;
    QHash<quint32, QByteArray> m_partial;
};
