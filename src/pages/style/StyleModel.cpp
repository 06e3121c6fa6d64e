/*
 * Keeps the page's own copy of the cleanup level and the per-group styles beside the settings
 * store. A pick changes that copy at once, goes out as a patch holding just that choice, and is
 * replaced by the store's values when the last save underway has ended. The output script has no
 * such copy and is read from the store. The list of application groups is separate: it is rebuilt
 * whenever the installed applications change. Nothing loads or saves until bind has supplied the
 * store and the timers.
 */
#include "pages/style/StyleModel.h"

#include "base/QmlInstances.h"
#include "base/Timers.h"
#include "pages/style/AppIconProvider.h"
#include "pages/style/StyleTexts.h"
#include "platform/InstalledApps.h"
#include "service/SettingsSaveQueue.h"
#include "service/SettingsStore.h"

#include <QQmlEngine>
#include <QUrl>
#include <exception>

namespace {

// There is no default case: a group added to the enum leaves the styles unchanged until it gets a
// case here.
void setStyle(AppStyles &styles, AppGroup group, WritingStyle style)
{
    switch (group) {
    case AppGroup::Personal:
        styles.personal = style;
        break;
    case AppGroup::Work:
        styles.work = style;
        break;
    case AppGroup::Email:
        styles.email = style;
        break;
    case AppGroup::Code:
        styles.code = style;
        break;
    case AppGroup::Other:
        styles.other = style;
        break;
    }
}

// Turns an index from the view into an enum value, or nothing when it is out of range, such as -1.
// The cast needs the enum's values to run from 0 without gaps.
template <typename E> std::optional<E> fromIndex(int index)
{
    if (index < 0 || index >= int(EnumInfo<E>::raw.size()))
        return std::nullopt;
    return E(index);
}

} // namespace

StyleModel::StyleModel(QObject *parent)
    : QObject(parent)
{
}

StyleModel::StyleModel(SettingsStore &store, Timers &timers, InstalledApps *apps, QObject *parent)
    : QObject(parent)
{
    bind(&store, &timers, apps);
}

void StyleModel::classBegin()
{
    QQmlEngine *engine = qmlEngine(this);
    SettingsStore *store = QmlInstances::lookup<SettingsStore>(engine);
    Timers *timers = QmlInstances::lookup<Timers>(engine);
    InstalledApps *apps = QmlInstances::lookup<InstalledApps>(engine);
    // The provider goes in before bind, which builds the group list with image URLs that refer to
    // it.
    if (engine && apps)
        AppIconProvider::installOn(*engine, *apps);
    // The store and the timers are required, the applications are not: without them the groups
    // still appear, with empty application lists. Unbound, the model reports itself as not loaded
    // and ignores picks.
    if (store && timers)
        bind(store, timers, apps);
}

void StyleModel::bind(SettingsStore *store, Timers *timers, InstalledApps *apps)
{
    m_store = store;
    m_apps = apps;
    m_savedTimer = timers->createTimer(this);
    connect(m_savedTimer, &Timer::timeout, this, [this] {
        // A newer save may have begun since the timer started, so its progress or failure message
        // must not be cleared here.
        if (m_status.kind() == StatusText::Saved)
            setStatus(StatusText::Status::idle());
    });
    // Every later value of the store, whoever wrote it, shows on the page.
    connect(store, &SettingsStore::settingsChanged, this, [this] {
        // The copy is updated first, so that whoever handles storeChanged reads the new values.
        // When the store has no settings the copy keeps its last ones.
        applySettings();
        Q_EMIT storeChanged();
    });
    connect(store, &SettingsStore::loadErrorChanged, this, &StyleModel::storeChanged);
    if (apps)
        connect(apps, &InstalledApps::changed, this, &StyleModel::refreshGroups);
    // The first list is built here, as no change signal need come for applications already known.
    refreshGroups();
}

// ---------------------------------------------------------------- what the page shows

QString StyleModel::writtenSample() const
{
    return StyleTexts::writtenSample(m_cleanup);
}

QString StyleModel::stylesNote() const
{
    return isVerbatim() ? QStringLiteral(
               "Styles don't apply while cleanup is Verbatim: your words are pasted exactly as heard.")
                        : QString();
}

