#include "app/SingleInstance.h"

#include "base/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <unistd.h>

namespace {
constexpr int connectTimeoutMs = 1000;
const QByteArray showMessage = "show\n";
} // namespace

SingleInstance::SingleInstance(QString name, QObject *parent)
    : QObject(parent)
    , m_name(name.isEmpty() ? defaultName() : std::move(name))
{
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains("show"))
                    Q_EMIT showRequested();
                socket->disconnectFromServer();
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString SingleInstance::defaultName()
{
    // A folder the session names but that is open to others is not ours to tighten.
    if (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        return nameIn(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    // Unset: Qt makes a private runtime folder in the temporary folder (and gives nothing
    // when the one there belongs to someone else).
    return nameIn(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
}

QString SingleInstance::nameIn(const QString &runtimeDir)
{
    // The runtime folder is the session's and only ours (the XDG rules make it 0700 and owned
    // by the user); another user cannot take the name there, and a second session of the same
    // user has its own. One that is missing or open to others is not used.
    const QFileInfo dir(runtimeDir);
    if (!runtimeDir.isEmpty() && dir.isAbsolute() && dir.isDir() && dir.ownerId() == getuid()
        && (dir.permissions()
               & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                   | QFile::WriteOther | QFile::ExeOther))
            == 0)
        return QDir(runtimeDir).filePath(QStringLiteral("com.quorvane.sayvo"));
    return {};
}

bool SingleInstance::claim()
{
    if (m_name.isEmpty()) {
        qCWarning(lcApp) << "No private runtime folder for this session: a second start of Sayvo "
                            "will not find this one";
        return true;
    }
    QLocalSocket probe;
    probe.connectToServer(m_name);
    if (probe.waitForConnected(connectTimeoutMs)) {
        probe.write(showMessage);
        probe.waitForBytesWritten(connectTimeoutMs);
        probe.disconnectFromServer();
        return false;
    }
    // Nobody answered: a socket file left by a crashed instance must not block us.
    QLocalServer::removeServer(m_name);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(m_name))
        qCCritical(lcApp).noquote() << "Couldn't listen for later launches:" << m_server.errorString();
    return true;
}
