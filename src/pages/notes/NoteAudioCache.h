#pragma once

#include <QString>
#include <optional>

// The folder of the notes' audio, "NoteAudio" in the user's cache folder: one file per note,
// named by its id and ".m4a", kept for later plays. The folder is private to the user (0700,
// its files 0600) and is made the first time it is needed.
class NoteAudioCache
{
public:
    static constexpr auto folderName = "NoteAudio";
    static constexpr auto extension = ".m4a";

    // folder: the cache's folder; empty: "NoteAudio" in the XDG cache folder.
    explicit NoteAudioCache(QString folder = {});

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

private:
    QString m_folder;
    bool m_prepared = false;
};
