/*
 * Keeps the set of uploaded note keys in one user default. No copy is held in memory: keys()
 * parses the stored list, and the methods that change it edit that set and hand it to write(),
 * which replaces the whole value.
 */
#include "recorder/UploadedNotes.h"

#include "base/Defaults.h"
#include "recorder/RecorderInbox.h"
#include "recorder/RecorderRecords.h"

#include <QStringList>
#include <QVariant>

UploadedNotes::UploadedNotes(Defaults &defaults)
    : m_defaults(defaults)
{
}

QSet<QString> UploadedNotes::keys() const
{
    const QVariant stored = m_defaults.value(QString::fromLatin1(DefaultsKey::recorderUploadedNotes));
    QSet<QString> keys;
    if (stored.typeId() != QMetaType::QStringList && stored.typeId() != QMetaType::QVariantList)
        return keys;
    const QVariantList list = stored.toList();
    for (const QVariant &item : list) {
        // One entry of another type voids the whole list: "a" followed by the number 5 reads as
        // empty, not as "a".
        if (item.typeId() != QMetaType::QString)
            return {};
        keys.insert(item.toString());
    }
    return keys;
}

void UploadedNotes::write(const QSet<QString> &keys)
{
    QStringList list;
    for (const QString &key : keys) {
        if (list.size() >= maxKeys)
            break;
        list.append(key);
    }
    m_defaults.setValue(QString::fromLatin1(DefaultsKey::recorderUploadedNotes), list);
}

bool UploadedNotes::contains(const QString &key) const
{
    return keys().contains(key);
}

bool UploadedNotes::remember(const QString &key)
{
    QSet<QString> stored = keys();
    stored.insert(key);
    write(stored);
    // On the disk before anything relies on it: a process killed right after an upload must
    // find the key at its next start rather than upload the note again.
    return m_defaults.sync();
}

void UploadedNotes::forget(const QString &key)
{
    QSet<QString> stored = keys();
    // An unknown key leaves the settings untouched.
    if (stored.remove(key))
        write(stored);
}

QStringList UploadedNotes::forgetNotListed(const QString &deviceId, const QList<RecorderNoteInfo> &listed)
{
    QSet<QString> listedKeys;
    for (const RecorderNoteInfo &note : listed)
        listedKeys.insert(RecorderInbox::listingKey(deviceId, note));
    QSet<QString> stored = keys();
    // The dash ends the identifier, so a recorder "12" does not claim the keys of a recorder
    // "123".
    const QString prefix = deviceId + QLatin1Char('-');
    QStringList dropped;
    stored.removeIf([&](const QString &key) {
        if (!key.startsWith(prefix))
            return false;
        const auto name = RecorderInbox::parseName(key);
        // A key stays only if its name parses, carries a listing key and that key is among the
        // listed ones; an empty list therefore drops every key of this recorder.
        if (name && !name->listingKey.isEmpty() && listedKeys.contains(name->listingKey))
            return false;
        dropped.append(key);
        return true;
    });
    if (!dropped.isEmpty())
        write(stored);
    return dropped;
}
