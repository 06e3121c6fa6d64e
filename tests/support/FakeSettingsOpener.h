#pragma once

#include "platform/SettingsOpener.h"

#include <QList>

// Records which settings tools were asked for.
class FakeSettingsOpener final : public SettingsOpener
{
public:
    QList<Tool> opened;
    bool open(Tool tool) override
    {
        opened.append(tool);
        return true;
    }
};
