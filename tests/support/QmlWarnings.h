#pragma once

#include <QRegularExpression>
#include <QTest>

// A view test's fixture holds one: from then until the end of the running test function, any
// warning a QML file prints (a TypeError, a ReferenceError, a binding loop, a read of an
// undefined property, anything located in a .qml file) fails the test. A test that expects one
// such warning announces it with QTest::ignoreMessage, which is looked at first.
struct FailOnQmlWarnings
{
    FailOnQmlWarnings() { failOnQmlWarnings(); }

    static void failOnQmlWarnings()
    {
        static const char *const patterns[] = {
            "TypeError",
            "ReferenceError",
            "[Bb]inding loop",
            "Cannot read property",
            "is not a function",
            // Every other QML warning names its file and line first.
            "^(qrc|file):.*\\.qml(:\\d+)*: ",
        };
        for (const char *pattern : patterns)
            QTest::failOnWarning(QRegularExpression(QString::fromLatin1(pattern)));
    }
};
