#pragma once

#include <QString>

// How the desktop lets the app hear its global key and paste for the user, told in words the
// user can act on. A desktop where both simply work (X11) has nothing to say.
class InputPaths
{
public:
    virtual ~InputPaths() = default;

    // The way the key is heard, or that it is not and how to allow it; empty when nothing
    // needs saying.
    virtual QString keyStatus() const = 0;
    // The way the paste reaches the focused window, or that the words are only copied and how
    // to let Sayvo paste; empty when nothing needs saying.
    virtual QString pasteStatus() const = 0;
};
