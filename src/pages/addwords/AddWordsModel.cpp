/*
 * Backs the page where the user buys words: it loads the price terms, keeps the chosen amount and
 * hands the checkout to the browser. bind() must store the services first; until then loading,
 * currency picks and checkout return without doing anything. Replies and user input pass through
 * the private setters, which emit only on a real change, and the texts, prices and button states
 * are computed afresh from the terms, the amount, the error and the account whenever they are
 * read. Network work runs in coroutines that hold copies of the services and a guarded page
 * pointer, so the page may be destroyed while a request is in flight.
 */
#include "pages/addwords/AddWordsModel.h"

#include "base/Defaults.h"
#include "base/Formats.h"
#include "base/QmlInstances.h"
#include "base/Timers.h"
#include "pages/addwords/WordPrices.h"
#include "pages/common/PagesLog.h"
#include "service/AuthStore.h"
#include "service/SayvoAPI.h"
#include "service/ServiceErrors.h"
#include "shell/kit/Palette.h"

#include <QDesktopServices>
#include <QHostAddress>
#include <QQmlEngine>
#include <cmath>
#include <exception>

#include <unicode/currunit.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/ucurr.h>

namespace {

constexpr auto dictating = " of dictating";
constexpr auto payOnCheckout = "You pay on Dodo Payments' secure checkout in your browser.";

// Clears the omit flag on a copy, so thousands are separated even when the caller's locale leaves
// them out: 25000 reads "25,000" in US English.
QString grouped(qint64 value, const QLocale &locale)
{
    QLocale numbers = locale;
    numbers.setNumberOptions(numbers.numberOptions() & ~QLocale::OmitGroupSeparator);
    return numbers.toString(value);
}

QString fromIcu(const icu::UnicodeString &text)
{
    // The length is passed because ICU's buffer need not end in NUL. QString copies the
    // characters, so the result outlives text.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

icu::Locale icuLocale(const QLocale &locale)
{
    return icu::Locale(locale.name().toLatin1().constData());
}

// The code as ICU takes it: three letters, NUL-terminated; empty when it is not a code.
std::optional<std::array<UChar, 4>> isoCode(const QString &code)
{
    if (code.size() != 3)
        return std::nullopt;
    std::array<UChar, 4> out {};
    for (int i = 0; i < 3; ++i) {
        const QChar c = code.at(i);
        // isLetter() alone would let through letters of other scripts; with the 0x7f limit only
        // A-Z and a-z pass. The fourth element is never written and stays the terminating NUL.
        if (c.unicode() > 0x7f || !c.isLetter())
            return std::nullopt;
        out[size_t(i)] = c.unicode();
    }
    return out;
}

qint64 roundedAway(double x)
{
    // lround takes halves away from zero, so 1.5 gives 2 and 2.5 gives 3. The limits in
    // durationText() count on that.
    return std::lround(x);
}

} // namespace

// Leaves the page unbound, for creation from QML: classBegin() then looks the services up in the
// engine.
AddWordsModel::AddWordsModel(QObject *parent)
    : QObject(parent)
{
}

// Binds at once but loads nothing; the caller starts the first load with refreshAndLoad().
AddWordsModel::AddWordsModel(const AddWordsServices &services, const QLocale &locale, QObject *parent)
    : QObject(parent)
{
    bind(services, locale);
}

AddWordsModel::~AddWordsModel() = default;

// Finds the services registered with the QML engine. The first four are required: if one is
// missing the page stays unbound and body() keeps answering Loading. The URL opener and the
// formats are optional and fall back to the desktop's browser and the default locale.
void AddWordsModel::classBegin()
{
    QQmlEngine *engine = qmlEngine(this);
    SayvoAPI *api = QmlInstances::lookup<SayvoAPI>(engine);
    AuthStore *auth = QmlInstances::lookup<AuthStore>(engine);
    Defaults *defaults = QmlInstances::lookup<Defaults>(engine);
    Timers *timers = QmlInstances::lookup<Timers>(engine);
    if (!api || !auth || !defaults || !timers) {
        qCWarning(lcPages) << "The Add words page has no service to talk to";
        return;
    }
    const AddWordsUrlOpener *opener = QmlInstances::lookup<AddWordsUrlOpener>(engine);
    const Formats *formats = QmlInstances::lookup<Formats>(engine);
    bind({ *api, *auth, *defaults, *timers, opener ? opener->open : UrlOpener() },
        formats ? formats->locale() : QLocale());
}

// Runs once QML has set the initial properties. After a failed lookup in classBegin() there are no
// services, and no load starts.
void AddWordsModel::componentComplete()
{
    if (m_services)
        refreshAndLoad();
}

// Meant to run once per page: a second call would add another timer and a second set of
// connections. The services are held by reference, so they must outlive the page and the
// coroutines it has started.
void AddWordsModel::bind(const AddWordsServices &services, const QLocale &locale)
{
    // Emplaced rather than assigned, because a struct with reference members has no assignment
    // operator.
    m_services.emplace(services);
    if (!m_services->openUrl)
        m_services->openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    m_locale = locale;
    m_repeat = services.timers.createTimer(this);
    connect(m_repeat, &Timer::timeout, this, &AddWordsModel::onRepeat);

    AuthStore *auth = &services.auth;
    connect(auth, &AuthStore::userChanged, this, [this] {
        Q_EMIT amountChanged(); // the durations follow the pace
        Q_EMIT statusChanged();
    });
    connect(auth, &AuthStore::isAwaitingPurchaseChanged, this, &AddWordsModel::statusChanged);
    connect(auth, &AuthStore::lastPurchasedWordsChanged, this, &AddWordsModel::statusChanged);
}

// ---------------------------------------------------------------- state

int AddWordsModel::body() const
{
    // Terms win over an error. Once prices have been shown, a later failure leaves them in place
    // and appears only in the status line.
    if (m_pricing)
        return Terms;
    return m_errorMessage ? Failed : Loading;
}

void AddWordsModel::setPricing(const WordsPricing &pricing)
{
    if (m_pricing == pricing)
        return;
    // The amount, Buy and status signals follow because the step limits, the price, canBuy() and
    // the Unavailable status are all derived from the terms.
    m_pricing = pricing;
    Q_EMIT pricingChanged();
    Q_EMIT amountChanged();
    Q_EMIT buyChanged();
    Q_EMIT statusChanged();
}

void AddWordsModel::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    // Without terms, body() depends on whether there is a message, so one appearing or going
    // switches between Failed and Loading. Replacing one text with another does not. It has to be
    // worked out before the message is overwritten.
    const bool bodyChanges = !m_pricing && m_errorMessage.has_value() != message.has_value();
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
    Q_EMIT statusChanged();
    if (bodyChanges)
        Q_EMIT pricingChanged();
}

