/*
 * Drives a separate field application with text commands and checks what AtSpiAccessibility
 * reports about its focus, text, selection, role and process. One reader and one running
 * application are created at the start and shared by the tests, which Qt Test runs in the order
 * the slots are declared. A test therefore focuses its field by command, polls until the reader
 * sees it, and only then compares values. A second, raw D-Bus connection asks the same elements
 * directly, so field names and text offsets are checked without relying on the reader.
 */
#include "FieldApp.h"
#include "platform/linux/AtSpiAccessibility.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <memory>

// Reads the text fields of a real Qt application (a separate process) through the private
// accessibility bus of the test environment, and follows its focus.
class TestAtSpiAccessibility : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void availableWhenTheDesktopSaysSo();
    void focusFollowsTheApplication();
    void focusFoundBySearchingTheApplication();
    void focusLostToNoApplication();
    void qtCountsUtf16Units();
    void valueAndSelection_data();
    void valueAndSelection();
    void passwordTextNeverRead();
    void passwordRoleRespectedWhenTheFieldWouldTell();
    void typedChangeIsSeen();
    void prepareFindsTheFocusBeforeAnyEvent();
    void readsFromAWorkerThread();
    // Has to stay the last test: it ends the shared application, and no test starts it again.
    void applicationThatQuitIsForgotten();

private:
    void command(const QString &line);
    int leakyReads();
    std::optional<QString> name(const AccessibleElement &element);
    std::optional<QVariant> rawText(const AccessibleElement &element, const QString &property);
    std::optional<AccessibleElement> focusedField(const char *fieldName);

    std::unique_ptr<AtSpiAccessibility> m_a11y;
    FieldApp m_app;
    // QDBusConnection has no default constructor, so this starts as an unconnected placeholder
    // until initTestCase assigns the real one.
    QDBusConnection m_raw { QString() };
};

void TestAtSpiAccessibility::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("SAYVO_TEST_A11Y_BUS"))
        QSKIP("no accessibility bus: run under scripts/with-test-env with at-spi2-core installed");
    // A named connection of its own, separate from the reader's. cleanupTestCase has to use the
    // same name to drop it.
    m_raw = QDBusConnection::connectToBus(AtSpiAccessibility::busAddress(), QStringLiteral("test-raw"));
    QVERIFY(m_raw.isConnected());

    m_a11y = std::make_unique<AtSpiAccessibility>();
    QTRY_VERIFY_WITH_TIMEOUT(m_a11y->isAvailable(), 5000);
    // Switched on before the application starts, so its first focus change can already be heard.
    m_a11y->setFocusTracking(true);

    QVERIFY(m_app.launch());
    // The application's bridge registers on the bus a moment after its window shows.
    QTRY_VERIFY_WITH_TIMEOUT(m_a11y->focusedElement(m_app.processId()).has_value(), 10000);
}

void TestAtSpiAccessibility::cleanupTestCase()
{
    m_app.stop();
    m_a11y.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("test-raw"));
}

// A failed check in here is recorded but returns only from this helper; the calling test carries
// on with its next line.
void TestAtSpiAccessibility::command(const QString &line)
{
    QVERIFY(m_app.command(line));
}

