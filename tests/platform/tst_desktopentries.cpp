/*
 * Checks that application names are read from .desktop files in the user's language, that entries
 * which are no visible application are left out, and that a window's class or name leads to the
 * right entry. The tests write small files into temporary folders and read them back, so nothing
 * installed on the machine matters. The first two tests read single files; the last builds a set
 * from two folders, where the first folder listed wins.
 */
#include <QtTest>

#include "platform/linux/DesktopEntries.h"

namespace {

// Creates the parent folders first, since tests write into subfolders that do not exist yet. The
// file is closed when the function returns, so its content is on disk before anything reads it.
void write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

} // namespace

class TestDesktopEntries : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsTheNameInTheUsersLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("name");
        // The names are tried from the most exact key to the plainest: de_AT has its own name,
        // de_DE falls back to de, and fr_FR, with no match, gets the unmarked Name.
        QTest::newRow("exact") << "de_AT"
                               << "Österreich-Editor";
        QTest::newRow("language only") << "de_DE"
                                       << "Editor";
        // The country is dropped but the modifier kept, so sr_RS@latin finds sr@latin before plain
        // sr.
        QTest::newRow("modifier") << "sr_RS@latin"
                                  << "Uređivač";
        QTest::newRow("modifier falls back to language") << "sr_RS@ijekavian"
                                                         << "Уређивач";
        // The part after the dot plays no role in the look-up, so de_DE.UTF-8 gives the same name
        // as de_DE.
        QTest::newRow("encoding is ignored") << "de_DE.UTF-8"
                                             << "Editor";
        QTest::newRow("none") << "fr_FR"
                              << "Text Editor";
        QTest::newRow("C") << "C"
                           << "Text Editor";
    }

    void readsTheNameInTheUsersLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("editor.desktop"));
        // The last group has a Name of its own. Reading it as the application's name would give
        // "New Window" in place of the right one.
        write(path,
            "# comment\n[Desktop Entry]\nType=Application\nName=Text Editor\n"
            "Name[de]=Editor\nName[de_AT]=Österreich-Editor\nName[sr]=Уређивач\n"
            "Name[sr@latin]=Uređivač\nStartupWMClass=Gedit\n"
            "[Desktop Action new]\nName=New Window\n");
        const auto entry = DesktopEntries::read(path, QStringLiteral("editor.desktop"), locale);
        QVERIFY(entry);
        QCOMPARE(entry->name, name);
        QCOMPARE(entry->startupWMClass, QStringLiteral("Gedit"));
        QCOMPARE(entry->id, QStringLiteral("editor.desktop"));
    }

    void skipsWhatIsNoApplication_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("read");
        QTest::newRow("application") << QByteArray("[Desktop Entry]\nType=Application\nName=A\n") << true;
        // The file holds a backslash and an s, an escape in the desktop entry format. This test
        // only asks that the entry is read and its name starts with A.
        QTest::newRow("escapes") << QByteArray("[Desktop Entry]\nType=Application\nName=A\\sB\n") << true;
        QTest::newRow("link") << QByteArray("[Desktop Entry]\nType=Link\nName=A\n") << false;
        // An entry marked hidden is treated as if it were not there.
        QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nType=Application\nName=A\nHidden=true\n")
                                << false;
        QTest::newRow("no name") << QByteArray("[Desktop Entry]\nType=Application\n") << false;
        // Only a Name inside the [Desktop Entry] group counts, so this entry has none.
        QTest::newRow("name in another group")
            << QByteArray("[Other]\nName=A\n[Desktop Entry]\nType=Application\n") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void skipsWhatIsNoApplication()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, read);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.desktop"));
        write(path, content);
        const auto entry = DesktopEntries::read(path, QStringLiteral("x.desktop"), QStringLiteral("C"));
        QCOMPARE(bool(entry), read);
        if (entry)
            QVERIFY(entry->name.startsWith(u'A'));
    }

    void matchesWindowClasses()
    {
        QTemporaryDir home;
        QTemporaryDir system;
        const QString homeApps = home.filePath(QStringLiteral("applications"));
        const QString systemApps = system.filePath(QStringLiteral("applications"));
        // Each file serves one rule below: this one a match by id and the user's override, the
        // viewer a match by StartupWMClass, konsole an id from a subfolder, and gone an entry the
        // user has hidden.
        write(systemApps + "/org.example.Editor.desktop",
            "[Desktop Entry]\nType=Application\nName=System Editor\n");
        write(systemApps + "/viewer.desktop",
            "[Desktop Entry]\nType=Application\nName=Viewer\nStartupWMClass=ViewerWindow\n");
        write(systemApps + "/kde/konsole.desktop", "[Desktop Entry]\nType=Application\nName=Konsole\n");
        write(systemApps + "/gone.desktop", "[Desktop Entry]\nType=Application\nName=Gone\n");
        // The user's own files win over the system's of the same id, hidden ones included.
        write(
            homeApps + "/org.example.Editor.desktop", "[Desktop Entry]\nType=Application\nName=My Editor\n");
        write(homeApps + "/gone.desktop", "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n");

        // The folders are given in order of precedence, the user's before the system's.
        DesktopEntries entries({ homeApps, systemApps }, QStringLiteral("C"));
        // Joins id and name, so a check shows both which entry matched and which of two files with
        // the same id it came from. No match gives an empty string.
        auto id = [&](const QString &cls, const QString &name) {
            const auto entry = entries.forWindowClass(cls, name);
            return entry ? entry->id + u'=' + entry->name : QString();
        };
        QCOMPARE(id("ViewerWindow", "viewer-bin"), QStringLiteral("viewer.desktop=Viewer"));
        // The class matches nothing here, so the second argument is tried and finds the
        // StartupWMClass.
        QCOMPARE(id("Other", "ViewerWindow"), QStringLiteral("viewer.desktop=Viewer"));
        QCOMPARE(id("org.example.Editor", "editor"), QStringLiteral("org.example.Editor.desktop=My Editor"));
        QCOMPARE(id("Viewer", ""), QStringLiteral("viewer.desktop=Viewer"));
        // The subfolder becomes part of the id, joined by a dash: kde/konsole.desktop is
        // kde-konsole.desktop.
        QCOMPARE(id("kde-konsole", ""), QStringLiteral("kde-konsole.desktop=Konsole"));
        // The last part of such an id does not match by itself, nor does the entry's visible name.
        QCOMPARE(id("konsole", ""), QString());
        // The user's hidden file covers the system's visible one, so the look-up does not fall
        // through to the second folder.
        QCOMPARE(id("Gone", "gone"), QString());
        // Empty class and name match nothing.
        QCOMPARE(id("", ""), QString());

        // A newly installed application is found at the next look-up.
        QTest::qWait(20); // folder times have whole-millisecond resolution at best
        write(homeApps + "/newapp.desktop", "[Desktop Entry]\nType=Application\nName=New App\n");
        // The same object is asked again, so the look-up itself must notice the changed folder.
        // The class NewApp also matches newapp.desktop although the case differs.
        QCOMPARE(id("NewApp", ""), QStringLiteral("newapp.desktop=New App"));
    }
};

QTEST_GUILESS_MAIN(TestDesktopEntries)
#include "tst_desktopentries.moc"