void AddWordsModel::setWords(qint64 words)
{
    if (m_words == words)
        return;
    m_words = words;
    Q_EMIT amountChanged();
    Q_EMIT buyChanged();
}

void AddWordsModel::setStarting(bool starting)
{
    if (m_isStarting == starting)
        return;
    m_isStarting = starting;
    Q_EMIT buyChanged();
}

// ---------------------------------------------------------------- the menu and the packs

QString AddWordsModel::displayCurrency() const
{
    return m_pricing ? m_pricing->displayCurrency : QString();
}

QString AddWordsModel::currencyAccessibleName() const
{
    const QString code = displayCurrency();
    return QStringLiteral("Currency: ") + code + QStringLiteral(" · ") + currencyName(code);
}

QVariantList AddWordsModel::currencyMenu() const
{
    QVariantList entries;
    if (!m_pricing)
        return entries;
    // Keeps the order the terms list the currencies in. A label reads like "GBP · British Pound".
    for (const QString &code : m_pricing->currencies) {
        entries.append(QVariantMap {
            { QStringLiteral("code"), code },
            { QStringLiteral("label"), code + QStringLiteral(" · ") + currencyName(code) },
            { QStringLiteral("checked"), code == m_pricing->displayCurrency },
        });
    }
    return entries;
}

QVariantList AddWordsModel::packs() const
{
    QVariantList out;
    if (!m_pricing)
        return out;
    // A card is selected only on an exact match, so after stepping to an amount between the
    // presets none is.
    for (qint64 amount : m_pricing->presets()) {
        out.append(QVariantMap {
            { QStringLiteral("words"), amount },
            { QStringLiteral("wordsText"), grouped(amount, m_locale) },
            { QStringLiteral("price"), priceText(amount, true) },
            // A space keeps every card as tall as one with a duration.
            { QStringLiteral("duration"), durationText(amount).value_or(QStringLiteral(" ")) },
            { QStringLiteral("selected"), amount == m_words },
            { QStringLiteral("accessibleName"),
                grouped(amount, m_locale) + QStringLiteral(" words, ") + priceText(amount, true) },
        });
    }
    return out;
}

