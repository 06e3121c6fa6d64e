#pragma once

#include "service/Records.h"
#include "shell/kit/StatusText.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include <qcoro/qcorotask.h>

class InstalledApps;
class SettingsStore;
class Timer;
class Timers;

// The Style page: the cleanup level on four cards with its worked example, a writing style
// per kind of application with its sample and the icons of the installed applications of that
// kind, and the script of Indian languages. Every pick shows at once and is saved at once,
// one member per update; a failed save puts the page back to the store's settings.
//
// Enumerations travel to QML as their declared index (CleanupLevel, AppGroup, WritingStyle,
// OutputScript).
class StyleModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(int cleanup READ cleanupIndex NOTIFY cleanupChanged)
    Q_PROPERTY(QString writtenSample READ writtenSample NOTIFY cleanupChanged)
    Q_PROPERTY(bool isVerbatim READ isVerbatim NOTIFY cleanupChanged)
    // The note above the styles: empty unless the cleanup level makes them not apply.
    Q_PROPERTY(QString stylesNote READ stylesNote NOTIFY cleanupChanged)
    Q_PROPERTY(bool hasStyles READ hasStyles NOTIFY stylesChanged)
    // One WritingStyle index per AppGroup; empty until the first settings are applied.
    Q_PROPERTY(QVariantList styles READ stylesList NOTIFY stylesChanged)
    // Per AppGroup: title, fallback, apps [{name, icon}] and trailing (the text after the icons).
    Q_PROPERTY(QVariantList groups READ groups NOTIFY groupsChanged)
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY storeChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY storeChanged)
    Q_PROPERTY(bool hasLoadError READ hasLoadError NOTIFY storeChanged)
    // The stored OutputScript, -1 while the settings are absent.
    Q_PROPERTY(int selectedScript READ selectedScript NOTIFY storeChanged)
    Q_PROPERTY(int statusKind READ statusKind NOTIFY statusChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusChanged)
    // Per CleanupLevel: title and summary.
    Q_PROPERTY(QVariantList cleanupCards READ cleanupCards CONSTANT)
    // Per OutputScript: title and sample.
    Q_PROPERTY(QVariantList scripts READ scripts CONSTANT)
    Q_PROPERTY(QStringList styleTitles READ styleTitles CONSTANT)
    Q_PROPERTY(QString spokenSample READ spokenSample CONSTANT)
public:
    static constexpr qint64 savedShownMs = 2000;
    // The icons of a group: at most this many of its desktop-file ids are looked up.
    static constexpr int maxAppsPerGroup = 12;
    // The image provider of the application icons: "image://<name>/<desktop-file id>".
    static constexpr const char *iconProvider = "appicon";

    // For QML: the store, the timers and the installed applications come from the engine's instances.
    explicit StyleModel(QObject *parent = nullptr);
    StyleModel(SettingsStore &store, Timers &timers, InstalledApps *apps, QObject *parent = nullptr);

    void classBegin() override;
    void componentComplete() override { }

    CleanupLevel cleanup() const { return m_cleanup; }
    int cleanupIndex() const { return int(m_cleanup); }
    QString writtenSample() const;
    bool isVerbatim() const { return m_cleanup == CleanupLevel::Verbatim; }
    QString stylesNote() const;
    const std::optional<AppStyles> &styles() const { return m_styles; }
    bool hasStyles() const { return m_styles.has_value(); }
    QVariantList stylesList() const;
    QVariantList groups() const { return m_groups; }
    bool isLoaded() const;
    QString loadError() const;
    bool hasLoadError() const;
    int selectedScript() const;
    StatusText::Status status() const { return m_status; }
    int statusKind() const { return m_status.kind(); }
    QString statusMessage() const { return StatusText::text(m_status); }
    static QVariantList cleanupCards();
    static QVariantList scripts();
    static QStringList styleTitles();
    static QString spokenSample();
    Q_INVOKABLE static QString sample(int group, int style);

    // The installed applications of group as the page shows them: in table order, names
    // without ".app".
    QList<QPair<QString, QString>> installedApps(AppGroup group) const; // (name, desktop-file id)

    // Each time the page is shown: the store's settings, loaded first when there are none.
    Q_INVOKABLE void loadOnAppear();
    Q_INVOKABLE void retryLoad();
    Q_INVOKABLE void selectCleanup(int level);
    Q_INVOKABLE void selectStyle(int group, int style);
    Q_INVOKABLE void selectScript(int script);

Q_SIGNALS:
    void cleanupChanged();
    void stylesChanged();
    void groupsChanged();
    void storeChanged();
    void statusChanged();

private:
    void bind(SettingsStore *store, Timers *timers, InstalledApps *apps);
    // The page's copy of the cleanup level and the styles from the store, unless a save of
    // this page is still on its way (its end applies the store).
    void applySettings();
    void setCleanup(CleanupLevel level);
    void setStyles(const std::optional<AppStyles> &styles);
    void setStatus(const StatusText::Status &status);
    void refreshGroups();
    QCoro::Task<void> save(SettingsPatch patch);

    QPointer<SettingsStore> m_store;
    QPointer<InstalledApps> m_apps;
    Timer *m_savedTimer = nullptr;
    CleanupLevel m_cleanup = CleanupLevel::Medium;
    std::optional<AppStyles> m_styles;
    StatusText::Status m_status;
    int m_savesUnderway = 0;
    QVariantList m_groups;
};
