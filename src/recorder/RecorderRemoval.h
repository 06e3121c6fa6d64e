#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

class RecorderManager;
class SayvoAPI;
class SecretStore;

// The removal of a recorder: its notes synced first, then the reset to its factory state, its
// deletion from the account and what this computer keeps of it. Owned by the recorder
// manager, whose published steps of removals it sets; main thread only.
class RecorderRemoval : public QObject
{
    Q_OBJECT
public:
    RecorderRemoval(RecorderManager &manager, SayvoAPI &api, SecretStore &secrets, QObject *parent = nullptr);

    // Syncs the recorder's notes, resets it to its factory state once none are left on it,
    // deletes it from the account and forgets it here. Fails with RemoveError, the reset's
    // RecorderError or the service's error; every failure ends the removal's published step.
    QCoro::Task<void> removeAndReset(QString deviceId);
    // The same, its end reported through the manager's removeFinished / removeFailed.
    QCoro::Task<void> run(QString deviceId);
    // Drops what this computer keeps of a recorder the account no longer has.
    void forgetDevice(const QString &deviceId);

private:
    // The steps after the removal's start; they throw what ends it.
    QCoro::Task<void> syncAndReset(QString deviceId);

    RecorderManager &m_manager;
    SayvoAPI &m_api;
    SecretStore &m_secrets;
};