// ---------------------------------------------------------------- the amount

QString AddWordsModel::amountText() const
{
    return grouped(m_words, m_locale) + QStringLiteral(" words");
}

// False without terms, as is canStepUp(). step() relies on this check, since it reads m_pricing
// without testing it.
bool AddWordsModel::canStepDown() const
{
    return m_pricing && m_pricing->minWords < m_words;
}

bool AddWordsModel::canStepUp() const
{
    // Less than a full step of room is enough: with a maximum of 12,000 and steps of 5,000, 10,000
    // may still go to 15,000, and there this turns false.
    return m_pricing && m_words < m_pricing->maxWords;
}

bool AddWordsModel::showsAbout() const
{
    return m_pricing && m_pricing->localCurrency.has_value();
}

QString AddWordsModel::price() const
{
    return m_pricing ? priceText(m_words, false) : QString();
}

QString AddWordsModel::duration() const
{
    return durationText(m_words).value_or(QString());
}

void AddWordsModel::pickPack(qint64 amount)
{
    setWords(amount);
}

void AddWordsModel::stepDown()
{
    if (canStepDown())
        step(-1);
}

void AddWordsModel::stepUp()
{
    if (canStepUp())
        step(1);
}

void AddWordsModel::step(int direction)
{
    // Not clamped: the buttons' enabled rules alone bound the amount, so a step may pass the
    // largest amount and the plus button then turns off.
    setWords(m_words + (direction < 0 ? -m_pricing->stepWords : m_pricing->stepWords));
}

// Steps once immediately, then arms the timer for the longer initial delay; onRepeat() carries on
// from there until releaseStep(). A press in a direction that is turned off changes nothing and
// leaves the timer stopped.
void AddWordsModel::pressStep(int direction)
{
    if (!m_repeat)
        return;
    m_repeat->stop();
    m_repeatDirection = direction < 0 ? -1 : 1;
    if (m_repeatDirection < 0 ? !canStepDown() : !canStepUp())
        return;
    step(m_repeatDirection);
    // An earlier press may have left the timer repeating. It must fire just once here, because
    // onRepeat() switches to the shorter interval only when it finds the timer inactive.
    m_repeat->setRepeating(false);
    m_repeat->start(repeatDelayMs);
}

void AddWordsModel::releaseStep()
{
    if (m_repeat)
        m_repeat->stop();
    // A zero direction makes a timeout that still arrives after the release end in onRepeat()
    // without a step.
    m_repeatDirection = 0;
}

void AddWordsModel::onRepeat()
{
    // A button that turned off stops repeating, as a disabled button lets go.
    if (m_repeatDirection == 0 || (m_repeatDirection < 0 ? !canStepDown() : !canStepUp())) {
        releaseStep();
        return;
    }
    step(m_repeatDirection);
    // After the one-shot delay the timer is inactive and is started at the repeat interval. On
    // later ticks it is already running and is left alone, so the rhythm is not reset.
    m_repeat->setRepeating(true);
    if (!m_repeat->isActive())
        m_repeat->start(repeatIntervalMs);
}

// ---------------------------------------------------------------- prices and durations

QString AddWordsModel::priceText(qint64 amount, bool approximate) const
{
    return m_pricing ? priceText(*m_pricing, amount, approximate, m_locale) : QString();
}

std::optional<QString> AddWordsModel::durationText(qint64 amount) const
{
    if (!m_services)
        return std::nullopt;
    // Signed-out users have no pace, so they get no duration.
    const auto &user = m_services->auth.user();
    return user ? durationText(amount, user->wordsPerDay) : std::nullopt;
}

// Gives the price in the local currency when the terms yield one and ICU can format it, otherwise
// in rupees. "about" is added only to a local price, since the rupee price is the one that is set.
QString AddWordsModel::priceText(
    const WordsPricing &pricing, qint64 amount, bool approximate, const QLocale &locale)
{
    const WordPrices prices(pricing);
    if (const std::optional<qint64> hundredths = prices.localHundredths(amount)) {
        // Local prices arrive as whole hundredths: 1299 becomes 12.99.
        const QString text = localPrice(double(*hundredths) / 100, *prices.localCurrency(), locale);
        if (!text.isEmpty())
            return approximate ? QStringLiteral("about ") + text : text;
    }
    return rupees(prices.rupees(amount));
}

