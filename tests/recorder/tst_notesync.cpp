#include <QtTest>

#include "ManagerRig.h"
#include "recorder/Crc32.h"
#include "recorder/NoteAudio.h"
#include "recorder/NoteEncoder.h"
#include "recorder/RecorderFrames.h"
#include "recorder/RecorderLink.h"
#include "support/LogCapture.h"
#include "support/NoteFiles.h"

#include <QProcess>
#include <QRandomGenerator>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>
#include <zlib.h>

namespace F = RecorderFrame;
using Connection = RecorderManager::Connection;

namespace {

constexpr quint32 noteTime = 1'700'000'000;

QByteArray noteFile(int blocks, quint32 seed = 1)
{
    return toneNoteFile(blocks, seed);
}

// What the recorder's list gives of a note; without a length, the key of the earliest
// versions, and with one, the key of later ones.
QString listingOf(const QString &device, quint32 id, quint32 created, qint64 bytes = -1)
{
    const QString legacy = QStringLiteral("%1-%2-%3").arg(device).arg(id).arg(created);
    return bytes < 0 ? legacy : legacy + QStringLiteral("_%1").arg(bytes);
}

// A note's key: its listing (listed: the length the list gives, the file's own by default)
// and the CRC-32 of its bytes.
QString keyOf(const QString &device, quint32 id, quint32 created, const QByteArray &file, qint64 listed = -1)
{
    return listingOf(device, id, created, listed < 0 ? file.size() : listed)
        + QStringLiteral("_%1").arg(crc32(file), 8, 16, QLatin1Char('0'));
}

// The length of a note file of this many blocks.
constexpr qint64 bytesOf(int blocks)
{
    return NoteAudio::headerLength + blocks * NoteAudio::blockLength;
}

QByteArray noteJson(const QString &key)
{
    return QStringLiteral(
        "{\"note\":{\"id\":\"srv-%1\",\"client_key\":\"%1\",\"recorded_at\":\"2024-01-01T00:00:00Z\","
        "\"duration_ms\":1000,\"status\":\"processing\"}}")
        .arg(key)
        .toUtf8();
}

struct AudioInfo
{
    int streams = -1;
    int sampleRate = 0;
    int channels = 0;
    qint64 durationSamples = 0; // as the file's track says
    qint64 samples = 0; // decoded, which ends on a whole 1024-sample frame
};

// What FFmpeg's own tools make of an .m4a file: its audio streams and the decoded samples.
AudioInfo probeAudio(const QString &path)
{
    AudioInfo info;
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
            QStringLiteral("a"), QStringLiteral("-show_entries"),
            QStringLiteral("stream=sample_rate,channels,duration_ts"), QStringLiteral("-of"),
            QStringLiteral("csv=p=0"), path });
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        return info;
    const QStringList lines
        = QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    info.streams = int(lines.size());
    if (lines.isEmpty())
        return info;
    const QStringList fields = lines.first().trimmed().split(QLatin1Char(','));
    if (fields.size() >= 3) {
        info.sampleRate = fields[0].toInt();
        info.channels = fields[1].toInt();
        info.durationSamples = fields[2].toLongLong();
    }
    QProcess decode;
    decode.start(QStringLiteral("ffmpeg"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-f"),
            QStringLiteral("s16le"), QStringLiteral("-") });
    if (!decode.waitForFinished(30000) || decode.exitCode() != 0)
        return info;
    info.samples = decode.readAllStandardOutput().size() / 2;
    return info;
}

QCoro::Task<void> runUpload(RecorderManager *m, QString file, QString key, std::optional<QString> device,
    std::optional<QDateTime> at, qint64 ms, std::optional<bool> *result)
{
    *result = co_await m->noteSync().uploadChecked(file, key, device, at, ms)
        == RecorderNoteSync::UploadResult::uploaded;
}

} // namespace

class TestNoteSync : public QObject
{
    Q_OBJECT

    static void serveUploads(ManagerRig &rig, QSet<QString> *accepted, QSet<QString> failKeys = {})
    {
        rig.service.route(
            "POST", QStringLiteral("/v1/notes"), [accepted, failKeys](const FakeService::Request &request) {
                const QString key = request.query.queryItemValue(QStringLiteral("client_key"));
                if (failKeys.contains(key))
                    return FakeService::Reply::error(
                        500, QStringLiteral("oops"), QStringLiteral("Try later."));
                accepted->insert(key);
                return FakeService::Reply::json(201, noteJson(key));
            });
    }

    static void serveFailingUploads(ManagerRig &rig)
    {
        rig.service.route("POST", QStringLiteral("/v1/notes"),
            FakeService::Reply::error(500, QStringLiteral("oops"), QStringLiteral("Try later.")));
    }

    static int downloadsOf(const SimRecorder &recorder, quint32 id)
    {
        int n = 0;
        for (const QByteArray &frame : recorder.received) {
            if (frame.size() >= 5 && quint8(frame[0]) == F::downloadRequest
                && qFromLittleEndian<quint32>(frame.constData() + 1) == id)
                ++n;
        }
        return n;
    }

