#pragma once

#include <QLocalServer>
#include <QObject>

// Keeps one Sayvo per user session: a second launch asks the first to show its window and
// exits, so an autostarted copy and a manual start never both paste.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // name: the local socket's name or path; empty takes the default.
    explicit SingleInstance(QString name = {}, QObject *parent = nullptr);

    // True when this process is the first: it then listens for later launches. False when
    // another instance answered and was asked to show its window.
    bool claim();

    QString name() const { return m_name; }
    // The session's own socket in $XDG_RUNTIME_DIR (per login session and private to the
    // user); a name per user in the temporary folder only where the session has no such
    // folder.
    static QString defaultName();
    static QString defaultName(const QString &runtimeDir);

Q_SIGNALS:
    // A later launch asked this instance to show its main window.
    void showRequested();

private:
    QString m_name;
    QLocalServer m_server;
};