// Asks the element itself over the raw connection. An error reply or no answer within two seconds
// gives nullopt, which compares unequal to every field name.
std::optional<QString> TestAtSpiAccessibility::name(const AccessibleElement &element)
{
    auto message = QDBusMessage::createMethodCall(element.service, element.path,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message.setArguments({ QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name") });
    const QDBusMessage reply = m_raw.call(message, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    // Properties.Get wraps its result in a D-Bus variant, so it is unwrapped twice: once from the
    // argument list, once from the QDBusVariant.
    return reply.arguments().value(0).value<QDBusVariant>().variant().toString();
}

// Returns the property as the application's bridge sends it, before any conversion or role check
// of the reader. The caller picks the type.
std::optional<QVariant> TestAtSpiAccessibility::rawText(
    const AccessibleElement &element, const QString &property)
{
    auto message = QDBusMessage::createMethodCall(element.service, element.path,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message.setArguments({ QStringLiteral("org.a11y.atspi.Text"), property });
    const QDBusMessage reply = m_raw.call(message, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

// Gives nullopt both when nothing is focused and when another field is, so tests can poll it until
// the wanted field arrives.
std::optional<AccessibleElement> TestAtSpiAccessibility::focusedField(const char *fieldName)
{
    const auto focused = m_a11y->focusedElement();
    if (focused && name(*focused) == QLatin1String(fieldName))
        return focused;
    return std::nullopt;
}

namespace {
// Goes to the session bus, where the desktop's switch lives, not to the accessibility bus. True
// means only that the write was accepted; the reader learns of the change later, so callers must
// wait for it.
bool setDesktopAccessibility(bool on)
{
    auto message
        = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    // Set expects a variant as its third argument. A bare bool would be sent with a different
    // signature, hence the QDBusVariant wrapper.
    message.setArguments({ QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
        QVariant::fromValue(QDBusVariant(on)) });
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 2000).type()
        == QDBusMessage::ReplyMessage;
}
} // namespace

void TestAtSpiAccessibility::availableWhenTheDesktopSaysSo()
{
    QVERIFY(m_a11y->isAvailable());
    QVERIFY(!AtSpiAccessibility::busAddress().isEmpty());

    // Turned off and on again while we run: following the focus stops and starts with it.
    QVERIFY(setDesktopAccessibility(false));
    QTRY_VERIFY_WITH_TIMEOUT(!m_a11y->isAvailable(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(m_a11y->focusedElement(), std::nullopt, 5000);
    QVERIFY(setDesktopAccessibility(true));
    QTRY_VERIFY_WITH_TIMEOUT(m_a11y->isAvailable(), 5000);
    // Asking for a field that already has the focus moves nothing. Going through the other field
    // forces a fresh change for the resumed tracking to hear.
    command(QStringLiteral("focus other"));
    command(QStringLiteral("focus plain"));
    QTRY_VERIFY_WITH_TIMEOUT(focusedField("plain").has_value(), 5000);
}

void TestAtSpiAccessibility::focusFollowsTheApplication()
{
    command(QStringLiteral("focus plain"));
    QTRY_VERIFY_WITH_TIMEOUT(focusedField("plain").has_value(), 5000);
    const AccessibleElement plain = *m_a11y->focusedElement();
    QCOMPARE(m_a11y->processId(plain), m_app.processId());
    QCOMPARE(m_a11y->role(plain), AccessibleRole::Text);
    QCOMPARE(m_a11y->subrole(plain), std::nullopt);

    command(QStringLiteral("focus other"));
    QTRY_VERIFY_WITH_TIMEOUT(focusedField("other").has_value(), 5000);
    QVERIFY(*m_a11y->focusedElement() != plain);
    command(QStringLiteral("focus plain"));
    // The same field must come back as an equal element, so one kept from earlier can still be
    // compared.
    QTRY_COMPARE_WITH_TIMEOUT(m_a11y->focusedElement(), std::optional(plain), 5000);
}

namespace {
// Blocks until the tool ends and returns its exit code. QProcess gives -2 if it could not start
// and -1 if it crashed, so comparing with 0 catches those too.
int xdotool(const QStringList &args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args);
}
} // namespace

void TestAtSpiAccessibility::focusLostToNoApplication()
{
    command(QStringLiteral("focus plain"));
    QTRY_VERIFY_WITH_TIMEOUT(focusedField("plain").has_value(), 5000);
    const auto plain = m_a11y->focusedElement();

    // The keyboard goes to a window that tells nothing (here the root window): no focus event
    // names the new owner, yet the field must no longer count as focused.
    QProcess query;
    query.start(QStringLiteral("xdotool"),
        { QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Field app$") });
    QVERIFY(query.waitForFinished(5000));
    // The search prints one window id per line and the first is used. With no match this is empty,
    // which the next check catches before any focus is moved.
    const QByteArray window = query.readAllStandardOutput().split('\n').value(0).trimmed();
    QVERIFY(!window.isEmpty());
    // A failing check returns from the test at once; the guard then still hands the keyboard back,
    // so later tests do not start without it.
    auto giveBack = qScopeGuard([&] {
        xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::fromLatin1(window) });
    });
    QCOMPARE(xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), QStringLiteral("0") }), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_a11y->focusedElement(), std::nullopt, 5000);
    QCOMPARE(m_a11y->focusedElement(m_app.processId()), std::nullopt);

    // The guard ignores the tool's exit code, so on the normal path the focus is returned by hand
    // and checked.
    giveBack.dismiss();
    QCOMPARE(
        xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::fromLatin1(window) }), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_a11y->focusedElement(), plain, 5000);
}

void TestAtSpiAccessibility::focusFoundBySearchingTheApplication()
{
    command(QStringLiteral("focus plain"));
    QTRY_VERIFY_WITH_TIMEOUT(focusedField("plain").has_value(), 5000);
    const auto followed = m_a11y->focusedElement();

    // A backend that was not listening when the focus moved knows it only by searching.
    AtSpiAccessibility fresh;
    // Without tracking and without a process to search, there is nothing to answer from.
    QCOMPARE(fresh.focusedElement(), std::nullopt);
    QCOMPARE(fresh.focusedElement(m_app.processId()), followed);
    // The search keeps to the process it is given: this test's own process has no focused field,
    // though the application does.
    QCOMPARE(fresh.focusedElement(QCoreApplication::applicationPid()), std::nullopt);
}

void TestAtSpiAccessibility::qtCountsUtf16Units()
{
    // What the conversion rests on: Qt's bridge counts a character beyond the BMP as two.
    command(QStringLiteral("focus plain"));
    // The literal is split because a hex escape takes every hex digit that follows: written in one
    // piece, the b would become part of \x80.
    const QString text = QString::fromUtf8("a\xF0\x9F\x98\x80"
                                           "b");
    command(QStringLiteral("text plain ") + text);
    // Offset 3 lies just after the emoji: one unit for a, two for the emoji. Counted in code
    // points the caret would be 2 and the length 3, instead of 3 and 4.
    command(QStringLiteral("cursor plain 3"));
    QTRY_VERIFY_WITH_TIMEOUT(focusedField("plain").has_value(), 5000);
    const auto plain = *m_a11y->focusedElement();
    QCOMPARE(rawText(plain, QStringLiteral("CharacterCount")).value_or(QVariant()).toInt(), 4);
    QCOMPARE(rawText(plain, QStringLiteral("CaretOffset")).value_or(QVariant()).toInt(), 3);
}

// Start and length are UTF-16 units, as in QString. A length of 0 means a caret at start.
void TestAtSpiAccessibility::valueAndSelection_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    const QString grin = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The word "teh" fills units 6 to 8, so 9 is the caret right behind it.
    QTest::newRow("plain text, caret") << QStringLiteral("I saw teh cat") << 9 << 0;
    QTest::newRow("plain text, selection") << QStringLiteral("I saw teh cat") << 6 << 3;
    // Six units of text, two for the emoji and one space put the word at 9; in code points it
    // would be 8.
    QTest::newRow("emoji before the selection")
        << QString(QStringLiteral("I saw ") + grin + QStringLiteral(" teh cat")) << 9 << 3;
    // Each emoji takes two units, so this selects exactly the second one.
    QTest::newRow("selection over emoji") << QString(grin + grin + QStringLiteral(" x")) << 2 << 2;
    // These characters need several bytes in UTF-8 but one unit each here: five units precede the
    // two selected ones. An offset counted in bytes would be 6.
    QTest::newRow("accents and CJK") << QString::fromUtf8("caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC") << 5 << 2;
    // An empty field must read as an empty string with a caret at 0, not as nullopt, which stands
    // for no readable value.
    QTest::newRow("empty field") << QString() << 0 << 0;
}

void TestAtSpiAccessibility::valueAndSelection()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, length);
    command(QStringLiteral("focus plain"));
    command(QStringLiteral("text plain ") + text);
    if (length > 0)
        command(QStringLiteral("select plain %1 %2").arg(start).arg(length));
    else
        command(QStringLiteral("cursor plain %1").arg(start));
    QTRY_VERIFY_WITH_TIMEOUT(focusedField("plain").has_value(), 5000);
    const auto plain = *m_a11y->focusedElement();
    QCOMPARE(m_a11y->value(plain), std::optional(text));
    QCOMPARE(m_a11y->selectedRange(plain), std::optional(TextRange { start, length }));
}

