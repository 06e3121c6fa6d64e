#pragma once

// Opens one of the desktop's settings tools at a given page, for the views that send the
// user there (Bluetooth access, the sound settings).
class SettingsOpener
{
public:
    enum class Tool { bluetooth, sound };

    virtual ~SettingsOpener() = default;

    // Starts the desktop's tool for that page; false when the desktop has none.
    virtual bool open(Tool tool) = 0;
};
