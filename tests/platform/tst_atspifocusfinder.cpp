#include "platform/linux/AtSpiFocusFinder.h"

#include <QHash>
#include <QTest>

using Found = std::optional<AccessibleElement>;
Q_DECLARE_METATYPE(Found)

namespace QTest {
template <> char *toString(const Found &found)
{
    return qstrdup(found ? qPrintable(found->service + QLatin1Char(' ') + found->path) : "nothing");
}
} // namespace QTest

namespace {

using F = AtSpiFocusFinder;

constexpr quint64 bit(int state)
{
    return quint64(1) << state;
}
constexpr quint64 shown = bit(F::stateShowing) | bit(F::stateVisible);
constexpr quint64 visibleOnly = bit(F::stateVisible); // a GTK 4 container
constexpr quint64 focused = shown | bit(F::stateFocused);
constexpr quint64 activeWindow = shown | bit(F::stateActive);
constexpr auto panel = AccessibleRole(39);
constexpr auto documentText = AccessibleRole::DocumentText;
constexpr auto documentWeb = AccessibleRole(95);
constexpr auto table = AccessibleRole(55);

const QString app = QStringLiteral(":1.5");

// An application's accessible tree as toolkits shape it, answering instantly; every read is
// counted so a test can show what the finder did not walk.
class FakeTree final : public AtSpiTree
{
public:
    struct Node
    {
        quint64 states = shown;
        AccessibleRole role = panel;
        bool text = false;
        std::optional<qint64> caret;
        std::optional<AccessibleElement> parent;
        QList<AccessibleElement> children;
    };

    AccessibleElement root(const QString &service = app)
    {
        const AccessibleElement element { service, QStringLiteral("/root") };
        m_nodes.insert(key(element), Node {});
        return element;
    }

    AccessibleElement add(const AccessibleElement &parent, quint64 states, AccessibleRole role = panel,
        bool text = false, std::optional<qint64> caret = std::nullopt, const QString &service = QString())
    {
        const AccessibleElement element { service.isEmpty() ? parent.service : service,
            QStringLiteral("/%1").arg(++m_next) };
        m_nodes.insert(key(element), Node { states, role, text, caret, parent, {} });
        m_nodes[key(parent)].children.append(element);
        return element;
    }
    AccessibleElement text(const AccessibleElement &parent, quint64 states, std::optional<qint64> caret)
    {
        return add(parent, states, AccessibleRole::Text, true, caret);
    }

    void setStates(const AccessibleElement &element, quint64 states)
    {
        m_nodes[key(element)].states = states;
    }
    int childReads(const AccessibleElement &element) const { return m_childReads.value(key(element)); }

    std::optional<quint64> states(const AccessibleElement &element, int) override
    {
        const auto it = m_nodes.constFind(key(element));
        return it == m_nodes.constEnd() ? std::nullopt : std::optional(it->states);
    }
    std::optional<QList<AccessibleElement>> children(const AccessibleElement &element, int) override
    {
        ++m_childReads[key(element)];
        const auto it = m_nodes.constFind(key(element));
        return it == m_nodes.constEnd() ? std::nullopt : std::optional(it->children);
    }
    std::optional<AccessibleElement> parent(const AccessibleElement &element, int) override
    {
        const auto it = m_nodes.constFind(key(element));
        return it == m_nodes.constEnd() ? std::nullopt : it->parent;
    }
    std::optional<AccessibleRole> role(const AccessibleElement &element, int) override
    {
        const auto it = m_nodes.constFind(key(element));
        return it == m_nodes.constEnd() ? std::nullopt : std::optional(it->role);
    }
    bool holdsText(const AccessibleElement &element, int) override
    {
        const auto it = m_nodes.constFind(key(element));
        return it != m_nodes.constEnd() && it->text;
    }
    std::optional<qint64> caretOffset(const AccessibleElement &element, int) override
    {
        const auto it = m_nodes.constFind(key(element));
        return it == m_nodes.constEnd() || !it->text ? std::nullopt : it->caret;
    }

private:
    static QString key(const AccessibleElement &element) { return element.service + element.path; }

