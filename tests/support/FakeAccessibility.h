#pragma once

#include "platform/Accessibility.h"

#include <QHash>
#include <QList>
#include <QMutex>

// A scripted desktop for the correction learner's tests: elements with their process, role,
// text and selection, a system-wide focus and a focus per application. Safe to drive from the
// test's thread while the watch reads from its own; every read is counted, so a test can prove
// that a password field's text was never asked for.
class FakeAccessibility final : public Accessibility
{
public:
    struct Element
    {
        qint64 pid = 0;
        std::optional<AccessibleRole> role = AccessibleRole::Entry;
        std::optional<QString> subrole;
        std::optional<QString> value;
        std::optional<TextRange> selection;
    };

    // Scripting (any thread).
    AccessibleElement addElement(const Element &element);
    // An ordinary text field of the application pid.
    AccessibleElement addField(
        qint64 pid, const QString &value, std::optional<TextRange> selection = std::nullopt);
    void setValue(const AccessibleElement &element, const std::optional<QString> &value);
    void setSelection(const AccessibleElement &element, const std::optional<TextRange> &selection);
    // Removes the element: every later read of it fails, as for an application that quit.
    void removeElement(const AccessibleElement &element);
    void setAvailable(bool available);
    void setSystemFocus(const std::optional<AccessibleElement> &element);
    void setApplicationFocus(qint64 pid, const std::optional<AccessibleElement> &element);

    // What was asked.
    int valueReads(const AccessibleElement &element) const;
    int selectionReads(const AccessibleElement &element) const;
    QList<qint64> preparedApplications() const;
    bool focusTracking() const;

    bool isAvailable() override;
    void setFocusTracking(bool on) override;
    std::optional<AccessibleElement> focusedElement() override;
    std::optional<AccessibleElement> focusedElement(qint64 pid) override;
    std::optional<qint64> processId(const AccessibleElement &element) override;
    std::optional<AccessibleRole> role(const AccessibleElement &element) override;
    std::optional<QString> subrole(const AccessibleElement &element) override;
    std::optional<QString> value(const AccessibleElement &element) override;
    std::optional<TextRange> selectedRange(const AccessibleElement &element) override;
    void prepareApplication(qint64 pid) override;

private:
    mutable QMutex m_mutex;
    QHash<QString, Element> m_elements; // by path
    QHash<QString, int> m_valueReads;
    QHash<QString, int> m_selectionReads;
    QHash<qint64, AccessibleElement> m_applicationFocus;
    std::optional<AccessibleElement> m_systemFocus;
    QList<qint64> m_prepared;
    bool m_available = true;
    bool m_tracking = false;
    int m_nextId = 1;
};
