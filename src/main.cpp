#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

#include "base/AppEvents.h"
#include "base/Clock.h"
#include "base/Timers.h"
#include "base/Log.h"
#include "shell/Shell.h"

namespace {

// ADAPTER PENDING: the account store is not part of the program yet. Until it is, the main
// window stands signed out and the refresh does nothing; replace this with the adapter over
// the account store when it lands.
class NoAccountYet final : public AccountState
{
public:
    using AccountState::AccountState;
    bool isSignedIn() const override { return false; }
    QCoro::Task<void> refresh() override { co_return; }
};

} // namespace

// Composition root. For now it shows the main window's content; the wiring of the stores,
// dictation and recorder joins it as they are built.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sayvo"));
    QApplication::setOrganizationName(QStringLiteral("sayvo"));
    QApplication::setApplicationDisplayName(QStringLiteral("Sayvo"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    Shell::registerFonts();
    AppEvents events;
    NoAccountYet account;
    SystemClock clock;
    QtTimers timers;
    Shell shell(account, events, clock, timers);

    QQmlApplicationEngine engine;
    if (!shell.loadMainWindow(engine))
        return 1;
    qCInfo(lcApp) << "Sayvo started";
    return app.exec();
}
