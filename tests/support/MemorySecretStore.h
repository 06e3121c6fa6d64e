/*
 * Backs the SecretStore calls with a hash that lives as long as the object, so each instance
 * starts empty.
 */
#pragma once

#include "service/SecretStore.h"

#include <QHash>

// An in-memory secret store for tests; counts its writes so tests can see them.
class MemorySecretStore final : public SecretStore
{
public:
    std::optional<QString> read(const QString &account) override
    {
        auto it = m_items.constFind(account);
        // Only a missing account gives nullopt; a stored empty string comes back as a value.
        if (it == m_items.constEnd())
            return std::nullopt;
        return *it;
    }
    void save(const QString &account, const QString &value) override
    {
        ++saves;
        m_items.insert(account, value);
    }
    void remove(const QString &account) override
    {
        // Counts the call even when the account holds nothing.
        ++removes;
        m_items.remove(account);
    }

    QHash<QString, QString> items() const { return m_items; }
    int saves = 0;
    int removes = 0;

private:
    QHash<QString, QString> m_items;
};
