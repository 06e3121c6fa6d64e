#pragma once

#include <QString>
#include <functional>

// The asynchronous secret store underneath KeychainSecretStore: the desktop's Secret
// Service (or KWallet) through QtKeychain, or a fake in tests.
class SecretBackend
{
public:
    enum class Status { Ok, NotFound, Unavailable, Failed };
    struct Result
    {
        Status status = Status::Failed;
        QString value;
        QString detail; // the backend's own words, for the log
    };
    using Done = std::function<void(const Result &)>;

    virtual ~SecretBackend() = default;

    virtual void read(const QString &account, Done done) = 0;
    // Replaces the item's value in place: until the new value is stored the old one stays.
    virtual void write(const QString &account, const QString &value, Done done) = 0;
    virtual void remove(const QString &account, Done done) = 0;
    // Whether a secret store is up and owns its name on the session bus. One that is
    // answering slowly (a keyring waiting for its password) is running; one that is still
    // being started, or is missing, is not.
    virtual bool isRunning() const { return true; }
};

// QtKeychain, with its clear-text fallback left off.
class QtKeychainBackend final : public SecretBackend
{
public:
    explicit QtKeychainBackend(QString service);

    void read(const QString &account, Done done) override;
    void write(const QString &account, const QString &value, Done done) override;
    void remove(const QString &account, Done done) override;
    bool isRunning() const override;

private:
    QString m_service;
};
