#pragma once

#include "platform/Autostart.h"

#include <QStringList>

// Start at login through an XDG autostart entry (~/.config/autostart/sayvo.desktop), which
// every desktop that follows the freedesktop.org rules runs at login. The entry names the
// program by its path, so it is pointed again at the program when that moves.
class XdgAutostart final : public Autostart
{
public:
    static constexpr auto launchArgument = "--autostart";
    // The installed icon and the program's name on the PATH.
    static constexpr auto iconName = "com.sayvo.app";
    static constexpr auto programName = "sayvo";

    // program: the running executable, its path resolved; configHome: the XDG config folder
    // (empty: the user's).
    explicit XdgAutostart(QString program, QString configHome = {});

    bool isEnabled() const override;
    bool setEnabled(bool enabled, QString *error) override;
    // An enabled entry that starts another program is pointed at this one when that program
    // is gone or this one is the sayvo found on the PATH (the installed one): a run from a
    // build tree does not take the login start from an installed Sayvo.
    bool followProgram(QString *error) override;

    QString entryPath() const;
    // The program the entry starts (its path resolved); empty without an entry.
    QString entryProgram() const;
    // The entry's Exec value for program, quoted as desktop entries require.
    static QString execLine(const QString &program);
    // The program of an Exec value: the first argument, its escapes and quoting undone.
    static QString programOfExecLine(const QString &execLine);
    // One argument quoted for an Exec key (before the string escapes of the file format).
    static QString quoteArgument(const QString &argument);

private:
    QString m_program;
    QString m_configHome;
};
