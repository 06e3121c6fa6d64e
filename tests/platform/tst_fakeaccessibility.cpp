/*
 * Scripts elements into a FakeAccessibility, reads them back through the calls a caller would use
 * and checks what it hands out and what it withholds. An element is added first, the returned
 * handle serves in later calls, and the system-wide and per-application focus are set separately
 * from it. Each test builds its own fake, so no element, focus or read count carries over to the
 * next.
 */
#include "support/FakeAccessibility.h"

#include <QTest>

// The fake behaves as the real backend promises: password text is never handed out, a removed
// element reads as gone, and a desktop without accessibility answers nothing.
class TestFakeAccessibility : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsAScriptedField()
    {
        FakeAccessibility a11y;
        // The text is 20 characters long, so the range { 20, 0 } is an empty selection after its
        // last character.
        const auto field = a11y.addField(42, QStringLiteral("Notes: I saw teh cat"), TextRange { 20, 0 });
        a11y.setSystemFocus(field);
        a11y.setApplicationFocus(42, field);
        QCOMPARE(a11y.focusedElement(), field);
        QCOMPARE(a11y.focusedElement(42), field);
        // The field has the system focus, yet process 43 gets nothing: a query for one application
        // does not fall back to the system-wide focus.
        QCOMPARE(a11y.focusedElement(43), std::nullopt);
        QCOMPARE(a11y.processId(field), 42);
        QCOMPARE(a11y.value(field), std::optional(QStringLiteral("Notes: I saw teh cat")));
        QCOMPARE(a11y.selectedRange(field), std::optional(TextRange { 20, 0 }));
        a11y.setValue(field, QStringLiteral("Notes: I saw the cat"));
        QCOMPARE(a11y.value(field), std::optional(QStringLiteral("Notes: I saw the cat")));
        // The two value() calls above are counted; the setValue() between them is not.
        QCOMPARE(a11y.valueReads(field), 2);
        QCOMPARE(a11y.selectionReads(field), 1);

        // Neither focus is cleared first, so the empty focusedElement() below comes from the
        // removal alone.
        a11y.removeElement(field);
        QCOMPARE(a11y.focusedElement(), std::nullopt);
        QCOMPARE(a11y.value(field), std::nullopt);
        QCOMPARE(a11y.processId(field), std::nullopt);
    }

    void passwordFieldsGiveNoText_data()
    {
        QTest::addColumn<std::optional<AccessibleRole>>("role");
        QTest::addColumn<std::optional<QString>>("subrole");
        QTest::newRow("password role")
            << std::optional(AccessibleRole::PasswordText) << std::optional<QString>();
        QTest::newRow("web password input")
            << std::optional(AccessibleRole::Entry) << std::optional(QStringLiteral("password"));
    }
    void passwordFieldsGiveNoText()
    {
        QFETCH(std::optional<AccessibleRole>, role);
        QFETCH(std::optional<QString>, subrole);
        FakeAccessibility a11y;
        FakeAccessibility::Element secret;
        secret.pid = 7;
        secret.role = role;
        secret.subrole = subrole;
        secret.value = QStringLiteral("hunter2");
        // Seven is the length of the value, so both a text and a selection exist and the empty
        // answers below can only mean they were withheld.
        secret.selection = TextRange { 7, 0 };
        const auto field = a11y.addElement(secret);
        QCOMPARE(a11y.role(field), role);
        QCOMPARE(a11y.value(field), std::nullopt);
        QCOMPARE(a11y.selectedRange(field), std::nullopt);
    }

    void unavailableDesktopAnswersNothing()
    {
        FakeAccessibility a11y;
        const auto field = a11y.addField(42, QStringLiteral("text"));
        a11y.setSystemFocus(field);
        // The element and its focus stay scripted; switching availability off is enough to hide
        // them.
        a11y.setAvailable(false);
        QVERIFY(!a11y.isAvailable());
        QCOMPARE(a11y.focusedElement(), std::nullopt);
        QCOMPARE(a11y.value(field), std::nullopt);

        a11y.setFocusTracking(true);
        QVERIFY(a11y.focusTracking());
        a11y.prepareApplication(42);
        // Repeated preparation is recorded again, not merged, so a caller's surplus calls show up
        // in the list.
        a11y.prepareApplication(42);
        QCOMPARE(a11y.preparedApplications(), QList<qint64>({ 42, 42 }));
    }
};

QTEST_GUILESS_MAIN(TestFakeAccessibility)
#include "tst_fakeaccessibility.moc"
