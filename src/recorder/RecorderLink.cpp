#include "recorder/RecorderLink.h"

#include "base/Attempt.h"
#include "base/Clock.h"
#include "base/Completion.h"
#include "base/Log.h"
#include "base/Timers.h"
#include "platform/BlePeripheral.h"
#include "recorder/Crc32.h"
#include "recorder/RecorderCodec.h"
#include "recorder/RecorderCrypto.h"
#include "recorder/RecorderError.h"
#include "recorder/RecorderFrames.h"
#include "recorder/RecorderLabels.h"
#include "recorder/RecorderLog.h"

#include <cmath>
#include <limits>

namespace F = RecorderFrame;

namespace {

std::exception_ptr errorOf(const RecorderError &error)
{
    return std::make_exception_ptr(error);
}

// Built outside the coroutines: GCC 12 miscompiles braced lists inside a co_await expression.
QSet<quint8> acceptOnly(quint8 type)
{
    return QSet<quint8> { type };
}

QList<QBluetoothUuid> recorderServiceOnly()
{
    return { recorderServiceUuid() };
}

} // namespace

RecorderLink::RecorderLink(BlePeripheral &peripheral, Clock &clock, Timers &timers, QObject *parent)
    : QObject(parent)
    , m_peripheral(peripheral)
    , m_clock(clock)
    , m_timers(timers)
    , m_timeZone(QTimeZone::systemTimeZone())
    , m_log([](const QString &line) { qCInfo(lcRecorder).noquote() << line; })
{
    connect(&peripheral, &BlePeripheral::servicesDiscovered, this, &RecorderLink::onServicesDiscovered);
    connect(&peripheral, &BlePeripheral::characteristicsDiscovered, this,
        &RecorderLink::onCharacteristicsDiscovered);
    connect(&peripheral, &BlePeripheral::notificationStateChanged, this,
        &RecorderLink::onNotificationStateChanged);
    connect(&peripheral, &BlePeripheral::valueUpdated, this, &RecorderLink::onValueUpdated);
}

RecorderLink::~RecorderLink()
{
    // Nothing may wait forever on a link that is gone.
    m_closing = true;
    didDisconnect();
}

// ---- time-outs

Timer *RecorderLink::startTimeout(qint64 ms, std::function<void()> onTimeout)
{
    Timer *timer = m_timers.createTimer(this);
    connect(timer, &Timer::timeout, this, std::move(onTimeout));
    timer->start(ms);
    return timer;
}

void RecorderLink::cancelTimeout(QPointer<Timer> &timer)
{
    if (timer) {
        timer->stop();
        timer->deleteLater();
    }
    timer = nullptr;
}

// ---- set-up

QCoro::Task<void> RecorderLink::setUp()
{
    // A second call while one is pending shares its outcome.
    auto completion = m_setUp;
    if (!completion) {
        completion = m_setUp = std::make_shared<Completion<std::monostate>>();
        m_setUpTimer
            = startTimeout(setUpTimeoutMs, [this] { finishSetUp(errorOf(RecorderError::timeout())); });
        m_peripheral.discoverServices(recorderServiceOnly());
    }
    co_await Completion<std::monostate>::wait(completion);
}

void RecorderLink::finishSetUp(std::exception_ptr error)
{
    if (!m_setUp)
        return;
    const auto completion = std::exchange(m_setUp, nullptr);
    cancelTimeout(m_setUpTimer);
    if (error)
        completion->fail(error);
    else
        completion->resolve({});
}

void RecorderLink::onServicesDiscovered()
{
    if (!m_peripheral.services().contains(recorderServiceUuid())) {
        finishSetUp(errorOf(RecorderError::refused()));
        return;
    }
    m_peripheral.discoverCharacteristics(
        recorderServiceUuid(), { recorderControlUuid(), recorderDataUuid() });
}

