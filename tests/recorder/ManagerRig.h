#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "base/Defaults.h"
#include "recorder/RecorderCodec.h"
#include "recorder/RecorderDictationDelegate.h"
#include "recorder/RecorderManager.h"
#include "recorder/RecorderNoteSync.h"
#include "recorder/RecorderPairing.h"
#include "recorder/RecorderRelay.h"
#include "recorder/RecorderRemoval.h"
#include "support/SimCentral.h"
#include "support/SimRecorder.h"
#include "support/StoreEnv.h"

// A dictation controller that only records what the relay asked of it.
class FakeRecorderDelegate final : public QObject, public RecorderDictationDelegate
{
public:
    int starts = 0;
    int ends = 0;
    int cancels = 0;
    QList<QByteArray> audio;
    QList<float> levels;
    bool live = false;
    bool fromRecorder = false;

    void recorderDictationStarted() override
    {
        ++starts;
        live = true;
        fromRecorder = true;
    }
    void recorderDictationAudio(const QByteArray &samples, float levelDb) override
    {
        audio.append(samples);
        levels.append(levelDb);
    }
    void recorderDictationEnded() override
    {
        ++ends;
        live = fromRecorder = false;
    }
    void recorderDictationCancelled() override
    {
        ++cancels;
        live = fromRecorder = false;
    }
    bool hasLiveDictation() const override { return live; }
    bool isDictationFromRecorder() const override { return fromRecorder; }
};

// One manager's view of the shared central. A restart hands the old manager's view over to
// nothing: what it asks afterwards reaches no recorder and nothing is reported to it, as when
// the old process is gone, while its coroutines can still wind down.
class CentralView final : public BleCentral
{
public:
    explicit CentralView(BleCentral &target)
        : m_target(&target)
    {
        connect(&target, &BleCentral::stateChanged, this, &BleCentral::stateChanged);
        connect(&target, &BleCentral::discovered, this, &BleCentral::discovered);
        connect(&target, &BleCentral::connected, this, &BleCentral::connected);
        connect(&target, &BleCentral::connectFailed, this, &BleCentral::connectFailed);
        connect(&target, &BleCentral::disconnected, this, &BleCentral::disconnected);
    }
    void detach()
    {
        if (m_target)
            QObject::disconnect(m_target, nullptr, this, nullptr);
        m_target = nullptr;
    }

    void start() override
    {
        if (m_target)
            m_target->start();
    }
    State state() const override { return m_target ? m_target->state() : poweredOff; }
    void scan(const QList<QBluetoothUuid> &services, bool allowDuplicates) override
    {
        if (m_target)
            m_target->scan(services, allowDuplicates);
    }
    void stopScan() override
    {
        if (m_target)
            m_target->stopScan();
    }
    QStringList retrievePeripherals(const QStringList &addresses) override
    {
        return m_target ? m_target->retrievePeripherals(addresses) : QStringList();
    }
    PeripheralState peripheralState(const QString &address) const override
    {
        return m_target ? m_target->peripheralState(address) : PeripheralState::disconnected;
    }
    void connectPeripheral(const QString &address) override
    {
        if (m_target)
            m_target->connectPeripheral(address);
    }
    void cancelConnection(const QString &address) override
    {
        if (m_target)
            m_target->cancelConnection(address);
    }
    BlePeripheral *peripheral(const QString &address) const override
    {
        return m_target ? m_target->peripheral(address) : nullptr;
    }

private:
    BleCentral *m_target;
};

// The recorder manager over a simulated central and recorders, the fake service, a memory
// keychain and manual time.
struct ManagerRig : StoreEnv
{
    static inline const QString address1 = QStringLiteral("C0:FF:EE:00:00:01");
    static inline const QString address2 = QStringLiteral("C0:FF:EE:00:00:02");
    static inline const QString id1 = QStringLiteral("a1b2c3d4e5f6");
    static inline const QString id2 = QStringLiteral("0a0b0c0d0e0f");

