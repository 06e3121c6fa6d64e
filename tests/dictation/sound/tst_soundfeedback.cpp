/*
 * Checks how a dictation cue is chosen, built and played, with a recording sound maker in place of
 * audio and timers that move only when a test advances them. The style comes from a settings file
 * in a temporary directory, and the tests compare the maker's journal of "name:action" entries
 * with what they expect. All nine sounds are built together on first need, so a refusal has to be
 * set before anything asks for a cue. The preview tests advance the fake time to reach the delayed
 * stop cue.
 */
#include <QtTest>

#include "base/Defaults.h"
#include "dictation/sound/SoundFeedback.h"
#include "support/FakeCueSound.h"
#include "support/FakeTime.h"
#include "support/ScriptedRandom.h"

using Cue = SoundSynthesis::Cue;

namespace {
// The maker sees the nine cues in this order and names its sounds "1" to "9".
QString soundName(SoundStyle style, Cue cue)
{
    // Relies on Start, Stop and Error having the values 0, 1 and 2: bronze start is 1 * 3 + 0 + 1
    // = 4 and krotala error is 2 * 3 + 2 + 1 = 9. Off would share krotala's index, so pass only
    // the three audible styles.
    const int styleIndex = style == SoundStyle::Lyre ? 0 : style == SoundStyle::Bronze ? 1 : 2;
    return QString::number(styleIndex * 3 + int(cue) + 1);
}
} // namespace

class TestSoundFeedback : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        // Keep this order: the settings path needs the directory and the timers need the clock.
        // Members are destroyed in reverse, so the directory is removed last.
        QTemporaryDir dir;
        Defaults defaults { dir.filePath(QStringLiteral("sayvo.conf")) };
        FakeClock clock;
        FakeTimers timers { clock };
        ScriptedRandom random { 7 };
        FakeCueSoundMaker maker;
    };

