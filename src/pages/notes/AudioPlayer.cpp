#include "pages/notes/AudioPlayer.h"

#include "pages/common/PagesLog.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

namespace {

class MediaAudioPlayer final : public AudioPlayer
{
public:
    MediaAudioPlayer(const QAudioDevice &device, const QString &path)
        : m_output(device)
        , m_player()
    {
        m_player.setAudioOutput(&m_output);
        // The backend reads the file only once playback starts: a file it cannot decode is
        // reported here, after play() has returned.
        connect(&m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error error, const QString &description) {
                qCInfo(lcPages) << "Note audio stopped:" << error << description;
                // The backend marks the media invalid around the error, in either order: decide
                // once both are in.
                QMetaObject::invokeMethod(
                    this,
                    [this, error] {
                        end(error == QMediaPlayer::FormatError
                            || m_player.mediaStatus() == QMediaPlayer::InvalidMedia);
                    },
                    Qt::QueuedConnection);
            });
        connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia)
                end(false);
            else if (status == QMediaPlayer::InvalidMedia)
                end(true);
        });
        connect(&m_player, &QMediaPlayer::positionChanged, this, [this](qint64 position) {
            if (position > 0 && !m_flowing) {
                m_flowing = true;
                Q_EMIT flowing();
            }
        });
        m_player.setSource(QUrl::fromLocalFile(path));
    }

    ~MediaAudioPlayer() override
    {
        // Nothing reaches the owner once it let go of this player.
        disconnect(&m_player, nullptr, this, nullptr);
        m_player.stop();
    }

    void play() override { m_player.play(); }
    void stop() override
    {
        m_ended = true;
        m_player.stop();
    }

private:
    void end(bool unplayableFile)
    {
        if (m_ended)
            return;
        m_ended = true;
        if (unplayableFile)
            Q_EMIT unplayable();
        else
            Q_EMIT finished();
    }

    QAudioOutput m_output;
    QMediaPlayer m_player;
    bool m_ended = false;
    bool m_flowing = false;
};

} // namespace

std::unique_ptr<AudioPlayer> MediaAudioPlayers::create(const QString &path)
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return nullptr;
    return std::make_unique<MediaAudioPlayer>(device, path);
}
