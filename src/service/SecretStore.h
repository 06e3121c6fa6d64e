#pragma once

#include <QString>
#include <optional>

// The desktop's secret store as the rest of the program sees it: generic secrets of the
// service "com.sayvo.app", keyed by an account name, holding UTF-8 text. The operations are
// synchronous and report nothing: a secret that cannot be read counts as absent.
class SecretStore
{
public:
    static constexpr auto service = "com.sayvo.app";

    virtual ~SecretStore() = default;

    virtual std::optional<QString> read(const QString &account) = 0;
    virtual void save(const QString &account, const QString &value) = 0;
    virtual void remove(const QString &account) = 0;
};
