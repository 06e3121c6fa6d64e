#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class Defaults;
struct RecorderNoteInfo;

// The keys of notes the service has but whose delete on the recorder has not yet succeeded,
// kept in the user default "recorderUploadedNotes" so a note whose delete failed is not
// uploaded twice. Every change reads the stored list afresh and writes it back whole.
class UploadedNotes
{
public:
    static constexpr int maxKeys = 500;

    explicit UploadedNotes(Defaults &defaults);

    // A stored value that is not an array of strings reads as empty.
    QSet<QString> keys() const;
    // Whether the note with this key was uploaded (keys of earlier versions match no note).
    bool contains(const QString &key) const;
    // Adds the key and writes the settings file out at once; false when the file could not be
    // written, in which case nothing may rely on the key being kept.
    bool remember(const QString &key);
    void forget(const QString &key);
    // Drops the keys of a recorder's notes that are no longer on it: a delete whose reply was
    // lost may still have happened, and its key would otherwise stay for good. Keys in the
    // forms of earlier versions, which match no note, go too. Only for a list known to be
    // whole (ended by its own end frame after its own items).
    // Returns the keys it dropped.
    QStringList forgetNotListed(const QString &deviceId, const QList<RecorderNoteInfo> &listed);

private:
    void write(const QSet<QString> &keys);

    Defaults &m_defaults;
};
