#pragma once

#include <QObject>
#include <QVariant>

// The in-process notifications between subsystems, one signal each. The payloads are the
// service's records (a RemoteRecording, a RemoteNote) carried as QVariant so this layer
// stays free of domain types; receivers read them back with QVariant::value<T>().
class AppEvents : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Name of each notification, as logged.
    static constexpr auto unauthorizedName = "sayvoUnauthorized";
    static constexpr auto recordingAddedName = "sayvoRecordingAdded";
    static constexpr auto noteAddedName = "sayvoNoteAdded";
    static constexpr auto openAddWordsName = "sayvoOpenAddWords";
    static constexpr auto showAddWordsName = "sayvoShowAddWords";

    void postUnauthorized() { Q_EMIT sayvoUnauthorized(); }
    void postRecordingAdded(const QVariant &recording) { Q_EMIT sayvoRecordingAdded(recording); }
    void postNoteAdded(const QVariant &note) { Q_EMIT sayvoNoteAdded(note); }
    void postOpenAddWords() { Q_EMIT sayvoOpenAddWords(); }
    void postShowAddWords() { Q_EMIT sayvoShowAddWords(); }

Q_SIGNALS:
    // Observers run synchronously, before the poster goes on.
    void sayvoUnauthorized();
    void sayvoRecordingAdded(const QVariant &recording);
    void sayvoNoteAdded(const QVariant &note);
    void sayvoOpenAddWords();
    void sayvoShowAddWords();
};