QVariantList StyleModel::stylesList() const
{
    // The position in the list is the group and the number is its style. The list stays empty
    // while no styles are known.
    QVariantList out;
    if (m_styles) {
        for (AppGroup group : allCases<AppGroup>())
            out.append(int(m_styles->style(group)));
    }
    return out;
}

bool StyleModel::isLoaded() const
{
    return m_store && m_store->hasSettings();
}

QString StyleModel::loadError() const
{
    return m_store ? m_store->loadErrorText() : QString();
}

bool StyleModel::hasLoadError() const
{
    return m_store && m_store->hasLoadError();
}

int StyleModel::selectedScript() const
{
    // -1 stands for no selection while the settings are absent.
    return isLoaded() ? int(m_store->settings()->outputScript) : -1;
}

QVariantList StyleModel::cleanupCards()
{
    QVariantList out;
    for (CleanupLevel level : allCases<CleanupLevel>())
        out.append(QVariantMap { { QStringLiteral("title"), StyleTexts::title(level) },
            { QStringLiteral("summary"), StyleTexts::summary(level) } });
    return out;
}

QVariantList StyleModel::scripts()
{
    QVariantList out;
    for (OutputScript script : allCases<OutputScript>())
        out.append(QVariantMap { { QStringLiteral("title"), StyleTexts::title(script) },
            { QStringLiteral("sample"), StyleTexts::sample(script) } });
    return out;
}

QStringList StyleModel::styleTitles()
{
    QStringList out;
    for (WritingStyle style : allCases<WritingStyle>())
        out.append(StyleTexts::title(style));
    return out;
}

QString StyleModel::spokenSample()
{
    return StyleTexts::spokenSample();
}

QString StyleModel::sample(int group, int style)
{
    const auto g = fromIndex<AppGroup>(group);
    const auto s = fromIndex<WritingStyle>(style);
    return g && s ? StyleTexts::sample(*g, *s) : QString();
}

QList<QPair<QString, QString>> StyleModel::installedApps(AppGroup group) const
{
    QList<QPair<QString, QString>> out;
    if (!m_apps)
        return out;
    // The limit cuts the candidate ids before the lookup, so ids past it are not tried even when
    // earlier ones are not found.
    const QStringList ids = StyleTexts::desktopIds(group).mid(0, maxAppsPerGroup);
    for (const InstalledApps::App &app : m_apps->find(ids)) {
        QString name = app.name;
        name.remove(QStringLiteral(".app"));
        out.append({ name, app.id });
    }
    return out;
}

void StyleModel::refreshGroups()
{
    QVariantList groups;
    for (AppGroup group : allCases<AppGroup>()) {
        QVariantList apps;
        for (const auto &[name, id] : installedApps(group)) {
            // The id is percent-encoded to fit in a URL, so "a b.desktop" becomes "a%20b.desktop";
            // AppIconProvider::requestImage decodes it. The two must change together.
            const QString icon = QStringLiteral("image://") + QLatin1String(iconProvider) + u'/'
                + QString::fromLatin1(QUrl::toPercentEncoding(id));
            apps.append(QVariantMap { { QStringLiteral("name"), name }, { QStringLiteral("icon"), icon } });
        }
        // The closing words follow a list of icons, so they appear just for the Other group and
        // only when it has at least one application.
        const bool trailing = group == AppGroup::Other && !apps.isEmpty();
        groups.append(QVariantMap { { QStringLiteral("title"), StyleTexts::title(group) },
            { QStringLiteral("fallback"), StyleTexts::fallback(group) }, { QStringLiteral("apps"), apps },
            { QStringLiteral("trailing"),
                trailing ? QStringLiteral("and anything not above") : QString() } });
    }
    // A change among applications the page doesn't show leaves the list equal, and the views are
    // then not told to rebuild.
    if (groups == m_groups)
        return;
    m_groups = groups;
    Q_EMIT groupsChanged();
}

// ---------------------------------------------------------------- the page's copy

void StyleModel::setCleanup(CleanupLevel level)
{
    if (m_cleanup == level)
        return;
    m_cleanup = level;
    Q_EMIT cleanupChanged();
}

void StyleModel::setStyles(const std::optional<AppStyles> &styles)
{
    if (m_styles == styles)
        return;
    m_styles = styles;
    Q_EMIT stylesChanged();
}

