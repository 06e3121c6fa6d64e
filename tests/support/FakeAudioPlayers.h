#pragma once

#include "pages/notes/AudioPlayer.h"

#include <QFile>
#include <QList>
#include <QPointer>
#include <memory>

// Players that play nothing: each records its file (and whether that file existed when it
// was made) and ends when the test says so.
class FakeAudioPlayer final : public AudioPlayer
{
public:
    explicit FakeAudioPlayer(const QString &path)
        : path(path)
        , fileExisted(QFile::exists(path))
        , bytes([&path] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }())
    {
    }

    void play() override { ++plays; }
    void stop() override
    {
        ++stops;
        ++*stopCount;
        // Some backends report the end, or an error, as they are stopped.
        if (endsWhenStopped) {
            Q_EMIT finished();
            Q_EMIT unplayable();
        }
    }

    void finish() { Q_EMIT finished(); }
    void fail() { Q_EMIT unplayable(); }

    QString path;
    bool fileExisted = false;
    QByteArray bytes;
    int plays = 0;
    int stops = 0;
    bool endsWhenStopped = false;
    // The stops, kept by the maker too: a player let go of may be gone by the time it is asked.
    std::shared_ptr<int> stopCount = std::make_shared<int>(0);
};

class FakeAudioPlayers final : public AudioPlayers
{
public:
    std::unique_ptr<AudioPlayer> create(const QString &path) override
    {
        ++creates;
        if (!hasOutput)
            return nullptr;
        auto player = std::make_unique<FakeAudioPlayer>(path);
        player->endsWhenStopped = playersEndWhenStopped;
        made.append(player.get());
        stopCounts.append(player->stopCount);
        return player;
    }

    // The players made so far; null where the owner let one go.
    FakeAudioPlayer *last() const { return made.isEmpty() ? nullptr : made.last().data(); }

    bool hasOutput = true;
    bool playersEndWhenStopped = false;
    int creates = 0;
    QList<QPointer<FakeAudioPlayer>> made;
    QList<std::shared_ptr<int>> stopCounts;
};
