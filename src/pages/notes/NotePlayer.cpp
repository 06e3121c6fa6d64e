#include "pages/notes/NotePlayer.h"

#include "pages/common/PagesLog.h"
#include "pages/notes/AudioPlayer.h"
#include "service/SayvoAPI.h"

#include <QFile>
#include <QTemporaryFile>

NotePlayer::NotePlayer(SayvoAPI &api, AudioPlayers &players, NoteAudioCache &cache, QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_players(players)
    , m_cache(cache)
{
}

NotePlayer::~NotePlayer()
{
    if (m_player)
        disconnect(m_player.get(), nullptr, this, nullptr);
    m_player.reset();
    m_uncached.reset();
}

void NotePlayer::play(const QString &noteId)
{
    run(this, m_api, noteId);
}

QCoro::Task<void> NotePlayer::run(QPointer<NotePlayer> self, SayvoAPI &api, QString noteId)
{
    self->m_cache.prepare();
    const std::optional<QString> cached = self->m_cache.fileFor(noteId);
    if (cached && QFile::exists(*cached)) {
        self->start(noteId, *cached, nullptr);
        co_return;
    }

    // An id that cannot name a cache file is fetched into a file of its own inside the
    // folder, played from there and removed with its player.
    std::unique_ptr<QTemporaryFile> uncached;
    QString path;
    if (cached) {
        path = *cached;
    } else {
        uncached
            = std::make_unique<QTemporaryFile>(self->m_cache.folder() + QStringLiteral("/.uncached-XXXXXX"));
        if (!uncached->open()) {
            qCWarning(lcPages) << "Couldn't make a file for a note's audio";
            co_return;
        }
        uncached->close();
        path = uncached->fileName();
    }

    self->setLoading(noteId);
    bool fetched = false;
    try {
        co_await api.downloadNoteAudio(noteId, path);
        fetched = true;
    } catch (const std::exception &error) {
        qCInfo(lcPages) << "Couldn't fetch a note's audio:" << error.what();
    }
    if (fetched)
        NoteAudioCache::makePrivate(path);
    if (!self)
        co_return; // the page went: the file stays for the next visit
    self->setLoading(std::nullopt);
    if (fetched)
        self->start(noteId, path, std::move(uncached));
}

void NotePlayer::start(const QString &noteId, const QString &path, std::unique_ptr<QTemporaryFile> uncached)
{
    std::unique_ptr<AudioPlayer> player = m_players.create(path);
    if (!player)
        return; // no audio output: nothing plays
    AudioPlayer *raw = player.get();
    connect(raw, &AudioPlayer::finished, this, [this] {
        release();
        setPlaying(std::nullopt);
    });
    // A file the backend cannot decode would fail on every press from the cache: it goes,
    // so the next press fetches the note anew.
    const bool fromCache = !uncached;
    connect(raw, &AudioPlayer::unplayable, this, [this, path, fromCache] {
        qCInfo(lcPages) << "A note's audio could not be played";
        release();
        if (fromCache)
            QFile::remove(path);
        setPlaying(std::nullopt);
    });
    // The player held before goes first (its late end reaches nobody) and its sound with it.
    release();
    if (fromCache)
        m_cache.played(path);
    m_player = std::move(player);
    m_uncached = std::move(uncached);
    setPlaying(noteId);
    raw->play();
}

void NotePlayer::stop()
{
    release();
    setPlaying(std::nullopt);
}

void NotePlayer::toggle(const QString &noteId)
{
    if (m_playing == noteId) {
        stop();
        return;
    }
    stop();
    play(noteId);
}

void NotePlayer::release()
{
    if (m_player) {
        disconnect(m_player.get(), nullptr, this, nullptr);
        m_player->stop();
        // A player may be letting go of itself from inside its own signal.
        m_player.release()->deleteLater();
    }
    m_uncached.reset();
}

void NotePlayer::setPlaying(std::optional<QString> id)
{
    if (m_playing == id)
        return;
    m_playing = std::move(id);
    Q_EMIT playingChanged();
}

void NotePlayer::setLoading(std::optional<QString> id)
{
    if (m_loading == id)
        return;
    m_loading = std::move(id);
    Q_EMIT loadingChanged();
}
