#pragma once

#include <QString>

// Starting the program when the user logs in.
class Autostart
{
public:
    virtual ~Autostart() = default;

    virtual bool isEnabled() const = 0;
    // Turns start at login on or off; false with a description in error when that failed.
    virtual bool setEnabled(bool enabled, QString *error) = 0;
    // Keeps an enabled start at login starting this program where the platform does not
    // follow a moved program by itself; never turns it on. False with a description in error
    // when that failed.
    virtual bool followProgram(QString *error) = 0;
};
