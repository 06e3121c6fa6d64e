/*
 * Picks a window's paste chord from its class and keeps a set of the classes that installed
 * terminals use. The result of contains() is what pasteChordForWindow() takes as
 * installedTerminal. Each contains() call compares folder times and, after a change, starts a
 * worker that replaces the set, while the answer comes from the set at hand. The set and its flags
 * live in a State that the worker shares and a mutex guards.
 */
#include "platform/linux/TerminalWindows.h"

#include "platform/linux/DesktopEntries.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QThreadPool>

namespace {

// Terminals by the class their windows carry, lower case (WM_CLASS's class or instance name).
const QHash<QString, PasteChord> &knownTerminals()
{
    static const QHash<QString, PasteChord> table {
        // xterm and rxvt-unicode: Shift+Insert pastes PRIMARY; Ctrl+Shift+V is no paste there.
        { QStringLiteral("xterm"), PasteChord::ShiftInsert },
        { QStringLiteral("uxterm"), PasteChord::ShiftInsert },
        { QStringLiteral("urxvt"), PasteChord::ShiftInsert },
        { QStringLiteral("rxvt"), PasteChord::ShiftInsert },
        // VTE: GNOME Terminal, Console, Xfce, MATE, LXTerminal, Tilix, Terminator, Guake, Sakura.
        { QStringLiteral("gnome-terminal"), PasteChord::CtrlShiftV },
        { QStringLiteral("gnome-terminal-server"), PasteChord::CtrlShiftV },
        { QStringLiteral("org.gnome.terminal"), PasteChord::CtrlShiftV },
        { QStringLiteral("kgx"), PasteChord::CtrlShiftV },
        { QStringLiteral("org.gnome.console"), PasteChord::CtrlShiftV },
        { QStringLiteral("xfce4-terminal"), PasteChord::CtrlShiftV },
        { QStringLiteral("mate-terminal"), PasteChord::CtrlShiftV },
        { QStringLiteral("lxterminal"), PasteChord::CtrlShiftV },
        { QStringLiteral("tilix"), PasteChord::CtrlShiftV },
        { QStringLiteral("com.gexperts.tilix"), PasteChord::CtrlShiftV },
        { QStringLiteral("terminator"), PasteChord::CtrlShiftV },
        { QStringLiteral("guake"), PasteChord::CtrlShiftV },
        { QStringLiteral("sakura"), PasteChord::CtrlShiftV },
        { QStringLiteral("roxterm"), PasteChord::CtrlShiftV },
        // Qt and the rest.
        { QStringLiteral("konsole"), PasteChord::CtrlShiftV },
        { QStringLiteral("yakuake"), PasteChord::CtrlShiftV },
        { QStringLiteral("qterminal"), PasteChord::CtrlShiftV },
        { QStringLiteral("kitty"), PasteChord::CtrlShiftV },
        { QStringLiteral("alacritty"), PasteChord::CtrlShiftV },
        { QStringLiteral("foot"), PasteChord::CtrlShiftV },
        { QStringLiteral("footclient"), PasteChord::CtrlShiftV },
        { QStringLiteral("wezterm"), PasteChord::CtrlShiftV },
        { QStringLiteral("org.wezfurlong.wezterm"), PasteChord::CtrlShiftV },
        { QStringLiteral("st"), PasteChord::CtrlShiftV },
        { QStringLiteral("st-256color"), PasteChord::CtrlShiftV },
        { QStringLiteral("terminology"), PasteChord::CtrlShiftV },
    };
    return table;
}

// One time per folder, in the order of dirs, so two lists compare position by position. A missing
// folder gives an invalid time, which equals another invalid one; its later creation therefore
// counts as a change.
QList<QDateTime> folderStamps(const QStringList &dirs)
{
    QList<QDateTime> stamps;
    for (const QString &dir : dirs)
        stamps.append(QFileInfo(dir).lastModified());
    return stamps;
}

} // namespace

PasteChord pasteChordForWindow(const QString &resClass, const QString &resName, bool installedTerminal)
{
    const QHash<QString, PasteChord> &table = knownTerminals();
    // The class is tried before the instance name, so it decides when both are in the table. Keys
    // are lower case: "XTerm" is looked up as "xterm" and gives Shift+Insert.
    for (const QString &name : { resClass, resName }) {
        const auto it = table.constFind(name.toLower());
        if (!name.isEmpty() && it != table.constEnd())
            return *it;
    }
    // Reached only when the table knows neither name, so an installed xterm keeps Shift+Insert.
    if (installedTerminal && !(resClass.isEmpty() && resName.isEmpty()))
        return PasteChord::CtrlShiftV;
    return PasteChord::CtrlV;
}

struct InstalledTerminals::State
{
    explicit State(QStringList applicationDirs)
        : dirs(std::move(applicationDirs))
    {
    }

    // Const, so the worker reads it without the lock; the members below need the mutex.
    const QStringList dirs;
    mutable QMutex mutex;
    // Lower case: StartupWMClass values and ids without ".desktop".
    QSet<QString> classes;
    QList<QDateTime> stamps;
    bool reading = false;
    bool read = false;
};

InstalledTerminals::InstalledTerminals(QStringList applicationDirs)
    : m_state(std::make_shared<State>(std::move(applicationDirs)))
{
    readIfChanged();
}

InstalledTerminals::~InstalledTerminals() = default;

void InstalledTerminals::readIfChanged()
{
    // Taken before the files are read: a folder that changes during the reading leaves an older
    // time stored, and the next question reads again.
    const QList<QDateTime> stamps = folderStamps(m_state->dirs);
    {
        QMutexLocker lock(&m_state->mutex);
        if (m_state->reading || (m_state->read && stamps == m_state->stamps))
            return;
        // Set before the worker is queued, under the same lock as the test, so calls that arrive
        // meanwhile don't start a second reading.
        m_state->reading = true;
    }
    // The worker holds the state, not this object, which may be gone when it finishes.
    std::shared_ptr<State> state = m_state;
    QThreadPool::globalInstance()->start([state, stamps] {
        DesktopEntries entries(state->dirs, QStringLiteral("C"));
        QSet<QString> classes;
        for (const DesktopEntries::Entry &entry : entries.all()) {
            if (!entry.categories.contains(QStringLiteral("TerminalEmulator")))
                continue;
            if (!entry.startupWMClass.isEmpty())
                classes.insert(entry.startupWMClass.toLower());
            QString id = entry.id;
            // sizeof counts the closing null, so 9 - 1 = 8 characters go:
            // "org.gnome.Console.desktop" is stored as "org.gnome.console".
            id.chop(qsizetype(sizeof(".desktop") - 1));
            classes.insert(id.toLower());
        }
        // Locked only once the files are read, so contains() waits for the swap at most.
        QMutexLocker lock(&state->mutex);
        state->classes = std::move(classes);
        state->stamps = stamps;
        state->read = true;
        state->reading = false;
    });
}

bool InstalledTerminals::contains(const QString &resClass, const QString &resName)
{
    readIfChanged();
    QMutexLocker lock(&m_state->mutex);
    for (const QString &name : { resClass, resName }) {
        if (!name.isEmpty() && m_state->classes.contains(name.toLower()))
            return true;
    }
    return false;
}

// True from the queueing of a reading until its result is in place.
bool InstalledTerminals::isReading() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->reading;
}