QString AddWordsModel::rupees(qint64 amount)
{
    // The Indian locale groups by lakh, so 150000 becomes "₹1,50,000" whatever the page's locale.
    // ICU calls do nothing once status holds a failure, so one check at the end covers the chain;
    // on failure the plain digits are used.
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = icu::number::NumberFormatter::withLocale(icu::Locale("en", "IN"))
                                        .precision(icu::number::Precision::integer())
                                        .formatInt(amount, status)
                                        .toString(status);
    const QString digits = U_SUCCESS(status) ? fromIcu(text) : QString::number(amount);
    return QStringLiteral("₹") + digits;
}

// Returns an empty string for a malformed code or an ICU failure, which sends priceText() to the
// rupee price. The narrow width gives the short symbol, such as "$" where the locale would
// otherwise write "US$". The number of decimals follows the currency.
QString AddWordsModel::localPrice(double value, const QString &code, const QLocale &locale)
{
    const auto iso = isoCode(code);
    if (!iso)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    const icu::CurrencyUnit unit(iso->data(), status);
    if (U_FAILURE(status))
        return {};
    const icu::UnicodeString text = icu::number::NumberFormatter::withLocale(icuLocale(locale))
                                        .unit(unit)
                                        .unitWidth(UNUM_UNIT_WIDTH_NARROW)
                                        .formatDouble(value, status)
                                        .toString(status);
    return U_SUCCESS(status) ? fromIcu(text) : QString();
}

// The English long name, or the code itself when ICU has none. The name belongs to ICU and must
// not be freed; the returned QString is a copy.
QString AddWordsModel::currencyName(const QString &code)
{
    const auto iso = isoCode(code);
    if (!iso)
        return code;
    UErrorCode status = U_ZERO_ERROR;
    UBool isChoiceFormat = false;
    int32_t length = 0;
    const UChar *name = ucurr_getName(iso->data(), "en", UCURR_LONG_NAME, &isChoiceFormat, &length, &status);
    // ICU answers an unknown code with the code itself (and a warning).
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || !name || length <= 0)
        return code;
    return QString(reinterpret_cast<const QChar *>(name), length);
}

// Puts the amount in days at the user's pace, in ever coarser units. There is no text without a
// pace of at least 1, which also keeps the division from zero, nor for a year or more. For
// example, 30,000 words at 2,000 a day are 15 days; 15 / 7 is 2.14, giving "About 2 weeks".
std::optional<QString> AddWordsModel::durationText(qint64 amount, std::optional<qint64> perDay)
{
    if (!perDay || *perDay < 1)
        return std::nullopt;
    const double x = double(amount) / double(*perDay);
    const QString tail = QString::fromLatin1(dictating);
    // The limits sit where the rounding turns over, so no plural text says 1: 1.5 days round to 2
    // days, 10.5 days are 1.5 weeks and round to 2, and 75 days are 2.5 months and round to 3.
    // Moving a limit can bring back "1 days" or "1 weeks".
    if (x < 1.5)
        return QStringLiteral("About a day") + tail;
    if (x < 7)
        return QStringLiteral("About %1 days").arg(roundedAway(x)) + tail;
    if (x < 10.5)
        return QStringLiteral("About a week") + tail;
    if (x < 45)
        return QStringLiteral("About %1 weeks").arg(roundedAway(x / 7)) + tail;
    if (x < 75)
        return QStringLiteral("About 2 months") + tail;
    if (x < 365)
        return QStringLiteral("About %1 months").arg(roundedAway(x / 30)) + tail;
    return std::nullopt;
}

QString AddWordsModel::finePrint() const
{
    return m_pricing ? finePrint(*m_pricing) : QString();
}

QString AddWordsModel::finePrint(const WordsPricing &pricing)
{
    const QString base = QStringLiteral("₹") + QString::number(pricing.rupeesPerThousand)
        + QStringLiteral(" per 1,000 words, tax included.");
    const QString pay = QString::fromLatin1(payOnCheckout);
    if (!pricing.localCurrency)
        return base + QLatin1Char(' ') + pay;
    // chopped(1) drops the full stop of base, as the sentence goes on after the bracket: "(₹50 per
    // 1,000 words, tax included) and charged in USD".
    return QStringLiteral("Prices are set in rupees (") + base.chopped(1)
        + QStringLiteral(") and charged in ") + *pricing.localCurrency
        + QStringLiteral(" at the payment provider's rate, so the exact amount is shown at checkout. ") + pay;
}

// ---------------------------------------------------------------- the Buy button and the status line

