#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

class QQuickItem;
struct PageServices;
struct StoreEnv;
class FakeAudioPlayers;
class FakeRecorderState;
class NoteAudioCache;

// The Notes page's looks for the screenshot tool: its notes on the fake service, the
// recorders, the players and a cache folder of its own, and what is pressed once it shows.
class NotesShot
{
public:
    // The states --notes takes.
    static constexpr auto states
        = "setup, empty, loading, error, list, expanded, editing, playing, fetching, "
          "banner-copying, banner-uploading, banner-waiting";

    NotesShot();
    ~NotesShot();

    // Routes the notes of state on rig's service and gives the page its recorders, players
    // and cache in services; false for an unknown state.
    bool prepare(const QString &state, StoreEnv &rig, PageServices &services);
    // Brings the shown page (found under root) to the state's look.
    void drive(QQuickItem *root);

private:
    QString m_state;
    QTemporaryDir m_dir;
    std::unique_ptr<FakeRecorderState> m_recorders;
    std::unique_ptr<FakeAudioPlayers> m_players;
    std::unique_ptr<NoteAudioCache> m_cache;
};
