/*
 * Checks how a window on Linux gets its paste chord: by its class and instance name, and by
 * whether an installed desktop entry calls it a terminal. The chord test is a plain table that
 * passes the installed-terminal answer in by hand, so it needs no files. The other tests give
 * InstalledTerminals folders of their own, wait until its background reading is over, and then ask
 * it by name. The machine's own applications therefore play no part.
 */
#include <QtTest>

#include "platform/linux/TerminalWindows.h"

#include <ctime>
#include <utime.h>

// Lets QTest carry a PasteChord in a data column, which stores its values as QVariant. It has to
// stand outside the anonymous namespace and before the first use as a column type.
Q_DECLARE_METATYPE(PasteChord)

namespace {

// Replaces the whole file and creates its folder first if needed. A failed QVERIFY in here returns
// from this helper only; the calling test is marked as failed but runs on.
void write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file is flushed and closed as it goes out of scope, so the entry is complete on disk
    // when the caller continues.
    file.write(content);
}

} // namespace

class TestTerminalWindows : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // WM_CLASS as the applications set it (instance name, class name).
    void chordByWindowClass_data()
    {
        QTest::addColumn<QString>("resName");
        QTest::addColumn<QString>("resClass");
        QTest::addColumn<bool>("installedTerminal");
        QTest::addColumn<PasteChord>("chord");
        const auto v = PasteChord::CtrlV, shiftV = PasteChord::CtrlShiftV, insert = PasteChord::ShiftInsert;
        QTest::newRow("gedit") << "gedit"
                               << "Gedit" << false << v;
        QTest::newRow("firefox") << "Navigator"
                                 << "firefox-esr" << false << v;
        QTest::newRow("kwrite") << "kwrite"
                                << "kwrite" << false << v;
        // The flag is true here and the chord is still Shift+Insert: what is known of a listed
        // terminal wins over the Ctrl+Shift+V that an installed but unlisted one gets.
        QTest::newRow("xterm") << "xterm"
                               << "XTerm" << true << insert;
        QTest::newRow("uxterm") << "uxterm"
                                << "UXTerm" << false << insert;
        QTest::newRow("urxvt") << "urxvt"
                               << "URxvt" << false << insert;
        QTest::newRow("xfce4-terminal (VTE)") << "xfce4-terminal"
                                              << "Xfce4-terminal" << false << shiftV;
        QTest::newRow("gnome-terminal (VTE)") << "gnome-terminal-server"
                                              << "Gnome-terminal" << false << shiftV;
        QTest::newRow("konsole") << "konsole"
                                 << "konsole" << false << shiftV;
        QTest::newRow("qterminal") << "qterminal"
                                   << "qterminal" << false << shiftV;
        QTest::newRow("kitty") << "kitty"
                               << "kitty" << false << shiftV;
        QTest::newRow("alacritty") << "Alacritty"
                                   << "Alacritty" << false << shiftV;
        QTest::newRow("foot") << "foot"
                              << "foot" << false << shiftV;
        QTest::newRow("terminator") << "terminator"
                                    << "Terminator" << false << shiftV;
        QTest::newRow("tilix") << "tilix"
                               << "Tilix" << false << shiftV;
        QTest::newRow("wezterm") << "org.wezfurlong.wezterm"
                                 << "org.wezfurlong.wezterm" << false << shiftV;
        // Not in the table, but an installed desktop entry calls it a terminal.
        QTest::newRow("installed terminal") << "coolterm"
                                            << "CoolTerm" << true << shiftV;
        QTest::newRow("no class") << ""
                                  << "" << false << v;
        // With both names empty the flag counts for nothing, and the window gets the ordinary
        // Ctrl+V.
        QTest::newRow("no class, whatever the entries say") << ""
                                                            << "" << true << v;
        // Names must match whole: "notxterm" ends in a terminal's name and "Xtermination" begins
        // with one, yet neither may turn the chord into Shift+Insert.
        QTest::newRow("a name that only contains a terminal's") << "notxterm"
                                                                << "Xtermination" << false << v;
    }
    void chordByWindowClass()
    {
        QFETCH(QString, resName);
        QFETCH(QString, resClass);
        QFETCH(bool, installedTerminal);
        QFETCH(PasteChord, chord);
        // The class goes first in this call, while the columns hold the instance name first, as
        // WM_CLASS does. Swapped arguments would still compile, as both are strings.
        QCOMPARE(pasteChordForWindow(resClass, resName, installedTerminal), chord);
    }

    // Terminals are known by their desktop entries' category, named by StartupWMClass or by
    // their id; an entry added later is found once its folder has changed.
    void installedTerminalsFromDesktopEntries()
    {
        QTemporaryDir data;
        const QString apps = data.filePath(QStringLiteral("applications"));
        // The file's id (cool-term) differs from its StartupWMClass (CoolTerm), so the class asked
        // for below cannot be found through the id.
        write(apps + QStringLiteral("/cool-term.desktop"),
            "[Desktop Entry]\nType=Application\nName=Cool Term\nExec=coolterm\n"
            "Categories=System;TerminalEmulator;\nStartupWMClass=CoolTerm\n");
        // No StartupWMClass here: the window class can only match the id, which is the file name
        // without its suffix.
        write(apps + QStringLiteral("/org.example.Shell.desktop"),
            "[Desktop Entry]\nType=Application\nName=Shell\nExec=shell\nCategories=GTK;TerminalEmulator;\n");
        // The counterpart: it names a window class but lacks the TerminalEmulator category.
        write(apps + QStringLiteral("/editor.desktop"),
            "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\nCategories=Utility;TextEditor;\n"
            "StartupWMClass=Editor\n");
        // Hidden=true means the entry counts as deleted, so its category must not make it a
        // terminal.
        write(apps + QStringLiteral("/hidden-term.desktop"),
            "[Desktop Entry]\nType=Application\nName=Hidden\nExec=hidden\nCategories=TerminalEmulator;\n"
            "Hidden=true\n");

        InstalledTerminals terminals({ apps });
        QTRY_VERIFY(!terminals.isReading());
        QVERIFY(terminals.contains(QStringLiteral("CoolTerm"), QStringLiteral("coolterm")));
        // Asked in lower case and without an instance name, the CoolTerm entry must still be
        // found.
        QVERIFY(terminals.contains(QStringLiteral("coolterm"), QString()));
        QVERIFY(terminals.contains(QStringLiteral("org.example.Shell"), QStringLiteral("shell")));
        QVERIFY(!terminals.contains(QStringLiteral("Editor"), QStringLiteral("editor")));
        QVERIFY(!terminals.contains(QStringLiteral("hidden-term"), QString()));
        // Empty names must not match an entry that leaves its StartupWMClass out, as the Shell one
        // does.
        QVERIFY(!terminals.contains(QString(), QString()));

        // Asked before the entry exists, so the later yes can only come from the new file, and
        // this no must not be remembered for good.
        QVERIFY(!terminals.contains(QStringLiteral("NewTerm"), QString()));
        write(apps + QStringLiteral("/new-term.desktop"),
            "[Desktop Entry]\nType=Application\nName=New\nExec=new\nCategories=TerminalEmulator;\n"
            "StartupWMClass=NewTerm\n");
        // Within one second of the first files the folder's time may not move on a coarse
        // file system: move it as an installation a while later would.
        const utimbuf later { time(nullptr) + 60, time(nullptr) + 60 };
        // This has to follow the write: creating a file in the folder sets the folder's time to
        // now and would undo the change.
        QCOMPARE(::utime(QFile::encodeName(apps).constData(), &later), 0);
        QTRY_VERIFY(terminals.contains(QStringLiteral("NewTerm"), QString()));
    }

    // A question never waits for the files: until the first reading is done, the answer is
    // the table's alone.
    void aMissingFolderKnowsNoTerminal()
    {
        InstalledTerminals terminals({ QStringLiteral("/nonexistent/applications") });
        QTRY_VERIFY(!terminals.isReading());
        // The chord table knows XTerm, but contains() answers from desktop entries alone. With no
        // folder to read, the reading must still come to an end and the answer be no.
        QVERIFY(!terminals.contains(QStringLiteral("XTerm"), QStringLiteral("xterm")));
    }
};

QTEST_GUILESS_MAIN(TestTerminalWindows)
#include "tst_terminalwindows.moc"
