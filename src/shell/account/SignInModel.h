#pragma once

#include "service/Records.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class AuthStore;
class Clock;
class SayvoAPI;
class Timer;
class Timers;

// What a sign-in needs for its whole run. These live for the process: a call that the card
// started works on them to its end, even when the card has gone by then.
struct SignInServices
{
    SayvoAPI &api;
    AuthStore &auth;
    Clock &clock;
    Timers &timers;
};

// The e-mail code sign-in card: the address, the 6-digit code and, for an account without a
// name, the first name. The card owns its state; its calls hold the services, not the card,
// so a late success still signs in after the card went away.
class SignInModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(int step READ step NOTIFY stepChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorMessageChanged)
    Q_PROPERTY(int focusedField READ focusedField WRITE setFocusedField NOTIFY focusedFieldChanged)
    Q_PROPERTY(QString title READ title NOTIFY stepChanged)
    Q_PROPERTY(QString subtitleMarkup READ subtitleMarkup NOTIFY viewChanged)
    Q_PROPERTY(bool canSendCode READ canSendCode NOTIFY viewChanged)
    Q_PROPERTY(bool canVerify READ canVerify NOTIFY viewChanged)
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY viewChanged)
    Q_PROPERTY(bool canResend READ canResend NOTIFY viewChanged)
    Q_PROPERTY(QString resendLabel READ resendLabel NOTIFY viewChanged)
    Q_PROPERTY(QString storageNotice READ storageNotice NOTIFY storageNoticeChanged)
public:
    enum Step { Email, Code, Name };
    Q_ENUM(Step)
    static constexpr int noField = -1;

    static constexpr int codeLength = 6;
    static constexpr qint64 resendDelayMs = 30000;
    static constexpr qint64 resendTickMs = 1000;
    static constexpr auto tooSoonCode = "too_soon";

    // Made by QML: the services come from the shell installed into the engine.
    explicit SignInModel(QObject *parent = nullptr);
    SignInModel(SignInServices &services, QObject *parent = nullptr);
    ~SignInModel() override;

    void classBegin() override;
    void componentComplete() override { }

    // Runs once the session has been handed to the account store, even if the card has
    // gone by then; signedIn() is emitted as well while the card lives.
    void setOnSignedIn(std::function<void()> onSignedIn) { m_onSignedIn = std::move(onSignedIn); }

    int step() const { return m_step; }
    QString email() const { return m_email; }
    void setEmail(const QString &email);
    QString code() const { return m_code; }
    // Every change of the code field: keeps the first six numeric characters and verifies
    // once six are there.
    void setCode(const QString &code);
    QString name() const { return m_name; }
    void setName(const QString &name);
    bool isWorking() const { return m_isWorking; }
    QString errorMessage() const { return m_errorMessage; }
    bool hasError() const { return !m_errorMessage.isNull(); }
    int focusedField() const { return m_focusedField; }
    void setFocusedField(int field);

    QString title() const;
    // Rich text: our own words, with the address escaped where it is set in its own style.
    QString subtitleMarkup() const;
    bool isEmailValid() const;
    bool canSendCode() const { return !m_isWorking && isEmailValid(); }
    bool canVerify() const { return !m_isWorking && characterCount(m_code) == codeLength; }
    bool canContinue() const;
    // Seconds until a new code may be asked for, rounded up; 0 when it may be now.
    int resendRemainingSeconds() const;
    bool canResend() const { return !m_isWorking && resendRemainingSeconds() < 1; }
    QString resendLabel() const;
    QString storageNotice() const;
    bool hasPending() const { return m_pending != nullptr; }

    Q_INVOKABLE void sendCode();
    Q_INVOKABLE void verifyCode();
    Q_INVOKABLE void useDifferentEmail();
    Q_INVOKABLE void saveName();
    Q_INVOKABLE void skipName();
    // The card came on screen: the current step's field takes the focus.
    Q_INVOKABLE void appeared();

    // The address as it is sent: surrounding white space dropped, lower-cased.
    static QString normalizedEmail(const QString &email);
    // The numeric characters of text, in order, at most six of them.
    static QString filteredCode(const QString &text);
    // User-perceived characters (a digit with a combining mark is one).
    static int characterCount(const QString &text);
    // Trimmed of spaces and tabs only (what decides whether "Continue" is enabled).
    static QString trimmedSpacesAndTabs(const QString &text);

Q_SIGNALS:
    void stepChanged();
    void emailChanged();
    void codeChanged();
    void nameChanged();
    void isWorkingChanged();
    void errorMessageChanged();
    void focusedFieldChanged();
    void viewChanged();
    void storageNoticeChanged();
    void signedIn();

private:
    // The verified session, held back while the name step is shown. Shared with the calls
    // that finish it, so that "Skip for now" ends it for a name call still in flight.
    struct Pending
    {
        QString token;
        APIUser user;
        bool ended = false;
    };

    void bind(SignInServices *services);
    void setStep(Step step);
    void setWorking(bool working);
    void setError(const QString &message);
    void setFailure(const QString &description);
    void clearError() { setError(QString()); }
    void updateResendTicks();
    void finish();

    static QCoro::Task<void> runSendCode(QPointer<SignInModel> self, SignInServices &services, QString email);
    static QCoro::Task<void> runVerify(QPointer<SignInModel> self, SignInServices &services, QString email,
        QString code, std::function<void()> onSignedIn);
    static QCoro::Task<void> runSaveName(QPointer<SignInModel> self, SignInServices &services, QString name,
        std::shared_ptr<Pending> pending, std::function<void()> onSignedIn);

    SignInServices *m_services = nullptr;
    std::function<void()> m_onSignedIn;
    Step m_step = Email;
    QString m_email;
    QString m_code;
    bool m_isWorking = false;
    QString m_errorMessage;
    std::optional<qint64> m_resendAvailableAtMs; // monotonic
    std::shared_ptr<Pending> m_pending;
    QString m_name;
    int m_focusedField = noField;
    Timer *m_resendTick = nullptr;
    QMetaObject::Connection m_noticeConnection;
};
