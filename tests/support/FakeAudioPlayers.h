#pragma once

#include "pages/AudioPlayer.h"

#include <QFile>
#include <QList>
#include <QPointer>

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
    void stop() override { ++stops; }

    void finish() { Q_EMIT finished(); }
    void fail() { Q_EMIT unplayable(); }

    QString path;
    bool fileExisted = false;
    QByteArray bytes;
    int plays = 0;
    int stops = 0;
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
        made.append(player.get());
        return player;
    }

    // The players made so far; null where the owner let one go.
    FakeAudioPlayer *last() const { return made.isEmpty() ? nullptr : made.last().data(); }

    bool hasOutput = true;
    int creates = 0;
    QList<QPointer<FakeAudioPlayer>> made;
};
