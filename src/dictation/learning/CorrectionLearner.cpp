/*
 * Decides when a field is watched after a paste and passes the corrections found there on to the
 * service. prepare() readies the front application, watchPaste() starts a FieldWatch, and the
 * watch reports through handleCorrections(), which moves to the main thread and runs learn().
 * m_watch holds the current watch, and forgetWatch() comes before each new one, so two are not
 * held at once. The learning setting gates new watches, and turning it off ends the running one.
 */
#include "dictation/learning/CorrectionLearner.h"

#include "base/Defaults.h"
#include "base/Log.h"
#include "dictation/learning/FieldWatch.h"
#include "dictation/learning/FieldWatchQueue.h"
#include "platform/Accessibility.h"
#include "service/SayvoAPI.h"
#include "service/ServiceErrors.h"
#include "service/ServiceLog.h"
#include "service/SettingsStore.h"

#include <QCoreApplication>

const QSet<QString> &CorrectionLearner::excludedDesktopIds()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QSet<QString> ids {
        QStringLiteral("1password.desktop"),
        QStringLiteral("bitwarden.desktop"),
        QStringLiteral("com.bitwarden.desktop.desktop"),
        QStringLiteral("enpass.desktop"),
        QStringLiteral("org.keepassxc.KeePassXC.desktop"),
        QStringLiteral("org.gnome.seahorse.Application.desktop"),
        QStringLiteral("org.kde.kwalletmanager5.desktop"),
        QStringLiteral("org.kde.kwalletmanager.desktop"),
    };
    return ids;
}

const QSet<QString> &CorrectionLearner::excludedProcessNames()
{
    static const QSet<QString> names {
        QStringLiteral("1password"),
        QStringLiteral("bitwarden"),
        QStringLiteral("Enpass"),
        QStringLiteral("keepassxc"),
        QStringLiteral("seahorse"),
        QStringLiteral("kwalletmanager5"),
        QStringLiteral("kwalletmanager"),
    };
    return names;
}

CorrectionLearner::CorrectionLearner(Accessibility &accessibility, FrontApp &frontApp, ProcessTree &processes,
    Defaults &defaults, SayvoAPI &api, SettingsStore &settings, FieldWatchQueue &queue, qint64 ownPid,
    QObject *parent)
    : QObject(parent)
    , m_accessibility(accessibility)
    , m_frontApp(frontApp)
    , m_processes(processes)
    , m_defaults(defaults)
    , m_api(api)
    , m_settings(settings)
    , m_queue(queue)
    , m_ownPid(ownPid)
{
    // The signal reports later changes only, so the current value is applied separately on the
    // next line.
    connect(&m_defaults, &Defaults::changed, this, &CorrectionLearner::onDefaultChanged);
    m_accessibility.setFocusTracking(learningOn());
}

CorrectionLearner::~CorrectionLearner()
{
    // The stopped watch may still report from its queue after this object is gone.
    // handleCorrections() then finds its QPointer null and drops the corrections.
    forgetWatch();
    m_accessibility.setFocusTracking(false);
}

bool CorrectionLearner::learningOn() const
{
    return m_defaults.boolValue(QString::fromLatin1(DefaultsKey::learnFromCorrections), false);
}

void CorrectionLearner::onDefaultChanged(const QString &key)
{
    if (key != QLatin1String(DefaultsKey::learnFromCorrections))
        return;
    const bool on = learningOn();
    m_accessibility.setFocusTracking(on);
    // Turning learning off ends the watch at once, whoever wrote the setting.
    if (!on)
        stopWatch();
}

bool CorrectionLearner::isWatchable(const FrontAppInfo &app) const
{
    // A pid of 0 is not compared, so an application without a known process is judged by its names
    // below.
    if (app.pid != 0 && app.pid == m_ownPid)
        return false;
    // With neither name there is nothing to compare with the lists, and the application counts as
    // watchable.
    if (app.desktopId.isEmpty() && app.processName.isEmpty())
        return true;
    if (app.desktopId == QLatin1String(ownDesktopId))
        return false;
    // A match in either list is enough to refuse, so an application with an unlisted desktop id is
    // still caught by its process name.
    return !excludedDesktopIds().contains(app.desktopId) && !excludedProcessNames().contains(app.processName);
}

