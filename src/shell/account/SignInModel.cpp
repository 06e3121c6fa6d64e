/*
 * Drives the sign-in card from email to code and, for an account without a name, to a name. Each
 * request runs as a coroutine that holds the card by a guarded pointer, because the card may be
 * destroyed while the service answers. A code request then stops, but a verified code or a saved
 * name still completes the sign-in. A shared Pending carries the session token and user from the
 * code step to the name step, and its ended flag makes them sign in once. m_isWorking keeps a
 * second request from starting.
 */
#include "shell/account/SignInModel.h"

#include "base/Clock.h"
#include "base/Log.h"
#include "base/QmlInstances.h"
#include "base/Timers.h"
#include "service/AuthStore.h"
#include "service/SayvoAPI.h"
#include "service/ServiceErrors.h"
#include "shell/ShellLog.h"
#include "shell/kit/Kit.h"
#include "shell/kit/Palette.h"

#include <QQmlEngine>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

using namespace Qt::StringLiterals;

namespace {

// Service errors bring their own description; other exceptions have just what(), read as UTF-8.
QString describe(const std::exception &e)
{
    if (const auto *service = dynamic_cast<const ServiceError *>(&e))
        return service->description();
    return QString::fromUtf8(e.what());
}

// Every character with a numeric type: decimal digits of any script, and also fractions,
// Roman numerals, circled numbers and the like.
bool isNumeric(char32_t codePoint)
{
    return u_getIntPropertyValue(UChar32(codePoint), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Calls fn with each user-perceived character of text.
template <typename Fn> void forEachCharacter(const QString &text, Fn fn)
{
    // fn returns false to stop early. A letter with a combining accent is one call with a view of
    // two code units. The views point into text, so fn must copy what it keeps.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start && !fn(QStringView(text).mid(start, end - start)))
            return;
        start = end;
    }
}

bool isSpaceOrTab(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

SignInModel::SignInModel(QObject *parent)
    : QObject(parent)
{
}

SignInModel::SignInModel(SignInServices &services, QObject *parent)
    : QObject(parent)
{
    bind(&services);
}

SignInModel::~SignInModel() = default;

void SignInModel::classBegin()
{
    if (SignInServices *services = QmlInstances::lookup<SignInServices>(qmlEngine(this)))
        bind(services);
    else
        qCWarning(lcShell) << "The sign-in card has no service to talk to";
}

void SignInModel::bind(SignInServices *services)
{
    m_services = services;
    // The timer belongs to this object. Its ticks change no state: they make the views read
    // resendLabel again, which works out the time left from the clock.
    m_resendTick = services->timers.createTimer(this);
    m_resendTick->setRepeating(true);
    connect(m_resendTick, &Timer::timeout, this, &SignInModel::viewChanged);
    m_noticeConnection = connect(
        &services->auth, &AuthStore::storageNoticeChanged, this, &SignInModel::storageNoticeChanged);
    // storageNotice() reads as empty until m_services is set, so a notice that is already there
    // has to be announced now.
    Q_EMIT storageNoticeChanged();
}

// ---------------------------------------------------------------- rules

QString SignInModel::normalizedEmail(const QString &email)
{
    return email.trimmed().toLower();
}

bool SignInModel::isEmailValid() const
{
    const QString normalized = normalizedEmail(m_email);
    // Asks only that both marks occur, wherever they stand; blanks around the address and its case
    // do not matter.
    return normalized.contains(u'@') && normalized.contains(u'.');
}

QString SignInModel::filteredCode(const QString &text)
{
    QString out;
    int kept = 0;
    forEachCharacter(text, [&](QStringView character) {
        // Further characters are dropped once codeLength have been kept, so pasting a longer text
        // is fine. Separators go too: "12-34" becomes "1234".
        if (kept == codeLength)
            return false;
        // The first code point decides for the whole character, so a digit followed by a combining
        // mark is kept with its mark.
        const char32_t first = QStringView(character).toUcs4().value(0);
        if (isNumeric(first)) {
            out += character;
            ++kept;
        }
        return true;
    });
    return out;
}

int SignInModel::characterCount(const QString &text)
{
    // Counts characters rather than QString's UTF-16 units: a digit stored as a surrogate pair
    // counts once, which matches how filteredCode fills the code.
    int count = 0;
    forEachCharacter(text, [&](QStringView) {
        ++count;
        return true;
    });
    return count;
}

QString SignInModel::trimmedSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpaceOrTab(text.at(start)))
        ++start;
    while (end > start && isSpaceOrTab(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

bool SignInModel::canContinue() const
{
    return !m_isWorking && !trimmedSpacesAndTabs(m_name).isEmpty();
}

int SignInModel::resendRemainingSeconds() const
{
    if (!m_resendAvailableAtMs || !m_services)
        return 0;
    // Measured on the monotonic clock, so setting the computer's time neither shortens nor
    // lengthens the wait.
    const qint64 left = *m_resendAvailableAtMs - m_services->clock.monotonicMs();
    if (left <= 0)
        return 0;
    // Rounded up, so the label does not reach zero early: 29001 ms left shows 30, and 1 ms still
    // shows 1.
    return int((left + 999) / 1000);
}

QString SignInModel::resendLabel() const
{
    const int remaining = resendRemainingSeconds();
    if (remaining < 1)
        return QStringLiteral("Resend code");
    return QStringLiteral("Resend in %1s").arg(remaining);
}

QString SignInModel::title() const
{
    switch (m_step) {
    case Email:
        return QStringLiteral("Sign in to Sayvo");
    case Code:
        return QStringLiteral("Check your email");
    case Name:
        return QStringLiteral("What should we call you?");
    }
    return {};
}

QString SignInModel::subtitleMarkup() const
{
    switch (m_step) {
    case Email:
        return Kit::escaped(QStringLiteral(
            "Enter your email and we'll send you a code. New here? This creates your account."));
    case Code:
        // The address is typed by the user and goes into markup, so it is escaped before it is put
        // into the span.
        return Kit::escaped(QStringLiteral("We sent a 6-digit code to "))
            + QStringLiteral("<span style=\"font-weight:600; color:%1\">%2</span>")
                  .arg(QColor::fromRgb(Palette::ink).name(), Kit::escaped(m_email))
            + QStringLiteral(".");
    case Name:
        return Kit::escaped(
            QStringLiteral("Sayvo greets you by name. You can change it any time in Settings."));
    }
    return {};
}

QString SignInModel::storageNotice() const
{
    return m_services ? m_services->auth.storageNotice() : QString();
}

// ---------------------------------------------------------------- state

void SignInModel::setEmail(const QString &email)
{
    if (email == m_email)
        return;
    m_email = email;
    Q_EMIT emailChanged();
    Q_EMIT viewChanged();
}

void SignInModel::setCode(const QString &code)
{
    const QString kept = filteredCode(code);
    if (kept != m_code) {
        m_code = kept;
        Q_EMIT codeChanged();
        Q_EMIT viewChanged();
    }
    // Checked even when the kept code has not changed, so entering the same full code again can
    // retry. verifyCode refuses while a request is running.
    if (characterCount(kept) == codeLength)
        verifyCode();
}

void SignInModel::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    Q_EMIT nameChanged();
    Q_EMIT viewChanged();
}

void SignInModel::setFocusedField(int field)
{
    // Fields share the numbers of the steps, with noField below them; other values are ignored.
    if (field < noField || field > Name || field == m_focusedField)
        return;
    m_focusedField = field;
    Q_EMIT focusedFieldChanged();
}

void SignInModel::setStep(Step step)
{
    if (step != m_step) {
        m_step = step;
        Q_EMIT stepChanged();
        Q_EMIT viewChanged();
    }
    // The countdown ticks only while the code step is shown.
    if (m_resendTick) {
        // A running countdown is left alone when the step is already Code; updateResendTicks
        // restarts it for a new deadline.
        if (m_step == Code && !m_resendTick->isActive())
            m_resendTick->start(resendTickMs);
        else if (m_step != Code)
            m_resendTick->stop();
    }
    setFocusedField(m_step);
}

void SignInModel::setWorking(bool working)
{
    if (working == m_isWorking)
        return;
    m_isWorking = working;
    Q_EMIT isWorkingChanged();
    Q_EMIT viewChanged();
}

void SignInModel::setFailure(const QString &description)
{
    // An error line is shown even for a failure that came without words.
    setError(description.isNull() ? QString(u""_s) : description);
}

void SignInModel::setError(const QString &message)
{
    // QString treats null and empty as equal, but here null means no error and empty means an
    // error without words. Comparing isNull() as well lets a change between the two be signalled.
    if (message == m_errorMessage && message.isNull() == m_errorMessage.isNull())
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

void SignInModel::updateResendTicks()
{
    // Restarted with each new deadline, so the label changes on whole seconds of it.
    if (m_resendTick && m_step == Code)
        m_resendTick->start(resendTickMs);
    Q_EMIT viewChanged();
}

void SignInModel::appeared()
{
    setFocusedField(m_step);
}

// ---------------------------------------------------------------- actions

void SignInModel::sendCode()
{
    if (!isEmailValid() || m_isWorking || !m_services)
        return;
    setWorking(true);
    clearError();
    // The returned task is dropped, yet the coroutine runs on by itself. It has its own copy of
    // the email, while the services are held by reference and must outlive the request.
    runSendCode(this, *m_services, normalizedEmail(m_email));
}

QCoro::Task<void> SignInModel::runSendCode(
    QPointer<SignInModel> self, SignInServices &services, QString email)
{
    std::optional<ApiError> apiError;
    std::optional<QString> failure;
    try {
        co_await services.api.startSignIn(email);
    } catch (const ApiError &e) {
        apiError = e;
        failure = e.description();
    } catch (const std::exception &e) {
        failure = describe(e);
    }
    // Nothing of a code request outlives the card.
    if (!self)
        co_return;
    if (!failure) {
        // The normalized address replaces the typed one, because verifyCode later sends m_email
        // just as it stands.
        self->setEmail(normalizedEmail(self->m_email));
        self->setCode(QString());
        // Set before the step changes, so the code step shows the countdown from its first
        // drawing.
        self->m_resendAvailableAtMs = services.clock.monotonicMs() + resendDelayMs;
        self->setStep(Code);
        self->updateResendTicks();
    } else if (apiError && apiError->code == QLatin1String(tooSoonCode)) {
        // A request refused as too soon still leads to the code step, with the service's message
        // as the error. The deadline and the typed code stay as they were.
        self->setEmail(normalizedEmail(self->m_email));
        self->setStep(Code);
        self->setFailure(apiError->message);
    } else {
        self->setFailure(*failure);
    }
    self->setWorking(false);
}

void SignInModel::verifyCode()
{
    if (characterCount(m_code) != codeLength || m_isWorking || !m_services)
        return;
    setWorking(true);
    clearError();
    // The closure is passed as a copy so that it can still run when the card, and its
    // m_onSignedIn, are gone.
    runVerify(this, *m_services, m_email, m_code, m_onSignedIn);
}

QCoro::Task<void> SignInModel::runVerify(QPointer<SignInModel> self, SignInServices &services, QString email,
    QString code, std::function<void()> onSignedIn)
{
    std::optional<SayvoAPI::SignInResult> result;
    QString failure;
    try {
        result = co_await services.api.verifySignIn(email, code);
    } catch (const std::exception &e) {
        failure = describe(e);
    }
    if (!result) {
        if (self) {
            // An emptied field lets the user type a code anew; reaching full length then starts
            // the next try.
            self->setCode(QString());
            self->setFailure(failure);
            self->setWorking(false);
        }
        co_return;
    }

    // Shared by the card and a running name request, so the token survives the card and both see
    // the same ended flag.
    auto pending = std::make_shared<Pending>(Pending { result->token, result->user });
    if (self)
        self->m_pending = pending;
    // A missing name and an empty one both lead to the name step.
    const bool named = result->user.name && !result->user.name->isEmpty();
    if (named || !self) {
        // With the card gone there is nobody to ask for a name: the account goes on without
        // one, as after "Skip for now".
        pending->ended = true;
        // ended is already set here, so a skipName() called while signIn announces the change
        // cannot sign in a second time.
        services.auth.signIn(pending->token, pending->user);
        if (onSignedIn)
            onSignedIn();
        // Tested again because signIn or the closure may have destroyed the card.
        if (self)
            Q_EMIT self->signedIn();
    } else {
        // The name call carries the session, so it must be stored first; it also keeps the
        // sign-in should the program quit on the name step.
        services.auth.storeSessionToken(pending->token);
        // self needs no test: this branch is reached only with the card alive, and nothing has
        // been awaited since.
        self->setStep(Name);
    }
    if (self)
        self->setWorking(false);
}

void SignInModel::useDifferentEmail()
{
    setCode(QString());
    clearError();
    // Leaving the code step also stops the countdown's ticks. The address stays in its field for
    // editing.
    setStep(Email);
}

void SignInModel::saveName()
{
    const QString trimmed = m_name.trimmed();
    if (trimmed.isEmpty() || m_isWorking || !m_pending || !m_services)
        return;
    setWorking(true);
    clearError();
    runSaveName(this, *m_services, trimmed, m_pending, m_onSignedIn);
}

QCoro::Task<void> SignInModel::runSaveName(QPointer<SignInModel> self, SignInServices &services, QString name,
    std::shared_ptr<Pending> pending, std::function<void()> onSignedIn)
{
    std::optional<APIUser> user;
    QString failure;
    try {
        user = co_await services.api.updateName(name);
    } catch (const std::exception &e) {
        failure = describe(e);
    }
    if (!user) {
        if (self) {
            // m_pending is left as it was, so the user can try the name again or skip it.
            self->setFailure(failure);
            self->setWorking(false);
        }
        co_return;
    }
    if (pending->ended) {
        // Skipped while the name was on its way: that sign-in stands; the account only takes
        // its new name, and only if it is still the one signed in.
        const auto &current = services.auth.user();
        // The user may have signed out or changed accounts while waiting. Comparing ids keeps this
        // answer from overwriting another account.
        if (services.auth.isSignedIn() && current && current->id == user->id)
            services.auth.setUser(*user);
    } else {
        // Put in before signIn, so the account starts out with the name just saved.
        pending->user = *user;
        pending->ended = true;
        services.auth.signIn(pending->token, pending->user);
        if (onSignedIn)
            onSignedIn();
        if (self)
            Q_EMIT self->signedIn();
    }
    if (self)
        self->setWorking(false);
}

void SignInModel::skipName()
{
    // A second press finds ended set and does nothing. m_isWorking is not asked, so skipping works
    // while a name is being saved; runSaveName then sees the flag.
    if (!m_pending || m_pending->ended || !m_services)
        return;
    m_pending->ended = true;
    // Signing in replaces the signed-out layout, which may take the card with it.
    QPointer self(this);
    // Copied to locals because signIn may destroy this object, and its members with it, before the
    // closure runs.
    const std::function<void()> onSignedIn = m_onSignedIn;
    const std::shared_ptr<Pending> pending = m_pending;
    m_services->auth.signIn(pending->token, pending->user);
    if (onSignedIn)
        onSignedIn();
    if (self)
        Q_EMIT self->signedIn();
}
