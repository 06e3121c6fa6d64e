#pragma once

#include "platform/Autostart.h"

#include <QStringList>

// Start at login through an XDG autostart entry (~/.config/autostart/sayvo.desktop), which
// every desktop that follows the freedesktop.org rules runs at login.
class XdgAutostart final : public Autostart
{
public:
    static constexpr auto launchArgument = "--autostart";

    // program: the executable to start; configHome: the XDG config folder (empty: the user's).
    explicit XdgAutostart(QString program, QString configHome = {});

    bool isEnabled() const override;
    bool setEnabled(bool enabled, QString *error) override;

    QString entryPath() const;
    // The entry's Exec value for program, quoted as desktop entries require.
    static QString execLine(const QString &program);
    // One argument quoted for an Exec key (before the string escapes of the file format).
    static QString quoteArgument(const QString &argument);

private:
    QString m_program;
    QString m_configHome;
};