void RecorderLink::onCharacteristicsDiscovered(const QBluetoothUuid &service)
{
    const QList<QBluetoothUuid> found = m_peripheral.characteristics(service);
    m_hasCtrl = found.contains(recorderControlUuid());
    m_hasData = found.contains(recorderDataUuid());
    if (!m_hasCtrl || !m_hasData) {
        finishSetUp(errorOf(RecorderError::refused()));
        return;
    }
    m_peripheral.enableNotifications(recorderControlUuid());
    m_peripheral.enableNotifications(recorderDataUuid());
}

void RecorderLink::onNotificationStateChanged(const QBluetoothUuid &, const QString &error)
{
    if (!error.isEmpty()) {
        finishSetUp(std::make_exception_ptr(BleError(error)));
        return;
    }
    if (m_hasCtrl && m_hasData && m_peripheral.isNotifying(recorderControlUuid())
        && m_peripheral.isNotifying(recorderDataUuid()))
        finishSetUp(nullptr);
}

// ---- requests

QCoro::Task<QByteArray> RecorderLink::request(QByteArray frame, QSet<quint8> accepted, double timeoutSeconds)
{
    if (!m_hasCtrl || m_closing)
        throw RecorderError::disconnected();
    const int id = m_nextWaiterId++;
    auto completion = std::make_shared<Completion<QByteArray>>();
    const qint64 ms = std::max<qint64>(0, qRound64(timeoutSeconds * 1000.0));
    m_waiters.append(
        Waiter { std::move(accepted), completion, id, startTimeout(ms, [this, id] { timeOutWaiter(id); }) });
    m_peripheral.writeWithResponse(recorderControlUuid(), frame);
    co_return co_await Completion<QByteArray>::wait(completion);
}

void RecorderLink::timeOutWaiter(int id)
{
    for (qsizetype i = 0; i < m_waiters.size(); ++i) {
        if (m_waiters[i].id != id)
            continue;
        Waiter waiter = m_waiters.takeAt(i);
        cancelTimeout(waiter.timer);
        waiter.completion->fail(errorOf(RecorderError::timeout()));
        return;
    }
}

void RecorderLink::didDisconnect()
{
    // Every change is made before anyone resumes, so nothing resumed sees half a tear-down
    // (a failed download, in particular, must not find its bytes to keep).
    const auto setUp = std::exchange(m_setUp, nullptr);
    cancelTimeout(m_setUpTimer);
    QList<Waiter> waiters = std::exchange(m_waiters, {});
    for (Waiter &w : waiters)
        cancelTimeout(w.timer);
    m_download.reset();
    m_authenticated = false;

    if (setUp)
        setUp->fail(errorOf(RecorderError::disconnected()));
    for (const Waiter &w : std::as_const(waiters))
        w.completion->fail(errorOf(RecorderError::disconnected()));
}

// ---- what the recorder sends

void RecorderLink::onValueUpdated(const QBluetoothUuid &characteristic, const QByteArray &value)
{
    if (value.isEmpty())
        return;
    if (characteristic == recorderControlUuid())
        handleControlFrame(value);
    else
        handleDataFrame(value);
}

