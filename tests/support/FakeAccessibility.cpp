#include "support/FakeAccessibility.h"

#include <QMutexLocker>

namespace {
const QString fakeService = QStringLiteral(":fake.1");
}

AccessibleElement FakeAccessibility::addElement(const Element &element)
{
    QMutexLocker lock(&m_mutex);
    const AccessibleElement handle { fakeService, QStringLiteral("/fake/element/%1").arg(m_nextId++) };
    m_elements.insert(handle.path, element);
    return handle;
}

AccessibleElement FakeAccessibility::addField(
    qint64 pid, const QString &value, std::optional<TextRange> selection)
{
    Element element;
    element.pid = pid;
    element.value = value;
    element.selection = selection;
    return addElement(element);
}

void FakeAccessibility::setValue(const AccessibleElement &element, const std::optional<QString> &value)
{
    QMutexLocker lock(&m_mutex);
    if (auto it = m_elements.find(element.path); it != m_elements.end())
        it->value = value;
}

void FakeAccessibility::setSelection(
    const AccessibleElement &element, const std::optional<TextRange> &selection)
{
    QMutexLocker lock(&m_mutex);
    if (auto it = m_elements.find(element.path); it != m_elements.end())
        it->selection = selection;
}

void FakeAccessibility::removeElement(const AccessibleElement &element)
{
    QMutexLocker lock(&m_mutex);
    m_elements.remove(element.path);
}

void FakeAccessibility::setAvailable(bool available)
{
    QMutexLocker lock(&m_mutex);
    m_available = available;
}

void FakeAccessibility::setSystemFocus(const std::optional<AccessibleElement> &element)
{
    QMutexLocker lock(&m_mutex);
    m_systemFocus = element;
}

void FakeAccessibility::setApplicationFocus(qint64 pid, const std::optional<AccessibleElement> &element)
{
    QMutexLocker lock(&m_mutex);
    if (element)
        m_applicationFocus.insert(pid, *element);
    else
        m_applicationFocus.remove(pid);
}

int FakeAccessibility::valueReads(const AccessibleElement &element) const
{
    QMutexLocker lock(&m_mutex);
    return m_valueReads.value(element.path);
}

int FakeAccessibility::selectionReads(const AccessibleElement &element) const
{
    QMutexLocker lock(&m_mutex);
    return m_selectionReads.value(element.path);
}

QList<qint64> FakeAccessibility::preparedApplications() const
{
    QMutexLocker lock(&m_mutex);
    return m_prepared;
}

bool FakeAccessibility::focusTracking() const
{
    QMutexLocker lock(&m_mutex);
    return m_tracking;
}

bool FakeAccessibility::isAvailable()
{
    QMutexLocker lock(&m_mutex);
    return m_available;
}

void FakeAccessibility::setFocusTracking(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_tracking = on;
}

std::optional<AccessibleElement> FakeAccessibility::focusedElement()
{
    QMutexLocker lock(&m_mutex);
    if (!m_available || !m_systemFocus || !m_elements.contains(m_systemFocus->path))
        return std::nullopt;
    return m_systemFocus;
}

std::optional<AccessibleElement> FakeAccessibility::focusedElement(qint64 pid)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_applicationFocus.constFind(pid);
    if (!m_available || it == m_applicationFocus.constEnd() || !m_elements.contains(it->path))
        return std::nullopt;
    return *it;
}

std::optional<qint64> FakeAccessibility::processId(const AccessibleElement &element)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_elements.constFind(element.path);
    if (!m_available || it == m_elements.constEnd())
        return std::nullopt;
    return it->pid;
}

std::optional<AccessibleRole> FakeAccessibility::role(const AccessibleElement &element)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_elements.constFind(element.path);
    if (!m_available || it == m_elements.constEnd())
        return std::nullopt;
    return it->role;
}

std::optional<QString> FakeAccessibility::subrole(const AccessibleElement &element)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_elements.constFind(element.path);
    if (!m_available || it == m_elements.constEnd())
        return std::nullopt;
    return it->subrole;
}

std::optional<QString> FakeAccessibility::value(const AccessibleElement &element)
{
    QMutexLocker lock(&m_mutex);
    ++m_valueReads[element.path];
    const auto it = m_elements.constFind(element.path);
    // Like the real backend, a password field's text is never handed out.
    if (!m_available || it == m_elements.constEnd() || isPasswordField(it->role, it->subrole))
        return std::nullopt;
    return it->value;
}

std::optional<TextRange> FakeAccessibility::selectedRange(const AccessibleElement &element)
{
    QMutexLocker lock(&m_mutex);
    ++m_selectionReads[element.path];
    const auto it = m_elements.constFind(element.path);
    if (!m_available || it == m_elements.constEnd() || isPasswordField(it->role, it->subrole))
        return std::nullopt;
    return it->selection;
}

void FakeAccessibility::prepareApplication(qint64 pid)
{
    QMutexLocker lock(&m_mutex);
    m_prepared.append(pid);
}
