#pragma once

#include <QLocalServer>
#include <QObject>

// Keeps one Sayvo per user session: a second launch asks the first to show its window and
// exits, so an autostarted copy and a manual start never both paste.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // name: the local socket's path; empty takes the default.
    explicit SingleInstance(QString name = {}, QObject *parent = nullptr);

    // True when this process is the first: it then listens for later launches. False when
    // another instance answered and was asked to show its window. Without a private folder
    // for the socket this process runs on its own: it neither asks nor listens.
    bool claim();

    QString name() const { return m_name; }
    // The socket in the session's runtime folder ($XDG_RUNTIME_DIR, or the private one Qt
    // makes when the variable is unset); empty when neither is a folder only this user can
    // reach, since a socket anywhere else could be bound first by another user.
    static QString defaultName();
    // The socket's path in runtimeDir, or empty when that folder is not private to this user.
    static QString nameIn(const QString &runtimeDir);

Q_SIGNALS:
    // A later launch asked this instance to show its main window.
    void showRequested();

private:
    QString m_name;
    QLocalServer m_server;
};
