#pragma once

#include "shell/kit/StatusText.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class AuthStore;
class SayvoAPI;
class Timer;
class Timers;

// The Settings page's "Name" row: the field filled once from the account, saved to the
// service 0.8 s after the last change (at once on Return), with the save state beside it.
// The account the service returns goes into the account store.
class NameRowModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Settings page")
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY loadedChanged)
    Q_PROPERTY(int statusKind READ statusKind NOTIFY statusChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusChanged)
public:
    static constexpr qint64 typingDelayMs = 800;
    static constexpr qint64 savedShownMs = 2000;

    NameRowModel(SayvoAPI &api, AuthStore &auth, Timers &timers, QObject *parent = nullptr);

    QString name() const { return m_name; }
    // Every change of the text schedules a save after the typing delay.
    void setName(const QString &name);
    bool isLoaded() const { return m_loaded; }
    StatusText::Status status() const { return m_status; }
    int statusKind() const { return m_status.kind(); }
    QString statusMessage() const { return StatusText::text(m_status); }

    // Return in the field: saves now.
    Q_INVOKABLE void submit();
    // Fills the field from the account the first time one is known.
    void loadName();
    // A save after delayMs, in place of any pending one.
    void scheduleSave(qint64 delayMs);
    // Saves sent and not answered yet.
    int savesInFlight() const { return m_inFlight; }

Q_SIGNALS:
    void nameChanged();
    void loadedChanged();
    void statusChanged();

private:
    void setStatus(const StatusText::Status &status);
    void saveNow();
    QCoro::Task<void> send(QString name, quint64 sequence);

    SayvoAPI &m_api;
    QPointer<AuthStore> m_auth;
    Timer *m_debounce = nullptr;
    Timer *m_savedTimer = nullptr;
    QString m_name;
    bool m_loaded = false;
    StatusText::Status m_status;
    // Numbers the saves sent; only the newest one's reply is applied.
    quint64 m_lastSent = 0;
    int m_inFlight = 0;
};
