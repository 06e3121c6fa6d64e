/*
 * Checks how a painted scene is chosen for the time of day, placed in a view, blended into its
 * paper colour and changed on a timer. A moment and a zone give a day slot, the slot limits the
 * rows of a fixed table, and a random source picks among them, leaving out the scene already
 * shown. The tests script that source, the clock and the timers, so each pick can be worked out by
 * hand. The fade is compared pixel by pixel with the same blend computed here in floating point,
 * and the drawn item is then held against that fade.
 */
#include <QtTest>

#include <QImageReader>
#include <QPainter>
#include <QSet>

#include "shell/scenes/FadedScene.h"
#include "shell/scenes/HeroScene.h"
#include "shell/scenes/HeroScenes.h"
#include "support/FakeTime.h"

namespace {

const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));

// Berlin is one hour ahead of UTC on this date, as summer time has not begun, so a slot taken from
// the UTC hour would come out wrong near a boundary.
QDateTime berlinTime(int hour, int minute)
{
    return QDateTime(QDate(2026, 3, 1), QTime(hour, minute), berlin);
}

// A random source that answers from a script, then 0.
struct ScriptedRandom
{
    QList<quint32> answers;
    // Records the bound of each call, which tells a test how many candidates the picker saw and
    // how often it asked.
    QList<quint32> bounds;
    quint32 operator()(quint32 bound)
    {
        bounds.append(bound);
        return answers.isEmpty() ? 0 : answers.takeFirst();
    }
};

} // namespace