    QHash<QString, Node> m_nodes;
    QHash<QString, int> m_childReads;
    int m_next = 0;
};

QDeadlineTimer budget()
{
    return QDeadlineTimer(5000);
}

} // namespace

// Finding the focused text field in the trees that GTK 4, LibreOffice, KDE Frameworks and
// Chromium build, with their focus events or without.
class TestAtSpiFocusFinder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void gtk4ContainersVisibleButNotShowing()
    {
        // gnome-text-editor: no focus events at all, and every container above the text view
        // says it is visible but not showing.
        FakeTree tree;
        const auto application = tree.root();
        const auto window = tree.add(application, activeWindow);
        const auto header = tree.add(window, visibleOnly);
        tree.add(header, shown, AccessibleRole(43)); // a push button
        const auto box = tree.add(window, visibleOnly);
        const auto scroller = tree.add(box, visibleOnly);
        const auto view = tree.text(scroller, focused, 12);
        F finder(tree);
        QCOMPARE(finder.fromFocusEvents({}, budget()), Found());
        QCOMPARE(finder.searchApplication(application, budget()), Found(view));
    }

    void hiddenBranchesAreNotWalked()
    {
        // A page of a stack that is not shown keeps the focus state of its last field.
        FakeTree tree;
        const auto application = tree.root();
        const auto window = tree.add(application, activeWindow);
        const auto hiddenPage = tree.add(window, 0);
        tree.text(hiddenPage, bit(F::stateFocused), 3);
        const auto page = tree.add(window, shown);
        const auto field = tree.text(page, focused, 0);
        F finder(tree);
        QCOMPARE(finder.searchApplication(application, budget()), Found(field));
        QCOMPARE(tree.childReads(hiddenPage), 0);
    }

    void inactiveWindowsAreNotSearched()
    {
        FakeTree tree;
        const auto application = tree.root();
        const auto window = tree.add(application, shown);
        tree.text(window, focused, 4);
        F finder(tree);
        QCOMPARE(finder.searchApplication(application, budget()), Found());
        QCOMPARE(tree.childReads(window), 0);
    }

    void libreOfficePaneFocusedAfterTheParagraph_data()
    {
        QTest::addColumn<bool>("paragraphStillFocused");
        QTest::addColumn<bool>("paragraphEvent");
        QTest::newRow("the paragraph keeps its focus state") << true << true;
        QTest::newRow("the paragraph lost its focus state") << false << true;
        QTest::newRow("no event named the paragraph") << false << false;
    }

    void libreOfficePaneFocusedAfterTheParagraph()
    {
        QFETCH(bool, paragraphStillFocused);
        QFETCH(bool, paragraphEvent);
        // Writer: the paragraph with the caret is reported focused, then 50 ms later the
        // document pane, which holds no text; the paragraphs live in a document that manages
        // its own children.
        FakeTree tree;
        const auto application = tree.root();
        const auto window = tree.add(application, activeWindow);
        const auto rootPane = tree.add(window, shown);
        const auto pane = tree.add(rootPane, focused);
        const auto document = tree.add(pane, shown | bit(F::stateManagesDescendants), documentText);
        tree.text(document, shown, -1);
        const auto paragraph = tree.text(document, paragraphStillFocused ? focused : shown, 17);
        tree.text(document, shown, -1);
        F finder(tree);
        const QList<AccessibleElement> events = paragraphEvent ? QList<AccessibleElement> { pane, paragraph }
                                                               : QList<AccessibleElement> { pane };
        QCOMPARE(finder.fromFocusEvents(events, budget()), Found(paragraph));
        QCOMPARE(finder.searchApplication(application, budget()), Found(paragraph));
    }

    void rowsAndCellsAreNotWalked()
    {
        // A spreadsheet's table manages millions of cells: only documents are entered.
        FakeTree tree;
        const auto application = tree.root();
        const auto window = tree.add(application, activeWindow);
        const auto sheet = tree.add(window, shown | bit(F::stateManagesDescendants), table);
        tree.text(sheet, focused, 1);
        F finder(tree);
        QCOMPARE(finder.searchApplication(application, budget()), Found());
        QCOMPARE(tree.childReads(sheet), 0);
    }

    void kdeSeveralElementsMarkedFocused()
    {
        // kwrite: the menu bar, the view and the editing area all say they are focused; the
        // focus event names the view, which holds no text.
        FakeTree tree;
        const auto application = tree.root();
        const auto window = tree.add(application, activeWindow);
        tree.add(window, focused, AccessibleRole(34)); // the menu bar
        const auto central = tree.add(window, shown);
        const auto view = tree.add(central, focused);
        tree.text(view, focused, -1); // a search line the editor keeps marked
        const auto editor = tree.text(view, focused, 40);
        F finder(tree);
        QCOMPARE(finder.fromFocusEvents({ view }, budget()), Found(editor));
        QCOMPARE(finder.searchApplication(application, budget()), Found(editor));
    }

    void focusedElementWithoutTextIsTheLastResort()
    {
        // A password field that shows no text, alone in its window: still the focused element,
        // so the watch can tell what it is.
        FakeTree tree;
        const auto application = tree.root();
        const auto window = tree.add(application, activeWindow);
        const auto secret = tree.add(window, focused, AccessibleRole::PasswordText);
        F finder(tree);
        QCOMPARE(finder.searchApplication(application, budget()), Found(secret));
        // From events, an element without text is not the field.
        QCOMPARE(finder.fromFocusEvents({ secret }, budget()), Found());
    }

    void chromiumContentInAnotherProcess()
    {
        // Chromium and WebKitGTK: the page's elements belong to another connection (the content
        // process), plugged below the browser window's own.
        FakeTree tree;
        const auto application = tree.root();
        const auto window = tree.add(application, activeWindow);
        const auto frame = tree.add(window, shown);
        const auto page = tree.add(frame, shown, documentWeb, false, std::nullopt, QStringLiteral(":1.9"));
        const auto form = tree.add(page, shown);
        const auto input = tree.add(form, focused, AccessibleRole::Entry, true, 5);
        F finder(tree);
        QCOMPARE(input.service, QStringLiteral(":1.9"));
        QCOMPARE(finder.searchApplication(application, budget()), Found(input));
        QCOMPARE(finder.fromFocusEvents({ input }, budget()), Found(input));
    }

    void staleOrForeignEvents()
    {
        FakeTree tree;
        const auto application = tree.root();
        const auto window = tree.add(application, activeWindow);
        const auto field = tree.text(window, focused, 2);
        const auto button = tree.add(window, focused);
        const auto otherApp = tree.root(QStringLiteral(":1.6"));
        const auto otherField = tree.add(otherApp, focused, AccessibleRole::Text, true, 1);
        F finder(tree);
        // The newest report is no longer focused: the focus went somewhere that told nothing.
        tree.setStates(button, shown);
        QCOMPARE(finder.fromFocusEvents({ button, field }, budget()), Found());
        // A field of another application is never taken for this one's.
        tree.setStates(button, focused);
        tree.setStates(field, shown);
        QCOMPARE(finder.fromFocusEvents({ button, otherField }, budget()), Found());
        // An older field that lost the focus and is not inside the newer element is not it.
        QCOMPARE(finder.fromFocusEvents({ button, field }, budget()), Found());
    }

    void aSearchEndsAtItsLimit()
    {
        FakeTree tree;
        const auto application = tree.root();
        const auto window = tree.add(application, activeWindow);
        AccessibleElement parent = window;
        for (int i = 0; i < F::searchNodeLimit + 10; ++i)
            parent = tree.add(parent, shown);
        tree.text(parent, focused, 0);
        F finder(tree);
        QCOMPARE(finder.searchApplication(application, budget()), Found());
    }
};

QTEST_GUILESS_MAIN(TestAtSpiFocusFinder)
#include "tst_atspifocusfinder.moc"