void RecorderLink::handleControlFrame(const QByteArray &frame)
{
    const auto type = quint8(frame[0]);
    switch (type) {
    case F::noteItem:
        if (const auto item = F::parseNoteItem(frame)) {
            m_listItems.append(*item);
            return;
        }
        break;
    case F::listEnd:
        m_listEndsSeen = std::min(m_listEndsSeen + 1, m_listsSent);
        if (m_listEndsSeen < m_listsSent) {
            // The end of a list given up on earlier, after its own items: the list asked now
            // goes on gathering, without them.
            m_listItems.clear();
            return;
        }
        break;
    case F::noteReady:
        if (const auto event = F::parseNoteReady(frame))
            return deliver(*event);
        break;
    case F::dictationStart:
        if (const auto event = F::parseDictationStart(frame))
            return deliver(*event);
        break;
    case F::dictationEnd:
        if (const auto event = F::parseDictationEnd(frame))
            return deliver(*event);
        break;
    case F::dictationCancel:
        if (const auto event = F::parseDictationCancel(frame))
            return deliver(*event);
        break;
    case F::deviceError: {
        const quint8 code = F::parseDeviceErrorCode(frame);
        m_log(QStringLiteral("recorder error %1").arg(code));
        if (m_waiters.isEmpty())
            return;
        Waiter oldest = m_waiters.takeFirst();
        cancelTimeout(oldest.timer);
        oldest.completion->fail(errorOf(RecorderError::device(code)));
        return;
    }
    default:
        break;
    }
    // A reply (or an event frame too short to be one): the oldest request that takes it.
    for (qsizetype i = 0; i < m_waiters.size(); ++i) {
        if (!m_waiters[i].accepted.contains(type))
            continue;
        Waiter waiter = m_waiters.takeAt(i);
        cancelTimeout(waiter.timer);
        waiter.completion->resolve(frame);
        return;
    }
}

void RecorderLink::handleDataFrame(const QByteArray &frame)
{
    switch (quint8(frame[0])) {
    case F::dictationAudio:
        if (auto audio = F::parseDictationAudio(frame))
            deliver(std::move(*audio));
        return;
    case F::noteChunk:
        handleNoteChunk(frame);
        return;
    default:
        return;
    }
}

void RecorderLink::handleNoteChunk(const QByteArray &frame)
{
    const auto chunk = F::parseNoteChunk(frame);
    // Only the next bytes of the note being fetched; repeats, gaps and strays are dropped.
    if (!chunk || !m_download || chunk->noteId != m_download->id
        || qint64(chunk->offset) != qint64(m_download->buffer.size()))
        return;
    m_download->buffer.append(chunk->payload);
    if (m_download->progress) {
        const Progress progress = m_download->progress;
        progress(m_download->buffer.size());
    }
}

void RecorderLink::deliver(RecorderEvent event)
{
    if (m_onEvent) {
        const EventHandler handler = m_onEvent;
        handler(event);
    }
}

// ---- handshake

QCoro::Task<RecorderHello> RecorderLink::hello()
{
    const QByteArray nonce = RecorderCrypto::randomBytes(RecorderCrypto::nonceLength);
    QPointer<RecorderLink> self(this);
    const QByteArray reply
        = co_await request(F::hello(nonce), acceptOnly(F::helloReply), requestTimeoutSeconds);
    if (!self)
        throw RecorderError::disconnected();
    const auto hello = F::parseHelloReply(reply);
    if (!hello)
        throw RecorderError::refused();
    m_hello = *hello;
    m_hostNonce = nonce;
    co_return *hello;
}

QCoro::Task<void> RecorderLink::authenticate(QByteArray key)
{
    if (!m_hello)
        throw RecorderError::refused();
    const RecorderHello hello = *m_hello;
    const QByteArray nonce = m_hostNonce;
    const QByteArray expected
        = RecorderCrypto::hmacSha256(key, RecorderLabels::deviceProof(), { nonce, hello.devNonce });
    if (!RecorderCrypto::constantTimeEqual(hello.devProof, expected))
        throw RecorderError::notTheRecorder();
    const QByteArray proof
        = RecorderCrypto::hmacSha256(key, RecorderLabels::hostProof(), { nonce, hello.devNonce });
    QPointer<RecorderLink> self(this);
    const QByteArray reply
        = co_await request(F::authenticate(proof), acceptOnly(F::authenticateReply), requestTimeoutSeconds);
    if (!self)
        throw RecorderError::disconnected();
    if (!F::isAcceptedResult(reply))
        throw RecorderError::refused();
    m_authenticated = true;
}

