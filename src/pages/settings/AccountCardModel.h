#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class AppEvents;
class AuthStore;
class Formats;

// The Settings page's account card: who is signed in, the balance and how long it lasts at
// the user's pace, and the way to the Add words section. Follows the account store.
class AccountCardModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Settings page")
    Q_PROPERTY(bool hasAccount READ hasAccount NOTIFY changed)
    Q_PROPERTY(QString initial READ initial NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString email READ email NOTIFY changed)
    Q_PROPERTY(QString balanceHeadline READ balanceHeadline NOTIFY changed)
    Q_PROPERTY(bool headlineWarns READ headlineWarns NOTIFY changed)
    Q_PROPERTY(QString paceLine READ paceLine NOTIFY changed)
public:
    static constexpr auto productName = "Sayvo";
    // Beyond this many days at the user's pace the card says the words never expire.
    static constexpr double paceHorizonDays = 365;

    AccountCardModel(AuthStore &auth, AppEvents &events, const Formats &formats, QObject *parent = nullptr);

    bool hasAccount() const;
    // The first user-perceived character of the name, else of the e-mail, else of the
    // product's name, upper-cased.
    QString initial() const;
    QString title() const;
    // A single space while no account is known, so the line keeps its height.
    QString email() const;
    QString balanceHeadline() const;
    bool headlineWarns() const;
    QString paceLine() const;

    // The "Add more words" button.
    Q_INVOKABLE void addMoreWords();

    // The first user-perceived character of text, upper-cased (a whole emoji, a letter with
    // its accents).
    static QString firstCharacterUpper(const QString &text);

Q_SIGNALS:
    void changed();

private:
    QPointer<AuthStore> m_auth;
    AppEvents &m_events;
    const Formats &m_formats;
};
