#pragma once

#include "pages/notes/NoteAudioCache.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class AudioPlayer;
class AudioPlayers;
class QTemporaryFile;
class SayvoAPI;

// Plays the audio of one recorder note at a time for the Notes page: fetched from the service
// the first time, played from the cache after that. Publishes the note that plays and the
// note whose audio is being fetched. Made by the page and gone with it; a fetch still running
// then keeps its file and plays nothing.
class NotePlayer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Notes page.")
    Q_PROPERTY(QString playing READ playingId NOTIFY playingChanged)
    Q_PROPERTY(QString loading READ loadingId NOTIFY loadingChanged)
public:
    NotePlayer(SayvoAPI &api, AudioPlayers &players, NoteAudioCache &cache, QObject *parent = nullptr);
    ~NotePlayer() override;

    const std::optional<QString> &playing() const { return m_playing; }
    const std::optional<QString> &loading() const { return m_loading; }
    QString playingId() const { return m_playing.value_or(QString()); }
    QString loadingId() const { return m_loading.value_or(QString()); }

    // Plays the note's audio, fetching it first when it is not in the cache.
    void play(const QString &noteId);
    // Ends what plays; a fetch under way goes on.
    Q_INVOKABLE void stop();
    // A row's Play and Pause: stops the note when it plays, else stops whatever plays and
    // plays the note.
    Q_INVOKABLE void toggle(const QString &noteId);

Q_SIGNALS:
    void playingChanged();
    void loadingChanged();

private:
    static QCoro::Task<void> run(QPointer<NotePlayer> self, SayvoAPI &api, QString noteId);
    void start(const QString &noteId, const QString &path, std::unique_ptr<QTemporaryFile> uncached);
    void release();
    void setPlaying(std::optional<QString> id);
    void setLoading(std::optional<QString> id);

    SayvoAPI &m_api;
    AudioPlayers &m_players;
    NoteAudioCache &m_cache;
    std::unique_ptr<AudioPlayer> m_player;
    // The file of a note whose id names no cache file; removed with its player.
    std::unique_ptr<QTemporaryFile> m_uncached;
    std::optional<QString> m_playing;
    std::optional<QString> m_loading;
};