    SimCentral central { timers };
    SimRecorder recorder1 { timers };
    SimRecorder recorder2 { timers };
    FakeRecorderDelegate delegate;
    std::unique_ptr<CentralView> view = std::make_unique<CentralView>(central);
    std::unique_ptr<RecorderManager> manager;
    // Managers replaced by restartManager() and their detached views: kept alive until their
    // coroutines have ended.
    std::vector<std::unique_ptr<RecorderManager>> abandoned;
    std::vector<std::unique_ptr<CentralView>> abandonedViews;

    explicit ManagerRig(bool signedIn = true)
        : StoreEnv(signedIn)
    {
        recorder1.deviceId = QByteArray::fromHex(id1.toLatin1());
        recorder2.deviceId = QByteArray::fromHex(id2.toLatin1());
        recorder1.secret = key(1);
        recorder2.secret = key(2);
        // Recorder clocks that were set, and a little behind.
        recorder1.clock = recorder2.clock = quint32(clock.now().toSecsSinceEpoch() - 5);
        central.addRecorder(address1, recorder1);
        central.addRecorder(address2, recorder2);
        central.setState(BleCentral::poweredOn);
        service.route(
            "PUT", QStringLiteral("/v1/devices/") + id1, FakeService::Reply::json(200, deviceJson(id1)));
        service.route(
            "PUT", QStringLiteral("/v1/devices/") + id2, FakeService::Reply::json(200, deviceJson(id2)));
        manager = std::make_unique<RecorderManager>(
            RecorderManager::Dependencies { *view, api, *auth, secrets, defaults, events, clock, timers });
        manager->setDictationDelegate(&delegate);
        manager->noteSync().inbox().setPath(inboxPath());
        secrets.saves = 0;
    }

    QString inboxPath() const { return dir.filePath(QStringLiteral("inbox")); }

    // What quitting and starting the program again does: the radio drops the recorders'
    // connections, and a fresh manager over the same stored state takes over. The old one is
    // cut off from the central and the events but not destroyed, since its coroutines may
    // still be waiting; its link fails them as the disconnect comes in.
    void restartManager()
    {
        RecorderManager *old = manager.get();
        for (const QString &address : { address1, address2 }) {
            if (central.peripheralState(address) != BleCentral::PeripheralState::disconnected) {
                if (SimRecorder *r = central.recorderAt(address))
                    r->dropConnection();
            }
        }
        for (int i = 0; i < 200
             && !(old->connectedLink(id1) == nullptr && old->connectedLink(id2) == nullptr
                 && central.peripheralState(address1) != BleCentral::PeripheralState::connected
                 && central.peripheralState(address2) != BleCentral::PeripheralState::connected);
             ++i)
            advance(1);
        view->detach();
        QObject::disconnect(&events, nullptr, old, nullptr);
        // The old manager's reconnection attempt dies with it.
        for (const QString &address : { address1, address2 }) {
            if (central.peripheralState(address) != BleCentral::PeripheralState::disconnected)
                central.cancelConnection(address);
        }
        advance(20);
        abandoned.push_back(std::move(manager));
        abandonedViews.push_back(std::move(view));
        view = std::make_unique<CentralView>(central);
        manager = std::make_unique<RecorderManager>(
            RecorderManager::Dependencies { *view, api, *auth, secrets, defaults, events, clock, timers });
        manager->setDictationDelegate(&delegate);
        manager->noteSync().inbox().setPath(inboxPath());
    }

    ~ManagerRig()
    {
        // The test's handlers may hold its locals, which are gone by now: requests still on
        // their way get the service's plain not-found.
        service.clearRoutes();
        // Requests still in flight would leave their tasks waiting forever once the network is
        // gone: the abandoned managers' too, and on a busy machine as long as run() waits.
        spinUntil([this] { return firmwareReportsInFlight() == 0; }, 30000);
        manager.reset();
        abandoned.clear();
        view.reset();
        abandonedViews.clear();
    }

    // Firmware reports on their way to the service, from the manager and the abandoned ones.
    int firmwareReportsInFlight() const
    {
        int count = manager->firmwareReportsInFlight();
        for (const auto &old : abandoned)
            count += old->firmwareReportsInFlight();
        return count;
    }

