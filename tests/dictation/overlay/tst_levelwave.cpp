/*
 * Checks the numbers behind the overlay's motion and text. Sound levels in dB become a target from
 * 0 to 1, the wave bars follow that target through an envelope, and springs and tweens move the
 * pill and its parts. Times and time steps are passed in as plain numbers, so no test waits for a
 * timer and the expected values can be worked out by hand. The message text is measured and cut
 * against a width of 300.
 */
#include <QtTest>

#include "dictation/overlay/LevelMapper.h"
#include "dictation/overlay/MessageText.h"
#include "dictation/overlay/PillAnimator.h"
#include "dictation/overlay/Spring.h"
#include "dictation/overlay/WaveBars.h"

#include <cmath>

class TestLevelWave : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The rows follow one calculation. The gate lies 6 dB above the updated floor, here -60 + 6 =
    // -54. The target is (level - gate) / (speech + 7 - gate), raised to 0.85 and held between 0
    // and 1. With speech at -34 the range is -34 + 7 + 54 = 27, so a level of -34 gives 20/27, or
    // about 0.775 after the power.
    void levelsMapToATarget_data()
    {
        QTest::addColumn<double>("floor");
        QTest::addColumn<double>("speech");
        QTest::addColumn<double>("level");
        QTest::addColumn<double>("target");
        QTest::addColumn<double>("floorAfter");
        QTest::addColumn<double>("speechAfter");
        // The first level after the warm-up counts as 0.05 s: the floor climbs 0.3 dB.
        const double k = 1 - std::exp(-0.5 * 0.05);
        QTest::newRow("speech level maps to about 0.775")
            << -60.3 << -34.0 << -34.0 << std::pow(20.0 / 27.0, 0.85) << -60.0 << -34.0;
        QTest::newRow("exactly at the gate") << -60.3 << -34.0 << -54.0 << 0.0 << -60.0 << -34.0;
        // Exactly 3 dB above the gate is not yet enough to move the speech level; the level has to
        // be higher than that.
        QTest::newRow("at gate + 3 speech stays")
            << -60.3 << -34.0 << -51.0 << std::pow(3.0 / 27.0, 0.85) << -60.0 << -34.0;
        // The range in the divisor uses the speech level after it has moved, not the one passed
        // in.
        QTest::newRow("above gate + 3 speech moves")
            << -60.3 << -34.0 << -40.0 << std::pow(14.0 / (-34.0 + k * -6.0 + 7 + 54), 0.85) << -60.0
            << -34.0 + k * -6.0;
        // The floor climbs slowly but falls in one step, so a level of -66 becomes the new floor
        // at once.
        QTest::newRow("below the floor: the floor drops at once")
            << -60.0 << -34.0 << -66.0 << 0.0 << -66.0 << -34.0;
        QTest::newRow("digital silence stops at -75") << -60.0 << -34.0 << -100.0 << 0.0 << -75.0 << -34.0;
        QTest::newRow("loud levels are capped at 1")
            << -60.3 << -34.0 << 0.0 << 1.0 << -60.0 << -34.0 + k * 34.0;
        // The plain range would be about -57.7 + 7 + 54 = 3.3 dB, which would turn small changes
        // into full swings. The minimum of 16 applies instead, and 8 dB above the gate gives 8/16.
        QTest::newRow("a quiet speaker still gets 16 dB of range")
            << -60.3 << -58.0 << -46.0 << std::pow(8.0 / 16.0, 0.85) << -60.0 << -58.0 + k * 12.0;
    }

    void levelsMapToATarget()
    {
        QFETCH(double, floor);
        QFETCH(double, speech);
        QFETCH(double, level);
        QFETCH(double, target);
        QFETCH(double, floorAfter);
        QFETCH(double, speechAfter);
        LevelMapper mapper(floor, speech);
        // The level comes half a second after the restart, when the warm-up is over, so it counts
        // in full.
        mapper.restart(100.0);
        mapper.update(level, 100.5, LevelMapper::warmUpWithCue);
        QVERIFY2(std::abs(mapper.target() - target) < 1e-9, qPrintable(QString::number(mapper.target())));
        QVERIFY(std::abs(mapper.noiseFloor() - floorAfter) < 1e-9);
        QVERIFY(std::abs(mapper.speechLevel() - speechAfter) < 1e-9);
    }

    // Both levels fall within 0.4 s of the restart. Neither the loud -20 nor the quiet -90 may
    // move the floor or the speech level, but the time of the later one is kept.
    void theWarmUpMovesNothingButTheLevelClock()
    {
        LevelMapper mapper;
        mapper.restart(8.0);
        mapper.update(-20, 8.25, 0.4);
        mapper.update(-90, 8.375, 0.4);
        QCOMPARE(mapper.target(), 0.0);
        QCOMPARE(mapper.noiseFloor(), -60.0);
        QCOMPARE(mapper.speechLevel(), -34.0);
        QCOMPARE(mapper.lastLevelAt(), 8.375);
        // The first level after it uses the real gap to the previous one (0.125 s).
        mapper.update(-40, 8.5, 0.4);
        // The floor climbs 6 dB per second: 0.125 s gives 0.75 dB.
        QVERIFY(std::abs(mapper.noiseFloor() - (-60 + 0.75)) < 1e-9);
    }

    void longGapsCountAsAQuarterSecond()
    {
        LevelMapper mapper;
        mapper.restart(0.001);
        mapper.update(-50, 1.0, 0.4);
        mapper.update(-50, 11.0, 0.4);
        // The first level counts as 0.05 s and adds 0.3 dB. The gap of 10 s is capped at 0.25 s
        // and adds 1.5 dB, where the full gap would have added 60.
        QVERIFY(std::abs(mapper.noiseFloor() - (-60 + 0.3 + 1.5)) < 1e-9);
    }

    // Ten seconds of a constant -45. At 0.6 dB per step the floor needs about 25 steps to climb
    // from -60, after which the hum lies below the gate and the target is 0.
    void aSteadyHumIsAbsorbed()
    {
        LevelMapper mapper;
        mapper.restart(1.0);
        double t = 1.5;
        for (int i = 0; i < 100; ++i, t += 0.1)
            mapper.update(-45, t, 0.4);
        // The floor sits on the hum (a step above it at most, before it drops back).
        QVERIFY(mapper.noiseFloor() >= -45.0 && mapper.noiseFloor() <= -45.0 + 0.6 + 1e-9);
        QCOMPARE(mapper.target(), 0.0);
    }

    void levelsThatAreNotNumbersAreDropped()
    {
        LevelMapper mapper;
        mapper.restart(1.0);
        mapper.update(std::nan(""), 2.0, 0.4);
        QCOMPARE(mapper.noiseFloor(), -60.0);
        QCOMPARE(mapper.speechLevel(), -34.0);
        // Still 0 although the restart was given 1.0: a NaN level does not even touch the level
        // clock.
        QCOMPARE(mapper.lastLevelAt(), 0.0);
        // Minus infinity is taken as a very quiet level, so the floor drops to its lowest value,
        // -75.
        mapper.update(-INFINITY, 2.1, 0.4);
        QCOMPARE(mapper.noiseFloor(), -75.0);
        QVERIFY(std::isfinite(mapper.speechLevel()));
    }

    void theWaveScrollsAndRecyclesBars()
    {
        WaveBars wave([] { return 0.5; });
        for (int i = 0; i < 60; ++i)
            wave.advance(1.0 / 60, 0);
        // The wave scrolls 82 px in this second and the bars are 5.25 px apart. That makes 15
        // whole steps, or 78.75 px, and leaves an offset of 3.25.
        QCOMPARE(wave.recycledCount(), 15);
        QVERIFY(std::abs(wave.scrollOffset() - 3.25) < 1e-9);
        for (int i = 0; i < WaveBars::barCount; ++i)
            QVERIFY(std::abs(wave.bars()[i].x - (i * 5.25 + 1.8 - 3.25)) < 1e-9);
    }

    // A bar is 2.5 high at rest and gains up to 20.5. The random value scales that gain between
    // 0.82 and 1, so in silence it has no effect.
    void newBarsCarryTheEnvelope_data()
    {
        QTest::addColumn<double>("target");
        QTest::addColumn<double>("random");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("opacity");
        QTest::newRow("silence") << 0.0 << 1.0 << 2.5 << 0.45;
        QTest::newRow("full, lowest jitter") << 1.0 << 0.0 << 2.5 + 20.5 * 0.82 << 1.0;
        QTest::newRow("full, highest jitter") << 1.0 << 1.0 << 23.0 << 1.0;
    }

    void newBarsCarryTheEnvelope()
    {
        QFETCH(double, target);
        QFETCH(double, random);
        QFETCH(double, height);
        QFETCH(double, opacity);
        WaveBars wave([random] { return random; });
        // Let the envelope reach the target, then one more recycle.
        for (int i = 0; i < 200; ++i)
            wave.advance(0.05, target);
        // The newest bar is the last one in the list. The envelope approaches its target
        // exponentially, hence the wider tolerance of 1e-3.
        const WaveBars::Bar newest = wave.bars().back();
        QVERIFY2(std::abs(newest.height - height) < 1e-3, qPrintable(QString::number(newest.height)));
        QVERIFY(std::abs(newest.opacity - opacity) < 1e-3);
    }

    void theEnvelopeRisesFastAndFallsSlowly()
    {
        WaveBars wave([] { return 0.5; });
        // Each step lasts one time constant, 0.025 s rising and 0.11 s falling. The envelope goes
        // to about 0.632 and then down to about 0.233.
        wave.advance(0.025, 1);
        QVERIFY(std::abs(wave.envelope() - (1 - std::exp(-1.0))) < 1e-9);
        wave.advance(0.11, 0);
        QVERIFY(std::abs(wave.envelope() - (1 - std::exp(-1.0)) * std::exp(-1.0)) < 1e-9);
        wave.reset();
        QCOMPARE(wave.envelope(), 0.0);
        QCOMPARE(wave.scrollOffset(), 0.0);
        QCOMPARE(wave.bars()[3].height, 2.5);
        QCOMPARE(wave.bars()[3].x, 3 * 5.25 + 1.8);
    }

    void thinkingBarsPulseFromLeftToRight()
    {
        WaveBars wave([] { return 0.5; });
        wave.animateThinking(0);
        for (int i = 0; i < WaveBars::thinkingCount; ++i) {
            // Each bar lags its left neighbour by 0.75 rad, and the cube makes the peaks narrow.
            // Bar 0 starts at 0.5 cubed = 0.125, which gives a height of 4.625.
            const double b = std::pow(0.5 + 0.5 * std::sin(-0.75 * i), 3);
            QVERIFY(std::abs(wave.thinkingBars()[i].height - (3 + 13 * b)) < 1e-9);
            QVERIFY(std::abs(wave.thinkingBars()[i].opacity - (0.35 + 0.65 * b)) < 1e-9);
            QCOMPARE(wave.thinkingBars()[i].x, (i - 2) * 7.5);
        }
        // A quarter cycle later the first bar is at its tallest.
        wave.animateThinking(0.25 / 1.1);
        QVERIFY(std::abs(wave.thinkingBars()[0].height - 16) < 1e-9);
    }

    // Elements 1 and 4 are the first control points of the two curves. They lie 0.4932 outside the
    // bar's sides at 3.6 and 0, while the curves meet in the middle, at x 1.8.
    void aBarBulgesPastItsSides()
    {
        const QPainterPath path = WaveBars::barShape(3.6, 10);
        QCOMPARE(path.elementCount(), 7); // move, two cubic curves of three points each
        QVERIFY(std::abs(path.elementAt(1).x - 4.0932) < 1e-9);
        QVERIFY(std::abs(path.elementAt(4).x - -0.4932) < 1e-9);
        QCOMPARE(path.elementAt(0).x, 1.8);
        QCOMPARE(path.elementAt(3).y, 0.0);
        QCOMPARE(path.elementAt(0).y, 10.0);
    }

    void theSpringOvershootsAndSettlesOnItsTarget()
    {
        const Spring spring(36, 188, 5.0);
        QCOMPARE(spring.value(5.0), 36.0);
        double highest = 0;
        for (double t = 5.0; t < 6.0; t += 0.005)
            highest = std::max(highest, spring.value(t));
        // The way from 36 to 188 is 152, so the overshoot must stay below a tenth of that, 15.2.
        QVERIFY(highest > 188 && highest < 188 + 0.1 * 152);
        const double settle = Spring::settlingDuration();
        QVERIFY(settle > 0.4 && settle < 1.0);
        QVERIFY(std::abs(spring.value(5.0 + settle * 0.999) - 188) < 0.2);
        // From the settling time on, the value is exactly the target, so an animation can end
        // without a remainder.
        QCOMPARE(spring.value(5.0 + settle), 188.0);
        QVERIFY(spring.settled(5.0 + settle));
        QVERIFY(!spring.settled(5.0 + settle / 2));
    }

    void anInterruptedMorphContinuesFromWhereItIs()
    {
        AnimatedValue width(36);
        width.spring(188, 1.0);
        const double midway = width.value(1.1);
        // A new spring starts from the value at that moment. Starting from the old target, 188,
        // would make the pill jump.
        width.spring(80, 1.1);
        QCOMPARE(width.value(1.1), midway);
        QVERIFY(std::abs(width.value(1.1001) - midway) < 0.5);
        QCOMPARE(width.value(1.1 + Spring::settlingDuration()), 80.0);
    }

    void aFadeWaitsForItsDelayAndEasesOut()
    {
        AnimatedValue opacity(0);
        // Starts at 2.0 with a delay of 0.06 and lasts 0.22, so it moves from 2.06 to 2.28. During
        // the delay it already counts as busy, which keeps the waiting fade from being taken for a
        // finished one.
        opacity.tween(1, 2.0, 0.22, 0.06);
        QCOMPARE(opacity.value(2.05), 0.0);
        QVERIFY(opacity.busy(2.05));
        const double quarter = opacity.value(2.06 + 0.055);
        QVERIFY(quarter > 0.25); // ease-out: ahead of linear
        QCOMPARE(opacity.value(2.3), 1.0);
        QVERIFY(!opacity.busy(2.3));
        // A tween to the value already held has nothing to move and is not busy.
        opacity.tween(1, 3.0, 0.2);
        QVERIFY(!opacity.busy(3.0));
    }

    void theDotBreathesAfterItFadesIn()
    {
        PillAnimator animator;
        // The fade runs from 0.06 to 0.28. The breathing is at full opacity at 0.3, lowest at 1.2
        // and full again at 2.1, so it must not show the dot during the fade's delay.
        animator.fade(PillAnimator::Layer::Dot, 1, 0, 0.22, 0.06);
        animator.startBreathing(0);
        QCOMPARE(animator.at(0.03).dotOpacity, 0.0);
        QVERIFY(std::abs(animator.at(0.3).dotOpacity - 1) < 1e-9);
        QVERIFY(std::abs(animator.at(1.2).dotOpacity - 0.45) < 1e-9);
        QVERIFY(std::abs(animator.at(2.1).dotOpacity - 1) < 1e-9);
        animator.stopBreathing();
        QCOMPARE(animator.at(1.2).dotOpacity, 1.0);
    }

    void theIndicatorsSlideForTheHandsFreePill()
    {
        PillAnimator animator;
        // The offsets follow from the pill's left edge: -188 / 2 + 17 = -77 for the dot and + 30 =
        // -64 for the wave. At 218 wide the edge is at -109, giving -92 and -79. With false the
        // positions apply at once, with true they slide.
        animator.slideIndicators(188, false, 0);
        QCOMPARE(animator.at(0).dotX, -77.0);
        QCOMPARE(animator.at(0).waveX, -64.0);
        animator.slideIndicators(218, true, 1);
        QCOMPARE(animator.at(1).dotX, -77.0);
        QCOMPARE(animator.at(1 + Spring::settlingDuration()).dotX, -92.0);
        QCOMPARE(animator.at(1 + Spring::settlingDuration()).waveX, -79.0);
    }

    // A highlight found in the text splits it into runs: the part before, the highlight and the
    // part after, without empty ones. One that is not found leaves a single run.
    void messageTextIsMeasuredAndCut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("highlight");
        QTest::addColumn<bool>("elided");
        QTest::addColumn<int>("runs");
        QTest::newRow("short") << "You're offline" << QString() << false << 1;
        QTest::newRow("highlight in the middle") << "Added \u201Cx\u201D now"
                                                 << "\u201Cx\u201D" << false << 3;
        QTest::newRow("highlight not in the text") << "Plain text"
                                                   << "missing" << false << 1;
        QTest::newRow("long") << QString(QStringLiteral("word ")).repeated(200) << QString() << true << 1;
        QTest::newRow("long after the highlight")
            << "\u201Cx\u201D " + QString(QStringLiteral("more ")).repeated(200) << "\u201Cx\u201D" << true
            << 2;
    }

    void messageTextIsMeasuredAndCut()
    {
        QFETCH(QString, text);
        QFETCH(QString, highlight);
        QFETCH(bool, elided);
        QFETCH(int, runs);
        const MessageText message(text, highlight, 300);
        QCOMPARE(message.elided(), elided);
        QCOMPARE(message.runs().size(), runs);
        QVERIFY(message.width() <= 300);
        QVERIFY(message.width() > 0);
        // The width is rounded up to a whole pixel, so the last letter is not clipped, and then
        // limited to 300.
        QCOMPARE(message.width(), std::min(300.0, std::ceil(MessageText::naturalWidth(message.runs()))));
        QString joined;
        for (const MessageRun &run : message.runs())
            joined += run.text;
        if (elided) {
            QVERIFY(joined.endsWith(QChar(0x2026)));
            // A cut text must still fill most of the room, so the cut may not remove far more than
            // needed.
            QVERIFY(message.width() > 250);
        } else {
            QCOMPARE(joined, text);
        }
        QVERIFY(message.lineHeight() > 10);
    }
};

QTEST_MAIN(TestLevelWave)
#include "tst_levelwave.moc"
