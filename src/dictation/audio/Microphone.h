#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

class AudioServer;
struct AudioSource;
class Defaults;

// An input device the user can pick. The id is only valid while the device is connected;
// the uid is what is stored.
struct Microphone
{
    quint32 id = 0;
    QString uid;
    QString name;

    bool operator==(const Microphone &) const = default;
};

inline size_t qHash(const Microphone &m, size_t seed = 0)
{
    return qHashMulti(seed, m.id, m.uid, m.name);
}

// The microphones the sound server has now, and the user's choice among them.
class Microphones
{
public:
    Microphones(AudioServer &server, Defaults &defaults);

    // The input devices now present, in the server's order; outputs' monitors are left out.
    QList<Microphone> all() const;
    static QList<Microphone> inputsOf(const QList<AudioSource> &sources);
    static QList<Microphone> all(const AudioServer &server);

    // The name of a present device by id.
    std::optional<QString> name(quint32 id) const;

    // The device to record from: the stored choice when connected, else the default input.
    std::optional<Microphone> selected() const;
    struct Resolution
    {
        std::optional<Microphone> device;
        bool isDefault = false; // the default input, because nothing (present) was chosen
    };
    static Resolution resolve(const AudioServer &server, const QString &uid);

    // Stores the choice ("microphoneUID", "microphoneName"); none goes back to the default.
    void select(const std::optional<Microphone> &microphone);

    static QString storedUid(const Defaults &defaults);

private:
    AudioServer &m_server;
    Defaults &m_defaults;
};
