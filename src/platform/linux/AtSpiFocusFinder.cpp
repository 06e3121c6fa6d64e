#include "platform/linux/AtSpiFocusFinder.h"

#include <algorithm>

AtSpiFocusFinder::AtSpiFocusFinder(AtSpiTree &tree)
    : m_tree(tree)
{
}

bool AtSpiFocusFinder::isDocument(AccessibleRole role)
{
    switch (quint32(role)) {
    case 82: // document frame
    case 92: // spreadsheet
    case 93: // presentation
    case 94: // text document
    case 95: // web document
    case 96: // e-mail
        return true;
    default:
        return false;
    }
}

int AtSpiFocusFinder::remainingMs(const QDeadlineTimer &deadline)
{
    return int(std::clamp<qint64>(deadline.remainingTime(), 0, Accessibility::callTimeoutMs));
}

std::optional<AccessibleElement> AtSpiFocusFinder::fromFocusEvents(
    const QList<AccessibleElement> &newestFirst, const QDeadlineTimer &deadline)
{
    if (newestFirst.isEmpty())
        return std::nullopt;
    const AccessibleElement &newest = newestFirst.constFirst();
    // The last report may be stale (its window lost the focus to an application that says
    // nothing): the element must still say it is focused.
    const auto bits = m_tree.states(newest, remainingMs(deadline));
    if (!bits || hasState(*bits, stateDefunct) || !hasState(*bits, stateFocused))
        return std::nullopt;
    if (m_tree.holdsText(newest, remainingMs(deadline)))
        return newest;
    // An element without text took the focus after a text element of the same application: the
    // text element is still the field when it is still focused or lies inside the newer one.
    for (qsizetype i = 1; i < newestFirst.size() && !deadline.hasExpired(); ++i) {
        const AccessibleElement &older = newestFirst.at(i);
        if (older.service != newest.service)
            continue;
        const auto olderBits = m_tree.states(older, remainingMs(deadline));
        if (!olderBits || hasState(*olderBits, stateDefunct))
            continue;
        if (!m_tree.holdsText(older, remainingMs(deadline)))
            continue;
        if (hasState(*olderBits, stateFocused) || isInside(older, newest, deadline))
            return older;
    }
    // No event named the field: it may still be inside the focused element.
    Rank found = NotACandidate;
    const auto inside = search({ Pending { newest, false } }, deadline, &found);
    if (inside && found >= CaretInsideFocus)
        return inside;
    return std::nullopt;
}

std::optional<AccessibleElement> AtSpiFocusFinder::searchApplication(
    const AccessibleElement &application, const QDeadlineTimer &deadline)
{
    const auto windows = m_tree.children(application, remainingMs(deadline));
    if (!windows)
        return std::nullopt;
    // Only an active window can hold the keyboard focus; an application whose windows are all
    // inactive is answered without walking its trees. The windows themselves are never the answer.
    QList<Pending> pending;
    for (auto it = windows->crbegin(); it != windows->crend(); ++it) {
        const auto bits = m_tree.states(*it, remainingMs(deadline));
        if (!bits || !hasState(*bits, stateActive) || hasState(*bits, stateDefunct))
            continue;
        if (const auto below = m_tree.children(*it, remainingMs(deadline))) {
            for (auto child = below->crbegin(); child != below->crend(); ++child)
                pending.append({ *child, false });
        }
    }
    return search(std::move(pending), deadline);
}

std::optional<AccessibleElement> AtSpiFocusFinder::search(
    QList<Pending> pending, const QDeadlineTimer &deadline, Rank *bestRank)
{
    std::optional<AccessibleElement> best;
    Rank bestSoFar = NotACandidate;
    int visited = 0;
    // Depth first, in the order of the tree: the last of pending is the next element.
    while (!pending.isEmpty() && visited < searchNodeLimit && !deadline.hasExpired()) {
        const Pending node = pending.takeLast();
        ++visited;
        const auto bits = m_tree.states(node.element, remainingMs(deadline));
        if (!bits || hasState(*bits, stateDefunct))
            continue;
        // GTK 4 marks its containers visible but not showing: only what is neither is hidden.
        if (!hasState(*bits, stateShowing) && !hasState(*bits, stateVisible))
            continue;
        const bool focused = hasState(*bits, stateFocused);
        const Rank here = rank(node.element, focused, node.insideFocus, deadline);
        if (here > bestSoFar) {
            best = node.element;
            bestSoFar = here;
            if (here == FocusedTextWithCaret)
                break;
        }
        // Thousands of transient children (rows, cells) are never walked; a document's are its
        // paragraphs, and the field may be one of them.
        if (hasState(*bits, stateManagesDescendants)) {
            const auto role = m_tree.role(node.element, remainingMs(deadline));
            if (!role || !isDocument(*role))
                continue;
        }
        if (const auto below = m_tree.children(node.element, remainingMs(deadline))) {
            for (auto child = below->crbegin(); child != below->crend(); ++child)
                pending.append({ *child, node.insideFocus || focused });
        }
    }
    if (bestRank)
        *bestRank = bestSoFar;
    return best;
}

AtSpiFocusFinder::Rank AtSpiFocusFinder::rank(
    const AccessibleElement &element, bool focused, bool insideFocus, const QDeadlineTimer &deadline)
{
    if (!focused && !insideFocus)
        return NotACandidate;
    const bool text = m_tree.holdsText(element, remainingMs(deadline));
    if (!text)
        return focused ? FocusedWithoutText : NotACandidate;
    const auto caret = m_tree.caretOffset(element, remainingMs(deadline));
    const bool hasCaret = caret && *caret >= 0;
    if (focused)
        return hasCaret ? FocusedTextWithCaret : FocusedText;
    return hasCaret ? CaretInsideFocus : NotACandidate;
}

bool AtSpiFocusFinder::isInside(
    const AccessibleElement &element, const AccessibleElement &ancestor, const QDeadlineTimer &deadline)
{
    AccessibleElement current = element;
    for (int depth = 0; depth < parentLimit && !deadline.hasExpired(); ++depth) {
        const auto up = m_tree.parent(current, remainingMs(deadline));
        if (!up || up->path.isEmpty() || *up == current)
            return false;
        if (*up == ancestor)
            return true;
        current = *up;
    }
    return false;
}