    static QStringList inboxFiles(const ManagerRig &rig)
    {
        return QDir(rig.inboxPath()).entryList(QDir::Files, QDir::Name);
    }

private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<RemoteNote>(); }

    // ---- names, lengths and dates

    void noteKeys()
    {
        RecorderNoteInfo note { 7, 100, QDateTime::fromSecsSinceEpoch(1'700'000'123, Qt::UTC), 3000 };
        const QString listing = RecorderInbox::listingKey(ManagerRig::id1, note);
        QCOMPARE(listing, QStringLiteral("a1b2c3d4e5f6-7-1700000123_100"));
        note.created.reset();
        QCOMPARE(RecorderInbox::listingKey(ManagerRig::id1, note), QStringLiteral("a1b2c3d4e5f6-7-0_100"));
        // The key adds the CRC-32 of the note's bytes: two notes of one listing, two keys.
        const QByteArray first = noteFile(2, 1);
        const QByteArray second = noteFile(2, 2);
        QCOMPARE(first.size(), second.size());
        QCOMPARE(RecorderInbox::noteKey(listing, first),
            listing + QStringLiteral("_%1").arg(crc32(first), 8, 16, QLatin1Char('0')));
        QVERIFY(RecorderInbox::noteKey(listing, first) != RecorderInbox::noteKey(listing, second));
        // Keys still split into the three pieces the retry reads, and give their listing and CRC.
        const QString key = RecorderInbox::noteKey(listing, first);
        const auto parsed = RecorderInbox::parseName(key);
        QVERIFY(parsed);
        QCOMPARE(parsed->deviceId, ManagerRig::id1);
        QCOMPARE(parsed->recordedAt->toSecsSinceEpoch(), 1'700'000'123);
        QCOMPARE(parsed->listingKey, listing);
        QCOMPARE(parsed->crc, crc32(first));
    }

    void inboxNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("device");
        QTest::addColumn<qint64>("seconds"); // 0: no time
        QTest::addColumn<QString>("listing"); // empty: a name of its own, matching no listed note
        QTest::newRow("key") << "a1b2c3d4e5f6-7-1700000123_196_0a1b2c3d" << true << "a1b2c3d4e5f6"
                             << qint64(1700000123) << "a1b2c3d4e5f6-7-1700000123_196";
        QTest::newRow("without the CRC")
            << "a1b2c3d4e5f6-7-1700000123_196" << true << "a1b2c3d4e5f6" << qint64(1700000123) << "";
        QTest::newRow("without the length")
            << "a1b2c3d4e5f6-7-1700000123" << true << "a1b2c3d4e5f6" << qint64(1700000123) << "";
        QTest::newRow("a CRC that is not one")
            << "a1b2c3d4e5f6-7-0_196_0a1b2c3x" << true << "a1b2c3d4e5f6" << qint64(0) << "";
        QTest::newRow("no time") << "a1b2c3d4e5f6-7-0" << true << "a1b2c3d4e5f6" << qint64(0) << "";
        QTest::newRow("not a number") << "a1b2c3d4e5f6-7-x" << true << "a1b2c3d4e5f6" << qint64(0) << "";
        QTest::newRow("empty pieces dropped") << "-dev--7-5-" << true << "dev" << qint64(5) << "";
        QTest::newRow("one piece") << "a1b2c3d4e5f6" << false << "" << qint64(0) << "";
        QTest::newRow("four pieces") << "a-1-2-3" << false << "" << qint64(0) << "";
    }
    void inboxNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        const auto parsed = RecorderInbox::parseName(name);
        QCOMPARE(parsed.has_value(), valid);
        if (!valid)
            return;
        QFETCH(QString, device);
        QFETCH(qint64, seconds);
        QFETCH(QString, listing);
        QCOMPARE(parsed->key, name);
        QCOMPARE(parsed->deviceId, device);
        QCOMPARE(parsed->listingKey, listing);
        QCOMPARE(parsed->crc.has_value(), !listing.isEmpty());
        QCOMPARE(parsed->recordedAt.has_value(), seconds > 0);
        if (seconds > 0)
            QCOMPARE(parsed->recordedAt->toSecsSinceEpoch(), seconds);
    }

    void noteFileDurations_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("ms");
        QTest::newRow("empty") << qint64(0) << qint64(0);
        QTest::newRow("header only") << qint64(32) << qint64(0);
        QTest::newRow("under one block") << qint64(195) << qint64(0);
        QTest::newRow("one block") << qint64(196) << qint64(20);
        QTest::newRow("fifty blocks") << qint64(32 + 50 * 164) << qint64(1000);
        QTest::newRow("fifty and a part") << qint64(32 + 50 * 164 + 100) << qint64(1000);
    }
    void noteFileDurations()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, ms);
        QCOMPARE(RecorderInbox::noteFileDurationMs(size), ms);
    }

    void correctedDates_data()
    {
        QTest::addColumn<qint64>("createdAfterSetSecs"); // INT64_MIN: no created time
        QTest::addColumn<bool>("withSetAt");
        QTest::addColumn<quint32>("noteId");
        QTest::addColumn<qint64>("expectedShiftMs"); // -1: no result
        const qint64 day = 86400;
        // Set 10 days before the reading, read 60 s behind the computer.
        QTest::newRow("half way") << 5 * day << true << 3u << qint64(30'000);
        QTest::newRow("after the reading") << 11 * day << true << 3u << qint64(60'000);
        QTest::newRow("before the setting") << -day << true << 3u << qint64(0);
        QTest::newRow("at the setting") << qint64(0) << true << 3u << qint64(0);
        QTest::newRow("newer than the fix") << 5 * day << true << 4u << qint64(0);
        QTest::newRow("no setting time") << 5 * day << false << 3u << qint64(60'000);
        QTest::newRow("no created time") << std::numeric_limits<qint64>::min() << true << 3u << qint64(-1);
    }
    void correctedDates()
    {
        QFETCH(qint64, createdAfterSetSecs);
        QFETCH(bool, withSetAt);
        QFETCH(quint32, noteId);
        QFETCH(qint64, expectedShiftMs);
        const QDateTime setAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        const QDateTime deviceNow = setAt.addDays(10);
        ClockFix fix { deviceNow, std::nullopt, deviceNow.addSecs(60), 3 };
        if (withSetAt)
            fix.setAt = setAt;
        RecorderNoteInfo note { noteId, 100, std::nullopt, 3000 };
        if (createdAfterSetSecs != std::numeric_limits<qint64>::min())
            note.created = setAt.addSecs(createdAfterSetSecs);
        const auto corrected = ClockFix::correctedDate(note, fix);
        if (expectedShiftMs < 0) {
            QVERIFY(!corrected);
            return;
        }
        QVERIFY(corrected);
        QCOMPARE(note.created->msecsTo(*corrected), expectedShiftMs);

        // Through the manager's own fixes; a recorder without one keeps its time.
        ManagerRig rig;
        rig.manager->setClockFix(ManagerRig::id1, fix);
        QCOMPARE(rig.manager->correctedDate(ManagerRig::id1, note), corrected);
        QCOMPARE(rig.manager->correctedDate(ManagerRig::id2, note), note.created);
    }

    void uploadedNotesReadsOnlyArraysOfStrings_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("count");
        QTest::newRow("missing") << QVariant() << 0;
        QTest::newRow("text") << QVariant(QStringLiteral("a-1-2")) << 0;
        QTest::newRow("number") << QVariant(5) << 0;
        QTest::newRow("mixed") << QVariant(QVariantList { QStringLiteral("a-1-2"), 5 }) << 0;
        QTest::newRow("duplicates") << QVariant(QStringList { "a-1-2", "a-1-2", "b-1-2" }) << 2;
    }
    void uploadedNotesReadsOnlyArraysOfStrings()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, count);
        ManagerRig rig;
        if (stored.isValid())
            rig.defaults.setValue(QString::fromLatin1(DefaultsKey::recorderUploadedNotes), stored);
        QCOMPARE(rig.manager->noteSync().uploadedNotes().keys().size(), count);
    }

    // ---- the encoder

    void encodedNoteDecodesBack_data()
    {
        QTest::addColumn<int>("samples");
        QTest::newRow("1.5 s") << 24000;
        QTest::newRow("one frame and one sample") << 1025;
        QTest::newRow("past a 10 s chunk") << 160'001;
    }
    void encodedNoteDecodesBack()
    {
        QFETCH(int, samples);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("n.m4a"));
        // Stale output of an earlier attempt is replaced, not appended to.
        QFile stale(path);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("garbage");
        stale.close();
        QList<qint16> pcm(samples);
        for (int i = 0; i < samples; ++i)
            pcm[i] = qint16(8000 * std::sin(2 * M_PI * 440 * i / 16000.0));
        NoteEncoder::encode(pcm, path);
        QVERIFY(!QFileInfo::exists(NoteEncoder::temporaryPath(path)));
        const AudioInfo info = probeAudio(path);
        QCOMPARE(info.streams, 1);
        QCOMPARE(info.sampleRate, 16000);
        QCOMPARE(info.channels, 1);
        // The encoder ends the track on a multiple of 16 samples (1 ms).
        QVERIFY2(info.durationSamples >= samples && info.durationSamples < samples + 16,
            qPrintable(QString::number(info.durationSamples)));
        QVERIFY(info.samples >= samples && info.samples < samples + 1024);
    }

    void zeroSamplesGiveAFileWithoutAudio()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("n.m4a"));
        NoteEncoder::encode({}, path);
        QVERIFY(QFileInfo(path).size() > 0);
        QCOMPARE(probeAudio(path).streams, 0);
    }

    void failedEncodingLeavesNoFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("missing/n.m4a"));
        QVERIFY_THROWS_EXCEPTION(NoteEncoder::Error, NoteEncoder::encode(QList<qint16>(3000, 100), path));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!QFileInfo::exists(NoteEncoder::temporaryPath(path)));
    }

    // The encoder is a module loaded on the first conversion: found in the installed tree's
    // lib/sayvo, or beside the program as the build places it.
    void encoderModuleIsFoundWhereItIsPlaced_data()
    {
        QTest::addColumn<QString>("placed");
        QTest::newRow("installed") << QStringLiteral("lib/sayvo");
        QTest::newRow("beside the program") << QStringLiteral("bin");
    }
    void encoderModuleIsFoundWhereItIsPlaced()
    {
        QFETCH(QString, placed);
        const QString built = NoteEncoder::modulePath();
        QVERIFY2(QFileInfo::exists(built), qPrintable(built));
        QTemporaryDir tree;
        QVERIFY(QDir(tree.path()).mkpath(QStringLiteral("bin")));
        QVERIFY(QDir(tree.path()).mkpath(placed));
        const QString module = tree.filePath(placed + u'/' + QFileInfo(built).fileName());
        QVERIFY(QFile::copy(built, module));
        QCOMPARE(NoteEncoder::modulePath(tree.filePath(QStringLiteral("bin"))), module);

        const QString path = tree.filePath(QStringLiteral("n.m4a"));
        NoteEncoder::encodeWith(QList<qint16>(4000, 1000), path, module);
        QCOMPARE(probeAudio(path).streams, 1);

        // A program outside the build tree with no module beside it names the installed place,
        // never the module of the build it came from.
        QVERIFY(QFile::remove(module));
        QCOMPARE(NoteEncoder::modulePath(tree.filePath(QStringLiteral("bin"))),
            QFileInfo(tree.filePath(QStringLiteral("lib/sayvo/")) + QFileInfo(built).fileName())
                .absoluteFilePath());
    }

    // A missing module, or a file that is not this version's module, fails the conversion
    // with a description naming it, and leaves no file.
    void missingOrForeignEncoderModuleFails_data()
    {
        QTest::addColumn<QString>("module");
        QTest::newRow("missing") << QStringLiteral("/nonexistent/sayvo-note-encoder.so");
        QTest::newRow("not a library") << QFINDTESTDATA("tst_notesync.cpp");
        // A real library without the entry point: zlib's, which the program links.
        Dl_info info {};
        QVERIFY(dladdr(reinterpret_cast<void *>(static_cast<uLong (*)(uLong, const Bytef *, uInt)>(&::crc32)),
                    &info)
                != 0
            && info.dli_fname);
        QTest::newRow("another library") << QString::fromLocal8Bit(info.dli_fname);
    }
    void missingOrForeignEncoderModuleFails()
    {
        QFETCH(QString, module);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("n.m4a"));
        QString description;
        try {
            NoteEncoder::encodeWith(QList<qint16>(3000, 100), path, module);
        } catch (const NoteEncoder::Error &e) {
            description = e.description();
        }
        QVERIFY2(description.contains(module), qPrintable(description));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!QFileInfo::exists(NoteEncoder::temporaryPath(path)));
    }

    // ---- one sync

    void syncCopiesUploadsThenDeletesInOrder()
    {
        ManagerRig rig;
        const quint32 created = 1'700'000'000;
        rig.recorder1.addNote(5, 0, created, 2400).file = noteFile(120); // 2.4 s
        const QString key = keyOf(ManagerRig::id1, 5, created, noteFile(120));
        QStringList steps;
        QByteArray body;
        FakeService::Request upload;
        rig.service.route("POST", QStringLiteral("/v1/notes"), [&](const FakeService::Request &request) {
            steps << QStringLiteral("upload");
            upload = request;
            body = request.body;
            // The service gets the note while it is still on the recorder and in the inbox.
            if (!rig.recorder1.notes.contains(5) || !QFileInfo::exists(rig.inboxPath() + "/" + key + ".say"))
                steps << QStringLiteral("too early");
            return FakeService::Reply::json(201, noteJson(key));
        });
        QObject::connect(&rig.events, &AppEvents::sayvoNoteAdded, [&](const QVariant &note) {
            steps << QStringLiteral("announced");
            if (note.value<RemoteNote>().id != QStringLiteral("srv-") + key)
                steps << QStringLiteral("wrong note");
            if (!rig.manager->noteSync().uploadedNotes().keys().contains(key) || !inboxFiles(rig).isEmpty()
                || !rig.recorder1.notes.contains(5))
                steps << QStringLiteral("out of order");
        });
        std::optional<RecorderManager::SyncProgress> firstProgress;
        bool sawUploading = false;
        QObject::connect(rig.manager.get(), &RecorderManager::statesChanged, [&] {
            const auto sync = rig.manager->states().value(ManagerRig::id1).sync;
            if (sync && !firstProgress)
                firstProgress = sync;
            if (sync && sync->uploading && !sawUploading) {
                sawUploading = true;
                if (inboxFiles(rig) != QStringList { key + ".say", key + ".sum" })
                    steps << QStringLiteral("uploading without a file");
            }
        });

        QVERIFY(rig.connectFirst());
        QVERIFY(rig.run(
            [&] { return rig.recorder1.notes.isEmpty() && rig.manager->noteSync().syncing().isEmpty(); }));
        QCOMPARE(steps, (QStringList { "upload", "announced" }));
        QCOMPARE(downloadsOf(rig.recorder1, 5), 1);
        QVERIFY(rig.manager->noteSync().uploadedNotes().keys().isEmpty());
        QVERIFY(inboxFiles(rig).isEmpty());
        QCOMPARE(firstProgress, (RecorderManager::SyncProgress { 1, 1, 0, false }));
        QVERIFY(sawUploading);
        const auto state = rig.manager->states().value(ManagerRig::id1);
        QVERIFY(!state.sync);
        QCOMPARE(state.notesWaiting, 0);

        QCOMPARE(upload.header("content-type"), QByteArray("audio/mp4"));
        QCOMPARE(upload.query.queryItemValue(QStringLiteral("client_key")), key);
        QCOMPARE(upload.query.queryItemValue(QStringLiteral("duration_ms")), QStringLiteral("2400"));
        QCOMPARE(upload.query.queryItemValue(QStringLiteral("device_id")), ManagerRig::id1);
        // The recorder's time, corrected by the 5 s its clock was behind at the connection.
        const QDateTime sent = QDateTime::fromString(
            upload.query.queryItemValue(QStringLiteral("recorded_at"), QUrl::FullyDecoded), Qt::ISODate);
        QCOMPARE(sent.toSecsSinceEpoch(), qint64(created) + 5);

        // What went up is the note's audio: 16 kHz mono of the note's length.
        QTemporaryDir out;
        QFile m4a(out.filePath(QStringLiteral("up.m4a")));
        QVERIFY(m4a.open(QIODevice::WriteOnly));
        m4a.write(body);
        m4a.close();
        const AudioInfo info = probeAudio(m4a.fileName());
        QCOMPARE(info.streams, 1);
        QCOMPARE(info.sampleRate, 16000);
        QCOMPARE(info.channels, 1);
        QCOMPARE(info.durationSamples, qint64(120 * NoteAudio::samplesPerBlock));
    }

    // A short note goes without being copied. A note the service has already is copied all the
    // same (only its bytes tell it from another note of the same listing), then deleted without
    // a second upload.
    void shortNotesGoUncopiedAndUploadedOnesGoUnsent()
    {
        ManagerRig rig;
        rig.recorder1.addNote(1, 0, noteTime, 1999).file = noteFile(99);
        rig.recorder1.addNote(2, 0, noteTime, 2000).file = noteFile(100);
        rig.recorder1.addNote(3, 0, noteTime, 4000).file = noteFile(200);
        const QString key3 = keyOf(ManagerRig::id1, 3, noteTime, noteFile(200));
        rig.defaults.setValue(QString::fromLatin1(DefaultsKey::recorderUploadedNotes), QStringList { key3 });
        QSet<QString> accepted;
        serveUploads(rig, &accepted);
        std::optional<RecorderManager::SyncProgress> firstProgress;
        QObject::connect(rig.manager.get(), &RecorderManager::statesChanged, [&] {
            const auto sync = rig.manager->states().value(ManagerRig::id1).sync;
            if (sync && !firstProgress)
                firstProgress = sync;
        });

        QVERIFY(rig.connectFirst());
        QVERIFY(rig.run(
            [&] { return rig.recorder1.notes.isEmpty() && rig.manager->noteSync().syncing().isEmpty(); }));
        QCOMPARE(downloadsOf(rig.recorder1, 1), 0);
        QCOMPARE(downloadsOf(rig.recorder1, 2), 1);
        QCOMPARE(downloadsOf(rig.recorder1, 3), 1);
        QCOMPARE(accepted, (QSet<QString> { keyOf(ManagerRig::id1, 2, noteTime, noteFile(100)) }));
        QCOMPARE(firstProgress, (RecorderManager::SyncProgress { 2, 3, 0, false }));
        QVERIFY(rig.manager->noteSync().uploadedNotes().keys().isEmpty());
        QVERIFY(inboxFiles(rig).isEmpty());
    }

    void failedUploadKeepsTheNoteAndTheNextSyncSendsTheKeptCopy()
    {
        ManagerRig rig;
        rig.recorder1.addNote(1, 0, 0, 3000).file = noteFile(150, 1);
        rig.recorder1.addNote(2, 0, 0, 3000).file = noteFile(150, 2);
        const QString key1 = keyOf(ManagerRig::id1, 1, 0, noteFile(150, 1));
        QSet<QString> accepted;
        serveUploads(rig, &accepted, { key1 });
        LogCapture log;

        QVERIFY(rig.connectFirst());
        QVERIFY(rig.run(
            [&] { return !rig.recorder1.notes.contains(2) && rig.manager->noteSync().syncing().isEmpty(); }));
        QVERIFY(rig.recorder1.notes.contains(1));
        QCOMPARE(accepted, (QSet<QString> { keyOf(ManagerRig::id1, 2, 0, noteFile(150, 2)) }));
        QCOMPARE(inboxFiles(rig), (QStringList { key1 + ".m4a", key1 + ".say", key1 + ".sum" }));
        QVERIFY(log.contains(QStringLiteral("Upload of %1 failed: Try later.").arg(key1)));
        QCOMPARE(downloadsOf(rig.recorder1, 1), 1);
        QFile m4a(rig.inboxPath() + "/" + key1 + ".m4a");
        QVERIFY(m4a.open(QIODevice::ReadWrite));
        m4a.write("PCM1"); // marks the kept conversion
        m4a.close();

        // The next sync copies the note again to know it is the same one, then sends the kept
        // conversion.
        serveUploads(rig, &accepted);
        rig.manager->noteSync().syncNotes(ManagerRig::id1);
        QVERIFY(rig.run(
            [&] { return rig.recorder1.notes.isEmpty() && rig.manager->noteSync().syncing().isEmpty(); }));
        QCOMPARE(downloadsOf(rig.recorder1, 1), 2);
        QVERIFY(rig.service.requests("POST", QStringLiteral("/v1/notes")).last().body.startsWith("PCM1"));
        QVERIFY(accepted.contains(key1));
        QVERIFY(inboxFiles(rig).isEmpty());
        // Without a recorder time the note is dated by its end: now, less its length.
        const auto posts = rig.service.requests("POST", QStringLiteral("/v1/notes"));
        const QDateTime sent = QDateTime::fromString(
            posts.last().query.queryItemValue(QStringLiteral("recorded_at"), QUrl::FullyDecoded),
            Qt::ISODate);
        QVERIFY(sent.isValid());
        QVERIFY(qAbs(sent.secsTo(rig.clock.now().addMSecs(-3000))) <= 2);
    }

    void inboxCopyOfTheWrongLengthIsWrittenAgain()
    {
        ManagerRig rig;
        QVERIFY(rig.connectFirst());
        QVERIFY(rig.run([&] { return rig.manager->noteSync().syncing().isEmpty(); }));
        const QByteArray file = noteFile(150);
        rig.recorder1.addNote(4, 0, noteTime, 3000).file = file;
        const QString key = keyOf(ManagerRig::id1, 4, noteTime, file);
        QDir().mkpath(rig.inboxPath());
        QFile cut(rig.inboxPath() + "/" + key + ".say");
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write(file.left(1000));
        cut.close();
        QFile staleM4a(rig.inboxPath() + "/" + key + ".m4a");
        QVERIFY(staleM4a.open(QIODevice::WriteOnly));
        staleM4a.write("not audio");
        staleM4a.close();
        QByteArray body;
        rig.service.route("POST", QStringLiteral("/v1/notes"), [&](const FakeService::Request &request) {
            body = request.body;
            return FakeService::Reply::json(201, noteJson(key));
        });

        rig.manager->noteSync().syncNotes(ManagerRig::id1);
        QVERIFY(rig.run(
            [&] { return rig.recorder1.notes.isEmpty() && rig.manager->noteSync().syncing().isEmpty(); }));
        QCOMPARE(downloadsOf(rig.recorder1, 4), 1);
        QTemporaryDir out;
        QFile m4a(out.filePath(QStringLiteral("up.m4a")));
        QVERIFY(m4a.open(QIODevice::WriteOnly));
        m4a.write(body);
        m4a.close();
        QCOMPARE(probeAudio(m4a.fileName()).durationSamples, qint64(150 * NoteAudio::samplesPerBlock));
    }

    void damagedInboxCopyOfAListedNoteIsCopiedAfresh()
    {
        ManagerRig rig;
        QVERIFY(rig.connectFirst());
        QVERIFY(rig.run([&] { return rig.manager->noteSync().syncing().isEmpty(); }));
        const QByteArray file = noteFile(20);
        rig.recorder1.addNote(4, 0, noteTime, 3000).file = file;
        const QString key = keyOf(ManagerRig::id1, 4, noteTime, file);
        const QString path = rig.inboxPath() + "/" + key + ".say";
        // The right length, but not a note: what a resumed copy with damaged early bytes gives.
        QByteArray damaged = file;
        damaged[0] = 'X';
        QDir().mkpath(rig.inboxPath());
        QFile copy(path);
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write(damaged);
        copy.close();
        QByteArray body;
        int posts = 0;
        rig.service.route("POST", QStringLiteral("/v1/notes"), [&](const FakeService::Request &request) {
            ++posts;
            body = request.body;
            return FakeService::Reply::json(201, noteJson(key));
        });

        // The recorder lists the note, so the damaged copy may go: it is fetched again at once,
        // and only the fresh copy is sent.
        rig.manager->noteSync().syncNotes(ManagerRig::id1);
        QVERIFY(rig.run(
            [&] { return rig.recorder1.notes.isEmpty() && rig.manager->noteSync().syncing().isEmpty(); }));
        QCOMPARE(downloadsOf(rig.recorder1, 4), 1);
        QCOMPARE(posts, 1);
        QVERIFY(inboxFiles(rig).isEmpty());
        QTemporaryDir out;
        QFile m4a(out.filePath(QStringLiteral("up.m4a")));
        QVERIFY(m4a.open(QIODevice::WriteOnly));
        m4a.write(body);
        m4a.close();
        QCOMPARE(probeAudio(m4a.fileName()).durationSamples, qint64(20 * NoteAudio::samplesPerBlock));
    }

    // A copy that does not reach the disk whole stops the sync with the file system's own
    // words, leaves nothing under the note's name and the note on the recorder; once the disk
    // takes it, the whole note goes up.
    void copiesThatDoNotReachTheDiskWhole_data()
    {
        QTest::addColumn<bool>("reportsWhole"); // the write says it took every byte
        QTest::addColumn<QString>("message");
        QTest::newRow("disk full") << false << "No space left on device";
        QTest::newRow("short write taken for whole") << true << "Only 4096 of 16432 bytes reached the disk.";
    }
    void copiesThatDoNotReachTheDiskWhole()
    {
        QFETCH(bool, reportsWhole);
        QFETCH(QString, message);
        ManagerRig rig;
        QVERIFY(rig.connectFirst());
        QVERIFY(rig.run([&] { return rig.manager->noteSync().syncing().isEmpty(); }));
        const QByteArray file = noteFile(100);
        QCOMPARE(file.size(), 16432);
        rig.recorder1.addNote(4, 0, noteTime, 2000).file = file;
        const QString key = keyOf(ManagerRig::id1, 4, noteTime, file);
        // 4 KiB free on the disk.
        rig.manager->noteSync().inbox().setWriteFunction(
            [reportsWhole, free = qint64(4096)](int fd, const char *data, qint64 size) mutable -> qint64 {
                // The small record written beside the note fits in any case.
                if (size < 64)
                    return qint64(::write(fd, data, size_t(size)));
                const qint64 taken = std::min(size, free);
                if (taken == 0) {
                    errno = ENOSPC;
                    return -1;
                }
                free -= qint64(::write(fd, data, size_t(taken)));
                return reportsWhole ? size : taken;
            });
        QByteArray body;
        int posts = 0;
        rig.service.route("POST", QStringLiteral("/v1/notes"), [&](const FakeService::Request &request) {
            ++posts;
            body = request.body;
            return FakeService::Reply::json(201, noteJson(key));
        });
        LogCapture log;

        rig.manager->noteSync().syncNotes(ManagerRig::id1);
        QVERIFY(rig.run([&] { return rig.manager->noteSync().syncing().isEmpty(); }));
        QVERIFY(log.contains(QStringLiteral("Sync with %1 stopped: %2").arg(ManagerRig::id1, message)));
        QVERIFY(rig.recorder1.notes.contains(4));
        QCOMPARE(posts, 0);
        QVERIFY(!QFileInfo::exists(rig.inboxPath() + "/" + key + ".say"));
        for (const QString &name : inboxFiles(rig))
            QVERIFY2(!name.endsWith(QStringLiteral(".part")), qPrintable(name));
        QVERIFY(rig.manager->noteSync().inbox().waitingFiles().isEmpty());

        // The disk is freed: the next sync copies and sends the whole note.
        rig.manager->noteSync().inbox().setWriteFunction({});
        rig.manager->noteSync().syncNotes(ManagerRig::id1);
        QVERIFY(rig.run(
            [&] { return rig.recorder1.notes.isEmpty() && rig.manager->noteSync().syncing().isEmpty(); }));
        QCOMPARE(posts, 1);
        QTemporaryDir out;
        QFile m4a(out.filePath(QStringLiteral("up.m4a")));
        QVERIFY(m4a.open(QIODevice::WriteOnly));
        m4a.write(body);
        m4a.close();
        QCOMPARE(probeAudio(m4a.fileName()).durationSamples, qint64(100 * NoteAudio::samplesPerBlock));
    }

    // The reload's retry does not know whether the recorder still holds a note: a copy it
    // cannot prove whole is sent nowhere and deleted never, but kept aside in Damaged. Only the
    // record written beside a copy, or the CRC-32 its name gives, proves it: a copy cut short
    // at a block's end decodes to its end all the same.
    void retryKeepsAsideCopiesItCannotProve_data()
    {
        QTest::addColumn<int>(
            "damage"); // 0 none, 1 cut short after writing, 2 not a note file, 3 a byte changed
        QTest::addColumn<int>(
            "form"); // the name: 0 this version's key, 1 with the length only, 2 the earliest
        QTest::addColumn<bool>("withRecord"); // its length and CRC written beside it
        QTest::addColumn<bool>("uploaded");
        QTest::newRow("whole") << 0 << 0 << true << true;
        QTest::newRow("whole, its record lost") << 0 << 0 << false << true;
        QTest::newRow("whole, an earlier name with its record") << 0 << 1 << true << true;
        QTest::newRow("whole, an earlier name without a record") << 0 << 1 << false << false;
        QTest::newRow("whole, the earliest name") << 0 << 2 << false << false;
        QTest::newRow("cut short") << 1 << 0 << true << false;
        QTest::newRow("cut short, its record lost") << 1 << 0 << false << false;
        QTest::newRow("cut short, an earlier name without a record") << 1 << 1 << false << false;
        QTest::newRow("cut short, the earliest name") << 1 << 2 << false << false;
        QTest::newRow("byte changed") << 3 << 0 << true << false;
        QTest::newRow("byte changed, its record lost") << 3 << 0 << false << false;
        QTest::newRow("not a note") << 2 << 1 << true << false;
    }
    void retryKeepsAsideCopiesItCannotProve()
    {
        QFETCH(int, damage);
        QFETCH(int, form);
        QFETCH(bool, withRecord);
        QFETCH(bool, uploaded);
        ManagerRig rig;
        const QByteArray file = noteFile(150); // 48,000 samples
        const QString key = form == 0 ? keyOf(ManagerRig::id2, 4, noteTime, file)
                                      : listingOf(ManagerRig::id2, 4, noteTime, form == 1 ? file.size() : -1);
        const QString path = rig.inboxPath() + "/" + key + ".say";
        RecorderInbox &inbox = rig.manager->noteSync().inbox();
        if (withRecord) {
            inbox.writeNote(key, file);
        } else {
            QDir().mkpath(rig.inboxPath());
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file);
        }
        if (damage == 1)
            QVERIFY(QFile::resize(path, bytesOf(20))); // 6,400 samples, every block whole
        if (damage == 2 || damage == 3) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.seek(damage == 2 ? 0 : 5000);
            f.write("X");
        }
        QSet<QString> accepted;
        serveUploads(rig, &accepted);
        rig.servePaired();
        QVERIFY(rig.reload());
        QVERIFY(rig.run([&] { return rig.manager->noteSync().uploadsInFlight() == 0; }));
        rig.advance(10);
        QCOMPARE(accepted.contains(key), uploaded);
        QCOMPARE(rig.service.requests("POST", QStringLiteral("/v1/notes")).size(), uploaded ? 1 : 0);
        QVERIFY(!QFileInfo::exists(path));
        const QStringList aside = QDir(inbox.damagedPath()).entryList(QDir::Files);
        QCOMPARE(aside, uploaded ? QStringList() : QStringList { key + ".say" });
        QCOMPARE(rig.manager->noteSync().uploadedNotes().keys().contains(key), uploaded);
    }

    // A process killed right after the upload must find the key on the disk whenever the copy
    // is gone; the settings file is read afresh at the moment the note is announced (after the
    // copy was removed).
    void uploadedKeyIsOnTheDiskBeforeTheCopyGoes()
    {
        ManagerRig rig;
        const QByteArray file = noteFile(120);
        rig.recorder1.addNote(5, 0, noteTime, 2400).file = file;
        const QString key = keyOf(ManagerRig::id1, 5, noteTime, file);
        QSet<QString> accepted;
        serveUploads(rig, &accepted);
        std::optional<bool> onDisk;
        QObject::connect(&rig.events, &AppEvents::sayvoNoteAdded, [&](const QVariant &) {
            QSettings stored(rig.defaults.settingsPath(), QSettings::IniFormat);
            onDisk = !QFileInfo::exists(rig.inboxPath() + "/" + key + ".say")
                && stored.value(QString::fromLatin1(DefaultsKey::recorderUploadedNotes))
                       .toStringList()
                       .contains(key);
        });
        QVERIFY(rig.connectFirst());
        QVERIFY(rig.run([&] { return onDisk.has_value(); }));
        QVERIFY(*onDisk);
    }

    // The recorder's listed size is a hint: the transfer's own total and CRC decide. A note
    // whose every transfer arrives damaged waits on the recorder, the others go on, and the
    // next sync takes it after them.
    void transferDecidesAndABadNoteWaitsBehindTheOthers()
    {
        ManagerRig rig;
        QVERIFY(rig.connectFirst());
        QVERIFY(rig.run([&] { return rig.manager->noteSync().syncing().isEmpty(); }));
        for (quint32 id = 1; id <= 3; ++id)
            rig.recorder1.addNote(id, 0, noteTime + id, 3000).file = noteFile(150, id);
        rig.recorder1.listedBytes.insert(2, 4000); // listed wrong, arrives whole
        rig.recorder1.alwaysCorrupt.insert(1);
        QSet<QString> accepted;
        serveUploads(rig, &accepted);
        LogCapture log;

        rig.manager->noteSync().syncNotes(ManagerRig::id1);
        QVERIFY(rig.run([&] { return rig.manager->noteSync().syncing().isEmpty(); }));
        QCOMPARE(rig.recorder1.notes.keys(), QList<quint32> { 1 });
        QCOMPARE(accepted,
            (QSet<QString> { keyOf(ManagerRig::id1, 2, noteTime + 2, noteFile(150, 2), 4000),
                keyOf(ManagerRig::id1, 3, noteTime + 3, noteFile(150, 3)) }));
        QVERIFY(log.contains(QStringLiteral("Note %1 skipped: A note didn't arrive intact.")
                                 .arg(listingOf(ManagerRig::id1, 1, noteTime + 1, bytesOf(150)))));
        QVERIFY(!log.contains(QStringLiteral("stopped")));

        // Next time the bad note goes last: a new note is fetched before it.
        rig.recorder1.addNote(4, 0, noteTime + 4, 3000).file = noteFile(150, 4);
        const qsizetype before = rig.recorder1.received.size();
        rig.manager->noteSync().syncNotes(ManagerRig::id1);
        QVERIFY(rig.run([&] { return rig.manager->noteSync().syncing().isEmpty(); }));
        QList<quint32> order;
        for (qsizetype i = before; i < rig.recorder1.received.size(); ++i) {
            const QByteArray &frame = rig.recorder1.received[i];
            if (quint8(frame[0]) == F::downloadRequest)
                order.append(qFromLittleEndian<quint32>(frame.constData() + 1));
        }
        QCOMPARE(order, (QList<quint32> { 4, 1 }));

        // Once it arrives whole, it goes up.
        rig.recorder1.alwaysCorrupt.clear();
        rig.manager->noteSync().syncNotes(ManagerRig::id1);
        QVERIFY(rig.run(
            [&] { return rig.recorder1.notes.isEmpty() && rig.manager->noteSync().syncing().isEmpty(); }));
        QCOMPARE(accepted.size(), 4);
    }

    // A list that timed out must not have its late end frame complete the next list with a part
    // of itself: keys of notes missing from such a part would be forgotten, and those notes
    // sent a second time. The late frames may come before the answer to the next request or,
    // replies reordered, after it.
    void lateListEndDoesNotCompleteTheNextList_data()
    {
        QTest::addColumn<bool>("reordered");
        QTest::newRow("in order") << false;
        QTest::newRow("after the next reply") << true;
    }
    void lateListEndDoesNotCompleteTheNextList()
    {
        QFETCH(bool, reordered);
        ManagerRig rig;
        QVERIFY(rig.connectFirst());
        QVERIFY(rig.run([&] { return rig.manager->noteSync().syncing().isEmpty(); }));
        for (quint32 id = 1; id <= 3; ++id)
            rig.recorder1.addNote(id, 0, noteTime + id, 3000).file = noteFile(50, id);
        // Note 1 is on the service; its delete was not confirmed.
        const QString key1 = keyOf(ManagerRig::id1, 1, noteTime + 1, noteFile(50, 1));
        rig.defaults.setValue(QString::fromLatin1(DefaultsKey::recorderUploadedNotes), QStringList { key1 });
        // The list sends note 1, then nothing until the next request comes in.
        rig.recorder1.holdListAfter = 1;
        rig.recorder1.heldListAfterNextReply = reordered;
        QSet<QString> accepted;
        serveUploads(rig, &accepted);
        LogCapture log;

        rig.manager->noteSync().syncNotes(ManagerRig::id1);
        QVERIFY(rig.run([&] { return rig.manager->noteSync().syncing().isEmpty(); }));
        QVERIFY(log.contains(
            QStringLiteral("Sync with %1 stopped: The recorder didn't answer.").arg(ManagerRig::id1)));
        QCOMPARE(rig.manager->noteSync().uploadedNotes().keys(), QSet<QString> { key1 });

        for (int run = 0; run < 3 && !rig.recorder1.notes.isEmpty(); ++run) {
            rig.manager->noteSync().syncNotes(ManagerRig::id1);
            QVERIFY(rig.run([&] { return rig.manager->noteSync().syncing().isEmpty(); }));
        }
        QVERIFY(rig.recorder1.notes.isEmpty());
        QCOMPARE(accepted,
            (QSet<QString> { keyOf(ManagerRig::id1, 2, noteTime + 2, noteFile(50, 2)),
                keyOf(ManagerRig::id1, 3, noteTime + 3, noteFile(50, 3)) }));
        QCOMPARE(rig.service.requests("POST", QStringLiteral("/v1/notes")).size(), 2);
        QVERIFY(rig.manager->noteSync().uploadedNotes().keys().isEmpty());
    }

    // A recorder whose clock was never set numbers its notes afresh after a reset: a new note
    // may share number, time and length with one whose copy waits in the inbox, whose key is
    // remembered as uploaded, or whose copy an earlier version left under its own name form.
    // Neither stands for the other: the new note is copied, sent and only then deleted, and the
    // old copy is sent under its own key or, if nothing proves it whole, kept aside.
    void notesOfOneListingNeverStandForEachOther_data()
    {
        QTest::addColumn<int>("left"); // 0 a copy waiting, 1 a remembered key, 2 and 3 earlier names
        QTest::newRow("a copy waiting") << 0;
        QTest::newRow("uploaded, its delete unconfirmed") << 1;
        QTest::newRow("an earlier name with the length") << 2;
        QTest::newRow("the earliest name") << 3;
    }
    void notesOfOneListingNeverStandForEachOther()
    {
        QFETCH(int, left);
        ManagerRig rig;
        const QByteArray before = noteFile(100, 1);
        const QByteArray now = noteFile(100, 2);
        QCOMPARE(before.size(), now.size());
        const QString beforeKey = keyOf(ManagerRig::id1, 1, 0, before);
        const QString nowKey = keyOf(ManagerRig::id1, 1, 0, now);
        RecorderInbox &inbox = rig.manager->noteSync().inbox();
        QString leftName;
        if (left == 0) {
            inbox.writeNote(beforeKey, before);
            leftName = beforeKey;
        } else if (left == 1) {
            rig.defaults.setValue(
                QString::fromLatin1(DefaultsKey::recorderUploadedNotes), QStringList { beforeKey });
        } else {
            leftName = listingOf(ManagerRig::id1, 1, 0, left == 2 ? before.size() : -1);
            QDir().mkpath(rig.inboxPath());
            QFile f(rig.inboxPath() + "/" + leftName + ".say");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(before);
        }
        rig.recorder1.addNote(1, 0, 0, 2000).file = now;
        QHash<QString, QByteArray> bodies;
        rig.service.route("POST", QStringLiteral("/v1/notes"), [&](const FakeService::Request &request) {
            const QString key = request.query.queryItemValue(QStringLiteral("client_key"));
            bodies.insert(key, request.body);
            return FakeService::Reply::json(201, noteJson(key));
        });
        rig.manager->noteSync().setEncoder(&TestNoteSync::losslessEncoder);

        QVERIFY(rig.connectFirst());
        QVERIFY(rig.run([&] {
            return rig.recorder1.notes.isEmpty() && rig.manager->noteSync().syncing().isEmpty()
                && rig.manager->noteSync().uploadsInFlight() == 0;
        }));
        QCOMPARE(downloadsOf(rig.recorder1, 1), 1);
        QVERIFY(bodies.contains(nowKey));
        QCOMPARE(losslessDecode(bodies.value(nowKey)), std::optional(decodeNoteAudio(now)));
        // (A copy waiting may have gone up already, with the reload of the connection.)
        QCOMPARE(bodies.size() - (left == 0 ? bodies.count(beforeKey) : 0), 1);

        // What was left is the earlier note's alone: sent under its own key when it proves
        // itself, kept aside otherwise, never deleted.
        rig.servePaired();
        QVERIFY(rig.reload());
        QVERIFY(rig.run([&] { return rig.manager->noteSync().uploadsInFlight() == 0; }));
        if (left == 0) {
            QCOMPARE(losslessDecode(bodies.value(beforeKey)), std::optional(decodeNoteAudio(before)));
            QVERIFY(inboxFiles(rig).isEmpty());
        } else if (left == 1) {
            QCOMPARE(bodies.size(), 1);
        } else {
            QCOMPARE(bodies.size(), 1);
            QCOMPARE(QDir(inbox.damagedPath()).entryList(QDir::Files), QStringList { leftName + ".say" });
        }
    }

    // Recorded voice is for the user alone.
    void inboxIsPrivate()
    {
        ManagerRig rig;
        const QByteArray file = noteFile(50);
        rig.recorder1.addNote(3, 0, noteTime, 3000).file = file;
        const QString key = keyOf(ManagerRig::id1, 3, noteTime, file);
        serveFailingUploads(rig);
        QVERIFY(rig.connectFirst());
        QVERIFY(rig.run([&] {
            return rig.manager->noteSync().syncing().isEmpty()
                && rig.manager->noteSync().uploadsInFlight() == 0
                && QFileInfo::exists(rig.inboxPath() + "/" + key + ".m4a");
        }));
        const auto folder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        const auto fileOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        const auto mask = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(QFileInfo(rig.inboxPath()).permissions() & mask, folder);
        const QStringList names = inboxFiles(rig);
        QCOMPARE(names.size(), 3);
        for (const QString &name : names)
            QCOMPARE(QFileInfo(rig.inboxPath() + "/" + name).permissions() & mask, fileOnly);
        RecorderInbox &inbox = rig.manager->noteSync().inbox();
        QVERIFY(!inbox.moveToDamaged(rig.inboxPath() + "/" + key + ".say").isEmpty());
        QCOMPARE(QFileInfo(inbox.damagedPath()).permissions() & mask, folder);
    }

    void zeroSampleNoteIsUploaded()
    {
        ManagerRig rig;
        rig.recorder1.addNote(9, 0, noteTime, 2500).file = noteFile(0);
        QSet<QString> accepted;
        serveUploads(rig, &accepted);
        QVERIFY(rig.connectFirst());
        QVERIFY(rig.run(
            [&] { return rig.recorder1.notes.isEmpty() && rig.manager->noteSync().syncing().isEmpty(); }));
        QCOMPARE(accepted, (QSet<QString> { keyOf(ManagerRig::id1, 9, noteTime, noteFile(0)) }));
        QVERIFY(inboxFiles(rig).isEmpty());
    }

    // ---- uploads left in the inbox

    void reloadUploadsWaitingInboxFiles()
    {
        ManagerRig rig;
        QDir().mkpath(rig.inboxPath());
        // Named by their keys, which prove them; no record beside them.
        const QString dated = keyOf(ManagerRig::id2, 3, 1'700'000'000, noteFile(50));
        const QString undated = keyOf(ManagerRig::id2, 4, 0, noteFile(50));
        for (const QString &name : { dated + ".say", undated + ".say", QStringLiteral("stray.say"),
                 QStringLiteral("a-b-c-d.say") }) {
            QFile f(rig.inboxPath() + "/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(noteFile(50));
        }
        QSet<QString> accepted;
        serveUploads(rig, &accepted);
        rig.servePaired();
        QVERIFY(rig.reload());
        QVERIFY(
            rig.run([&] { return accepted.size() == 2 && rig.manager->noteSync().uploadsInFlight() == 0; }));
        QCOMPARE(inboxFiles(rig), (QStringList { "a-b-c-d.say", "stray.say" }));
        QCOMPARE(rig.manager->noteSync().uploadedNotes().keys(), (QSet<QString> { dated, undated }));
        const auto posts = rig.service.requests("POST", QStringLiteral("/v1/notes"));
        QCOMPARE(posts.size(), 2);
        for (const auto &post : posts) {
            QCOMPARE(post.query.queryItemValue(QStringLiteral("duration_ms")), QStringLiteral("1000"));
            QCOMPARE(post.query.queryItemValue(QStringLiteral("device_id")), ManagerRig::id2);
            const QDateTime at = QDateTime::fromString(
                post.query.queryItemValue(QStringLiteral("recorded_at"), QUrl::FullyDecoded), Qt::ISODate);
            QVERIFY(at.isValid());
            if (post.query.queryItemValue(QStringLiteral("client_key")) == dated)
                QCOMPARE(at.toSecsSinceEpoch(), 1'700'000'000);
            else
                QVERIFY(qAbs(at.secsTo(rig.clock.now().addSecs(-1))) <= 2);
        }
    }

    void oneUploadPerKeyAtATime()
    {
        ManagerRig rig;
        QDir().mkpath(rig.inboxPath());
        const QString key = keyOf(ManagerRig::id1, 3, noteTime, noteFile(50));
        const QString path = rig.inboxPath() + "/" + key + ".say";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(noteFile(50));
        f.close();
        QSet<QString> accepted;
        serveUploads(rig, &accepted);
        std::optional<bool> first, second;
        runUpload(rig.manager.get(), path, key, ManagerRig::id1, std::nullopt, 1000, &first);
        runUpload(rig.manager.get(), path, key, ManagerRig::id1, std::nullopt, 1000, &second);
        QVERIFY(rig.run([&] { return first && second; }));
        QCOMPARE(*first, true);
        QCOMPARE(*second, true);
        QCOMPARE(rig.service.requests("POST", QStringLiteral("/v1/notes")).size(), 1);
    }

    void uploadWithoutTokenSendsNothing()
    {
        ManagerRig rig(/*signedIn*/ false);
        QDir().mkpath(rig.inboxPath());
        const QString key = keyOf(ManagerRig::id1, 3, noteTime, noteFile(50));
        const QString path = rig.inboxPath() + "/" + key + ".say";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(noteFile(50));
        f.close();
        LogCapture log;
        std::optional<bool> result;
        runUpload(rig.manager.get(), path, key, ManagerRig::id1, std::nullopt, 1000, &result);
        QVERIFY(rig.run([&] { return result.has_value(); }));
        QCOMPARE(*result, false);
        QVERIFY(log.contains(QStringLiteral("Upload of %1 failed: Sign in to Sayvo.").arg(key)));
        QVERIFY(rig.service.requests().isEmpty());
        QVERIFY(QFileInfo::exists(path));
        QVERIFY(rig.manager->noteSync().uploadedNotes().keys().isEmpty());
    }

    // ---- no note is ever lost

    void faultSchedule()
    {
        // Many seeded runs; SAYVO_SYNC_SEEDS and SAYVO_SYNC_FIRST_SEED pick others (CI runs
        // 500, the benchmark thousands). SAYVO_SYNC_TRACE logs each seed as it starts.
        const int seeds = qEnvironmentVariableIsSet("SAYVO_SYNC_SEEDS")
            ? qEnvironmentVariableIntValue("SAYVO_SYNC_SEEDS")
            : defaultFaultSeeds;
        const int firstSeed = qEnvironmentVariableIntValue("SAYVO_SYNC_FIRST_SEED");
        duplicates = 0;
        lostNotes = 0;
        int seed = firstSeed;
        for (; seed < firstSeed + seeds; ++seed) {
            runSchedule(quint32(seed));
            if (QTest::currentTestFailed()) {
                qWarning("failing seed: %d", seed);
                break;
            }
        }
        // For the benchmark, which adds up its runs.
        std::printf(
            "sync_fault_counts: seeds %d duplicates %d lost %d\n", seed - firstSeed, duplicates, lostNotes);
        std::fflush(stdout);
    }

private:
    static constexpr int defaultFaultSeeds = 100;

    // A stand-in for the AAC encoder that loses nothing, so what reached the service can be
    // compared with what was recorded, sample for sample.
    static void losslessEncoder(const QList<qint16> &samples, const QString &destination)
    {
        QFile out(destination);
        if (!out.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw NoteEncoder::Error(out.errorString());
        QByteArray bytes("PCM1");
        bytes.append(reinterpret_cast<const char *>(samples.constData()), samples.size() * 2);
        if (out.write(bytes) != bytes.size() || !out.flush())
            throw NoteEncoder::Error(out.errorString());
    }
    static std::optional<QList<qint16>> losslessDecode(const QByteArray &body)
    {
        if (!body.startsWith("PCM1") || (body.size() - 4) % 2 != 0)
            return std::nullopt;
        QList<qint16> samples((body.size() - 4) / 2);
        std::memcpy(samples.data(), body.constData() + 4, size_t(samples.size()) * 2);
        return samples;
    }

    struct RecordedNote
    {
        quint32 id = 0;
        QByteArray file;
        QString key;
        bool shortNote = false;
        qint64 listed = 0; // the length the recorder lists
    };

    void runSchedule(quint32 seed)
    {
        QRandomGenerator rng(seed);
        if (qEnvironmentVariableIsSet("SAYVO_SYNC_TRACE"))
            qInfo("seed %u", seed);
        // What the fake service, the disk and the reloads reach by reference: declared before
        // the rig, whose teardown still lets their last requests in.
        QHash<QString, QList<qint16>> recordedAudio; // key → the samples the recorder holds
        QHash<QString, int> uploads; // key → uploads the service stored
        QHash<QString, int> lostReplies; // key → of those, the ones whose reply never came
        QSet<QString> acceptedWhole; // keys whose stored audio matched the recording
        int wrongAudio = 0;
        bool failingUploads = true;
        int uploadFailurePercent = 0;
        int reloads = 0;
        bool diskFull = false;
        bool diskLies = false; // a full disk whose writes say they took everything
        int damagedOnPurpose = 0;
        ManagerRig rig;
        QList<RecordedNote> recorded;
        const auto record = [&](quint32 id, int blocks, quint32 created, quint32 durationMs) {
            SimRecorder::Note &note = rig.recorder1.addNote(id, 0, created, durationMs);
            note.file = noteFile(blocks, seed * 100 + quint32(recorded.size()));
            // Some recorders list a length other than the file's own (the transfer decides).
            qint64 listed = note.file.size();
            rig.recorder1.listedBytes.remove(id);
            if (rng.bounded(4) == 0) {
                listed += 164;
                rig.recorder1.listedBytes.insert(id, listed);
            }
            RecordedNote made { id, note.file, keyOf(ManagerRig::id1, id, created, note.file, listed),
                durationMs < 2000, listed };
            recordedAudio.insert(made.key, decodeNoteAudio(made.file));
            recorded.append(made);
        };
        const int noteCount = 1 + rng.bounded(4);
        for (int n = 1; n <= noteCount; ++n) {
            const bool shortNote = rng.bounded(5) == 0;
            const quint32 created = rng.bounded(3) == 0 ? 0 : 1'700'000'000 + quint32(n);
            record(quint32(n), 1 + rng.bounded(3), created, shortNote ? 1500 : 2000 + rng.bounded(3000));
        }
        rig.recorder1.chunkPayload = 60;

        const auto equip = [&](RecorderManager &manager) {
            manager.noteSync().setEncoder(&TestNoteSync::losslessEncoder);
            manager.noteSync().inbox().setWriteFunction([&](int fd, const char *data, qint64 size) -> qint64 {
                if (!diskFull || size < 64) // the small length record fits
                    return qint64(::write(fd, data, size_t(size)));
                const qint64 taken = qint64(::write(fd, data, size_t(size / 2)));
                if (diskLies)
                    return size;
                if (taken <= 0)
                    errno = ENOSPC;
                return taken <= 0 ? -1 : taken;
            });
        };
        equip(*rig.manager);

        uploadFailurePercent = int(rng.bounded(60));
        rig.service.route("POST", QStringLiteral("/v1/notes"), [&](const FakeService::Request &request) {
            const QString key = request.query.queryItemValue(QStringLiteral("client_key"));
            const int fault
                = failingUploads && int(rng.bounded(100)) < uploadFailurePercent ? 1 + rng.bounded(3) : 0;
            if (fault == 1)
                return FakeService::Reply::error(503, QStringLiteral("busy"), QStringLiteral("Busy."));
            FakeService::Reply cut;
            cut.closeAtOnce = true;
            if (fault == 2)
                return cut; // lost on the way in
            ++uploads[key];
            const auto audio = losslessDecode(request.body);
            if (audio && recordedAudio.contains(key) && *audio == recordedAudio.value(key))
                acceptedWhole.insert(key);
            else {
                ++wrongAudio;
                qWarning() << "wrong audio for" << key;
            }
            if (fault == 3) {
                ++lostReplies[key]; // stored, but the reply is lost on the way back
                return cut;
            }
            return FakeService::Reply::json(201, noteJson(key));
        });

        // A note may leave the recorder only once the service holds all of its audio (or it
        // was too short to keep).
        const auto onRecorder = [&](const RecordedNote &note) {
            const auto it = rig.recorder1.notes.constFind(note.id);
            return it != rig.recorder1.notes.cend() && it->file == note.file;
        };
        const auto lost = [&] {
            int n = 0;
            for (const RecordedNote &note : std::as_const(recorded)) {
                if (!onRecorder(note) && !note.shortNote && !acceptedWhole.contains(note.key))
                    ++n;
            }
            return n;
        };

        rig.servePaired();
        // Reloads still waiting on the service when the rig goes would never end.
        const auto startReload = [&] { countedReload(rig.manager.get(), &reloads); };
        startReload();
        // The account's recorders come over a real socket: wait in real time, not in fake steps,
        // which a loaded machine can use up before the reply is read.
        QTRY_VERIFY_WITH_TIMEOUT(reloads == 0, 30000);
        rig.advance(1);
        rig.central.advertiseRecorder(ManagerRig::address1, -60);

        // The faulty stretch: a fault, possibly, at each step, until the recorder is empty.
        static const quint8 requestTypes[]
            = { F::listRequest, F::downloadRequest, F::deleteRequest, F::statusRequest };
        int lostDuringFaults = 0;
        for (int step = 0; step < 800; ++step) {
            if (rig.recorder1.notes.isEmpty() && rig.manager->noteSync().syncing().isEmpty())
                break;
            const int roll = int(rng.bounded(100));
            if (roll < 4) {
                rig.recorder1.dropConnection();
            } else if (roll < 7) {
                rig.recorder1.corruptAt = qint64(rng.bounded(500));
            } else if (roll < 8) {
                rig.recorder1.stallAt = qint64(rng.bounded(500));
            } else if (roll < 11) {
                rig.recorder1.disconnectAt = qint64(rng.bounded(500));
            } else if (roll < 15) {
                rig.recorder1.dropReplies[requestTypes[rng.bounded(4)]] += 1;
            } else if (roll < 18) {
                rig.restartManager();
                equip(*rig.manager);
                // One program at a time: what the old one was sending ends before the new one
                // reloads (the recorder's connection is already gone).
                rig.run([&] {
                    if (reloads > 0)
                        return false;
                    for (const auto &old : rig.abandoned) {
                        if (old->noteSync().uploadsInFlight() > 0)
                            return false;
                    }
                    return true;
                });
                startReload();
            } else if (roll < 21) {
                if (rig.manager->connectedLink(ManagerRig::id1))
                    rig.manager->noteSync().syncNotes(ManagerRig::id1);
            } else if (roll < 25) {
                rig.central.advertiseRecorder(ManagerRig::address1, -60);
            } else if (roll < 27) {
                diskFull = !diskFull; // full, and later freed
                diskLies = rng.bounded(2) == 0;
            } else if (roll < 29) {
                rig.recorder1.holdListAfter = int(rng.bounded(3));
                rig.recorder1.heldListAfterNextReply = rng.bounded(2) == 0;
            } else if (roll < 32 && !rig.recorder1.notes.isEmpty()) {
                // A note whose transfers all come damaged for a while.
                rig.recorder1.alwaysCorrupt = { rig.recorder1.notes.lastKey() };
            } else if (roll < 33) {
                rig.recorder1.alwaysCorrupt.clear();
            } else if (roll < 35 && recorded.size() < 12) {
                // The recorder's clock was never set and it numbers afresh: a new note under a
                // number that is free again, as often as not of an earlier note's length, so
                // that the list tells the two apart by nothing.
                for (const RecordedNote &old : std::as_const(recorded)) {
                    if (rig.recorder1.notes.contains(old.id))
                        continue;
                    const int blocks = rng.bounded(2) == 0
                        ? int((old.file.size() - NoteAudio::headerLength) / NoteAudio::blockLength)
                        : 1 + int(rng.bounded(3));
                    record(old.id, std::max(1, blocks), 0, 2000 + rng.bounded(3000));
                    break;
                }
            } else if (roll < 38) {
                // A copy an earlier version left in the inbox under its own name form, with no
                // record beside it, whole or cut short at a block's end: it proves nothing, so
                // it is kept aside, never sent, and never stands for the note.
                const RecordedNote &note = recorded[rng.bounded(int(recorded.size()))];
                const QString name = rng.bounded(2) == 0 ? listingOf(ManagerRig::id1, note.id, 0, note.listed)
                                                         : listingOf(ManagerRig::id1, note.id, 0);
                const QString path = rig.inboxPath() + "/" + name + ".say";
                if (!note.shortNote && !QFileInfo::exists(path) && QDir().mkpath(rig.inboxPath())) {
                    QFile leftover(path);
                    const qsizetype blocks
                        = (note.file.size() - NoteAudio::headerLength) / NoteAudio::blockLength;
                    const qsizetype kept = rng.bounded(2) == 0 ? blocks : qsizetype(rng.bounded(int(blocks)));
                    if (leftover.open(QIODevice::WriteOnly)
                        && leftover.write(
                               note.file.left(NoteAudio::headerLength + kept * NoteAudio::blockLength))
                            > 0)
                        ++damagedOnPurpose;
                }
            } else if (roll < 39) {
                // A copy in the inbox damaged behind the program's back.
                const QStringList waiting = rig.manager->noteSync().inbox().waitingFiles();
                if (!waiting.isEmpty()) {
                    const QString victim = waiting[rng.bounded(int(waiting.size()))];
                    if (QFileInfo(victim).size() > 40 && QFile::resize(victim, QFileInfo(victim).size() - 7))
                        ++damagedOnPurpose;
                }
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            rig.advance(1 + int(rng.bounded(8)));
            lostDuringFaults = std::max(lostDuringFaults, lost());
            if (lostDuringFaults > 0 || wrongAudio > 0)
                break;
        }
        lostNotes += lostDuringFaults;
        QVERIFY2(lostDuringFaults == 0,
            qPrintable(
                QStringLiteral("seed %1: a note left the recorder before its audio reached the service")
                    .arg(seed)));
        QVERIFY2(wrongAudio == 0,
            qPrintable(QStringLiteral("seed %1: audio that was not recorded went up").arg(seed)));

        // Calm: no more faults; everything recorded must reach the service.
        failingUploads = false;
        diskFull = false;
        rig.recorder1.corruptAt.reset();
        rig.recorder1.stallAt.reset();
        rig.recorder1.disconnectAt.reset();
        rig.recorder1.dropReplies.clear();
        rig.recorder1.alwaysCorrupt.clear();
        rig.recorder1.holdListAfter.reset();
        rig.recorder1.heldListAfterNextReply = false;
        const auto allThrough = [&] {
            for (const RecordedNote &note : std::as_const(recorded)) {
                if (!note.shortNote && !acceptedWhole.contains(note.key))
                    return false;
            }
            return true;
        };
        // A sync after the last delete also clears keys whose delete reply was lost.
        const auto settled = [&] {
            return allThrough() && rig.recorder1.notes.isEmpty()
                && rig.manager->noteSync().uploadedNotes().keys().isEmpty()
                && rig.manager->noteSync().inbox().waitingFiles().isEmpty();
        };
        for (int round = 0; round < 40 && !settled(); ++round) {
            // A reload cut off by the faults leaves the manager without the account's
            // recorders; the Recorder page loads them again each time it is shown. Each
            // reload also sends what waits in the inbox.
            if (rig.manager->devices().isEmpty()
                || !rig.manager->noteSync().inbox().waitingFiles().isEmpty()) {
                startReload();
                rig.run([&] { return reloads == 0; });
            }
            rig.central.advertiseRecorder(ManagerRig::address1, -60);
            rig.run([&] { return rig.manager->connectedLink(ManagerRig::id1) != nullptr; }, 3000);
            if (rig.manager->noteSync().syncing().isEmpty())
                rig.manager->noteSync().syncNotes(ManagerRig::id1);
            // A sync that stopped on a request the recorder did not answer leaves the link up;
            // the next round starts another.
            rig.run([&] {
                return rig.manager->noteSync().syncing().isEmpty()
                    && rig.manager->noteSync().uploadsInFlight() == 0;
            });
            if (lost() > 0)
                break;
            if (!rig.recorder1.notes.isEmpty())
                rig.advance(5000);
        }

        // Uploads beyond one per note, where no reply was lost.
        int extra = 0;
        for (auto it = uploads.cbegin(); it != uploads.cend(); ++it) {
            const int beyond = std::max(0, it.value() - 1 - lostReplies.value(it.key()));
            if (beyond > 0)
                qWarning() << "uploaded" << it.value() << "times:" << it.key();
            extra += beyond;
        }
        duplicates += extra;
        int neverThrough = 0;
        for (const RecordedNote &note : std::as_const(recorded)) {
            if (!note.shortNote && !acceptedWhole.contains(note.key)) {
                qWarning() << "never through:" << note.key << "on the recorder:" << onRecorder(note)
                           << "uploads:" << uploads.value(note.key);
                ++neverThrough;
            }
        }
        lostNotes += neverThrough;
        QVERIFY2(neverThrough == 0,
            qPrintable(QStringLiteral("seed %1: a note never reached the service whole").arg(seed)));
        QVERIFY2(wrongAudio == 0,
            qPrintable(QStringLiteral("seed %1: audio that was not recorded went up").arg(seed)));
        QVERIFY2(
            extra == 0, qPrintable(QStringLiteral("seed %1: %2 notes went up twice").arg(seed).arg(extra)));
        QVERIFY2(rig.recorder1.notes.isEmpty(),
            qPrintable(QStringLiteral("seed %1: notes left behind").arg(seed)));
        QVERIFY2(rig.manager->noteSync().uploadedNotes().keys().isEmpty(),
            qPrintable(QStringLiteral("seed %1: keys not forgotten").arg(seed)));
        // Nothing left in the inbox but what the rig damaged on purpose, kept aside.
        const QStringList left = QDir(rig.inboxPath()).entryList(QDir::Files);
        QVERIFY2(left.isEmpty(),
            qPrintable(QStringLiteral("seed %1: left in the inbox: %2").arg(seed).arg(left.join(", "))));
        const qsizetype aside
            = QDir(rig.manager->noteSync().inbox().damagedPath()).entryList(QDir::Files).size();
        QVERIFY2(aside <= damagedOnPurpose,
            qPrintable(QStringLiteral("seed %1: %2 copies kept aside, %3 damaged on purpose")
                           .arg(seed)
                           .arg(aside)
                           .arg(damagedOnPurpose)));

        // Let the abandoned managers' last coroutines finish before the rig goes.
        rig.run([&] {
            if (reloads > 0)
                return false;
            for (const auto &old : rig.abandoned) {
                if (old->noteSync().uploadsInFlight() > 0)
                    return false;
            }
            return true;
        });
    }

    static QCoro::Task<void> countedReload(RecorderManager *manager, int *running)
    {
        ++*running;
        co_await manager->reload();
        --*running;
    }

    int duplicates = 0;
    int lostNotes = 0;
};

QTEST_GUILESS_MAIN(TestNoteSync)
#include "tst_notesync.moc"
