#pragma once

#include <QList>
#include <QSet>
#include <QString>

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
    bool contains(const QString &key) const { return keys().contains(key); }
    void remember(const QString &key);
    void forget(const QString &key);
    // Drops the keys of a recorder's notes that are no longer on it: a delete whose reply was
    // lost may still have happened, and its key would otherwise stay for good.
    void forgetNotListed(const QString &deviceId, const QSet<QString> &listedKeys);

private:
    void write(const QSet<QString> &keys);

    Defaults &m_defaults;
};