    static QByteArray key(int n) { return QByteArray(32, char(0x10 + n)); }
    static QString keyHex(int n) { return QString::fromLatin1(key(n).toHex()); }

    static QByteArray deviceJson(const QString &id, const QString &secret = {}, const QString &name = {})
    {
        QString json = QStringLiteral("{\"id\":\"%1\"").arg(id);
        if (!secret.isEmpty())
            json += QStringLiteral(",\"secret\":\"%1\"").arg(secret);
        if (!name.isEmpty())
            json += QStringLiteral(",\"name\":\"%1\"").arg(name);
        return (json + QLatin1Char('}')).toUtf8();
    }
    void serveDevices(const QList<QByteArray> &devices)
    {
        QByteArray body = "{\"devices\":[";
        for (int i = 0; i < devices.size(); ++i)
            body += (i ? "," : "") + devices[i];
        service.route("GET", QStringLiteral("/v1/devices"), FakeService::Reply::json(200, body + "]}"));
    }
    // The usual account: recorder 1 paired.
    void servePaired() { serveDevices({ deviceJson(id1, keyHex(1)) }); }

    // Runs a reload to its end (it talks to the fake service over real sockets).
    bool reload()
    {
        const int before = int(service.requests("GET", QStringLiteral("/v1/devices")).size());
        bool done = false;
        runReload(manager.get(), &done);
        const bool ok = spinUntil([&] { return done; });
        return ok && service.requests("GET", QStringLiteral("/v1/devices")).size() == before + 1;
    }
    static QCoro::Task<void> runReload(RecorderManager *m, bool *done)
    {
        co_await m->reload();
        *done = true;
    }

    // Manual time in small steps, so frames and coroutines interleave as on a device.
    void advance(qint64 ms)
    {
        for (qint64 t = 0; t < ms; ++t) {
            timers.advance(1);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            // What a turn of the event loop does: spent timers and gone links are deleted
            // (a long run would otherwise pile them up).
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Turns fake time and the event loop until done() or the step budget runs out. Uploads
    // and service calls cross real sockets, the encoder a real thread: while an upload or a
    // firmware report is under way fake time stands still (so how busy the machine is cannot
    // change what times out), up to half a minute of real time. Otherwise time moves a
    // millisecond at a time, letting sockets in, and every fourth step jumps to the next timer
    // (at most a second at once).
    bool run(const std::function<bool()> &done, int steps = 60000)
    {
        const auto outsideWork = [this] {
            if (manager->noteSync().uploadsInFlight() > 0 || firmwareReportsInFlight() > 0)
                return true;
            for (const auto &old : abandoned) {
                if (old->noteSync().uploadsInFlight() > 0)
                    return true;
            }
            return false;
        };
        QDeadlineTimer realLimit(30000);
        for (int i = 0; i < steps;) {
            if (done())
                return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (outsideWork()) {
                if (realLimit.hasExpired())
                    return done();
                QThread::usleep(100);
                continue;
            }
            ++i;
            const qint64 next = timers.nextDueInMs();
            if (next < 0 || i % 4 != 0) {
                advance(1);
                if (i % 16 == 15)
                    QThread::usleep(200);
                continue;
            }
            // Queued calls land before time moves on.
            for (int n = 0; n < 8; ++n)
                QCoreApplication::sendPostedEvents();
            if (done())
                return true;
            timers.advance(std::clamp<qint64>(next, 1, 1000));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        }
        return done();
    }
    RecorderManager::Connection connection(const QString &id) const
    {
        return manager->states().value(id).connection;
    }
    QHash<QString, QString> remembered() const
    {
        QHash<QString, QString> out;
        const QVariantMap map = defaults.value(QString::fromLatin1(DefaultsKey::recorderPeripherals)).toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            out.insert(it.key(), it.value().toString());
        return out;
    }
    // Loads the account with recorder 1 paired and lets it connect and set up.
    bool connectFirst()
    {
        servePaired();
        if (!reload())
            return false;
        advance(1);
        central.advertiseRecorder(address1, -60);
        advance(200);
        return connection(id1) == RecorderManager::Connection::connected;
    }
};