QString AddWordsModel::buyLabel() const
{
    if (m_isStarting)
        return QString::fromUtf8(openingCheckout);
    return QStringLiteral("Buy ") + grouped(m_words, m_locale) + QStringLiteral(" words for ")
        + priceText(m_words, true);
}

bool AddWordsModel::canBuy() const
{
    return m_pricing && m_pricing->available && !m_isStarting;
}

// The order is the priority. An error hides everything else, closed sales hide the account's
// state, and words that have arrived hide a wait still marked as running. The balance shows only
// when none of these apply.
AddWordsModel::Status AddWordsModel::status() const
{
    if (m_errorMessage)
        return Error;
    if (m_pricing && !m_pricing->available)
        return Unavailable;
    if (!m_services)
        return NoStatus;
    const AuthStore &auth = m_services->auth;
    if (auth.lastPurchasedWords())
        return Added;
    if (auth.isAwaitingPurchase())
        return Awaiting;
    if (auth.user())
        return Balance;
    return NoStatus;
}

QString AddWordsModel::statusText() const
{
    // The values dereferenced below are the ones status() has just tested, so a change to its
    // conditions must be matched here.
    switch (status()) {
    case Error:
        return *m_errorMessage;
    case Unavailable:
        return QString::fromLatin1(unavailable);
    case Added:
        return grouped(*m_services->auth.lastPurchasedWords(), m_locale)
            + QStringLiteral(" words added. Thank you!");
    case Awaiting:
        return QString::fromLatin1(finishPaying);
    case Balance:
        return QStringLiteral("You have ") + grouped(m_services->auth.user()->wordsRemaining, m_locale)
            + QStringLiteral(" words left.");
    case NoStatus:
        break;
    }
    return {};
}

QString AddWordsModel::statusSymbol() const
{
    switch (status()) {
    case Error:
        return QStringLiteral("exclamationmark.triangle.fill");
    case Added:
        return QStringLiteral("checkmark.circle.fill");
    case Awaiting:
        return QStringLiteral("safari");
    // Unavailable, Balance and NoStatus show no symbol; statusColor() gives the same three the
    // muted ink.
    default:
        return {};
    }
}

QColor AddWordsModel::statusColor() const
{
    switch (status()) {
    case Error:
        return QColor::fromRgb(Palette::failureRed);
    case Added:
        return QColor::fromRgb(Palette::accent);
    case Awaiting:
        return QColor::fromRgb(Palette::inkSoft);
    default:
        return QColor::fromRgb(Palette::inkMuted);
    }
}

// ---------------------------------------------------------------- loading the terms

bool AddWordsModel::isUsable(const WordsPricing &pricing)
{
    // A step of at least 1 is what lets normalized() take a remainder by it, so terms must pass
    // here first.
    return pricing.stepWords >= 1 && pricing.maxWords >= pricing.minWords;
}

// Keeps an amount that the new terms allow and otherwise falls back to the smallest. With 1,000 to
// 100,000 in steps of 5,000, 10,000 stays, while 7,000 leaves a remainder of 2,000 and becomes
// 1,000. The smallest amount itself need not be a multiple of the step.
qint64 AddWordsModel::normalized(qint64 amount, const WordsPricing &pricing)
{
    if (amount < pricing.minWords || amount > pricing.maxWords)
        return pricing.minWords;
    // On the step means a multiple of the step, not the smallest amount plus one.
    if (amount % pricing.stepWords != 0)
        return pricing.minWords;
    return amount;
}

// The returned task is dropped on purpose: a QCoro coroutine starts at once and runs to its end
// without being awaited. The same holds for loadPricing() and startCheckout().
void AddWordsModel::refreshAndLoad()
{
    if (m_services)
        runRefreshAndLoad(*m_services, this);
}

void AddWordsModel::loadPricing()
{
    if (m_services)
        runLoad(*m_services, this);
}

void AddWordsModel::pickCurrency(const QString &code)
{
    if (!m_services)
        return;
    // Stored before the load, because runLoad() reads the currency back from the defaults.
    m_services->defaults.setValue(QString::fromLatin1(DefaultsKey::priceCurrency), code);
    loadPricing();
}

// Parameters are taken by value, since the coroutine outlives the call that started it. The
// QPointer turns null when the page is destroyed and must be tested after every co_await.
QCoro::Task<void> AddWordsModel::runRefreshAndLoad(AddWordsServices services, QPointer<AddWordsModel> page)
{
    co_await services.auth.refresh();
    if (!page)
        co_return; // the page went: its load goes with it
    co_await runLoad(services, page);
}

