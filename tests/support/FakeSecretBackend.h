#pragma once

#include "service/SecretBackend.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <memory>

// A secret store that answers only when the test says so, or fails on request.
class FakeBackend final : public SecretBackend
{
public:
    struct Pending
    {
        QString op; // "read", "write", "remove"
        QString account;
        QString value;
        Done done;
    };

    QHash<QString, QString> items;
    QList<Pending> pending;
    QStringList history;
    bool unavailable = false;
    bool failWrites = false;
    // Answer each request from the event loop instead of waiting for answerNext().
    bool autoAnswer = false;
    // Whether a secret store owns its name on the bus (see SecretBackend::isRunning).
    bool running = true;

    bool isRunning() const override { return running; }

    void read(const QString &account, Done done) override
    {
        history << QStringLiteral("read ") + account;
        pending.append({ QStringLiteral("read"), account, {}, std::move(done) });
        scheduleAnswer();
    }
    void write(const QString &account, const QString &value, Done done) override
    {
        history << QStringLiteral("write ") + account + u'=' + value;
        pending.append({ QStringLiteral("write"), account, value, std::move(done) });
        scheduleAnswer();
    }
    void remove(const QString &account, Done done) override
    {
        history << QStringLiteral("remove ") + account;
        pending.append({ QStringLiteral("remove"), account, {}, std::move(done) });
        scheduleAnswer();
    }

    // Answers the oldest request the way a real store would.
    bool answerNext()
    {
        if (pending.isEmpty())
            return false;
        Pending p = pending.takeFirst();
        Result r;
        if (unavailable) {
            r.status = Status::Unavailable;
            r.detail = QStringLiteral("no secret service");
        } else if (p.op == u"read") {
            r.status = items.contains(p.account) ? Status::Ok : Status::NotFound;
            r.value = items.value(p.account);
        } else if (p.op == u"write") {
            if (failWrites) {
                r.status = Status::Failed;
                r.detail = QStringLiteral("write refused");
            } else {
                items.insert(p.account, p.value); // in place: the old value lives until here
                r.status = Status::Ok;
            }
        } else {
            r.status = items.remove(p.account) ? Status::Ok : Status::NotFound;
        }
        p.done(r);
        return true;
    }
    void scheduleAnswer()
    {
        if (autoAnswer)
            QTimer::singleShot(0, m_context.get(), [this] { answerNext(); });
    }
    void answerAll()
    {
        while (answerNext()) { }
    }

private:
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>();
};