bool CorrectionLearner::mayWatch(const std::optional<FrontAppInfo> &app)
{
    // Cheapest first: the accessibility check asks the desktop.
    return learningOn() && m_accessibility.isAvailable() && app && isWatchable(*app);
}

void CorrectionLearner::forgetWatch()
{
    // stop() merely posts the last read and hand-over to the queue. That task holds its own
    // reference, so dropping m_watch right after does not cut it short.
    if (m_watch)
        m_watch->stop();
    m_watch.reset();
}

void CorrectionLearner::prepare(const std::optional<FrontAppInfo> &app)
{
    // Comes before the checks, so the previous watch ends even when the new application may not be
    // watched.
    forgetWatch();
    // mayWatch() is false for an empty optional, which makes the access to app->pid valid. Process
    // 0 cannot be prepared, though watchPaste() does not refuse it.
    if (!mayWatch(app) || app->pid == 0)
        return;
    if (m_preparedApps.contains(app->pid))
        return;
    // Recorded before the work runs, so another dictation into the same process does not queue it
    // again, whatever its outcome.
    m_preparedApps.insert(app->pid);
    // Readying may wait on the application for a while: never on the main thread.
    Accessibility *accessibility = &m_accessibility;
    // The task gets the pid and a plain pointer instead of this, so it does not depend on the
    // learner. The Accessibility object has to outlive the queued task.
    const qint64 pid = app->pid;
    m_queue.async([accessibility, pid] { accessibility->prepareApplication(pid); });
}

void CorrectionLearner::watchPaste(
    const QString &text, const QString &rawText, const std::optional<QString> &appName)
{
    // The application in front now, after the paste, is the one whose field holds the text.
    const std::optional<FrontAppInfo> front = m_frontApp.current();
    forgetWatch();
    if (!mayWatch(front))
        return;
    // The callback runs on the watch's thread, where this pointer is merely passed along; it is
    // tested and used on the main thread.
    QPointer<CorrectionLearner> learner(this);
    m_watch = FieldWatch::create(
        text, front->pid,
        [learner, rawText, appName](const QList<Correction> &corrections) {
            handleCorrections(corrections, learner, rawText, appName);
        },
        m_accessibility, m_processes, m_queue);
    m_watch->start();
}

void CorrectionLearner::stopWatch()
{
    forgetWatch();
}

void CorrectionLearner::handleCorrections(const QList<Correction> &corrections,
    QPointer<CorrectionLearner> learner, const QString &raw, const std::optional<QString> &app)
{
    // The application object lives as long as the process; the learner is looked at only on
    // the main thread, where it lives and dies.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [corrections, learner, raw, app] {
            if (learner)
                learner->learn(corrections, raw, app);
        },
        Qt::QueuedConnection);
}

// Takes its arguments by value because the coroutine outlives the call that started it; references
// to the caller's texts could dangle after the first await.
QCoro::Task<void> CorrectionLearner::learn(
    QList<Correction> corrections, QString raw, std::optional<QString> app)
{
    QPointer<CorrectionLearner> self(this);
    for (const Correction &c : std::as_const(corrections)) {
        qCInfo(lcApp).noquote()
            << QStringLiteral(u"Correction: %1 → %2").arg(Log::priv(c.heard), Log::priv(c.corrected));
        // Built before the await: GCC 12 destroys temporaries of a co_await expression twice.
        SayvoAPI::CorrectionTexts texts { c.heard, c.corrected, c.pasted, c.edited, raw, app };
        std::optional<LearnResult> result;
        QString failure;
        // A failure is turned into text here and logged later, so that success and failure both
        // pass the check of self first.
        try {
            result = co_await m_api.learnCorrection(std::move(texts));
        } catch (const ServiceError &error) {
            failure = error.description();
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        // The learner may have been destroyed during the await. No member may be touched before
        // this check, and the remaining corrections are given up.
        if (!self)
            co_return;
        if (!result) {
            qCCritical(lcApi).noquote()
                << QStringLiteral("Learning from a correction failed: %1").arg(Log::outside(failure));
            continue;
        }
        // Stored even when the service added no word, since a reply carries settings either way.
        m_settings.setSettings(result->settings);
        // An empty term names no word: there is nothing to show.
        if (result->added && result->term && !result->term->isEmpty()) {
            qCInfo(lcApp) << "Learned a vocabulary word";
            if (m_onLearned)
                m_onLearned(*result->term);
        }
    }
}
