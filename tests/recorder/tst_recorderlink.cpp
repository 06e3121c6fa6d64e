/*
 * Tests a RecorderLink against a simulated recorder on manual time, from set-up through handshake
 * and commands to unasked events. A request is written to the control characteristic and then
 * waits for a frame of a type it accepts; replies carry no request number, so the oldest waiting
 * request of that type gets them. Tests start tasks with run() or watch(), move the clock, and
 * compare the outcome. Set-up comes before requests, and hello() before pair() or authenticate().
 * Much of the file fixes what a time-out, a late reply or a lost connection leaves behind.
 */
#include <QtTest>

#include "platform/BlePeripheral.h"
#include "recorder/Crc32.h"
#include "recorder/NoteAudio.h"
#include "recorder/RecorderCodec.h"
#include "recorder/RecorderCrypto.h"
#include "recorder/RecorderError.h"
#include "recorder/RecorderFrames.h"
#include "recorder/RecorderLink.h"
#include "support/FakeTime.h"
#include "support/SimPeripheral.h"
#include "support/SimRecorder.h"
#include "support/TaskOutcome.h"

namespace F = RecorderFrame;
using Kind = RecorderError::Kind;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// One recorder, its connection and a link over it, on manual time.
struct Rig
{
    // The order of these members matters: the timers use the clock, the simulated recorder uses
    // the timers, and the peripheral uses both of the latter, so they must be built in this order.
    FakeClock clock;
    FakeTimers timers { clock };
    SimRecorder sim { timers };
    SimPeripheral peripheral { sim, timers };
    // Held by pointer so that a test can destroy the link early or put a new one in its place.
    std::unique_ptr<RecorderLink> link;
    QList<RecorderEvent> events;
    QStringList log;

    Rig()
    {
        link = std::make_unique<RecorderLink>(peripheral, clock, timers);
        link->setOnEvent([this](const RecorderEvent &e) { events.append(e); });
        link->setLog([this](const QString &line) { log.append(line); });
        // What the owner of the link does when the stack reports the disconnect.
        QObject::connect(&peripheral, &BlePeripheral::disconnected, link.get(), &RecorderLink::didDisconnect);
    }

    // Destroying the link fails what is still pending, and its handlers write to events and log.
    // Those are declared after link and would be destroyed before it, so the link has to go first.
    ~Rig() { link.reset(); }

    // Starts the task and moves the manual clock until it is done or limitMs has passed. A task
    // that never ends still returns an outcome, which describe() shows as "still running".
    template <typename T> TaskOutcome<T> run(QCoro::Task<T> task, qint64 limitMs = 600'000)
    {
        auto out = watch(std::move(task));
        finish(out, limitMs);
        return *out;
    }

    // The second half of run(), for tasks already started with watch(). Tests that need several
    // requests in flight start them first and finish them afterwards.
    template <typename T> void finish(const std::shared_ptr<TaskOutcome<T>> &out, qint64 limitMs = 600'000)
    {
        advanceUntil(
            timers, [&] { return out->done; }, limitMs);
    }

    // Moves the clock by a fixed time without waiting for an outcome, so deliveries due within it
    // take place.
    void settle(qint64 ms) { timers.advance(ms); }

    bool setUp() { return run(link->setUp()).ok(); }

    // The && stops at the first failure and keeps the required order, as pair() is refused without
    // an earlier hello().
    bool setUpAndPair() { return setUp() && run(link->hello()).ok() && run(link->pair()).ok(); }

    qint64 nowMs() const { return clock.monotonicMs(); }
};

template <typename T> std::optional<Kind> kindOf(const TaskOutcome<T> &o)
{
    if (const auto e = o.template errorAs<RecorderError>())
        return e->kind();
    return std::nullopt;
}

// Turns an outcome into one line, so that tests compare text and a mismatch shows what really
// happened. The unfinished case is tested first because such an outcome has no error either.
template <typename T> QString describe(const TaskOutcome<T> &o)
{
    if (!o.done)
        return QStringLiteral("still running");
    if (!o.error)
        return QStringLiteral("succeeded");
    if (const auto e = o.template errorAs<RecorderError>())
        return e->description();
    if (const auto e = o.template errorAs<CryptoError>())
        return QStringLiteral("crypto: ") + e->description();
    if (const auto e = o.template errorAs<BleError>())
        return QStringLiteral("ble: ") + e->description();
    return QStringLiteral("other error");
}

// The text describe() gives for a failure of this kind, taken from a sample error so that no
// wording is repeated here.
QString text(Kind kind)
{
    switch (kind) {
    // The full description also contains the error code, which a kind alone does not have. This is
    // therefore only its beginning, and tests of device errors compare the whole sentence instead.
    case Kind::device:
        return QStringLiteral("The recorder reported error");
    default:
        break;
    }
    const RecorderError samples[]
        = { RecorderError::timeout(), RecorderError::disconnected(), RecorderError::notTheRecorder(),
              RecorderError::refused(), RecorderError::unavailable(), RecorderError::corrupt() };
    for (const auto &e : samples)
        if (e.kind() == kind)
            return e.description();
    return {};
}

// Builds a hello reply of a chosen length. The fields make 59 bytes; a longer one is padded and a
// shorter one loses the end of its proof.
QByteArray helloReplyOf(const SimRecorder &sim, int length)
{
    QByteArray f
        = hex("81 01 0302") + sim.deviceId + hex("00") + QByteArray(16, '\x01') + QByteArray(32, '\x02');
    // qMax() keeps the padding from becoming negative when length is below 59; for 58 nothing is
    // added and left() cuts one byte.
    f.append(QByteArray(qMax(0, length - int(f.size())), '\x7f'));
    return f.left(length);
}

} // namespace

// A macro and not a function, because QCOMPARE reports its own line and returns from the function
// it stands in. In a helper it would only leave the helper, and the test would run on.
#define COMPARE_FAILURE(outcome, kind) QCOMPARE(describe(outcome), text(kind))

class TestRecorderLink : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // ---- set-up

