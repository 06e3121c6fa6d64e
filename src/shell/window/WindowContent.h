#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class Defaults;
class QJSEngine;
class QQmlEngine;

// Which content the main window shows: onboarding until the user finished it, the main
// content afterwards. Finishing onboarding switches the same window without a restart.
class WindowContent : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool hasCompletedOnboarding READ hasCompletedOnboarding NOTIFY hasCompletedOnboardingChanged)
    Q_PROPERTY(int minimumWidth READ minimumWidth NOTIFY hasCompletedOnboardingChanged)
    Q_PROPERTY(int minimumHeight READ minimumHeight CONSTANT)
public:
    // Without settings (screenshot tool, view tests) onboarding counts as finished.
    explicit WindowContent(Defaults *defaults, QObject *parent = nullptr);
    static WindowContent *create(QQmlEngine *engine, QJSEngine *);

    bool hasCompletedOnboarding() const;
    int minimumWidth() const { return hasCompletedOnboarding() ? 1110 : 860; }
    int minimumHeight() const { return 600; }

    // Onboarding's completion.
    Q_INVOKABLE void completeOnboarding();

Q_SIGNALS:
    void hasCompletedOnboardingChanged();

private:
    Defaults *m_defaults;
};
