/*
 * Filters the server's sources down to usable microphones and decides which one to record from.
 * The stored uid is looked up afresh on each call, so a device that is plugged in again is found
 * without a new choice.
 */
#include "dictation/audio/Microphone.h"

#include "base/Defaults.h"
#include "platform/AudioServer.h"

Microphones::Microphones(AudioServer &server, Defaults &defaults)
    : m_server(server)
    , m_defaults(defaults)
{
}

// Sources without a name or description are dropped too: the name becomes the uid, the description
// the text shown.
QList<Microphone> Microphones::inputsOf(const QList<AudioSource> &sources)
{
    QList<Microphone> list;
    for (const AudioSource &s : sources) {
        if (s.monitor || s.name.isEmpty() || s.description.isEmpty())
            continue;
        list.append({ s.index, s.name, s.description });
    }
    return list;
}

QList<Microphone> Microphones::all(const AudioServer &server)
{
    return inputsOf(server.sources());
}

QList<Microphone> Microphones::all() const
{
    return all(m_server);
}

// Searches the unfiltered sources, so the id of a monitor is answered as well.
std::optional<QString> Microphones::name(quint32 id) const
{
    for (const AudioSource &s : m_server.sources()) {
        if (s.index == id && !s.description.isEmpty())
            return s.description;
    }
    return std::nullopt;
}

// A stored value that isn't a string counts as no choice.
QString Microphones::storedUid(const Defaults &defaults)
{
    const QVariant v = defaults.value(QString::fromLatin1(DefaultsKey::microphoneUID));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

// With "usb" stored but unplugged and "builtin" as default, the result is builtin with isDefault
// true. If the default is a monitor, the device is empty and isDefault is still true.
Microphones::Resolution Microphones::resolve(const AudioServer &server, const QString &uid)
{
    if (!uid.isEmpty()) {
        for (const Microphone &m : all(server)) {
            if (m.uid == uid)
                return { m, false };
        }
    }
    // Nothing chosen, or the chosen one is unplugged (the choice stays stored for its return).
    // The default passes the same test as the list: with no microphone left the server makes
    // the speakers' monitor its default input, and that must never be recorded.
    const QString def = server.defaultSourceName();
    if (def.isEmpty())
        return { std::nullopt, true };
    for (const Microphone &m : all(server)) {
        if (m.uid == def)
            return { m, true };
    }
    return { std::nullopt, true };
}

std::optional<Microphone> Microphones::selected() const
{
    return resolve(m_server, storedUid(m_defaults)).device;
}

// Both keys are written or removed together, so the stored name always belongs to the stored uid.
void Microphones::select(const std::optional<Microphone> &microphone)
{
    if (microphone) {
        m_defaults.setValue(QString::fromLatin1(DefaultsKey::microphoneUID), microphone->uid);
        m_defaults.setValue(QString::fromLatin1(DefaultsKey::microphoneName), microphone->name);
    } else {
        m_defaults.remove(QString::fromLatin1(DefaultsKey::microphoneUID));
        m_defaults.remove(QString::fromLatin1(DefaultsKey::microphoneName));
    }
}