void TestAtSpiAccessibility::passwordTextNeverRead()
{
    command(QStringLiteral("text secret hunter2"));
    command(QStringLiteral("focus secret"));
    QTRY_VERIFY_WITH_TIMEOUT(focusedField("secret").has_value(), 5000);
    // The field is still recognised: role and process are answered, while text and selection are
    // withheld.
    const auto secret = *m_a11y->focusedElement();
    QCOMPARE(m_a11y->role(secret), AccessibleRole::PasswordText);
    QCOMPARE(m_a11y->processId(secret), m_app.processId());
    QCOMPARE(m_a11y->value(secret), std::nullopt);
    QCOMPARE(m_a11y->selectedRange(secret), std::nullopt);
}

void TestAtSpiAccessibility::passwordRoleRespectedWhenTheFieldWouldTell()
{
    // Qt's own password field keeps its text to itself; this one gives it to anyone who asks,
    // so only the reader's own check on the role protects it.
    command(QStringLiteral("text leaky hunter2"));
    command(QStringLiteral("focus leaky"));
    QTRY_VERIFY_WITH_TIMEOUT(focusedField("leaky").has_value(), 5000);
    const auto leaky = *m_a11y->focusedElement();
    QCOMPARE(m_a11y->role(leaky), AccessibleRole::PasswordText);
    QCOMPARE(m_a11y->value(leaky), std::nullopt);
    QCOMPARE(m_a11y->selectedRange(leaky), std::nullopt);
    // Must come before the direct GetText below, which raises the count.
    QCOMPARE(leakyReads(), 0);

    auto message = QDBusMessage::createMethodCall(
        leaky.service, leaky.path, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"));
    // Start and end offsets, the end excluded: 0 to 7 covers all seven characters.
    message.setArguments({ 0, 7 });
    QCOMPARE(
        m_raw.call(message, QDBus::Block, 2000).arguments().value(0).toString(), QStringLiteral("hunter2"));
    // Shows that the counter does notice a read, which gives the earlier 0 its meaning.
    QCOMPARE(leakyReads(), 1);
}

// Uses write and readReply itself because the answer carries a number. A missing or unexpected
// reply gives -1, so it cannot pass for "no reads".
int TestAtSpiAccessibility::leakyReads()
{
    m_app.write("reads leaky\n");
    const QByteArray line = m_app.readReply(5000);
    return line.startsWith("reads ") ? line.mid(6).toInt() : -1;
}

void TestAtSpiAccessibility::typedChangeIsSeen()
{
    command(QStringLiteral("focus plain"));
    command(QStringLiteral("text plain I saw teh cat"));
    command(QStringLiteral("cursor plain 9"));
    QTRY_VERIFY_WITH_TIMEOUT(focusedField("plain").has_value(), 5000);
    const auto plain = *m_a11y->focusedElement();
    QCOMPARE(m_a11y->value(plain), std::optional(QStringLiteral("I saw teh cat")));

    // Real key presses through XTest, as the user would correct the word.
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                 { QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("20"),
                     QStringLiteral("BackSpace"), QStringLiteral("BackSpace"), QStringLiteral("h"),
                     QStringLiteral("e") }),
        0);
    // The tool can exit before the application has handled the keys, so the text is polled. Once
    // it is right, the caret can be read directly.
    QTRY_COMPARE_WITH_TIMEOUT(m_a11y->value(plain), std::optional(QStringLiteral("I saw the cat")), 5000);
    QCOMPARE(m_a11y->selectedRange(plain), std::optional(TextRange { 9, 0 }));
}

