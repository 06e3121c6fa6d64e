#pragma once

#include "platform/SettingsOpener.h"

#include <QString>
#include <QStringList>
#include <functional>

// Starts the first settings tool on PATH that knows the asked page: the desktops' own
// control centres with their page argument, then the stand-alone tools. The program is run
// directly with fixed arguments, never through a shell; nothing runs when none is found.
class DesktopSettingsOpener final : public SettingsOpener
{
public:
    struct Command
    {
        QString program;
        QStringList arguments;
        bool operator==(const Command &) const = default;
    };
    using Start = std::function<bool(const QString &path, const QStringList &arguments)>;

    // start runs the program found; the default starts it detached.
    explicit DesktopSettingsOpener(Start start = {});

    bool open(Tool tool) override;

    // The tools tried for a page, in order.
    static QList<Command> candidates(Tool tool);

private:
    Start m_start;
};