QCoro::Task<QByteArray> RecorderLink::pair()
{
    if (!m_hello)
        throw RecorderError::refused();
    const auto idBytes = hexToData(m_hello->deviceID);
    if (!idBytes)
        throw RecorderError::refused();
    const RecorderCrypto::X25519Key privateKey = RecorderCrypto::X25519Key::generate();
    const QByteArray hostPublic = privateKey.publicKey();
    QPointer<RecorderLink> self(this);
    const QByteArray exchange = co_await request(
        F::keyExchange(hostPublic), acceptOnly(F::keyExchangeReply), requestTimeoutSeconds);
    if (!self)
        throw RecorderError::disconnected();
    const auto recorderPublic = F::parseKeyExchangeReply(exchange);
    if (!recorderPublic)
        throw RecorderError::refused();
    // The secret itself is used only through the digest.
    const QByteArray key = RecorderCrypto::pairingDigest(
        privateKey.sharedSecret(*recorderPublic), hostPublic, *recorderPublic);
    const QByteArray confirmation
        = RecorderCrypto::hmacSha256(key, RecorderLabels::confirmation(), { *idBytes });
    const QByteArray reply
        = co_await request(F::confirm(confirmation), acceptOnly(F::confirmReply), requestTimeoutSeconds);
    if (!self)
        throw RecorderError::disconnected();
    if (!F::isAcceptedResult(reply))
        throw RecorderError::refused();
    m_authenticated = true;
    co_return key;
}

// ---- commands

void RecorderLink::setClock()
{
    if (!m_hasCtrl)
        return;
    const QDateTime now = m_clock.now();
    const qint64 seconds = now.toMSecsSinceEpoch() / 1000;
    // The field holds whole seconds up to early 2106; a clock outside that range is not sent.
    if (seconds < 0 || seconds > qint64(std::numeric_limits<quint32>::max())) {
        m_log(QStringLiteral("clock not sent: the time does not fit the recorder's clock"));
        return;
    }
    const auto minutes = qint16(m_timeZone.offsetFromUtc(now) / 60);
    m_peripheral.writeWithResponse(recorderControlUuid(), F::setClockTo(quint32(seconds), minutes));
}

QCoro::Task<RecorderStatus> RecorderLink::status()
{
    const QByteArray reply = co_await request(F::status(), acceptOnly(F::statusReply), requestTimeoutSeconds);
    const auto status = F::parseStatusReply(reply);
    if (!status)
        throw RecorderError::refused();
    co_return *status;
}

QCoro::Task<QList<RecorderNoteInfo>> RecorderLink::listNotes()
{
    const NoteList list = co_await listNotesChecked();
    co_return list.items;
}

QCoro::Task<RecorderLink::NoteList> RecorderLink::listNotesChecked()
{
    // One list at a time: a second request would empty the items the first is gathering, and
    // the first's end frame would then complete it with a part of the list. A caller that
    // comes while a list is under way gets that list.
    if (const auto running = m_listInFlight) {
        const NoteList shared = co_await Completion<NoteList>::wait(running);
        co_return shared;
    }
    auto mine = std::make_shared<Completion<NoteList>>();
    m_listInFlight = mine;
    QPointer<RecorderLink> self(this);
    const auto listed = co_await attempt(gatherList());
    if (self && m_listInFlight == mine)
        m_listInFlight.reset();
    if (!listed) {
        mine->fail(listed.error());
        std::rethrow_exception(listed.error());
    }
    mine->resolve(*listed);
    co_return *listed;
}

