#pragma once

#include "service/Records.h"

#include <QList>
#include <QObject>
#include <optional>

#include <qcoro/qcorotask.h>

class SayvoAPI;
class SettingsStore;

// The settings updates of every editor, sent one at a time in the order they were made:
// the next leaves only after the service answered the one before, so the service applies
// them in the user's order. Each caller still gets its own reply or error, and every
// successful reply is put into the store as it arrives. A save made before a sign-out is not
// sent after it, and its late reply is not put into the cleared store (SessionEndedError).
class SettingsSaveQueue : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int pending READ pending NOTIFY pendingChanged)
public:
    SettingsSaveQueue(SayvoAPI &api, SettingsStore &store, QObject *parent = nullptr);

    // Sends patch after every earlier save has been answered. Throws what the call threw.
    QCoro::Task<RemoteSettings> save(SettingsPatch patch);

    // Saves queued or in flight.
    int pending() const { return int(m_entries.size()); }
    // The vocabulary of the newest queued or in-flight save that carries one: what the
    // list will be once the service has taken every save made so far.
    std::optional<QStringList> pendingVocabulary() const;
    // The same for the instructions and the output script.
    std::optional<QString> pendingInstructions() const;
    std::optional<OutputScript> pendingScript() const;

Q_SIGNALS:
    void pendingChanged();
    // One save was answered; the next may go.
    void turnEnded();

private:
    struct Entry
    {
        quint64 ticket = 0;
        SettingsPatch patch;
    };
    template <typename T> std::optional<T> newest(std::optional<T> SettingsPatch::*member) const;
    void endTurn();

    SayvoAPI &m_api;
    SettingsStore &m_store;
    QList<Entry> m_entries; // the first is in flight
    quint64 m_lastTicket = 0;
};