private Q_SLOTS:
    void currentStyle_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<SoundStyle>("expected");
        QTest::newRow("missing") << QVariant() << SoundStyle::Bronze;
        QTest::newRow("lyre") << QVariant(QStringLiteral("lyre")) << SoundStyle::Lyre;
        QTest::newRow("bronze") << QVariant(QStringLiteral("bronze")) << SoundStyle::Bronze;
        QTest::newRow("krotala") << QVariant(QStringLiteral("krotala")) << SoundStyle::Krotala;
        QTest::newRow("off") << QVariant(QStringLiteral("off")) << SoundStyle::Off;
        // Would pass even if case were ignored, because the fallback is bronze too. The
        // capitalised lyre row is the one that proves case matters.
        QTest::newRow("capitalised") << QVariant(QStringLiteral("Bronze")) << SoundStyle::Bronze;
        QTest::newRow("capitalised lyre") << QVariant(QStringLiteral("Lyre")) << SoundStyle::Bronze;
        // Nothing is trimmed: one leading space is enough to miss "off", and the style is then
        // audible.
        QTest::newRow("padded") << QVariant(QStringLiteral(" off")) << SoundStyle::Bronze;
        QTest::newRow("empty") << QVariant(QString()) << SoundStyle::Bronze;
        // A number is not taken as an index into the styles.
        QTest::newRow("number") << QVariant(3) << SoundStyle::Bronze;
    }

    void currentStyle()
    {
        QFETCH(QVariant, stored);
        QFETCH(SoundStyle, expected);
        Fixture f;
        // An invalid variant stands for a missing key. Nothing is written then, and the last
        // comparison expects an invalid variant back.
        if (stored.isValid())
            f.defaults.setValue(DefaultsKey::soundStyle, stored);
        QCOMPARE(SoundStyles::current(f.defaults), expected);
        // An unknown value is read as bronze but left as the user's file has it.
        QCOMPARE(f.defaults.value(DefaultsKey::soundStyle), stored);
    }

    void saveStoresTheRawValue()
    {
        Fixture f;
        for (SoundStyle style : SoundStyles::all) {
            SoundStyles::save(f.defaults, style);
            QCOMPARE(f.defaults.stringValue(DefaultsKey::soundStyle), SoundStyles::rawValue(style));
            QCOMPARE(SoundStyles::current(f.defaults), style);
            QCOMPARE(SoundStyles::fromRawValue(SoundStyles::rawValue(style)), std::optional(style));
        }
        // A second Defaults on the same path must see the style saved last. The loop ends with
        // Off, so that is the one expected.
        Defaults reread(f.defaults.settingsPath());
        QCOMPARE(SoundStyles::current(reread), SoundStyle::Off);
        QCOMPARE(SoundStyles::rawValue(SoundStyles::all[0]), QStringLiteral("lyre"));
        QCOMPARE(SoundStyles::rawValue(SoundStyles::all[3]), QStringLiteral("off"));
    }

    void buildsNineCuesWithTheirVolumes()
    {
        Fixture f;
        SoundFeedback feedback(f.defaults, f.timers, f.random, f.maker);
        // Made without a sound: the launch does not wait for the synthesis.
        QVERIFY(f.maker.wavs().isEmpty());
        feedback.prepare();
        QCOMPARE(f.maker.wavs().size(), 9);
        // A repeated prepare must keep the sounds it has; building again would raise the count to
        // 18.
        feedback.prepare();
        QCOMPARE(f.maker.wavs().size(), 9);
        const SoundStyle styles[] = { SoundStyle::Lyre, SoundStyle::Bronze, SoundStyle::Krotala };
        // Samples per sound in the maker's order, each (start of the last note + its length + 0.03
        // s) * 44,100. Lyre start is (0.07 + 0.42 + 0.03) * 44,100 = 22,932, and its WAV takes 44
        // + 2 * 22,932 = 45,908 bytes.
        const int lengths[] = { 22932, 22932, 13230, 25578, 25578, 11907, 6394, 6394, 7938 };
        int i = 0;
        for (SoundStyle style : styles) {
            for (Cue cue : { Cue::Start, Cue::Stop, Cue::Error }) {
                // The cast relies on the sounds coming from the fixture's fake maker. A null stays
                // null through it and is caught by the next check.
                auto *sound = static_cast<FakeCueSound *>(feedback.sound(style, cue));
                QVERIFY(sound);
                QCOMPARE(sound->name(), soundName(style, cue));
                QCOMPARE(sound->volume(), SoundSynthesis::cueVolume(style, cue));
                QCOMPARE(sound->wav().size(), 44 + 2 * lengths[i]);
                QCOMPARE(sound->wav().left(4), QByteArray("RIFF"));
                ++i;
            }
            QVERIFY(!feedback.sound(SoundStyle::Off, Cue::Start));
        }
        QVERIFY(f.maker.journal.isEmpty()); // building plays nothing
    }

    void playsTheCueOfTheStoredStyle_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<SoundStyle>("style");
        QTest::newRow("lyre") << QStringLiteral("lyre") << SoundStyle::Lyre;
        QTest::newRow("bronze") << QStringLiteral("bronze") << SoundStyle::Bronze;
        QTest::newRow("krotala") << QStringLiteral("krotala") << SoundStyle::Krotala;
        QTest::newRow("unknown") << QStringLiteral("chimes") << SoundStyle::Bronze;
    }

    void playsTheCueOfTheStoredStyle()
    {
        QFETCH(QString, stored);
        QFETCH(SoundStyle, style);
        Fixture f;
        SoundFeedback feedback(f.defaults, f.timers, f.random, f.maker);
        // Stored after the feedback is constructed, so a style remembered from construction would
        // fail the lyre and krotala rows.
        f.defaults.setValue(DefaultsKey::soundStyle, stored);
        feedback.playStart();
        feedback.playStop();
        feedback.playError();
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(f.maker.journal,
            (QList<QString> { soundName(style, Cue::Start) + ":play", soundName(style, Cue::Stop) + ":play",
                soundName(style, Cue::Error) + ":play" }));
        QCOMPARE(f.maker.wavs().size(), 9); // the first cue asked for made all nine
    }

    void offPlaysNothing()
    {
        Fixture f;
        SoundFeedback feedback(f.defaults, f.timers, f.random, f.maker);
        SoundStyles::save(f.defaults, SoundStyle::Off);
        feedback.playStart();
        feedback.playStop();
        feedback.playError();
        feedback.preview(SoundStyle::Off);
        feedback.preview(QStringLiteral("off"));
        // A name that preview does not know stays silent, while the same text as the stored
        // setting falls back to bronze.
        feedback.preview(QStringLiteral("Lyre"));
        // Well past the 550 ms after which a preview plays its stop cue, so a forgotten timer
        // would show up here.
        f.timers.advance(2000);
        QVERIFY(f.maker.journal.isEmpty());
        QCOMPARE(f.timers.activeCount(), 0);
    }

    void styleIsReadAtEveryPlay()
    {
        Fixture f;
        SoundFeedback feedback(f.defaults, f.timers, f.random, f.maker);
        SoundStyles::save(f.defaults, SoundStyle::Lyre);
        feedback.playStart();
        SoundStyles::save(f.defaults, SoundStyle::Krotala);
        feedback.playStart();
        QCOMPARE(f.maker.journal,
            (QList<QString> { soundName(SoundStyle::Lyre, Cue::Start) + ":play",
                soundName(SoundStyle::Krotala, Cue::Start) + ":play" }));
    }

    void playingCueRestartsFromTheBeginning()
    {
        Fixture f;
        SoundFeedback feedback(f.defaults, f.timers, f.random, f.maker);
        const QString start = soundName(SoundStyle::Bronze, Cue::Start);
        feedback.playStart();
        feedback.playStart();
        // A sound that is still playing is stopped before it is played again. Without the stop
        // entry the second request would not have restarted it.
        QCOMPARE(f.maker.journal, (QList<QString> { start + ":play", start + ":stop", start + ":play" }));
        // A cue that has finished is simply played again.
        static_cast<FakeCueSound *>(feedback.sound(SoundStyle::Bronze, Cue::Start))->finish();
        f.maker.journal.clear();
        feedback.playStart();
        QCOMPARE(f.maker.journal, QList<QString> { start + ":play" });
    }

    void cueThatCouldNotBeMadeIsSkipped()
    {
        Fixture f;
        // Has to come before the first request, which builds all nine. The refused sound still
        // uses up its number, so bronze stop keeps the name "5".
        f.maker.refuse(4); // bronze start
        SoundFeedback feedback(f.defaults, f.timers, f.random, f.maker);
        QVERIFY(!feedback.sound(SoundStyle::Bronze, Cue::Start));
        feedback.playStart();
        feedback.playStop();
        QCOMPARE(f.maker.journal, QList<QString> { soundName(SoundStyle::Bronze, Cue::Stop) + ":play" });
    }

    void previewPlaysStartThenStopWhateverIsStored()
    {
        Fixture f;
        SoundFeedback feedback(f.defaults, f.timers, f.random, f.maker);
        SoundStyles::save(f.defaults, SoundStyle::Off);
        feedback.preview(QStringLiteral("krotala"));
        const QString start = soundName(SoundStyle::Krotala, Cue::Start);
        const QString stop = soundName(SoundStyle::Krotala, Cue::Stop);
        QCOMPARE(f.maker.journal, QList<QString> { start + ":play" });
        // One millisecond short of the 550 ms delay, when the stop cue must still be waiting.
        f.timers.advance(549);
        QCOMPARE(f.maker.journal.size(), 1);
        f.timers.advance(1);
        QCOMPARE(f.maker.journal, (QList<QString> { start + ":play", stop + ":play" }));
        // The timer fires once; a repeating one would have added more entries by now.
        f.timers.advance(5000);
        QCOMPARE(f.maker.journal.size(), 2);
    }

    void previewWithoutStopCuePlaysOnlyTheStart()
    {
        Fixture f;
        f.maker.refuse(2); // lyre stop
        SoundFeedback feedback(f.defaults, f.timers, f.random, f.maker);
        feedback.preview(SoundStyle::Lyre);
        f.timers.advance(1000);
        QCOMPARE(f.maker.journal, QList<QString> { soundName(SoundStyle::Lyre, Cue::Start) + ":play" });
    }

    void previewStopDoesNotOutliveTheFeedback()
    {
        Fixture f;
        // Held by pointer so that it can be destroyed while its stop cue is pending. The maker and
        // its journal belong to the fixture and stay readable afterwards.
        auto feedback = std::make_unique<SoundFeedback>(f.defaults, f.timers, f.random, f.maker);
        feedback->preview(SoundStyle::Bronze);
        QCOMPARE(f.maker.journal.size(), 1);
        feedback.reset();
        f.timers.advance(1000); // must neither play nor touch the destroyed sounds
        QCOMPARE(f.maker.journal.size(), 1);
    }
};

// No test here needs a window, so a QCoreApplication is enough and no display is required.
QTEST_GUILESS_MAIN(TestSoundFeedback)
#include "tst_soundfeedback.moc"
