/*
 * Starts the account loads at once and leaves the dictation's set-up to a queued call, so the
 * loads begin before the set-up runs.
 */
#include "app/LaunchSequence.h"

#include "service/AuthStore.h"

#include <QMetaObject>
#include <QPointer>

LaunchSequence::LaunchSequence(Steps steps, QObject *parent)
    : QObject(parent)
    , m_steps(std::move(steps))
{
}

void LaunchSequence::didFinishLaunching()
{
    const bool closeMainWindow = m_steps.wasLaunchedAsLoginItem() && m_steps.hasCompletedOnboarding();
    m_steps.enableStartAtLoginOnFirstLaunch();
    QPointer<LaunchSequence> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, closeMainWindow] {
            if (self)
                self->m_steps.setUp(closeMainWindow);
        },
        Qt::QueuedConnection);
    launchTask();
}

QCoro::Task<void> LaunchSequence::launchTask()
{
    QPointer<LaunchSequence> self(this);
    co_await m_steps.refreshAccount();
    // The object may have been destroyed during the await, so self is tested before m_steps is
    // touched; a signed-out account ends the run here.
    if (!self || !m_steps.isSignedIn())
        co_return;
    co_await m_steps.loadSettings();
    if (!self || !m_steps.reloadRecorders)
        co_return;
    co_await m_steps.reloadRecorders();
}

void LaunchSequence::followSessionRestores(const AuthStore &auth)
{
    // Only the loads repeat on a restored session, never the set-up.
    connect(&auth, &AuthStore::sessionRestored, this, [this] { launchTask(); });
}
