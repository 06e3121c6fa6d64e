/*
 * Counts overlapping loads and stamps each with the number of the list on screen. Each ticket
 * handed out needs one end(), or the page stays loading.
 */
#include "pages/common/PageLoads.h"

PageLoads::Ticket PageLoads::beginFirst()
{
    if (m_running++ == 0)
        Q_EMIT isLoadingChanged();
    return { m_list, false };
}

std::optional<PageLoads::Ticket> PageLoads::beginOlder()
{
    if (!m_cursor || m_running > 0)
        return std::nullopt;
    ++m_running;
    // The guard above let only a count of 0 through, so this is a real change.
    Q_EMIT isLoadingChanged();
    return Ticket { m_list, true };
}

void PageLoads::firstArrived(std::optional<QString> cursor)
{
    // Outdates earlier tickets: an older page begun at list 3 fails isCurrent once this makes it
    // 4.
    ++m_list;
    setCursor(std::move(cursor));
    if (m_loadError) {
        m_loadError.reset();
        Q_EMIT loadErrorChanged();
    }
}

void PageLoads::firstFailed(const QString &description)
{
    if (m_loadError == description)
        return;
    m_loadError = description;
    Q_EMIT loadErrorChanged();
}

void PageLoads::olderArrived(std::optional<QString> cursor)
{
    setCursor(std::move(cursor));
}

void PageLoads::end()
{
    if (m_running > 0 && --m_running == 0)
        Q_EMIT isLoadingChanged();
}

void PageLoads::setCursor(std::optional<QString> cursor)
{
    if (cursor == m_cursor)
        return;
    m_cursor = std::move(cursor);
    Q_EMIT cursorChanged();
}
