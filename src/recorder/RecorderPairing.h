#pragma once

#include "recorder/RecorderState.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

class BleCentral;
class Clock;
class RecorderManager;
class SayvoAPI;
class SecretStore;
class Timers;

// The search for recorders in pairing mode and the pairing with one of them: connects the
// picked recorder, checks it is the one picked, claims it at the service, agrees a new secret
// with it and keeps it as a known recorder. Owned by the recorder manager, whose published
// pairing step and candidates it drives; main thread only.
class RecorderPairing : public QObject
{
    Q_OBJECT
public:
    struct Dependencies
    {
        RecorderManager &manager;
        BleCentral &central;
        SayvoAPI &api;
        SecretStore &secrets;
        Clock &clock;
        Timers &timers;
    };

    // How long a picked recorder has to connect before the pairing gives up.
    static constexpr qint64 connectTimeoutMs = 15'000;
    static constexpr qint64 pollMs = 50;

    explicit RecorderPairing(Dependencies deps, QObject *parent = nullptr);

    // The Recorder page's search: only from the idle step.
    void startSearching();
    // "Try again" after a failed pairing: from any step.
    void searchAgain();
    // Never fails: the outcome is the pairing step.
    QCoro::Task<void> pair(RecorderState::Candidate candidate);
    // The Recorder page's pick: pairs with the listed candidate of that identifier.
    void pairCandidate(const QString &candidateId);
    // The pairing panel was closed.
    void stopPairing();

    // The peripheral a running pairing connects: its connection is left to the pairing.
    bool isPairing(const QString &address) const
    {
        return !m_peripheral.isEmpty() && address == m_peripheral;
    }

private:
    struct Claimed;

    void restartSearch();
    QCoro::Task<void> waitForLink(QString address);
    // Connects, checks, claims and pairs the candidate; throws what ends the pairing.
    QCoro::Task<Claimed> claim(RecorderState::Candidate candidate);

    RecorderManager &m_manager;
    BleCentral &m_central;
    SayvoAPI &m_api;
    SecretStore &m_secrets;
    Clock &m_clock;
    Timers &m_timers;
    QString m_peripheral;
};
