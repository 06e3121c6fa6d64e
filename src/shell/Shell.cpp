#include "shell/Shell.h"

#include "base/Log.h"
#include "shell/ButtonLook.h"
#include "shell/FontRegistry.h"
#include "shell/SegmentedChoiceModel.h"
#include "shell/SidebarItem.h"
#include "shell/SignInModel.h"
#include "shell/StatusText.h"

#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <mutex>

namespace {

constexpr auto shellProperty = "_sayvoShell";

// Each engine reads the objects of the shell installed into it; they stay C++'s.
QObject *owned(QObject *object)
{
    if (object)
        QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    return object;
}

} // namespace

Shell::Shell(AccountState &account, AppEvents &events, Clock &clock, Timers &timers, Defaults *defaults,
             QObject *parent)
    : QObject(parent)
    , m_kit(m_icons)
    , m_content(account, events)
    , m_scenes(clock, timers)
    , m_windowContent(defaults)
{
}

Shell *Shell::forEngine(QQmlEngine *engine)
{
    if (!engine)
        return nullptr;
    return qobject_cast<Shell *>(engine->property(shellProperty).value<QObject *>());
}

void Shell::install(QQmlEngine &engine)
{
    registerTypes();
    engine.setProperty(shellProperty, QVariant::fromValue<QObject *>(this));
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(QString::fromLatin1(Icons::providerId), new IconProvider(m_icons));
}

void Shell::registerFonts()
{
    FontRegistry::registerFonts();
}

bool Shell::loadMainWindow(QQmlApplicationEngine &engine)
{
    install(engine);
    engine.load(QUrl(QString::fromLatin1(mainWindowUrl)));
    if (engine.rootObjects().isEmpty()) {
        qCCritical(lcApp) << "The main window could not be created";
        return false;
    }
    return true;
}

void Shell::registerTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qmlRegisterSingletonType<PaletteObject>(qmlUri, 1, 0, "Colors", [](QQmlEngine *e, QJSEngine *) {
            Shell *shell = forEngine(e);
            return owned(shell ? &shell->m_palette : nullptr);
        });
        qmlRegisterSingletonType<Typography>(qmlUri, 1, 0, "Typography", [](QQmlEngine *e, QJSEngine *) {
            Shell *shell = forEngine(e);
            return owned(shell ? &shell->m_typography : nullptr);
        });
        qmlRegisterSingletonType<Kit>(qmlUri, 1, 0, "Kit", [](QQmlEngine *e, QJSEngine *) {
            Shell *shell = forEngine(e);
            return owned(shell ? &shell->m_kit : nullptr);
        });
        qmlRegisterSingletonType<ContentModel>(qmlUri, 1, 0, "Content", [](QQmlEngine *e, QJSEngine *) {
            Shell *shell = forEngine(e);
            return owned(shell ? &shell->m_content : nullptr);
        });
        qmlRegisterSingletonType<HeroScenes>(qmlUri, 1, 0, "Scenes", [](QQmlEngine *e, QJSEngine *) {
            Shell *shell = forEngine(e);
            return owned(shell ? &shell->m_scenes : nullptr);
        });
        qmlRegisterSingletonType<WindowContent>(qmlUri, 1, 0, "WindowContent", [](QQmlEngine *e, QJSEngine *) {
            Shell *shell = forEngine(e);
            return owned(shell ? &shell->m_windowContent : nullptr);
        });
        qmlRegisterType<HeroBandModel>(qmlUri, 1, 0, "HeroBandModel");
        qmlRegisterType<SegmentedChoiceModel>(qmlUri, 1, 0, "SegmentedChoiceModel");
        qmlRegisterType<SignInModel>(qmlUri, 1, 0, "SignInModel");
        const QString enumsOnly = QStringLiteral("holds enumerations only");
        qmlRegisterUncreatableMetaObject(StatusText::staticMetaObject, qmlUri, 1, 0, "SaveStatus", enumsOnly);
        qmlRegisterUncreatableMetaObject(ButtonLook::staticMetaObject, qmlUri, 1, 0, "ButtonKind", enumsOnly);
        qmlRegisterUncreatableMetaObject(SidebarItem::staticMetaObject, qmlUri, 1, 0, "Section", enumsOnly);
    });
}
