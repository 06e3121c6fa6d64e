#pragma once

#include "service/Records.h"

#include <QColor>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class AuthStore;
class Defaults;
class SayvoAPI;
class Timer;
class Timers;

// Opens an address in the user's web browser; false when nothing could open it (no browser,
// no xdg-open).
using UrlOpener = std::function<bool(const QUrl &)>;

// What the Add words page talks to. The checkout holds a copy of these, not the page, so a
// checkout started just before the page goes still opens and is watched.
struct AddWordsServices
{
    SayvoAPI &api;
    AuthStore &auth;
    Defaults &defaults;
    Timers &timers;
    // The desktop's browser (QDesktopServices::openUrl) when left empty.
    UrlOpener openUrl;
};

// A view's way to hand the page its browser opener (the screenshot tool's, a test's): an
// object of this type registered on the engine replaces the desktop's.
struct AddWordsUrlOpener
{
    UrlOpener open;
};

// The Add words page: the terms of buying words in the currency the user picked, the packs,
// the amount chosen with the stepper, its price and how long it lasts, the Buy button with
// the checkout in the browser, and the line under it that follows the purchase.
class AddWordsModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(int body READ body NOTIFY pricingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    // The menu of currencies.
    Q_PROPERTY(QString displayCurrency READ displayCurrency NOTIFY pricingChanged)
    Q_PROPERTY(QString currencyAccessibleName READ currencyAccessibleName NOTIFY pricingChanged)
    Q_PROPERTY(QVariantList currencyMenu READ currencyMenu NOTIFY pricingChanged)
    // One entry per pack: words, wordsText, price, duration (a space when none), selected.
    Q_PROPERTY(QVariantList packs READ packs NOTIFY amountChanged)
    // The chosen amount and the stepper.
    Q_PROPERTY(qint64 words READ words NOTIFY amountChanged)
    Q_PROPERTY(QString amountText READ amountText NOTIFY amountChanged)
    Q_PROPERTY(bool canStepDown READ canStepDown NOTIFY amountChanged)
    Q_PROPERTY(bool canStepUp READ canStepUp NOTIFY amountChanged)
    Q_PROPERTY(bool showsAbout READ showsAbout NOTIFY pricingChanged)
    Q_PROPERTY(QString price READ price NOTIFY amountChanged)
    Q_PROPERTY(QString duration READ duration NOTIFY amountChanged)
    // The Buy button and the lines under it.
    Q_PROPERTY(QString buyLabel READ buyLabel NOTIFY buyChanged)
    Q_PROPERTY(bool canBuy READ canBuy NOTIFY buyChanged)
    Q_PROPERTY(bool isStarting READ isStarting NOTIFY buyChanged)
    Q_PROPERTY(int statusKind READ statusKind NOTIFY statusChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(QString statusSymbol READ statusSymbol NOTIFY statusChanged)
    Q_PROPERTY(QColor statusColor READ statusColor NOTIFY statusChanged)
    Q_PROPERTY(QString finePrint READ finePrint NOTIFY pricingChanged)
public:
    // What the page's body shows.
    enum Body { Loading, Failed, Terms };
    Q_ENUM(Body)
    // The line under the Buy button, the first that applies.
    enum Status { NoStatus, Error, Unavailable, Added, Awaiting, Balance };
    Q_ENUM(Status)

    static constexpr auto title = "Add words";
    static constexpr auto subtitle
        = "Pay once for as many words as you need. They never expire, and nothing renews.";
    static constexpr auto couldNotLoad = "Couldn't load prices. Check your connection and try again.";
    static constexpr auto couldNotCheckout = "Couldn't open checkout. Check your connection and try again.";
    static constexpr auto unavailable = "Buying words isn't available right now.";
    static constexpr auto finishPaying
        = "Finish paying in your browser. Your words show up here as soon as it's done.";
    static constexpr auto openingCheckout = "Opening checkout…";
    // A held step button repeats after this long, then at this interval (as Qt's buttons do).
    static constexpr qint64 repeatDelayMs = 300;
    static constexpr qint64 repeatIntervalMs = 100;

    // For QML: the services come from the engine's instances.
    explicit AddWordsModel(QObject *parent = nullptr);
    AddWordsModel(
        const AddWordsServices &services, const QLocale &locale = QLocale(), QObject *parent = nullptr);
    ~AddWordsModel() override;

    void classBegin() override;
    // The page is shown: the account is refreshed and the terms load.
    void componentComplete() override;

    const std::optional<WordsPricing> &pricing() const { return m_pricing; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    int body() const;
    // A load of the terms is on its way.
    bool isLoading() const { return m_loadsRunning > 0; }

    QString displayCurrency() const;
    QString currencyAccessibleName() const;
    QVariantList currencyMenu() const;
    QVariantList packs() const;

    qint64 words() const { return m_words; }
    QString amountText() const;
    bool canStepDown() const;
    bool canStepUp() const;
    bool showsAbout() const;
    QString price() const;
    QString duration() const;

    QString buyLabel() const;
    bool canBuy() const;
    bool isStarting() const { return m_isStarting; }

    Status status() const;
    int statusKind() const { return status(); }
    QString statusText() const;
    QString statusSymbol() const;
    QColor statusColor() const;
    QString finePrint() const;

    // The page's texts for an amount (with this page's terms, account and locale).
    QString priceText(qint64 amount, bool approximate) const;
    std::optional<QString> durationText(qint64 amount) const;

    // Each time the page is shown: refresh the account, then load the terms.
    Q_INVOKABLE void refreshAndLoad();
    Q_INVOKABLE void loadPricing();
    // Remembers the code for every later load and loads the terms in it.
    Q_INVOKABLE void pickCurrency(const QString &code);
    Q_INVOKABLE void pickPack(qint64 amount);
    Q_INVOKABLE void stepDown();
    Q_INVOKABLE void stepUp();
    // A step button held down: one step at once, then repeated until released or disabled.
    // direction < 0 steps down, otherwise up.
    Q_INVOKABLE void pressStep(int direction);
    Q_INVOKABLE void releaseStep();
    // The Buy button; does nothing while a checkout is being created.
    Q_INVOKABLE void startCheckout();

    // ---- The rules, without a page.
    // Terms the page can work with: a step of at least 1 and a largest amount not below the
    // smallest.
    static bool isUsable(const WordsPricing &pricing);
    // amount kept when within the terms and on the step, else the smallest amount.
    static qint64 normalized(qint64 amount, const WordsPricing &pricing);
    static QString priceText(
        const WordsPricing &pricing, qint64 amount, bool approximate, const QLocale &locale);
    // "About 5 days of dictating"; absent without a pace or from a year on.
    static std::optional<QString> durationText(qint64 amount, std::optional<qint64> perDay);
    static QString finePrint(const WordsPricing &pricing);
    // "₹" and the whole rupees with Indian grouping (₹3,00,000).
    static QString rupees(qint64 amount);
    // value in currency code for locale, with the narrow symbol and the currency's fraction
    // digits; empty when the code cannot be used.
    static QString localPrice(double value, const QString &code, const QLocale &locale);
    // The currency's English name, or the code itself when there is none.
    static QString currencyName(const QString &code);
    // Whether the checkout address may be opened: https always, http only while the service
    // itself is on this computer (a test or development service).
    static bool isOpenableCheckout(const QUrl &address, const QUrl &serviceBase);

Q_SIGNALS:
    void pricingChanged();
    void errorMessageChanged();
    void amountChanged();
    void buyChanged();
    void statusChanged();

private:
    void bind(const AddWordsServices &services, const QLocale &locale);
    void setPricing(const WordsPricing &pricing);
    void setErrorMessage(std::optional<QString> message);
    void setWords(qint64 words);
    void setStarting(bool starting);
    void step(int direction);
    void onRepeat();

    static QCoro::Task<void> runRefreshAndLoad(AddWordsServices services, QPointer<AddWordsModel> page);
    static QCoro::Task<void> runLoad(AddWordsServices services, QPointer<AddWordsModel> page);
    static QCoro::Task<void> runCheckout(AddWordsServices services, QPointer<AddWordsModel> page,
        qint64 words, std::optional<QString> currency);

    std::optional<AddWordsServices> m_services;
    QLocale m_locale;
    std::optional<WordsPricing> m_pricing;
    qint64 m_words = 0;
    bool m_isStarting = false;
    std::optional<QString> m_errorMessage;
    // Bumped by every load: only the newest load's answer is written.
    quint64 m_loadTicket = 0;
    int m_loadsRunning = 0;
    Timer *m_repeat = nullptr;
    int m_repeatDirection = 0;
};