class TestHeroScene : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The rows pair the last minute of a slot with the first minute of the next. Night runs over
    // midnight, from 20:00 to 04:59, so it appears at both ends of the table.
    void slotBoundaries_data()
    {
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<int>("slot");
        QTest::newRow("00:00") << 0 << 0 << int(DaySlot::Night);
        QTest::newRow("04:59") << 4 << 59 << int(DaySlot::Night);
        QTest::newRow("05:00") << 5 << 0 << int(DaySlot::Morning);
        QTest::newRow("10:59") << 10 << 59 << int(DaySlot::Morning);
        QTest::newRow("11:00") << 11 << 0 << int(DaySlot::Day);
        QTest::newRow("16:59") << 16 << 59 << int(DaySlot::Day);
        QTest::newRow("17:00") << 17 << 0 << int(DaySlot::Evening);
        QTest::newRow("19:59") << 19 << 59 << int(DaySlot::Evening);
        QTest::newRow("20:00") << 20 << 0 << int(DaySlot::Night);
        QTest::newRow("23:59") << 23 << 59 << int(DaySlot::Night);
    }

    void slotBoundaries()
    {
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(int, slot);
        // The hour counts in the given zone, whatever zone the moment was made in.
        const QDateTime moment = berlinTime(hour, minute).toUTC();
        // The 05:00 row reaches this as 04:00 UTC. Reading the hour without converting to Berlin
        // would give Night where Morning is expected.
        QCOMPARE(int(daySlotFor(moment, berlin)), slot);
        QCOMPARE(int(daySlotForHour(hour)), slot);
    }

    void tableOfScenes()
    {
        const auto &all = HeroScene::all();
        QCOMPARE(all.size(), 18);
        QCOMPARE(all.first(),
            (HeroScene { QStringLiteral("scene-morning-boat-dawn"), DaySlot::Morning, 0xFAF5F0 }));
        QCOMPARE(
            all.last(), (HeroScene { QStringLiteral("scene-night-window-moon"), DaySlot::Night, 0xF9F4EF }));
        // The four counts add up to the 18 rows, and the set of names shows that no picture is
        // listed twice.
        QMap<int, int> perSlot;
        QSet<QString> names;
        for (const HeroScene &scene : all) {
            ++perSlot[int(scene.slot)];
            names.insert(scene.image);
            // Each name says its slot.
            const char *slotWord[] = { "morning", "day", "evening", "night" };
            // The words are indexed by the slot's number, so this relies on the enum running
            // Morning, Day, Evening, Night from 0. A changed order has to be followed here and in
            // the hours of pickNeverRepeatsTheCurrentScene.
            QVERIFY(
                scene.image.startsWith(QStringLiteral("scene-") + QLatin1String(slotWord[int(scene.slot)])));
        }
        QCOMPARE(perSlot.value(int(DaySlot::Morning)), 4);
        QCOMPARE(perSlot.value(int(DaySlot::Day)), 6);
        QCOMPARE(perSlot.value(int(DaySlot::Evening)), 4);
        QCOMPARE(perSlot.value(int(DaySlot::Night)), 4);
        QCOMPARE(names.size(), 18);
        QCOMPARE(all[12].paperColor(), QColor(0xFB, 0xF4, 0xEC));
        // Same name, other paper: not the same scene.
        QVERIFY(!(HeroScene { all[0].image, all[0].slot, 0xFFFFFF } == all[0]));
    }

    // The scenes of a slot stand together in the table: morning takes rows 0 to 3, day 4 to 9,
    // evening 10 to 13 and night 14 to 17. first and count describe these runs, and other tests
    // index the table by the same numbers.
    void pickChoosesInTheSlot_data()
    {
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        QTest::newRow("morning") << 7 << 0 << 4;
        QTest::newRow("day") << 12 << 4 << 6;
        QTest::newRow("evening") << 18 << 10 << 4;
        QTest::newRow("night") << 2 << 14 << 4;
    }

    void pickChoosesInTheSlot()
    {
        QFETCH(int, hour);
        QFETCH(int, first);
        QFETCH(int, count);
        const auto &all = HeroScene::all();
        for (int i = 0; i < count; ++i) {
            ScriptedRandom random { { quint32(i) }, {} };
            // The source goes in by std::ref, because a copy would record the bounds in itself and
            // leave this one empty.
            const HeroScene scene
                = HeroScene::pick(berlinTime(hour, 0), std::nullopt, std::ref(random), berlin);
            QCOMPARE(scene, all[first + i]);
            // One call with the slot's full count as bound: nothing is left out when there is no
            // current scene, and the answer is used directly as the offset in the slot.
            QCOMPARE(random.bounds, QList<quint32> { quint32(count) });
        }
    }

    void pickNeverRepeatsTheCurrentScene()
    {
        const auto &all = HeroScene::all();
        for (int current = 0; current < all.size(); ++current) {
            // Gives an hour inside the current scene's own slot, so that scene would be a
            // candidate if it were not left out.
            const int hour = std::array { 7, 12, 18, 2 }[int(all[current].slot)];
            // With the current scene left out, a slot of four has three candidates and day has
            // five. Answers up to 5 therefore also go past the bound, and the pick must still be a
            // different scene of the same slot.
            for (quint32 answer = 0; answer < 6; ++answer) {
                ScriptedRandom random { { answer }, {} };
                const HeroScene next
                    = HeroScene::pick(berlinTime(hour, 0), all[current], std::ref(random), berlin);
                QVERIFY(!(next == all[current]));
                QCOMPARE(next.slot, all[current].slot);
            }
        }
        // A current scene of another slot is simply not among the candidates.
        ScriptedRandom random { { 0 }, {} };
        const HeroScene next = HeroScene::pick(berlinTime(12, 0), all[0], std::ref(random), berlin);
        QCOMPARE(next, all[4]);
        // The current scene is a morning one, so all six day scenes stay in and answer 0 gives the
        // first of them, row 4.
        QCOMPARE(random.bounds, QList<quint32> { 6 });
    }

    void pickWithTheSystemRandomStaysInTheSlot()
    {
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const HeroScene scene
                = HeroScene::pick(berlinTime(12, 0), std::nullopt, &HeroScene::systemRandom, berlin);
            QCOMPARE(scene.slot, DaySlot::Day);
            seen.insert(scene.image);
        }
        // An even choice among six scenes giving the same one 200 times is practically impossible,
        // so this fails only if the source is stuck.
        QVERIFY(seen.size() > 1);
    }

    // The picture fills the band's height at 3:2 and sits at the right, but never starts left of
    // 320. At 1000 x 380 it is 570 wide and starts at 1000 - 570 = 430. At 800 that would be 230,
    // so it starts at 320 and its last 90 units lie outside the band. At 890 both rules give 320.
    void bandGeometry_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<qreal>("height");
        QTest::addColumn<QRectF>("image");
        QTest::newRow("wide") << 1000.0 << 380.0 << QRectF(430, 0, 570, 380);
        QTest::newRow("narrow: cut at the right") << 800.0 << 380.0 << QRectF(320, 0, 570, 380);
        QTest::newRow("exactly flush") << 890.0 << 380.0 << QRectF(320, 0, 570, 380);
        QTest::newRow("recorder band") << 1200.0 << 340.0 << QRectF(690, 0, 510, 340);
    }

    void bandGeometry()
    {
        QFETCH(qreal, width);
        QFETCH(qreal, height);
        QFETCH(QRectF, image);
        QCOMPARE(SceneGeometry::bandImageRect(width, height), image);
    }

    // The picture takes the width right of 400, at 3:2 and centred in height: 1180 - 400 = 780
    // wide, 520 high, 120 from the top. At 1400 x 700 that width would need a height of about 667,
    // so the height is held at 0.86 of the view, 602, and the width follows as 903. At a width of
    // 400 nothing is left and the rectangle is empty.
    void backdropGeometry_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<qreal>("height");
        QTest::addColumn<QRectF>("image");
        QTest::newRow("1180x760") << 1180.0 << 760.0 << QRectF(400, 120, 780, 520);
        QTest::newRow("1400x700") << 1400.0 << 700.0 << QRectF(1400 - 903, (700 - 602) / 2.0, 903, 602);
        QTest::newRow("860x600") << 860.0 << 600.0 << QRectF(400, (600 - 460 / 1.5) / 2, 460, 460 / 1.5);
        QTest::newRow("too narrow") << 400.0 << 600.0 << QRectF();
    }

    void backdropGeometry()
    {
        QFETCH(qreal, width);
        QFETCH(qreal, height);
        QFETCH(QRectF, image);
        const QRectF rect = SceneGeometry::backdropImageRect(width, height);
        QCOMPARE(rect, image);
        // The empty rectangle has no edge to line up, so only a real one is checked for ending
        // flush with the view.
        if (!rect.isEmpty())
            QCOMPARE(rect.right(), width);
    }

    // Every image loads, is 1800 x 1200 and continues its paper colour at its edges.
    void imagesMatchTheirPaper_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < HeroScene::all().size(); ++i)
            QTest::newRow(qPrintable(HeroScene::all()[i].image)) << i;
    }

    void imagesMatchTheirPaper()
    {
        QFETCH(int, row);
        const HeroScene scene = HeroScene::all()[row];
        QImageReader reader(QStringLiteral(":/sayvo/scenes/") + scene.image + QStringLiteral(".jpg"));
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.size(), QSize(1800, 1200));
        // The geometry assumes this 3:2 shape, so a picture of another shape would be stretched.
        QCOMPARE(image.width() * 2, image.height() * 3);
        // The edge is one flat colour: the paper, or as near to it as 8-bit YCbCr can hold
        // (some paper colours come back one unit off in a channel, whatever is encoded).
        const QRgb paper = scene.paperColor().rgb();
        // One corner stands for the whole edge. That holds because the loops below demand the same
        // colour from every pixel of the border.
        const QRgb edge = image.pixel(0, 0);
        QVERIFY(qAbs(qRed(edge) - qRed(paper)) <= 1);
        QVERIFY(qAbs(qGreen(edge) - qGreen(paper)) <= 1);
        QVERIFY(qAbs(qBlue(edge) - qBlue(paper)) <= 1);
        int off = 0;
        for (int x = 0; x < image.width(); ++x) {
            // The comparison adds 1 for each pixel that differs. Corners are counted twice, which
            // doesn't matter when the expected sum is 0.
            off += image.pixel(x, 0) != edge;
            off += image.pixel(x, image.height() - 1) != edge;
        }
        for (int y = 0; y < image.height(); ++y) {
            off += image.pixel(0, y) != edge;
            off += image.pixel(image.width() - 1, y) != edge;
        }
        QCOMPARE(off, 0);
        // And there is a painting inside.
        QVERIFY(image.pixel(1100, 600) != paper);
    }

    // A picture that is flat or nearly flat where it fades (the scenes' backgrounds are) must
    // fade without patches: along a row the colour moves one way only, by at most the steps
    // the picture's own difference from the paper allows, and every row of the fade matches.
    void fadeHasNoSteps_data()
    {
        QTest::addColumn<QColor>("paper");
        QTest::addColumn<QColor>("picture");
        QTest::addColumn<int>("maxStep");
        QTest::newRow("one unit off the paper") << QColor(0xFAF5F0) << QColor(0xFAF5F1) << 1;
        QTest::newRow("two units under") << QColor(0xFAF5F0) << QColor(0xF8F3EF) << 1;
        // Red falls from 250 to 32, which is 218 units over a fade about 117 pixels wide, or
        // nearly 1.9 per column. Whole numbers then need steps of up to 2.
        QTest::newRow("dark picture") << QColor(0xFAF5F0) << QColor(0x203040) << 2;
    }
    void fadeHasNoSteps()
    {
        QFETCH(QColor, paper);
        QFETCH(QColor, picture);
        QFETCH(int, maxStep);
        // The size and shape are unimportant here: a single colour stays the same however it is
        // scaled, so any change along a row comes from the fade.
        QImage flat(40, 30, QImage::Format_RGB32);
        flat.fill(picture);
        // The band's picture at a 300-high band, faded over its left 0.26.
        const QSize size(450, 300);
        // The zeros switch off the top, bottom and bottom-pixel fades, leaving only the left one.
        const SceneFade fade { paper, SceneGeometry::bandFadeFraction, 0, 0, 0, paper };
        const QImage out = fadedScene(flat, size, fade);
        QCOMPARE(out.size(), size);
        // The first column past the fade, where the picture's own colour must come through
        // exactly.
        const int fadeEnd = int(std::ceil(SceneGeometry::bandFadeFraction * size.width()));
        for (int y = 0; y < size.height(); ++y) {
            // With each row equal to the first, the checks below only have to read row 0.
            for (int x = 0; x < size.width(); ++x)
                QCOMPARE(out.pixel(x, y), out.pixel(x, 0));
        }
        const auto channels = [](QRgb p) { return std::array { qRed(p), qGreen(p), qBlue(p) }; };
        // The first column is not pure paper, because the blend is taken at the pixel's centre.
        // For the dark picture that is half of 1.9, close to one unit, hence the tolerance.
        QVERIFY(std::abs(qRed(out.pixel(0, 0)) - paper.red()) <= 1);
        QCOMPARE(QColor(out.pixel(fadeEnd, 0)), picture);
        for (int x = 1; x < size.width(); ++x) {
            const auto before = channels(out.pixel(x - 1, 0));
            const auto here = channels(out.pixel(x, 0));
            const auto start = channels(paper.rgb());
            const auto end = channels(picture.rgb());
            for (int c = 0; c < 3; ++c) {
                const int step = here[c] - before[c];
                QVERIFY2(std::abs(step) <= maxStep,
                    qPrintable(QStringLiteral("step %1 at x %2").arg(step).arg(x)));
                // Never back towards the paper.
                QVERIFY2(step == 0 || (step > 0) == (end[c] > start[c]),
                    qPrintable(QStringLiteral("turns back at x %1").arg(x)));
            }
        }
    }

    // Every scene, faded as the backdrop draws it at 1180 x 760: paper at the faded edges,
    // the picture itself (as scaled) past the fades, and the blend between them exact to the
    // rounding.
    void scenesFadeIntoTheirPaper_data()
    {
        QTest::addColumn<int>("row");
        for (int row = 0; row < HeroScene::all().size(); ++row)
            QTest::newRow(qPrintable(HeroScene::all().at(row).image)) << row;
    }
    void scenesFadeIntoTheirPaper()
    {
        QFETCH(int, row);
        const HeroScene &scene = HeroScene::all().at(row);
        // The URL uses the qrc scheme, which QImage doesn't open; a colon before its path gives
        // the resource name it does.
        const QImage picture(QLatin1Char(':') + scene.imageUrl().path());
        QVERIFY(!picture.isNull());
        const QSize size = SceneGeometry::backdropImageRect(1180, 760).size().toSize();
        // Scaled as a whole before any blending, to give the source pixels the expected values
        // start from. The result must match the scaling in fadedScene, or the tight limit below
        // would fail on detail rather than on the fade.
        const QImage scaled = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                  .convertToFormat(QImage::Format_RGB32);
        const QColor white(Qt::white);
        const SceneFade fade { scene.paperColor(), SceneGeometry::backdropFadeFraction,
            SceneGeometry::backdropEdgeFade, SceneGeometry::backdropEdgeFade, 30, white };
        const QImage out = fadedScene(picture, size, fade);
        QCOMPARE(out.size(), size);
        const double left = SceneGeometry::backdropFadeFraction * size.width();
        const double edge = SceneGeometry::backdropEdgeFade * size.height();
        const QRgb paper = scene.paperColor().rgb();
        for (int y = 0; y < size.height(); ++y) {
            // Weights are taken at pixel centres, so row 0 counts as 0.5 and neither the first nor
            // the last row gets a weight of exactly 0.
            const double cy = y + 0.5;
            const double vertical
                = std::clamp(cy / edge, 0.0, 1.0) * std::clamp((size.height() - cy) / edge, 0.0, 1.0);
            // The last 30 rows run to white. In the bottom row 0.5 of 30 remains, so it is about
            // 0.98 white; from 30 pixels up this is 0 and changes nothing.
            const double toWhite = 1.0 - std::clamp((size.height() - cy) / 30.0, 0.0, 1.0);
            for (int x = 0; x < size.width(); ++x) {
                const double weight = vertical * std::clamp((x + 0.5) / left, 0.0, 1.0);
                const QRgb source = scaled.pixel(x, y);
                const QRgb got = out.pixel(x, y);
                // The order matters: paper and picture are blended first and the result then goes
                // to white. The other way round, the bottom would end in the paper colour.
                const auto expect = [&](int p, int s) {
                    const double blended = p + (s - p) * weight;
                    return blended + (255 - blended) * toWhite;
                };
                const double errors[3] = { qRed(got) - expect(qRed(paper), qRed(source)),
                    qGreen(got) - expect(qGreen(paper), qGreen(source)),
                    qBlue(got) - expect(qBlue(paper), qBlue(source)) };
                for (double error : errors) {
                    // Rounding an exact value to a whole number costs at most 0.5, and the extra
                    // 0.01 is for floating-point error. Rounding once after each of the two blends
                    // could go over this.
                    if (std::abs(error) > 0.51)
                        QFAIL(qPrintable(QStringLiteral("off by %1 at %2,%3").arg(error).arg(x).arg(y)));
                }
            }
        }
    }

    // The item decodes its picture for the size it is drawn at: what it draws matches the whole
    // picture scaled and faded, at a size below the picture's (decoded scaled down), above it
    // (decoded whole) and after a resize each way.
    void itemDrawsThePictureAtItsSize()
    {
        const HeroScene &scene = HeroScene::all().constFirst();
        const QImage picture(QLatin1Char(':') + scene.imageUrl().path());
        QVERIFY(!picture.isNull());
        FadedScene item;
        item.setSource(scene.imageUrl());
        item.setPaper(scene.paperColor());
        item.setLeftFade(SceneGeometry::backdropFadeFraction);
        item.setTopFade(SceneGeometry::backdropEdgeFade);
        item.setBottomFade(SceneGeometry::backdropEdgeFade);
        item.setBottomPixels(30);
        item.setBottomColor(Qt::white);
        // Has to repeat the values set on the item above, since the expected picture is made from
        // it.
        const SceneFade fade { scene.paperColor(), SceneGeometry::backdropFadeFraction,
            SceneGeometry::backdropEdgeFade, SceneGeometry::backdropEdgeFade, 30, Qt::white };
        // The one item goes through these in turn, so a picture kept from the size before would
        // show. The second is larger than the picture, and the third is narrower but taller than
        // it should be at 3:2, so it also covers uneven scaling.
        const QSize sizes[] = { { 780, 520 }, picture.size() + QSize(200, 100), { 400, 700 }, { 640, 430 } };
        for (const QSize &size : sizes) {
            item.setSize(size);
            QImage drawn(size, QImage::Format_RGB32);
            // Starts black, so an area the item leaves unpainted stands out against the light
            // paper.
            drawn.fill(Qt::black);
            QPainter painter(&drawn);
            item.paint(&painter);
            // The painter must be finished before the image's pixels are read.
            painter.end();
            const QImage expected = fadedScene(picture, size, fade);
            // Decoding at a reduced scale averages differently from scaling the whole picture:
            // close everywhere, and the same on average.
            qint64 total = 0;
            int worst = 0;
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x) {
                    const QRgb a = drawn.pixel(x, y);
                    const QRgb b = expected.pixel(x, y);
                    for (int d : { qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b) }) {
                        total += std::abs(d);
                        worst = std::max(worst, std::abs(d));
                    }
                }
            const double mean = double(total) / (3.0 * size.width() * size.height());
            // The two limits catch different things. The mean, taken over three channels of each
            // pixel, stays under 1 only if there is no general shift in colour or position, while
            // the worst value leaves room for single pixels on sharp detail.
            QVERIFY2(mean < 1.0 && worst < 64,
                qPrintable(QStringLiteral("%1x%2: mean %3, worst %4")
                               .arg(size.width())
                               .arg(size.height())
                               .arg(mean)
                               .arg(worst)));
        }
    }

    void bandRotatesOnTheClockAndStopsWithTheBand()
    {
        FakeClock clock(QDateTime(QDate(2026, 3, 1), QTime(10, 57), Qt::UTC));
        FakeTimers timers(clock);
        // One answer for the pick at creation and one for each of the three changes. The fifth is
        // left over, so a pick after the band is gone would still find an answer and show up in
        // the recorded bounds.
        ScriptedRandom script { { 1, 0, 2, 0, 0 }, {} };
        HeroScenes scenes(clock, timers, std::ref(script));
        // Set before the band is created, because the band picks its first scene at once and the
        // slot depends on the zone.
        scenes.setTimeZone(QTimeZone::utc());

        // Created with new so that the test can delete it midway. The period is 150 seconds.
        auto *band = new HeroBandModel(scenes, 150'000);
        QSignalSpy changed(band, &HeroBandModel::sceneChanged);
        const auto &all = HeroScene::all();
        // 10:57 is morning and the first answer is 1, so the second morning scene is shown.
        QCOMPARE(band->scene(), all[1]);

        // Nothing changes before the period is over.
        timers.advance(149'999);
        QCOMPARE(changed.size(), 0);
        // 10:59:30, still morning: another morning scene (the current one is left out).
        timers.advance(1);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(band->scene(), all[0]);
        // 11:02:00: the slot is that of the change, not of the band's creation.
        timers.advance(150'000);
        // Day starts at row 4 and the answer is 2. The scene shown before is a morning one, so it
        // takes nothing out of the six and the index needs no shift.
        QCOMPARE(band->scene(), all[4 + 2]);
        QCOMPARE(band->image(), QUrl(QStringLiteral("qrc:/sayvo/scenes/scene-day-olive-hills.jpg")));
        QCOMPARE(band->paper(), QColor(0xF9, 0xF5, 0xF0));
        // At 11:04:30 row 6 is left out and the answer is 0, which gives row 4.
        timers.advance(150'000);
        QCOMPARE(changed.size(), 3);
        QCOMPARE(band->scene(), all[4]);
        QCOMPARE(timers.activeCount(), 1);

        delete band;
        // The band's timer must go with it, or it would fire into a deleted object.
        QCOMPARE(timers.activeCount(), 0);
        timers.advance(600'000);
        // Four more periods have passed, yet there are still only four picks: one at creation and
        // three changes.
        QCOMPARE(script.bounds.size(), 4);
    }
};

// Painting goes into QImage objects with no window and no text, so an application object without a
// GUI is enough.
QTEST_GUILESS_MAIN(TestHeroScene)
#include "tst_heroscene.moc"