QCoro::Task<RecorderLink::NoteList> RecorderLink::gatherList()
{
    QPointer<RecorderLink> self(this);
    if (m_listEndsSeen < m_listsSent) {
        // An earlier list ended without its end frame, which may still be on its way with the
        // rest of its items. A recorder that answers in order has sent them once a status
        // request sent now is answered.
        co_await status();
        if (!self)
            throw RecorderError::disconnected();
    }
    const bool owedBefore = m_listEndsSeen < m_listsSent;
    const bool guessedBefore = m_listEndsGuessed;
    m_listItems.clear();
    ++m_listsSent;
    const auto ended = co_await attempt(request(F::list(), acceptOnly(F::listEnd), requestTimeoutSeconds));
    if (!self)
        throw RecorderError::disconnected();
    if (!ended) {
        // Sent while an earlier end was owed and not completed either: an earlier end was
        // lost, or this one's was taken for it. Counting on one still to come could take every
        // later list's end for an earlier one's, so none is counted on, and the next list is
        // not trusted to be whole either (a very late end could still complete it).
        if (owedBefore) {
            m_listEndsSeen = m_listsSent;
            m_listEndsGuessed = true;
        }
        std::rethrow_exception(ended.error());
    }
    NoteList list;
    // A copy on purpose: QCoro 0.8 moves from a non-const lvalue given to co_return, which
    // would empty the link's own list.
    list.items = QList<RecorderNoteInfo>(m_listItems);
    QSet<quint32> ids;
    for (const RecorderNoteInfo &item : std::as_const(list.items))
        ids.insert(item.id);
    list.whole = !owedBefore && !guessedBefore && ids.size() == list.items.size();
    m_listEndsGuessed = false;
    co_return list;
}

double RecorderLink::downloadTimeoutSeconds(qint64 noteBytes, qint64 startOffset)
{
    // A resume that already holds more than the listed size still gets the base time.
    const qint64 remaining = std::max<qint64>(0, noteBytes - startOffset);
    return downloadBaseSeconds + double(remaining) / downloadBytesPerSecond;
}

QCoro::Task<QByteArray> RecorderLink::download(RecorderNoteInfo note, QByteArray resume, Progress progress)
{
    const qint64 start = resume.size();
    m_download = Download { note.id, std::move(resume), start, std::move(progress) };
    QPointer<RecorderLink> self(this);
    const auto replied = co_await attempt(request(F::download(note.id, quint32(start)),
        acceptOnly(F::downloadEnd), downloadTimeoutSeconds(note.bytes, start)));
    if (!self) {
        if (!replied)
            std::rethrow_exception(replied.error());
        throw RecorderError::disconnected();
    }
    std::exception_ptr failure = replied.error();
    const auto end = replied ? F::parseDownloadEnd(*replied) : std::nullopt;
    if (!failure && !end)
        failure = errorOf(RecorderError::refused());
    if (failure) {
        // Whatever arrived is kept for the next attempt on this connection.
        if (m_download && m_download->id == note.id)
            m_partial.insert(note.id, m_download->buffer);
        m_download.reset();
        std::rethrow_exception(failure);
    }
    if (!m_download || m_download->id != note.id)
        throw RecorderError::corrupt();
    const Download done = std::move(*m_download);
    m_download.reset();
    m_partial.remove(note.id);
    const QByteArrayView transfer = QByteArrayView(done.buffer).sliced(done.startOffset);
    if (done.buffer.size() != qint64(end->total) || crc32(transfer) != end->crc)
        throw RecorderError::corrupt();
    co_return done.buffer;
}

QCoro::Task<void> RecorderLink::deleteNote(quint32 id)
{
    QPointer<RecorderLink> self(this);
    co_await request(F::deleteNote(id), acceptOnly(F::deleteReply), requestTimeoutSeconds);
    // The bytes of an interrupted download belong to the note that is gone now: a note that
    // later takes its number must not be resumed from them.
    if (self)
        m_partial.remove(id);
}

QCoro::Task<void> RecorderLink::reset()
{
    QPointer<RecorderLink> self(this);
    const QByteArray reply = co_await request(F::reset(), acceptOnly(F::resetReply), resetTimeoutSeconds);
    if (!F::isAcceptedResult(reply))
        throw RecorderError::refused();
    if (self)
        m_partial.clear();
}
