/*
 * Opens a system settings page by trying a fixed list of programs until one starts. candidates
 * gives the commands for a page, open looks each one up on PATH, and m_start runs what was found,
 * which lets a caller replace the launching while the search stays the same.
 */
#include "platform/linux/DesktopSettingsOpener.h"

#include "platform/linux/LinuxLog.h"

#include <QProcess>
#include <QStandardPaths>

namespace {

using Command = DesktopSettingsOpener::Command;

Command command(const char *program, QStringList arguments = {})
{
    return { QString::fromLatin1(program), std::move(arguments) };
}

} // namespace

DesktopSettingsOpener::DesktopSettingsOpener(Start start)
    : m_start(std::move(start))
{
    // An empty function would throw when called, so it is replaced here and open can call m_start
    // without a check.
    if (!m_start)
        m_start = [](const QString &path, const QStringList &arguments) {
            return QProcess::startDetached(path, arguments);
        };
}

QList<DesktopSettingsOpener::Command> DesktopSettingsOpener::candidates(Tool tool)
{
    switch (tool) {
    case Tool::bluetooth:
        return {
            command("gnome-control-center", { QStringLiteral("bluetooth") }),
            command("systemsettings", { QStringLiteral("kcm_bluetooth") }),
            command("cinnamon-settings", { QStringLiteral("bluetooth") }),
            command("budgie-control-center", { QStringLiteral("bluetooth") }),
            command("blueman-manager"),
        };
    case Tool::sound:
        return {
            command("gnome-control-center", { QStringLiteral("sound") }),
            command("systemsettings", { QStringLiteral("kcm_pulseaudio") }),
            command("cinnamon-settings", { QStringLiteral("sound") }),
            command("budgie-control-center", { QStringLiteral("sound") }),
            command("pavucontrol"),
        };
    }
    // Reached only for a value outside the enumerators above; the empty list makes open return
    // false.
    return {};
}

// True means that a program was started, not that it showed the page: the default start is
// detached and its exit is not watched.
bool DesktopSettingsOpener::open(Tool tool)
{
    for (const Command &candidate : candidates(tool)) {
        // findExecutable searches PATH only: a relative name is never taken from the
        // working directory.
        const QString path = QStandardPaths::findExecutable(candidate.program);
        if (path.isEmpty())
            continue;
        // A program that is found but does not start is logged and the search goes on with the
        // next candidate.
        if (m_start(path, candidate.arguments))
            return true;
        qCWarning(lcDesktop).noquote() << QStringLiteral("Could not start %1").arg(path);
    }
    qCInfo(lcDesktop) << "No settings tool found for this page";
    return false;
}
