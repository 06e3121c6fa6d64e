#pragma once

#include "platform/SettingsOpener.h"

#include <QList>

// Records which settings tools were asked for.
class FakeSettingsOpener final : public SettingsOpener
{
public:
    QList<Tool> opened;
    // False: the desktop has no settings tool, and nothing opens.
    bool available = true;
    bool open(Tool tool) override
    {
        if (!available)
            return false;
        opened.append(tool);
        return true;
    }
};