void StyleModel::setStatus(const StatusText::Status &status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void StyleModel::applySettings()
{
    // While a pick of this page is on its way, an answer to an earlier save (or to another
    // editor's) would show a choice the user has already left; the last save's end applies
    // the store.
    if (!isLoaded() || m_savesUnderway > 0)
        return;
    const RemoteSettings &settings = *m_store->settings();
    setCleanup(settings.cleanupLevel);
    setStyles(settings.styles);
}

void StyleModel::loadOnAppear()
{
    if (!m_store)
        return;
    // Settings loaded before this model was made send it no change signal, so they are copied here
    // directly.
    if (m_store->hasSettings())
        applySettings();
    else
        m_store->reload(); // the store's change applies them
}

void StyleModel::retryLoad()
{
    // Unlike loadOnAppear, this asks the store again even when it already has settings.
    if (m_store)
        m_store->reload();
}

// ---------------------------------------------------------------- changes

void StyleModel::selectCleanup(int index)
{
    const auto level = fromIndex<CleanupLevel>(index);
    // The comparison is with the page's copy, which already holds a pick still being saved.
    // Returning to the earlier level during that save therefore counts as a change and is sent.
    if (!level || !isLoaded() || *level == m_cleanup)
        return;
    // Shown before the service answers; if the save fails, the end of save puts the stored level
    // back.
    setCleanup(*level);
    SettingsPatch patch;
    patch.cleanupLevel = *level;
    save(std::move(patch));
}

void StyleModel::selectStyle(int groupIndex, int styleIndex)
{
    const auto group = fromIndex<AppGroup>(groupIndex);
    const auto style = fromIndex<WritingStyle>(styleIndex);
    if (!group || !style || !isLoaded())
        return;
    if (m_styles) {
        if (m_styles->style(*group) == *style)
            return;
        // The change is made on a copy because setStyles compares old with new: edited in place,
        // the two would be equal and stylesChanged would not be emitted.
        AppStyles next = *m_styles;
        setStyle(next, *group, *style);
        setStyles(next);
    }
    SettingsPatch patch;
    // Only the picked group is sent, so this save carries no possibly outdated values for the
    // others. It is sent even when the page has no styles to compare with.
    patch.styles = QMap<AppGroup, WritingStyle> { { *group, *style } };
    save(std::move(patch));
}

void StyleModel::selectScript(int index)
{
    const auto script = fromIndex<OutputScript>(index);
    // The selection moves only when the service's answer reaches the store. A click is
    // compared with the newest script on its way, so going back to the stored one while
    // another is being saved is sent too.
    if (!script || !isLoaded())
        return;
    const OutputScript newest = m_store->saves().pendingScript().value_or(m_store->settings()->outputScript);
    if (newest == *script)
        return;
    SettingsPatch patch;
    patch.outputScript = *script;
    save(std::move(patch));
}

// Sends one patch and follows it in the status. Callers check isLoaded first, since m_store is
// used here without a null check. The patch is taken by value so that the coroutine owns it.
QCoro::Task<void> StyleModel::save(SettingsPatch patch)
{
    QPointer self(this);
    setStatus(StatusText::Status::saving());
    // Counted before the wait, so that store changes arriving meanwhile don't overwrite the pick
    // in applySettings.
    ++m_savesUnderway;
    // In the order made, after every earlier save of any editor has been answered; the
    // answer goes into the store (this runs on after the page has gone).
    const SaveOutcome outcome = co_await m_store->trySave(std::move(patch));
    // The model may have been destroyed during the wait; from here on members may be touched only
    // if it still exists.
    if (!self)
        co_return;
    // Must come before applySettings below, which does nothing while the count is above 0. With
    // two picks underway, the first answer leaves 1 and the page keeps the second pick; the second
    // answer leaves 0 and the store's values are applied.
    --m_savesUnderway;
    switch (outcome.kind()) {
    case SaveOutcome::Ok:
        setStatus(StatusText::Status::saved());
        m_savedTimer->start(savedShownMs);
        break;
    case SaveOutcome::Failed:
        // No timer is started here, so the failure stays visible until another save changes the
        // status.
        setStatus(StatusText::Status::failed(outcome.message()));
        break;
    case SaveOutcome::Dropped:
        setStatus(StatusText::Status::idle()); // signed out meanwhile
        break;
    }
    // The page shows what the service stored, or goes back to it after a failure.
    applySettings();
}