void TestAtSpiAccessibility::prepareFindsTheFocusBeforeAnyEvent()
{
    command(QStringLiteral("focus plain"));
    QTRY_VERIFY_WITH_TIMEOUT(focusedField("plain").has_value(), 5000);
    const auto plain = m_a11y->focusedElement();

    // Listening began after the field took the focus, so no event will tell about it.
    AtSpiAccessibility late;
    late.setFocusTracking(true);
    QCOMPARE(late.focusedElement(), std::nullopt);
    late.prepareApplication(m_app.processId());
    // Compared without waiting: the focus must be known as soon as prepareApplication returns.
    QCOMPARE(late.focusedElement(), plain);
    late.setFocusTracking(false);
    // Switching tracking off also drops the remembered focus, so no outdated field is reported.
    QCOMPARE(late.focusedElement(), std::nullopt);
}

void TestAtSpiAccessibility::readsFromAWorkerThread()
{
    command(QStringLiteral("focus plain"));
    command(QStringLiteral("text plain from a worker"));
    command(QStringLiteral("select plain 2 1"));
    QTRY_VERIFY_WITH_TIMEOUT(focusedField("plain").has_value(), 5000);
    const auto plain = m_a11y->focusedElement();

    // The correction watch reads from its own thread, and may be the first to use the bus.
    AtSpiAccessibility tracked;
    tracked.setFocusTracking(true);
    // The worker fills these and the main thread reads them only after it has finished, so they
    // need no lock. The comparisons stay on the main thread.
    std::optional<AccessibleElement> found;
    std::optional<QString> text;
    std::optional<TextRange> selection;
    std::optional<qint64> pid;
    // Fetched here so that the worker does not touch the application's process object.
    const qint64 appPid = m_app.processId();
    std::unique_ptr<QThread> worker(QThread::create([&] {
        found = tracked.focusedElement(appPid);
        if (found) {
            text = tracked.value(*found);
            selection = tracked.selectedRange(*found);
            pid = tracked.processId(*found);
        }
    }));
    worker->start();
    // Polling keeps this thread's event loop running while the worker reads; a blocking wait would
    // stop it.
    QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 10000);
    QCOMPARE(found, plain);
    QCOMPARE(text, std::optional(QStringLiteral("from a worker")));
    QCOMPARE(selection, std::optional(TextRange { 2, 1 }));
    QCOMPARE(pid, appPid);
    // Found on the worker, the focus now answers for the whole desktop.
    QCOMPARE(tracked.focusedElement(), plain);
}

void TestAtSpiAccessibility::applicationThatQuitIsForgotten()
{
    command(QStringLiteral("focus plain"));
    QTRY_VERIFY_WITH_TIMEOUT(focusedField("plain").has_value(), 5000);
    const auto plain = *m_a11y->focusedElement();
    // Saved now, because QProcess reports 0 once the process has ended.
    const qint64 pid = m_app.processId();
    // Ends the application's standard input, which is its signal to quit.
    m_app.closeWriteChannel();
    QVERIFY(m_app.waitForFinished(5000));
    // The process is gone already, but the reader hears of it through the bus a little later.
    QTRY_COMPARE_WITH_TIMEOUT(m_a11y->focusedElement(), std::nullopt, 5000);
    // An element kept from before must yield nothing, not the last text it held.
    QCOMPARE(m_a11y->value(plain), std::nullopt);
    QCOMPARE(m_a11y->focusedElement(pid), std::nullopt);
}

QTEST_MAIN(TestAtSpiAccessibility)
#include "tst_atspiaccessibility.moc"
