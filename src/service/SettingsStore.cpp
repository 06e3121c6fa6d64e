/*
 * Holds the settings and decides by ticket which result may replace them. Loads and writes draw
 * from one counter, so a load can tell whether something newer was written while it waited. Saves
 * go through the queue, which hands successful replies back through setSettings().
 */
#include "service/SettingsStore.h"

#include "service/SayvoAPI.h"
#include "service/SettingsSaveQueue.h"

#include "service/ServiceLog.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

SettingsStore::SettingsStore(SayvoAPI &api, QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_saves(new SettingsSaveQueue(api, *this, this))
{
}

QCoro::Task<RemoteSettings> SettingsStore::save(SettingsPatch patch)
{
    return m_saves->save(std::move(patch));
}

QCoro::Task<SaveOutcome> SettingsStore::trySave(SettingsPatch patch)
{
    try {
        co_await m_saves->save(std::move(patch));
    } catch (...) {
        co_return SaveOutcome::ofCurrentException();
    }
    co_return SaveOutcome::ok();
}

bool SettingsStore::flushForQuit(int timeoutMs)
{
    Q_EMIT flushRequested();
    // Counted after the signal, so that saves the editors start while handling it are included.
    if (m_saves->pending() == 0)
        return true;
    QEventLoop loop;
    QTimer cut;
    cut.setSingleShot(true);
    connect(&cut, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The signal also fires when a save is added, hence the check for zero.
    connect(m_saves, &SettingsSaveQueue::pendingChanged, &loop, [this, &loop] {
        if (m_saves->pending() == 0)
            loop.quit();
    });
    cut.start(timeoutMs);
    loop.exec();
    const int left = m_saves->pending();
    if (left > 0)
        qCWarning(lcApi).noquote() << QStringLiteral(
            "Quit before %1 settings save(s) were answered (waited %2 ms)")
                                          .arg(left)
                                          .arg(timeoutMs);
    return left == 0;
}

QCoro::Task<void> SettingsStore::load()
{
    QPointer self(this);
    const quint64 ticket = ++m_nextTicket;
    std::optional<RemoteSettings> fetched;
    QString error;
    try {
        fetched = co_await m_api.fetchSettings();
    } catch (const ServiceError &e) {
        error = e.description();
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    // A load with ticket 1 is dropped, error included, if setSettings() took ticket 2 meanwhile.
    // Of two loads, the older still counts if it answers first.
    if (!self || ticket <= m_lastWrite)
        co_return;
    if (fetched) {
        m_lastWrite = ticket;
        writeSettings(std::move(fetched));
        writeLoadError(std::nullopt);
    } else {
        // A failed load keeps the earlier settings and leaves m_lastWrite alone, so an older load
        // still in flight can succeed.
        writeLoadError(error);
    }
}

void SettingsStore::reload()
{
    load();
}

void SettingsStore::setSettings(const RemoteSettings &settings)
{
    // A fresh ticket outdates the loads already in flight.
    m_lastWrite = ++m_nextTicket;
    writeSettings(settings);
}

void SettingsStore::clear()
{
    // The new session makes the queue refuse earlier saves; the new ticket does the same for
    // loads.
    ++m_session;
    m_lastWrite = ++m_nextTicket;
    writeSettings(std::nullopt);
    writeLoadError(std::nullopt);
}

void SettingsStore::writeSettings(std::optional<RemoteSettings> settings)
{
    if (m_settings == settings)
        return;
    m_settings = std::move(settings);
    Q_EMIT settingsChanged();
}

void SettingsStore::writeLoadError(std::optional<QString> error)
{
    if (m_loadError == error)
        return;
    m_loadError = std::move(error);
    Q_EMIT loadErrorChanged();
}