    void setUpFindsTheCharacteristicsAndCancelsItsTimeout()
    {
        Rig rig;
        const auto out = rig.run(rig.link->setUp());
        QVERIFY2(out.ok(), qPrintable(describe(out)));
        QVERIFY(rig.peripheral.isNotifying(recorderControlUuid()));
        QVERIFY(rig.peripheral.isNotifying(recorderDataUuid()));
        QVERIFY(!rig.link->authenticated());
        // A time-out left running would fire later into a set-up that has long finished.
        QCOMPARE(rig.timers.activeCount(), 0);
        // The manual clock starts at 1,000,000 ms. Less than 100 ms later the set-up is done, so
        // it ended through the answers and not through its time-out.
        QVERIFY(rig.nowMs() - 1'000'000 < 100);
    }

    void aSecondSetUpSharesTheFirst()
    {
        Rig rig;
        const auto first = watch(rig.link->setUp());
        // Started while the first is still running. Both callers must get the result, and no
        // second time-out may be left over.
        const auto second = watch(rig.link->setUp());
        rig.finish(first);
        rig.finish(second);
        QVERIFY(first->ok() && second->ok());
        QCOMPARE(rig.timers.activeCount(), 0);
    }

    void setUpFailures_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("failure");
        QTest::newRow("no service") << 0 << text(Kind::refused);
        QTest::newRow("no control characteristic") << 1 << text(Kind::refused);
        QTest::newRow("no data characteristic") << 2 << text(Kind::refused);
        // The Bluetooth stack's own error comes through with its message and is not turned into a
        // refusal.
        QTest::newRow("notifications refused") << 3 << QStringLiteral("ble: Not permitted");
        QTest::newRow("no answer") << 4 << text(Kind::timeout);
    }

    void setUpFailures()
    {
        QFETCH(int, fault);
        QFETCH(QString, failure);
        Rig rig;
        // One fault is switched on per row; the numbers match those in the table.
        rig.peripheral.withoutService = fault == 0;
        rig.peripheral.withoutControl = fault == 1;
        rig.peripheral.withoutData = fault == 2;
        rig.peripheral.notifyError = fault == 3 ? QStringLiteral("Not permitted") : QString();
        rig.peripheral.silentDiscovery = fault == 4;
        const qint64 start = rig.nowMs();
        const auto out = rig.run(rig.link->setUp());
        QCOMPARE(describe(out), failure);
        // Only silence has to use up the whole time limit.
        if (fault == 4)
            QCOMPARE(rig.nowMs() - start, RecorderLink::setUpTimeoutMs);
        QCOMPARE(rig.timers.activeCount(), 0);
    }

    void disconnectDuringSetUp()
    {
        Rig rig;
        rig.peripheral.silentDiscovery = true;
        const auto out = watch(rig.link->setUp());
        rig.settle(3000);
        rig.sim.dropConnection();
        // Checked without moving the clock again: the failure is delivered while the disconnect is
        // being reported.
        QVERIFY(out->done);
        COMPARE_FAILURE(*out, Kind::disconnected);
        // The set-up's time-out was cancelled with it.
        QCOMPARE(rig.timers.activeCount(), 0);
    }

    void requestWithoutSetUpFailsAtOnce()
    {
        Rig rig;
        const auto out = watch(rig.link->status());
        // No time has passed since the call, so the request failed before it waited for anything,
        // and nothing was written or queued.
        QVERIFY(out->done);
        COMPARE_FAILURE(*out, Kind::disconnected);
        QCOMPARE(rig.peripheral.writeCount(), 0);
        QCOMPARE(rig.link->pendingRequests(), 0);
    }

    // ---- requests and replies

    void twoRequestsOfOneTypeAreServedInOrder()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        rig.sim.batteryMV = 3700;
        // The first reply is held back, so the second one arrives first and goes to the older request.
        rig.sim.delayNextReplyMs[F::statusRequest] = 50;
        const auto first = watch(rig.link->status());
        // Lets the first request reach the recorder while the voltage is still 3700. Its reply
        // then holds that value, although it is sent 50 ms later.
        rig.settle(rig.sim.latencyMs);
        rig.sim.batteryMV = 4000;
        const auto second = watch(rig.link->status());
        QCOMPARE(rig.link->pendingRequests(), 2);
        rig.finish(first);
        rig.finish(second);
        QVERIFY(first->ok() && second->ok());
        // The frames carry nothing that ties them to a request. The first one to arrive, with
        // 4000, completes the older request, and the held-back 3700 is left for the younger.
        QCOMPARE(first->value->batteryMV, 4000);
        QCOMPARE(second->value->batteryMV, 3700);
        QVERIFY(first->order < second->order);
        QCOMPARE(rig.timers.activeCount(), 0);
    }

    void requestsOfDifferentTypesInFlight()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        rig.sim.addNote(1, 3000);
        rig.sim.addNote(2, 4000);
        // Both wait at once, and the type byte of each reply decides which of them it belongs to.
        const auto list = watch(rig.link->listNotes());
        const auto status = watch(rig.link->status());
        rig.finish(list);
        rig.finish(status);
        QVERIFY(list->ok() && status->ok());
        QCOMPARE(list->value->size(), 2);
        QCOMPARE(status->value->notes, 2);
    }

    void deviceErrorFailsTheOldestRequest()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        rig.sim.addNote(5, 100);
        rig.sim.delayNextReplyMs[F::statusRequest] = 50;
        // An error frame does not say which request it answers. The delete causes it here, but the
        // status request is older and is the one that fails.
        rig.sim.deviceErrorFor[F::deleteRequest] = 7;
        const qint64 sent = rig.nowMs();
        const auto status = watch(rig.link->status());
        const auto del = watch(rig.link->deleteNote(5));
        rig.finish(status);
        QCOMPARE(describe(*status), QStringLiteral("The recorder reported error 7."));
        QCOMPARE(status->errorAs<RecorderError>()->code(), quint8(7));
        QVERIFY(rig.log.contains(QStringLiteral("recorder error 7")));
        // The delete does not take the status reply and still waits, until its own time-out.
        rig.settle(100);
        QVERIFY(!del->done);
        rig.finish(del);
        COMPARE_FAILURE(*del, Kind::timeout);
        // The time limit counts from the sending of the delete, so the error that went to the
        // other request did not extend it.
        QCOMPARE(rig.nowMs() - sent, 8000);
    }

    void deviceErrorFrames_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("type only") << hex("e0") << "The recorder reported error 0."
                                   << "recorder error 0";
        QTest::newRow("code 255") << hex("e0ff") << "The recorder reported error 255."
                                  << "recorder error 255";
        QTest::newRow("extra bytes") << hex("e0 09 0102") << "The recorder reported error 9."
                                     << "recorder error 9";
    }

    void deviceErrorFrames()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QString, failure);
        QFETCH(QString, logLine);
        Rig rig;
        QVERIFY(rig.setUp());
        // Sent in place of the usual status reply. A missing code reads as 0 and bytes after the
        // code are ignored.
        rig.sim.replaceReply[F::statusRequest] = frame;
        const auto out = rig.run(rig.link->status());
        QCOMPARE(describe(out), failure);
        QCOMPARE(rig.log, QStringList { logLine });
    }

    void deviceErrorWithoutRequestOnlyLogs()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        rig.sim.sendControl(hex("e005"));
        rig.settle(10);
        // With no request waiting there is nothing to fail, so the error leaves only this log line
        // and is not kept for later.
        QCOMPARE(rig.log, QStringList { QStringLiteral("recorder error 5") });
        // The next request is not affected.
        const auto out = rig.run(rig.link->status());
        QVERIFY(out.ok());
    }

    void lateReplyIsDropped()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        rig.sim.batteryMV = 3700;
        // Longer than the 8 s a status request waits, so the reply arrives 1 s after the request
        // has given up.
        rig.sim.delayNextReplyMs[F::statusRequest] = 9000;
        const qint64 start = rig.nowMs();
        const auto first = rig.run(rig.link->status());
        COMPARE_FAILURE(first, Kind::timeout);
        QCOMPARE(rig.nowMs() - start, 8000);
        QCOMPARE(rig.link->pendingRequests(), 0);
        // The stale reply lands while nobody waits for it; the next request gets its own.
        rig.settle(1500);
        rig.sim.batteryMV = 4000;
        const auto second = rig.run(rig.link->status());
        QVERIFY(second.ok());
        QCOMPARE(second.value->batteryMV, 4000);
    }

    void lateReplyCompletesAYoungerRequestOfItsType()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        rig.sim.batteryMV = 3700;
        rig.sim.delayNextReplyMs[F::statusRequest] = 9000;
        const auto first = rig.run(rig.link->status());
        COMPARE_FAILURE(first, Kind::timeout);
        rig.sim.batteryMV = 4000;
        // The second request's own reply is lost, so the only status frame it can receive is the
        // late one of the first request. It is sent at 8 s and the old reply comes at about 9 s.
        rig.sim.dropReplies[F::statusRequest] = 1;
        const auto second = rig.run(rig.link->status());
        QVERIFY(second.ok());
        // This limit of matching by type is accepted: the reader gets the older voltage, 3700,
        // with no sign of it.
        QCOMPARE(second.value->batteryMV, 3700);
    }

    void shortEventFramesAreOfferedAsReplies()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        // request() takes the frame to send and the reply types that complete it. The event type
        // is named here to see where a malformed event ends up.
        const auto pending = watch(rig.link->request(F::status(), { F::noteReady }, 8));
        // Four bytes, one too few for a note-ready event. It is not reported as an event and goes
        // to the waiting request unparsed.
        rig.sim.sendControl(hex("a4 2a0000"));
        rig.settle(10);
        QVERIFY(rig.events.isEmpty());
        QVERIFY(pending->ok());
        QCOMPARE(pending->value->toHex(), QByteArray("a42a0000"));
    }

    void disconnectFailsEverythingPendingInOrder()
    {
        Rig rig;
        QVERIFY(rig.setUpAndPair());
        QVERIFY(rig.link->authenticated());
        rig.peripheral.silentDiscovery = true;
        // Three lost replies keep the three status requests waiting, while the silent discovery
        // holds the second set-up open.
        rig.sim.dropReplies[F::statusRequest] = 3;
        const auto setUp = watch(rig.link->setUp());
        QList<std::shared_ptr<TaskOutcome<RecorderStatus>>> requests;
        for (int i = 0; i < 3; ++i)
            requests.append(watch(rig.link->status()));
        rig.settle(100);
        QCOMPARE(rig.link->pendingRequests(), 3);
        rig.sim.dropConnection();
        QVERIFY(setUp->done);
        COMPARE_FAILURE(*setUp, Kind::disconnected);
        int last = setUp->order;
        for (const auto &r : requests) {
            QVERIFY(r->done);
            COMPARE_FAILURE(*r, Kind::disconnected);
            // The order numbers must rise: the set-up fails first and then the requests, oldest to
            // youngest.
            QVERIFY(r->order > last);
            last = r->order;
        }
        // A new connection has to prove the key again, so the state must not outlive the old one.
        QVERIFY(!rig.link->authenticated());
        QCOMPARE(rig.link->pendingRequests(), 0);
        QCOMPARE(rig.timers.activeCount(), 0);
    }

    void droppingTheLinkFailsWhatIsPending()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        rig.sim.dropReplies[F::statusRequest] = 1;
        const auto out = watch(rig.link->status());
        rig.settle(10);
        // The destructor has to complete waiting requests, or whoever awaits them would never
        // resume. The outcome is held outside the link and can still be read.
        rig.link.reset();
        QVERIFY(out->done);
        COMPARE_FAILURE(*out, Kind::disconnected);
    }

    // ---- handshake

    void pairingThenAuthenticating()
    {
        Rig rig;
        rig.sim.helloFlags = RecorderHello::wantsPairingFlag;
        QVERIFY(rig.setUp());
        const auto hello = rig.run(rig.link->hello());
        QVERIFY(hello.ok());
        QCOMPARE(hello.value->deviceID, QStringLiteral("a1b2c3d4e5f6"));
        QCOMPARE(hello.value->firmware, quint16(0x0203));
        QCOMPARE(hello.value->proto, quint8(1));
        QVERIFY(hello.value->wantsPairing());
        QCOMPARE(rig.link->lastHello(), hello.value);
        QCOMPARE(rig.link->hostNonce().size(), 16);
        // The nonce the link keeps must be the one it sent after the type byte, since the proofs
        // of both sides are computed over it.
        QCOMPARE(rig.link->hostNonce(), rig.sim.received.last().mid(1));

        const auto paired = rig.run(rig.link->pair());
        QVERIFY2(paired.ok(), qPrintable(describe(paired)));
        QCOMPARE(paired.value->size(), 32);
        // Both ends derive the key for themselves, and the simulated recorder must have stored the
        // same 32 bytes that pair() returns for safekeeping.
        QCOMPARE(rig.sim.secret, paired.value);
        QVERIFY(rig.link->authenticated());

        // The next connection proves the same key both ways.
        const QByteArray key = *paired.value;
        rig.sim.helloFlags = 0;
        // A new link starts without hello, nonce or authentication. The event, log and disconnect
        // handlers from Rig's constructor are not attached to it, and the rest of this test needs
        // none of them.
        rig.link = std::make_unique<RecorderLink>(rig.peripheral, rig.clock, rig.timers);
        QVERIFY(rig.setUp());
        QVERIFY(rig.run(rig.link->hello()).ok());
        const auto auth = rig.run(rig.link->authenticate(key));
        QVERIFY2(auth.ok(), qPrintable(describe(auth)));
        QVERIFY(rig.link->authenticated());
        QVERIFY(rig.sim.hostAuthenticated);
    }

    void eachHelloUsesAFreshNonce()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        QVERIFY(rig.run(rig.link->hello()).ok());
        const QByteArray first = rig.link->hostNonce();
        QVERIFY(rig.run(rig.link->hello()).ok());
        QVERIFY(rig.link->hostNonce() != first);
    }

    void authenticationFailures_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("failure");
        // Tells whether the link's own proof went out. The recorder's proof is checked first, so a
        // wrong key on either side ends the attempt before anything is sent.
        QTest::addColumn<bool>("proofSent");
        QTest::newRow("another key") << 0 << text(Kind::notTheRecorder) << false;
        QTest::newRow("recorder's proof is wrong") << 1 << text(Kind::notTheRecorder) << false;
        QTest::newRow("recorder says no") << 2 << text(Kind::refused) << true;
        QTest::newRow("result 2") << 3 << text(Kind::refused) << true;
        QTest::newRow("reply of one byte") << 4 << text(Kind::refused) << true;
        QTest::newRow("recorder has no key") << 5 << text(Kind::notTheRecorder) << false;
    }

    void authenticationFailures()
    {
        QFETCH(int, fault);
        QFETCH(QString, failure);
        QFETCH(bool, proofSent);
        Rig rig;
        const QByteArray key(32, '\x42');
        // The recorder holds this key in the rows below, except in row 5, which removes it. In row
        // 0 it is the link that is given another one.
        rig.sim.secret = key;
        rig.sim.wrongProof = fault == 1;
        if (fault == 2)
            rig.sim.replaceReply[F::authenticateRequest] = hex("8200");
        if (fault == 3)
            rig.sim.replaceReply[F::authenticateRequest] = hex("8202");
        if (fault == 4)
            rig.sim.replaceReply[F::authenticateRequest] = hex("82");
        if (fault == 5)
            rig.sim.secret.reset();
        QVERIFY(rig.setUp());
        QVERIFY(rig.run(rig.link->hello()).ok());
        const auto out = rig.run(rig.link->authenticate(fault == 0 ? QByteArray(32, '\x43') : key));
        QCOMPARE(describe(out), failure);
        QCOMPARE(rig.sim.receivedTypes().contains(F::authenticateRequest), proofSent);
        QVERIFY(!rig.link->authenticated());
    }

    void handshakeNeedsAHello()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        // Both steps need the nonces exchanged by hello(). Without them they are refused locally,
        // and the recorder receives nothing.
        COMPARE_FAILURE(rig.run(rig.link->authenticate(QByteArray(32, 'k'))), Kind::refused);
        COMPARE_FAILURE(rig.run(rig.link->pair()), Kind::refused);
        QVERIFY(rig.sim.received.isEmpty());
    }

    void helloReplyLength_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("58") << 58 << false;
        QTest::newRow("59") << 59 << true;
        QTest::newRow("60") << 60 << true;
    }

    void helloReplyLength()
    {
        QFETCH(int, length);
        QFETCH(bool, accepted);
        Rig rig;
        QVERIFY(rig.setUp());
        // A first exchange succeeds, so that there is an earlier state for the refused reply to
        // damage.
        QVERIFY(rig.run(rig.link->hello()).ok());
        const auto before = rig.link->lastHello();
        const QByteArray nonceBefore = rig.link->hostNonce();
        rig.sim.replaceReply[F::helloRequest] = helloReplyOf(rig.sim, length);
        const auto out = rig.run(rig.link->hello());
        if (accepted) {
            QVERIFY(out.ok());
            QCOMPARE(out.value->devNonce, QByteArray(16, '\x01'));
            // The hello succeeds with a fill in place of a real proof; hello() only stores it, and
            // authenticate() does the checking.
            QCOMPARE(out.value->devProof, QByteArray(32, '\x02'));
            QVERIFY(rig.link->hostNonce() != nonceBefore);
        } else {
            COMPARE_FAILURE(out, Kind::refused);
            QCOMPARE(rig.link->lastHello(), before);
            // The link adopts a nonce only together with a valid reply. Otherwise it would pair a
            // new nonce of its own with the recorder's old one, and later proofs would not match.
            QCOMPARE(rig.link->hostNonce(), nonceBefore);
        }
    }

    void pairingFailures_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("failure");
        // Only the beginning is given, because the rest is the crypto error's own wording; hence
        // the startsWith() below.
        QTest::newRow("all-zero recorder key") << 0 << QStringLiteral("crypto");
        QTest::newRow("key reply of 32 bytes") << 1 << text(Kind::refused);
        QTest::newRow("confirmation refused") << 2 << text(Kind::refused);
        QTest::newRow("confirm reply of one byte") << 3 << text(Kind::refused);
    }

    void pairingFailures()
    {
        QFETCH(int, fault);
        QFETCH(QString, failure);
        Rig rig;
        rig.sim.zeroPublicKey = fault == 0;
        // One type byte and 31 key bytes, one short of a complete key.
        if (fault == 1)
            rig.sim.replaceReply[F::keyExchangeRequest] = hex("83") + QByteArray(31, '\x09');
        if (fault == 2)
            rig.sim.replaceReply[F::confirmRequest] = hex("8400");
        if (fault == 3)
            rig.sim.replaceReply[F::confirmRequest] = hex("84");
        QVERIFY(rig.setUp());
        QVERIFY(rig.run(rig.link->hello()).ok());
        const auto out = rig.run(rig.link->pair());
        QVERIFY(describe(out).startsWith(failure));
        QVERIFY(!rig.link->authenticated());
        // Without a usable key nothing is confirmed.
        QCOMPARE(rig.sim.receivedTypes().contains(F::confirmRequest), fault >= 2);
    }

    void eachPairingUsesANewKey()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        QVERIFY(rig.run(rig.link->hello()).ok());
        QVERIFY(rig.run(rig.link->pair()).ok());
        // A second pairing is possible on the same hello, but it must use a new key pair.
        QVERIFY(rig.run(rig.link->pair()).ok());
        QList<QByteArray> keys;
        for (const QByteArray &f : std::as_const(rig.sim.received))
            if (quint8(f[0]) == F::keyExchangeRequest)
                keys.append(f.mid(1));
        QCOMPARE(keys.size(), 2);
        QVERIFY(keys[0] != keys[1]);
    }

    // ---- commands

    void statusReading()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        rig.sim.batteryMV = 3845;
        // Bits 0 and 2: USB power and a working card, with no note being recorded.
        rig.sim.statusFlags = 0x05;
        rig.sim.freeMB = 123456;
        rig.sim.addNote(1, 10);
        rig.sim.clock = 1'700'000'100;
        // Exactly 1,600,000,000 counts as unset, so clockSetAt comes back empty below while clock,
        // which is later, is kept.
        rig.sim.clockSetAt = 1'600'000'000;
        const auto out = rig.run(rig.link->status());
        QVERIFY(out.ok());
        const RecorderStatus s = *out.value;
        QCOMPARE(s.batteryMV, 3845);
        QCOMPARE(s.batteryPercent(), 53);
        QVERIFY(s.usbPower && !s.recordingNote && s.cardOK);
        QCOMPARE(s.notes, 1);
        QCOMPARE(s.freeMB, 123456);
        QCOMPARE(s.clock, QDateTime::fromSecsSinceEpoch(1'700'000'100, Qt::UTC));
        QVERIFY(!s.clockSetAt);

        // The shorter form of the reply has no clock fields. That is still a valid status, with
        // both times empty.
        rig.sim.reportsClock = false;
        const auto bare = rig.run(rig.link->status());
        QVERIFY(bare.ok() && !bare.value->clock && !bare.value->clockSetAt);

        // Nine bytes, one short. The type matches, so the request ends at once as refused and does
        // not wait for its time-out.
        rig.sim.replaceReply[F::statusRequest] = hex("91 3c0f 05 0201 010203");
        COMPARE_FAILURE(rig.run(rig.link->status()), Kind::refused);
        QCOMPARE(rig.timers.activeCount(), 0);
    }

    void setClock_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<int>("minutes");
        QTest::newRow("UTC") << "UTC" << 0;
        QTest::newRow("India") << "Asia/Kolkata" << 330;
        // On the March date used below, Newfoundland is still on standard time, 3.5 hours behind
        // UTC: -210 minutes.
        QTest::newRow("Newfoundland") << "America/St_Johns" << -210;
        QTest::newRow("Berlin in summer") << "Europe/Berlin" << 120;
    }

    void setClock()
    {
        QFETCH(QString, zone);
        QFETCH(int, minutes);
        Rig rig;
        QVERIFY(rig.setUp());
        // The offset has to be taken for the current moment, which is why Berlin gets a July date.
        // The milliseconds test that seconds are cut and not rounded: 09:00:00.999 is sent as
        // 09:00:00.
        const QDateTime now = zone == "Europe/Berlin"
            ? QDateTime(QDate(2026, 7, 1), QTime(12, 0, 0, 900), Qt::UTC)
            : QDateTime(QDate(2026, 3, 1), QTime(9, 0, 0, 999), Qt::UTC);
        rig.clock.setNow(now);
        rig.link->setTimeZone(QTimeZone(zone.toUtf8()));
        rig.link->setClock();
        rig.settle(10);
        QCOMPARE(rig.sim.received.size(), 1);
        // One type byte, four bytes of seconds and two of offset.
        QCOMPARE(rig.sim.received[0].size(), 7);
        QCOMPARE(rig.sim.clock, quint32(now.toSecsSinceEpoch()));
        QCOMPARE(rig.sim.utcOffsetSet, std::optional<qint16>(qint16(minutes)));
        // setClock() expects no reply, so it must not leave a request waiting that could take
        // someone else's frame or time out.
        QCOMPARE(rig.link->pendingRequests(), 0);
    }

    void setClockWithoutConnectionSendsNothing()
    {
        Rig rig;
        rig.link->setClock();
        rig.settle(10);
        QCOMPARE(rig.peripheral.writeCount(), 0);
    }

    void noteList()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        rig.sim.addNote(3, 25'000, 1'700'000'000, 4200);
        // This creation time is the last value that counts as unset, so the list below expects the
        // note without a date.
        rig.sim.addNote(4, 100, 1'600'000'000, 1500);
        // A short item on the way is not a note.
        rig.sim.sendControl(hex("a0 09000000 10000000 00000000 100000"), rig.sim.latencyMs * 2);
        const auto out = rig.run(rig.link->listNotes());
        QVERIFY(out.ok());
        const QList<RecorderNoteInfo> expected {
            { 3, 25'000, QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC), 4200 },
            { 4, 100, std::nullopt, 1500 },
        };
        QCOMPARE(*out.value, expected);

        // Items after the end stay with the link until the next list.
        rig.sim.sendControl(hex("a0 0a000000 10000000 00000000 10000000"));
        rig.settle(10);
        // Two from the finished list and the late one. The next list must begin by clearing them,
        // or it would return three.
        QCOMPARE(rig.link->listItems().size(), 3);
        const auto again = rig.run(rig.link->listNotes());
        QCOMPARE(*again.value, expected);
    }

    // Only a list known to be whole may tell which notes left the recorder: one asked while an
    // earlier list still owed its end is not (that end, coming after the answer to a later
    // request, is dropped with its items rather than completing the list), nor is one that
    // names a note twice.
    void listWholeness()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        for (quint32 id = 1; id <= 3; ++id)
            rig.sim.addNote(id, 196, 1'700'000'000 + id, 3000);
        const auto first = rig.run(rig.link->listNotesChecked());
        QVERIFY(first.ok());
        QCOMPARE(first.value->items.size(), 3);
        QVERIFY(first.value->whole);

        // The recorder stops after one item, so this list runs out of time. The rest of it follows
        // only after the reply to the next request.
        rig.sim.holdListAfter = 1;
        rig.sim.heldListAfterNextReply = true;
        QVERIFY(!rig.run(rig.link->listNotesChecked()).ok());
        const auto next = rig.run(rig.link->listNotesChecked());
        QVERIFY(next.ok());
        // The list ran to its end, but with the earlier end still owed nobody can tell whose end
        // it was.
        QVERIFY(!next.value->whole);
        // Time for the held items and their end to arrive and be dropped. After that nothing is
        // owed, and the next list counts as whole again with its three items.
        rig.settle(100);
        const auto again = rig.run(rig.link->listNotesChecked());
        QVERIFY(again.ok());
        QVERIFY(again.value->whole);
        QCOMPARE(again.value->items.size(), 3);

        // A stray item of note 2 lands inside the next list.
        QByteArray item = hex("a0 02000000 c4000000 00000000 b80b0000");
        rig.sim.sendControl(item, rig.sim.latencyMs * 2);
        const auto doubled = rig.run(rig.link->listNotesChecked());
        QVERIFY(doubled.ok());
        // The repeated item is not filtered out. The caller gets four items and has to look at
        // whole before it concludes that a note is gone.
        QCOMPARE(doubled.value->items.size(), 4);
        QVERIFY(!doubled.value->whole);
    }

    void downloadTimeouts()
    {
        // The values fit 20 s plus 1 s for every 10,000 bytes still to come: 25,000 bytes give
        // 22.5 s, and with 20,000 already held the remaining 5,000 give 20.5 s.
        QCOMPARE(RecorderLink::downloadTimeoutSeconds(25'000, 0), 22.5);
        QCOMPARE(RecorderLink::downloadTimeoutSeconds(25'000, 20'000), 20.5);
        QCOMPARE(RecorderLink::downloadTimeoutSeconds(2'000'000, 0), 220.0);
        // More bytes held than the note has must count as nothing left, not as a negative amount
        // that would shorten the wait.
        QCOMPARE(RecorderLink::downloadTimeoutSeconds(100, 5000), 20.0);
    }

    void downloadWholeNote()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        const auto &note = rig.sim.addNote(7, 25'000);
        QList<qint64> progress;
        const auto out = rig.run(rig.link->download(
            { 7, 25'000, std::nullopt, 3000 }, {}, [&](qint64 held) { progress.append(held); }));
        QVERIFY2(out.ok(), qPrintable(describe(out)));
        QCOMPARE(*out.value, note.file);
        // 25,000 bytes in chunks of 200 make 125 reports, each with the total held so far and not
        // with the size of the chunk.
        QCOMPARE(progress.size(), 125);
        QCOMPARE(progress.first(), 200);
        QCOMPARE(progress.last(), 25'000);
        // A finished note leaves nothing to resume from.
        QVERIFY(rig.link->partial().isEmpty());
        QCOMPARE(rig.timers.activeCount(), 0);
    }

    void downloadWithACorruptedByteFails()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        rig.sim.addNote(7, 5000);
        rig.sim.corruptAt = 3210;
        const auto out = rig.run(rig.link->download({ 7, 5000, std::nullopt, 0 }, {}));
        COMPARE_FAILURE(out, Kind::corrupt);
        // Nobody can tell which byte is wrong, so none are kept. A resumed download would carry
        // the bad byte along, and its CRC would not cover it.
        QVERIFY(rig.link->partial().isEmpty());
        // Asked again, the recorder sends it right.
        const auto again = rig.run(rig.link->download({ 7, 5000, std::nullopt, 0 }, {}));
        QVERIFY(again.ok());
        QCOMPARE(*again.value, rig.sim.notes[7].file);
    }

    void downloadResumesAfterATimeout()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        // With chunks of 100 the recorder stops exactly at a chunk boundary, after seven of them.
        rig.sim.chunkPayload = 100;
        rig.sim.addNote(7, 25'000);
        rig.sim.stallAt = 700;
        const RecorderNoteInfo info { 7, 25'000, std::nullopt, 0 };
        const qint64 start = rig.nowMs();
        const auto first = rig.run(rig.link->download(info, {}));
        COMPARE_FAILURE(first, Kind::timeout);
        // The limit is worked out once, at the start: 20 s + 2.5 s. Chunks that arrive do not
        // restart it.
        QCOMPARE(rig.nowMs() - start, 22'500);
        // What arrived in order is kept under the note's id, and the caller passes it to the next
        // attempt.
        QCOMPARE(rig.link->partial().value(7), rig.sim.notes[7].file.left(700));

        // The next attempt asks from byte 700; the CRC the recorder reports covers only what it sends now.
        const auto second = rig.run(rig.link->download(info, rig.link->partial().value(7)));
        QVERIFY2(second.ok(), qPrintable(describe(second)));
        QCOMPARE(rig.sim.downloadStartOffset, quint32(700));
        QCOMPARE(*second.value, rig.sim.notes[7].file);
        QVERIFY(rig.link->partial().isEmpty());
    }

    void downloadKeepsBytesAfterADeviceError()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        rig.sim.chunkPayload = 100;
        rig.sim.addNote(7, 2000);
        rig.sim.stallAt = 1200;
        const auto out = watch(rig.link->download({ 7, 2000, std::nullopt, 0 }, {}));
        // Long enough for the 1,200 bytes to arrive before the error is sent.
        rig.settle(100);
        rig.sim.sendControl(hex("e004"));
        rig.finish(out);
        QCOMPARE(describe(*out), QStringLiteral("The recorder reported error 4."));
        // A device error, like a time-out, says nothing against the bytes already received, so
        // they can be resumed from.
        QCOMPARE(rig.link->partial().value(7).size(), 1200);
    }

    void disconnectMidDownloadLosesTheBytes()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        rig.sim.addNote(7, 5000);
        rig.sim.disconnectAt = 1000;
        const auto out = rig.run(rig.link->download({ 7, 5000, std::nullopt, 0 }, {}));
        COMPARE_FAILURE(out, Kind::disconnected);
        // Unlike a time-out or a device error, a disconnect leaves nothing to resume in the link.
        QVERIFY(rig.link->partial().isEmpty());
    }

    void resumedDownloadChecksOnlyTheTransfer()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        const QByteArray file = rig.sim.addNote(7, 3000).file;
        const RecorderNoteInfo info { 7, 3000, std::nullopt, 0 };
        // The recorder reports the CRC of the whole note instead of the bytes it sent.
        QByteArray end = hex("a2 07000000");
        // The total is right, so only the CRC can make this fail: the link computes it over bytes
        // 1000 to 2999, the ones sent in this transfer.
        appendUInt32LE(end, 3000);
        appendUInt32LE(end, crc32(file));
        rig.sim.replaceReply[F::downloadRequest] = end;
        COMPARE_FAILURE(rig.run(rig.link->download(info, file.left(1000))), Kind::corrupt);

        // Resumed bytes that are wrong pass the CRC; the length still has to match.
        rig.sim.replaceReply.clear();
        QByteArray tampered = file.left(1000);
        // Flips one bit in a byte the recorder will not send again.
        tampered[10] = char(tampered[10] ^ 1);
        const auto out = rig.run(rig.link->download(info, tampered));
        QVERIFY(out.ok());
        // Only the part after byte 1000 is compared, because the result still contains the altered
        // byte. The caller answers for the bytes it hands in.
        QCOMPARE(out.value->mid(1000), file.mid(1000));
    }

    void chunksOutOfPlaceAreDropped()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        rig.sim.addNote(8, 4096);
        rig.sim.stallAt = 0; // the recorder sends nothing by itself
        // The link expects 1,536 bytes, three chunks of 512, which the test sends by hand.
        const auto out = watch(rig.link->download({ 8, 1536, std::nullopt, 0 }, {}));
        rig.settle(10);
        const QByteArray file = SimRecorder::noteContent(8, 4096);
        // Builds a data frame: type, note id, offset and then that part of the file.
        auto chunk = [&](quint32 id, quint32 offset, int length) {
            QByteArray f = hex("02");
            appendUInt32LE(f, id);
            appendUInt32LE(f, offset);
            return f + file.mid(offset, length);
        };
        // A chunk is taken only if it has the right note id and its offset equals the number of
        // bytes held. The count goes 0, 512, 1024, 1536, and the other frames do not move it.
        rig.sim.sendData(chunk(8, 0, 512));
        rig.sim.sendData(chunk(8, 0, 512)); // repeated
        rig.sim.sendData(chunk(9, 512, 512)); // another note
        rig.sim.sendData(chunk(8, 512, 512));
        // 1,024 bytes are held at this point, so taking this chunk would leave a hole.
        rig.sim.sendData(chunk(8, 2048, 512)); // ahead
        rig.sim.sendData(chunk(8, 1024, 512));
        rig.sim.sendData(hex("02 08000000 0006")); // too short to be a chunk
        QByteArray end = hex("a2 08000000");
        appendUInt32LE(end, 1536);
        // Covers the three accepted chunks. Had a dropped one been added to the running CRC, the
        // download would fail as corrupt.
        appendUInt32LE(end, crc32(QByteArrayView(file).first(1536)));
        // Data and end travel on different characteristics. One extra millisecond makes the end
        // arrive after the last chunk.
        rig.sim.sendControl(end, rig.sim.latencyMs + 1);
        rig.finish(out);
        QVERIFY2(out->ok(), qPrintable(describe(*out)));
        QCOMPARE(*out->value, file.left(1536));
    }

    void downloadEndForAnotherNote()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        rig.sim.addNote(1, 1000);
        rig.sim.addNote(2, 1000);
        rig.sim.stallAt = 0;
        const auto first = watch(rig.link->download({ 1, 1000, std::nullopt, 0 }, {}));
        rig.settle(10);
        // Set again because a stall is used up by one download.
        rig.sim.stallAt = 0;
        // The link keeps bytes for one transfer at a time, so this takes the place of the first
        // one while the first request still waits for its end.
        const auto second = watch(rig.link->download({ 2, 1000, std::nullopt, 0 }, {}));
        rig.settle(10);
        // The end goes to the older request, whose transfer was replaced by the newer one.
        rig.sim.sendControl(hex("a2 01000000 e8030000 00000000"));
        rig.settle(10);
        QVERIFY(first->done);
        COMPARE_FAILURE(*first, Kind::corrupt);
        // The end was consumed by the older request, so the newer download goes on waiting for its
        // own.
        QVERIFY(!second->done);
    }

    void shortDownloadEndKeepsTheBytes()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        rig.sim.addNote(1, 1000);
        // Twelve bytes, one too few. The chunks are still sent, and only the frame that ends the
        // transfer is replaced.
        rig.sim.replaceReply[F::downloadRequest] = hex("a2 01000000 e8030000 000000");
        const auto out = rig.run(rig.link->download({ 1, 1000, std::nullopt, 0 }, {}));
        COMPARE_FAILURE(out, Kind::refused);
        // The data was received in full and only the end was unreadable, so it stays available for
        // another attempt.
        QCOMPARE(rig.link->partial().value(1), rig.sim.notes[1].file);
    }

    void deleteAndReset()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        rig.sim.addNote(1, 10);
        rig.sim.addNote(2, 10);
        QVERIFY(rig.run(rig.link->deleteNote(1)).ok());
        QCOMPARE(rig.sim.notes.keys(), QList<quint32> { 2 });
        QCOMPARE(rig.sim.received.last().toHex(), QByteArray("2201000000"));

        // Gives the recorder a key, so that the test can see the reset remove it along with the
        // notes.
        rig.sim.secret = QByteArray(32, 's');
        QVERIFY(rig.run(rig.link->reset()).ok());
        QVERIFY(rig.sim.notes.isEmpty());
        QVERIFY(!rig.sim.secret);
    }

    void resetFailures_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("failure");
        QTest::newRow("result 0") << hex("8500") << text(Kind::refused);
        QTest::newRow("one byte") << hex("85") << text(Kind::refused);
        QTest::newRow("no reply") << QByteArray() << text(Kind::timeout);
    }

    void resetFailures()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, failure);
        Rig rig;
        QVERIFY(rig.setUp());
        // An empty reply in the table stands for no reply at all.
        if (reply.isEmpty())
            rig.sim.dropReplies[F::factoryReset] = 1;
        else
            rig.sim.replaceReply[F::factoryReset] = reply;
        const qint64 start = rig.nowMs();
        const auto out = rig.run(rig.link->reset());
        QCOMPARE(describe(out), failure);
        if (reply.isEmpty())
            QCOMPARE(rig.nowMs() - start, 30'000);
    }

    // ---- what the recorder sends unasked

    void events()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        const QByteArray adpcm = hex("0770 8f");
        rig.sim.startDictation(3, 250);
        // Sequence numbers wrap from 65535 to 0. The link passes them on as they are and leaves
        // gaps and order to whoever handles the events.
        rig.sim.sendAudio(3, 65535, -100, 0, adpcm);
        // A frame without samples is still reported, so its number is not lost.
        rig.sim.sendAudio(3, 0, 0, 0, {});
        rig.sim.endDictation(3, 2);
        rig.sim.cancelDictation(4);
        rig.sim.announceNote(0xDEADBEEF);
        rig.settle(10);
        QList<qint16> pcm;
        // Decoded with the function from NoteAudio.h, so this checks how events are delivered and
        // in what order, not the arithmetic.
        decodeADPCMBlock(-100, 0, adpcm, pcm);
        const QList<RecorderEvent> expected {
            RecorderEvents::DictationStart { 3, 250 },
            RecorderEvents::DictationAudio { 3, 65535, pcm },
            RecorderEvents::DictationAudio { 3, 0, {} },
            RecorderEvents::DictationEnd { 3, 2 },
            RecorderEvents::DictationCancel { 4 },
            RecorderEvents::NoteReady { 0xDEADBEEF },
        };
        QCOMPARE(rig.events.size(), expected.size());
        // Safe to index both lists, since the sizes were compared above. The index in the message
        // tells which event differs.
        for (qsizetype i = 0; i < expected.size(); ++i)
            QVERIFY2(rig.events[i] == expected[i], qPrintable(QString::number(i)));
        QCOMPARE(std::get<RecorderEvents::DictationAudio>(rig.events[1]).pcm.size(), 6);
    }

    void framesTheLinkIgnores_data()
    {
        QTest::addColumn<bool>("control");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("audio of 6 bytes") << false << hex("01 03 0100 0000");
        QTest::newRow("start of 3 bytes") << true << hex("b0 03 fa");
        QTest::newRow("end of 3 bytes") << true << hex("b1 03 02");
        QTest::newRow("cancel of 1 byte") << true << hex("b2");
        QTest::newRow("note ready of 4 bytes") << true << hex("a4 010000");
        QTest::newRow("unknown control type") << true << hex("7f 010203");
        QTest::newRow("unknown data type") << false << hex("09 010203");
        // A correct status reply, but no request is waiting, so it is dropped without being
        // stored.
        QTest::newRow("reply nobody waits for") << true << hex("91 3c0f 05 0201 01020304");
        // An empty value has no type byte, so its length has to be checked before the first byte
        // is read.
        QTest::newRow("empty control value") << true << QByteArray();
        QTest::newRow("empty data value") << false << QByteArray();
    }

    void framesTheLinkIgnores()
    {
        QFETCH(bool, control);
        QFETCH(QByteArray, frame);
        Rig rig;
        QVERIFY(rig.setUp());
        if (control)
            rig.sim.sendControl(frame);
        else
            rig.sim.sendData(frame);
        rig.settle(10);
        QVERIFY(rig.events.isEmpty());
        // Ignored frames are not logged either; the status request at the end shows that the link
        // still works.
        QVERIFY(rig.log.isEmpty());
        QVERIFY(rig.link->listItems().isEmpty());
        QVERIFY(rig.run(rig.link->status()).ok());
    }

    void valuesOfAnyOtherCharacteristicAreData()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        Q_EMIT rig.peripheral.valueUpdated(
            QBluetoothUuid(QStringLiteral("0000fff1-0000-1000-8000-00805f9b34fb")),
            hex("01 02 0500 0000 00 07"));
        QCOMPARE(rig.events.size(), 1);
        // Only the control characteristic is told apart, so this value is read as audio. Predictor
        // 0 and index 0 give step 7: code 7 adds 11, then code 0 with step 16 adds 2, which makes
        // 13.
        QCOMPARE(std::get<RecorderEvents::DictationAudio>(rig.events[0]).pcm, (QList<qint16> { 11, 13 }));
    }

    void eventsWithoutHandlerAreDropped()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        // Clearing the handler is allowed at any time, so the link has to test for one before it
        // delivers an event. Events that arrive meanwhile are not kept for a later handler.
        rig.link->setOnEvent({});
        rig.sim.announceNote(1);
        rig.sim.startDictation(1, 0);
        rig.settle(10);
        QVERIFY(rig.events.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRecorderLink)
#include "tst_recorderlink.moc"
