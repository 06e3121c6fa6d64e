#pragma once

#include "service/Records.h"
#include "service/SaveOutcome.h"

#include <QObject>
#include <optional>

#include <qcoro/qcorotask.h>

class SayvoAPI;
class SettingsSaveQueue;

// The last copy of the user's service-side settings that the client received, for the
// pages and the correction learner. Written by load(), by the editors and the learner
// with the settings their own calls returned, and cleared by sign-out.
class SettingsStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasSettings READ hasSettings NOTIFY settingsChanged)
    Q_PROPERTY(QString loadError READ loadErrorText NOTIFY loadErrorChanged)
    Q_PROPERTY(bool hasLoadError READ hasLoadError NOTIFY loadErrorChanged)
public:
    // How long a quit waits for the saves still queued or in flight.
    static constexpr int quitFlushMs = 1500;

    explicit SettingsStore(SayvoAPI &api, QObject *parent = nullptr);

    const std::optional<RemoteSettings> &settings() const { return m_settings; }
    const std::optional<QString> &loadError() const { return m_loadError; }
    bool hasSettings() const { return m_settings.has_value(); }
    bool hasLoadError() const { return m_loadError.has_value(); }
    QString loadErrorText() const { return m_loadError.value_or(QString()); }

    // Fetches the settings; never fails to its caller. A reply that arrives after a newer
    // write (an editor's save, the learner's reply, a sign-out, a newer load) is dropped.
    QCoro::Task<void> load();
    Q_INVOKABLE void reload();

    // An editor's or the learner's copy from its own call; replaces the whole value.
    void setSettings(const RemoteSettings &settings);
    // Sign-out: both members absent.
    void clear();

    // Every editor's update goes through here: sent in order, one at a time, and the
    // service's reply becomes the settings. Throws what the call threw.
    QCoro::Task<RemoteSettings> save(SettingsPatch patch);
    // The same, with its end as a value: it never throws.
    QCoro::Task<SaveOutcome> trySave(SettingsPatch patch);
    SettingsSaveQueue &saves() { return *m_saves; }
    const SettingsSaveQueue &saves() const { return *m_saves; }

    // Bumped by every sign-out: a save made in an earlier session is dropped.
    quint64 session() const { return m_session; }

    // The program quits: editors send what they still hold back (flushRequested), then the
    // saves queued or in flight get up to timeoutMs to be answered. False, and a log line,
    // when the wait was cut.
    bool flushForQuit(int timeoutMs = quitFlushMs);

Q_SIGNALS:
    void settingsChanged();
    void loadErrorChanged();
    // Every editor with an edit waiting sends it now.
    void flushRequested();

private:
    void writeSettings(std::optional<RemoteSettings> settings);
    void writeLoadError(std::optional<QString> error);

    SayvoAPI &m_api;
    SettingsSaveQueue *m_saves;
    std::optional<RemoteSettings> m_settings;
    std::optional<QString> m_loadError;
    // Every load takes a ticket when it starts; every write records the newest ticket it
    // is as fresh as. A load's reply counts only when its ticket is newer than that.
    quint64 m_nextTicket = 0;
    quint64 m_lastWrite = 0;
    quint64 m_session = 0;
};