QCoro::Task<void> AddWordsModel::runLoad(AddWordsServices services, QPointer<AddWordsModel> page)
{
    // Each load takes the next number. If load 2 starts while load 1 is waiting, 1 no longer
    // matches m_loadTicket and its reply is dropped, whichever arrives first. The page must exist
    // at this point, as it is used before the first wait.
    const quint64 ticket = ++page->m_loadTicket;
    ++page->m_loadsRunning;
    const QString key = QString::fromLatin1(DefaultsKey::priceCurrency);
    // Stays empty when the user has never picked a currency, and the request then names none.
    std::optional<QString> currency;
    if (services.defaults.contains(key))
        currency = services.defaults.stringValue(key);

    std::optional<WordsPricing> reply;
    try {
        reply = co_await services.api.fetchPricing(currency);
    } catch (const std::exception &error) {
        qCInfo(lcPages) << "Loading prices failed:" << error.what();
    }
    if (!page)
        co_return;
    // Counted down before the ticket is compared; otherwise an overtaken load would stay in the
    // count for good.
    --page->m_loadsRunning;
    // A newer load (another currency picked meanwhile) answers for the page.
    if (page->m_loadTicket != ticket)
        co_return;
    if (reply && !isUsable(*reply)) {
        qCWarning(lcPages) << "The prices can't be used: step" << reply->stepWords << "from"
                           << reply->minWords << "to" << reply->maxWords;
        reply.reset();
    }
    // A failed request and unusable terms end alike. Terms loaded earlier are kept, so the user
    // can go on with them.
    if (!reply) {
        page->setErrorMessage(QString::fromLatin1(couldNotLoad));
        co_return;
    }
    // The terms go in before the amount, so whoever reacts to the new amount already sees the
    // limits and prices that belong to it.
    page->setPricing(*reply);
    page->setWords(normalized(page->m_words, *reply));
    page->setErrorMessage(std::nullopt);
}

// ---------------------------------------------------------------- checkout

bool AddWordsModel::isOpenableCheckout(const QUrl &address, const QUrl &serviceBase)
{
    if (!address.isValid() || address.host().isEmpty())
        return false;
    const QString scheme = address.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = serviceBase.host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

void AddWordsModel::startCheckout()
{
    if (!m_services || m_isStarting)
        return;
    // Must come before runCheckout(), which may finish before it returns; set afterwards, the flag
    // would never be cleared and the Buy button would stay off. It also blocks a second checkout
    // meanwhile.
    setStarting(true);
    setErrorMessage(std::nullopt);
    // The amount and currency are handed over as they are now, so stepping or switching currency
    // during the request does not alter the purchase.
    runCheckout(*m_services, this, m_words,
        m_pricing ? std::optional<QString>(m_pricing->displayCurrency) : std::nullopt);
}

QCoro::Task<void> AddWordsModel::runCheckout(
    AddWordsServices services, QPointer<AddWordsModel> page, qint64 words, std::optional<QString> currency)
{
    std::optional<QUrl> address;
    std::optional<QString> failure;
    try {
        address = co_await services.api.startCheckout(words, currency);
    } catch (const ApiError &error) {
        // The service's own message is shown to the user as it stands; other exceptions are only
        // logged and replaced by a general text.
        failure = error.message;
    } catch (const std::exception &error) {
        qCInfo(lcPages) << "Starting the checkout failed:" << error.what();
        failure = QString::fromLatin1(couldNotCheckout);
    }
    // The checkout runs to its end when the page has gone: the browser opens and the watch,
    // which belongs to the account, starts.
    if (address) {
        if (!isOpenableCheckout(*address, services.api.baseURL())) {
            qCWarning(lcPages) << "The checkout address was refused; its scheme is" << address->scheme();
            failure = QString::fromLatin1(couldNotCheckout);
        } else if (!services.openUrl(*address)) {
            qCWarning(lcPages) << "No browser opened the checkout";
            failure = QString::fromLatin1(couldNotCheckout);
        } else {
            // Reached only when the opener reported success, so a refused address or a missing
            // browser never leaves the account waiting for a purchase.
            services.auth.beginPurchaseWatch();
        }
    }
    if (!page)
        co_return;
    if (failure)
        page->setErrorMessage(failure);
    // Runs after success and failure alike, so the Buy button comes back in either case.
    page->setStarting(false);
}
