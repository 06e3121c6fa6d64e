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

bool UploadedNotes::containsNote(const QString &deviceId, const RecorderNoteInfo &note) const
{
    const QSet<QString> stored = keys();
    return stored.contains(RecorderInbox::noteKey(deviceId, note))
        || stored.contains(RecorderInbox::legacyNoteKey(deviceId, note));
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

void UploadedNotes::forgetNote(const QString &deviceId, const RecorderNoteInfo &note)
{
    QSet<QString> stored = keys();
    stored.remove(RecorderInbox::noteKey(deviceId, note));
    stored.remove(RecorderInbox::legacyNoteKey(deviceId, note));
    write(stored);
}

QStringList UploadedNotes::forgetNotListed(const QString &deviceId, const QList<RecorderNoteInfo> &listed)
{
    QSet<QString> listedKeys;
    for (const RecorderNoteInfo &note : listed) {
        listedKeys.insert(RecorderInbox::noteKey(deviceId, note));
        listedKeys.insert(RecorderInbox::legacyNoteKey(deviceId, note));
    }
    QSet<QString> stored = keys();
    const QString prefix = deviceId + QLatin1Char('-');
    QStringList dropped;
    stored.removeIf([&](const QString &key) {
        if (!key.startsWith(prefix) || listedKeys.contains(key))
            return false;
        dropped.append(key);
        return true;
    });
    if (!dropped.isEmpty())
        write(stored);
    return dropped;
}
