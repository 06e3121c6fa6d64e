#pragma once

#include <QMetaObject>
#include <QString>
#include <optional>

class AuthStore;

// The folder of the notes' audio, "NoteAudio" in the user's cache folder: one file per note,
// named by its id and ".m4a", kept for later plays. The folder is private to the user (0700,
// its files 0600) and is made the first time it is needed. It keeps itself under maxBytes,
// letting the least recently played files go first; a deleted note's file goes with the note,
// and every file goes at sign-out (they are the account's voice recordings).
class NoteAudioCache
{
public:
    static constexpr auto folderName = "NoteAudio";
    static constexpr auto extension = ".m4a";
    static constexpr qint64 maxBytes = 512LL * 1024 * 1024;

    // folder: the cache's folder; empty: "NoteAudio" in the XDG cache folder. limit: the
    // size the folder is kept under.
    explicit NoteAudioCache(QString folder = {}, qint64 limit = maxBytes);

    QString folder() const { return m_folder; }

    // Makes the folder (with its parents) once; a failure is left to the writes that follow.
    void prepare();

    // Whether id names one file inside the folder: one path component, not empty, not "." or
    // "..", without "/" or NUL. Any other id never names a file here.
    static bool isFileName(const QString &id);
    // The cache file of the note id, or nothing when its id cannot name one.
    std::optional<QString> fileFor(const QString &id) const;
    // Makes a file readable and writable by its owner alone (a download lands with the
    // process's default mode).
    static void makePrivate(const QString &path);

    // A file is played: it becomes the most recently played, and the files played longest
    // ago go until the folder is under its limit again (the one just played stays).
    void played(const QString &path);
    // The note is gone from the account: so is its audio.
    void remove(const QString &id);
    // Every file of the folder goes.
    void clear();
    // Empties the folder whenever auth signs out; the connection lives as long as auth.
    QMetaObject::Connection clearAtSignOut(AuthStore &auth) const;

private:
    QString m_folder;
    qint64 m_limit;
    bool m_prepared = false;
};
