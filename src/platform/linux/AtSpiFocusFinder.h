#pragma once

#include "platform/Accessibility.h"

#include <QDeadlineTimer>
#include <QList>
#include <optional>

// The reads of an application's accessible tree that finding its focused field needs. Each
// waits at most timeoutMs and answers none when the element does not answer.
class AtSpiTree
{
public:
    virtual ~AtSpiTree() = default;

    // The state bits, as the bus numbers them.
    virtual std::optional<quint64> states(const AccessibleElement &element, int timeoutMs) = 0;
    virtual std::optional<QList<AccessibleElement>> children(const AccessibleElement &element, int timeoutMs)
        = 0;
    virtual std::optional<AccessibleElement> parent(const AccessibleElement &element, int timeoutMs) = 0;
    virtual std::optional<AccessibleRole> role(const AccessibleElement &element, int timeoutMs) = 0;
    // Whether the element has a text of its own (it tells its length); the text is not read.
    virtual bool holdsText(const AccessibleElement &element, int timeoutMs) = 0;
    // Where the caret is in the element's text; negative when the caret is elsewhere.
    virtual std::optional<qint64> caretOffset(const AccessibleElement &element, int timeoutMs) = 0;
};

// Finds the text field that has the keyboard focus the way a screen reader does, since
// toolkits tell it in different ways:
// - from focus events, the latest whose element holds text. An office suite reports the
//   paragraph with the caret, then its document pane, which holds no text: the paragraph is
//   still the field, and so is a text element inside the focused element;
// - else by searching an application's active windows: down into documents (which manage their
//   own children), through containers that say they are visible though not showing (GTK 4),
//   and among several elements marked focused (KDE Frameworks) preferring the one that holds
//   text and the caret.
class AtSpiFocusFinder
{
public:
    // State bits of the accessibility bus.
    static constexpr int stateActive = 1;
    static constexpr int stateDefunct = 6;
    static constexpr int stateFocused = 12;
    static constexpr int stateShowing = 25;
    static constexpr int stateVisible = 30;
    static constexpr int stateManagesDescendants = 31;

    // A search stops after this many elements (a big web page must not stall the watch).
    static constexpr int searchNodeLimit = 2000;
    // How far up an element is followed to tell whether it lies inside another.
    static constexpr int parentLimit = 64;

    explicit AtSpiFocusFinder(AtSpiTree &tree);

    static bool hasState(quint64 states, int state) { return (states >> state) & 1u; }
    static bool isDocument(AccessibleRole role);

    // The focused text element from the elements that reported taking the focus, newest first;
    // none when the newest is no longer focused or no text element can be told from them.
    std::optional<AccessibleElement> fromFocusEvents(
        const QList<AccessibleElement> &newestFirst, const QDeadlineTimer &deadline);

    // The focused element inside the application's active windows: the best of the elements
    // marked focused and those holding the caret inside them; an element without text only
    // when nothing better is there (it may be a password field that shows no text).
    std::optional<AccessibleElement> searchApplication(
        const AccessibleElement &application, const QDeadlineTimer &deadline);

private:
    struct Pending
    {
        AccessibleElement element;
        bool insideFocus = false;
    };
    enum Rank {
        NotACandidate,
        FocusedWithoutText,
        CaretInsideFocus,
        FocusedText,
        FocusedTextWithCaret,
    };

    std::optional<AccessibleElement> search(
        QList<Pending> pending, const QDeadlineTimer &deadline, Rank *bestRank = nullptr);
    Rank rank(
        const AccessibleElement &element, bool focused, bool insideFocus, const QDeadlineTimer &deadline);
    bool isInside(
        const AccessibleElement &element, const AccessibleElement &ancestor, const QDeadlineTimer &deadline);
    static int remainingMs(const QDeadlineTimer &deadline);

    AtSpiTree &m_tree;
};
