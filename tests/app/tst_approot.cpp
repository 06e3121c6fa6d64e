#include <QtTest>

#include "app/AppRoot.h"
#include "support/FakeCueSound.h"

#include <QApplication>
#include <QMenu>
#include <QWindow>
#include <algorithm>

// The program's composition root, built in this process with cue sounds whose destructors
// spin a nested event loop, as QAudioSink's does on PulseAudio.
class TestAppRoot : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void quitWithTheWindowOpenAfterCuesPlayed()
    {
        if (qEnvironmentVariableIsEmpty("SAYVO_TEST_ENV"))
            QSKIP("needs scripts/with-test-env");
        QTemporaryDir runtime;
        auto maker = std::make_unique<FakeCueSoundMaker>();
        FakeCueSoundMaker *cues = maker.get();
        int nestedLoops = 0;
        int loopsAmongTheRest = 0; // run while the program's other parts still stood
        cues->onSoundDestroyed = [&] {
            ++nestedLoops;
            // The tray's menu stands for the rest of the program: it goes only after the cues.
            const QWidgetList widgets = QApplication::allWidgets();
            if (std::any_of(
                    widgets.cbegin(), widgets.cend(), [](QWidget *w) { return qobject_cast<QMenu *>(w); }))
                ++loopsAmongTheRest;
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        };
        QList<QString> journal;
        {
            auto root = std::make_unique<AppRoot>(QStringList { QStringLiteral("sayvo") },
                AppRoot::Options { std::move(maker), runtime.filePath(QStringLiteral("instance")) });
            QVERIFY(root->start());
            // The cues are made after the window's first frame.
            QTRY_COMPARE_WITH_TIMEOUT(cues->sounds().size(), 9, 30000);
            QVERIFY(!QGuiApplication::topLevelWindows().isEmpty());
            for (FakeCueSound *sound : cues->sounds().mid(0, 3))
                sound->play();
            journal = cues->journal;
            root.reset();
        }
        QCOMPARE(journal, (QList<QString> { "1:play", "2:play", "3:play" }));
        // Every sound went, each with its nested loop, before anything else of the program did
        // (the window's engine aside, which went first), and the process is still here.
        QCOMPARE(nestedLoops, 9);
        QCOMPARE(loopsAmongTheRest, 9);
    }
};

QTEST_MAIN(TestAppRoot)
#include "tst_approot.moc"
