#include "platform/linux/AtSpiAccessibility.h"

#include "base/Log.h"
#include "platform/linux/A11yBusNames.h"
#include "platform/linux/LinuxLog.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMap>
#include <QMutexLocker>
#include <algorithm>

namespace {

using A11yBusNames::launcherInterface;
using A11yBusNames::launcherPath;
using A11yBusNames::launcherService;
using A11yBusNames::propertiesInterface;
using A11yBusNames::statusInterface;

const QString registryService = QStringLiteral("org.a11y.atspi.Registry");
const QString registryPath = QStringLiteral("/org/a11y/atspi/registry");
const QString registryInterface = QStringLiteral("org.a11y.atspi.Registry");
const QString desktopPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString textInterface = QStringLiteral("org.a11y.atspi.Text");
const QString objectEventInterface = QStringLiteral("org.a11y.atspi.Event.Object");
const QString daemonService = QStringLiteral("org.freedesktop.DBus");
const QString daemonPath = QStringLiteral("/org/freedesktop/DBus");
const QString daemonInterface = QStringLiteral("org.freedesktop.DBus");
const QString focusEvent = QStringLiteral("object:state-changed:focused");
// Web engines put an input's type here; it is the closest thing the bus has to a subrole.
const QString inputTypeAttribute = QStringLiteral("text-input-type");

// Finding the focus counts as one read: it gets one read's time in all.
constexpr int searchBudgetMs = Accessibility::callTimeoutMs;

int remainingMs(const QDeadlineTimer &deadline)
{
    return int(std::min<qint64>(deadline.remainingTime(), Accessibility::callTimeoutMs));
}

std::optional<AccessibleElement> readElement(const QVariant &value)
{
    if (value.metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    const auto arg = value.value<QDBusArgument>();
    if (arg.currentSignature() != QLatin1String("(so)"))
        return std::nullopt;
    QString service;
    QDBusObjectPath path;
    arg.beginStructure();
    arg >> service >> path;
    arg.endStructure();
    return AccessibleElement { service, path.path() };
}

std::optional<QList<AccessibleElement>> readElementList(const QVariant &value)
{
    if (value.metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    const auto arg = value.value<QDBusArgument>();
    if (arg.currentSignature() != QLatin1String("a(so)"))
        return std::nullopt;
    QList<AccessibleElement> elements;
    arg.beginArray();
    while (!arg.atEnd()) {
        QString service;
        QDBusObjectPath path;
        arg.beginStructure();
        arg >> service >> path;
        arg.endStructure();
        elements.append({ service, path.path() });
    }
    arg.endArray();
    return elements;
}

} // namespace

AtSpiAccessibility::AtSpiAccessibility(QObject *parent)
    : QObject(parent)
    , m_connectionName(QStringLiteral("sayvo-a11y-%1").arg(quintptr(this), 0, 16))
{
}

AtSpiAccessibility::~AtSpiAccessibility()
{
    stopListening();
    QDBusConnection::disconnectFromBus(m_connectionName);
}

QString AtSpiAccessibility::busAddress()
{
    auto message = QDBusMessage::createMethodCall(
        launcherService, launcherPath, launcherInterface, QStringLiteral("GetAddress"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().toString();
}

bool AtSpiAccessibility::isAvailable()
{
    auto message = QDBusMessage::createMethodCall(
        launcherService, launcherPath, propertiesInterface, QStringLiteral("Get"));
    message.setArguments({ statusInterface, A11yBusNames::enabledProperty });
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    return value.metaType() == QMetaType::fromType<bool>() && value.toBool();
}

std::optional<QDBusConnection> AtSpiAccessibility::bus()
{
    QMutexLocker lock(&m_busMutex);
    if (m_connected) {
        QDBusConnection connection(m_connectionName);
        if (connection.isConnected())
            return connection;
        // The bus went away (the desktop restarted it): names on a new bus start over.
        QDBusConnection::disconnectFromBus(m_connectionName);
        m_connected = false;
        QMutexLocker pidLock(&m_pidMutex);
        m_pids.clear();
    }
    const QString address = busAddress();
    if (address.isEmpty())
        return std::nullopt;
    QDBusConnection connection = QDBusConnection::connectToBus(address, m_connectionName);
    if (!connection.isConnected()) {
        qCDebug(lcDesktop) << "Accessibility bus not reachable:" << connection.lastError().message();
        QDBusConnection::disconnectFromBus(m_connectionName);
        return std::nullopt;
    }
    m_connected = true;
    return connection;
}

std::optional<QVariantList> AtSpiAccessibility::call(const QString &service, const QString &path,
    const QString &interface, const QString &method, const QVariantList &args, int timeoutMs)
{
    if (timeoutMs <= 0 || service.isEmpty() || path.isEmpty())
        return std::nullopt;
    const auto connection = bus();
    if (!connection)
        return std::nullopt;
    auto message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(args);
    const QDBusMessage reply = connection->call(message, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    return reply.arguments();
}

std::optional<QVariant> AtSpiAccessibility::property(
    const AccessibleElement &element, const QString &interface, const QString &name, int timeoutMs)
{
    const auto reply = call(element.service, element.path, propertiesInterface, QStringLiteral("Get"),
        { interface, name }, timeoutMs);
    if (!reply || reply->isEmpty())
        return std::nullopt;
    return reply->constFirst().value<QDBusVariant>().variant();
}

std::optional<quint64> AtSpiAccessibility::states(const AccessibleElement &element, int timeoutMs)
{
    const auto reply
        = call(element.service, element.path, accessibleInterface, QStringLiteral("GetState"), {}, timeoutMs);
    if (!reply || reply->isEmpty())
        return std::nullopt;
    const auto words = qdbus_cast<QList<uint>>(reply->constFirst());
    quint64 bits = 0;
    for (qsizetype i = 0; i < std::min<qsizetype>(words.size(), 2); ++i)
        bits |= quint64(words.at(i)) << (32 * i);
    return bits;
}

std::optional<QList<AccessibleElement>> AtSpiAccessibility::children(
    const AccessibleElement &element, int timeoutMs)
{
    const auto reply = call(
        element.service, element.path, accessibleInterface, QStringLiteral("GetChildren"), {}, timeoutMs);
    if (!reply || reply->isEmpty())
        return std::nullopt;
    return readElementList(reply->constFirst());
}

std::optional<qint64> AtSpiAccessibility::servicePid(const QString &service, int timeoutMs)
{
    {
        QMutexLocker lock(&m_pidMutex);
        if (auto it = m_pids.constFind(service); it != m_pids.constEnd())
            return *it;
    }
    const auto reply = call(daemonService, daemonPath, daemonInterface,
        QStringLiteral("GetConnectionUnixProcessID"), { service }, timeoutMs);
    if (!reply || reply->isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 pid = reply->constFirst().toUInt(&ok);
    if (!ok || pid <= 0)
        return std::nullopt;
    // Only unique names are stable; a well-known name may pass to another process.
    if (service.startsWith(QLatin1Char(':'))) {
        QMutexLocker lock(&m_pidMutex);
        m_pids.insert(service, pid);
    }
    return pid;
}

std::optional<AccessibleElement> AtSpiAccessibility::focusedElement()
{
    const QList<AccessibleElement> reports = m_focus.reports();
    if (reports.isEmpty())
        return std::nullopt;
    AtSpiFocusFinder finder(*this);
    return finder.fromFocusEvents(reports, QDeadlineTimer(searchBudgetMs));
}

std::optional<AccessibleElement> AtSpiAccessibility::focusedElement(qint64 pid)
{
    const quint64 generation = m_focus.generation();
    const QDeadlineTimer deadline(searchBudgetMs);
    const auto applications = children({ registryService, desktopPath }, remainingMs(deadline));
    if (!applications)
        return std::nullopt;
    AtSpiFocusFinder finder(*this);
    for (const AccessibleElement &application : *applications) {
        if (servicePid(application.service, remainingMs(deadline)) != pid)
            continue;
        const auto found = finder.searchApplication(application, deadline);
        if (found && m_listening)
            m_focus.seed(*found, generation);
        if (found)
            return found;
    }
    return std::nullopt;
}

std::optional<AccessibleElement> AtSpiAccessibility::parent(const AccessibleElement &element, int timeoutMs)
{
    const auto value = property(element, accessibleInterface, QStringLiteral("Parent"), timeoutMs);
    if (!value)
        return std::nullopt;
    return readElement(*value);
}

bool AtSpiAccessibility::holdsText(const AccessibleElement &element, int timeoutMs)
{
    const auto count = property(element, textInterface, QStringLiteral("CharacterCount"), timeoutMs);
    bool ok = false;
    const qint64 length = count ? count->toLongLong(&ok) : -1;
    return ok && length >= 0;
}

std::optional<qint64> AtSpiAccessibility::caretOffset(const AccessibleElement &element, int timeoutMs)
{
    const auto caret = property(element, textInterface, QStringLiteral("CaretOffset"), timeoutMs);
    bool ok = false;
    const qint64 offset = caret ? caret->toLongLong(&ok) : -1;
    if (!ok)
        return std::nullopt;
    return offset;
}

std::optional<qint64> AtSpiAccessibility::processId(const AccessibleElement &element)
{
    return servicePid(element.service, callTimeoutMs);
}

std::optional<AccessibleRole> AtSpiAccessibility::role(const AccessibleElement &element)
{
    return role(element, callTimeoutMs);
}

std::optional<AccessibleRole> AtSpiAccessibility::role(const AccessibleElement &element, int timeoutMs)
{
    const auto reply
        = call(element.service, element.path, accessibleInterface, QStringLiteral("GetRole"), {}, timeoutMs);
    if (!reply || reply->isEmpty())
        return std::nullopt;
    bool ok = false;
    const uint number = reply->constFirst().toUInt(&ok);
    if (!ok)
        return std::nullopt;
    return AccessibleRole(number);
}

std::optional<QString> AtSpiAccessibility::subrole(const AccessibleElement &element)
{
    const auto reply
        = call(element.service, element.path, accessibleInterface, QStringLiteral("GetAttributes"));
    if (!reply || reply->isEmpty())
        return std::nullopt;
    const auto attributes = qdbus_cast<QMap<QString, QString>>(reply->constFirst());
    const QString type = attributes.value(inputTypeAttribute);
    if (type.isEmpty())
        return std::nullopt;
    return type;
}

bool AtSpiAccessibility::mayReadText(const AccessibleElement &element)
{
    // An element whose role cannot be read is not read either: it may be a password field.
    const auto elementRole = role(element);
    if (!elementRole)
        return false;
    return !isPasswordField(elementRole, subrole(element));
}

std::optional<AtSpiAccessibility::FieldText> AtSpiAccessibility::readText(const AccessibleElement &element)
{
    // The count tells the unit of the application's offsets; when the text changes between the
    // two reads they disagree, and the pair is read once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto count = property(element, textInterface, QStringLiteral("CharacterCount"));
        bool ok = false;
        const qint64 reported = count ? count->toLongLong(&ok) : -1;
        if (!ok || reported < 0)
            return std::nullopt;
        const auto reply = call(element.service, element.path, textInterface, QStringLiteral("GetText"),
            { 0, int(std::min<qint64>(reported, std::numeric_limits<int>::max())) });
        if (!reply || reply->isEmpty() || reply->constFirst().metaType() != QMetaType::fromType<QString>())
            return std::nullopt;
        const QString text = reply->constFirst().toString();
        if (const auto unit = AtSpiTextOffsets::unitOf(text, reported))
            return FieldText { text, *unit };
    }
    return std::nullopt;
}

std::optional<QString> AtSpiAccessibility::value(const AccessibleElement &element)
{
    if (!mayReadText(element))
        return std::nullopt;
    const auto field = readText(element);
    if (!field)
        return std::nullopt;
    return field->text;
}

std::optional<TextRange> AtSpiAccessibility::selectedRange(const AccessibleElement &element)
{
    if (!mayReadText(element))
        return std::nullopt;
    const auto field = readText(element);
    if (!field)
        return std::nullopt;
    const auto count = call(element.service, element.path, textInterface, QStringLiteral("GetNSelections"));
    if (count && !count->isEmpty() && count->constFirst().toInt() > 0) {
        const auto selection
            = call(element.service, element.path, textInterface, QStringLiteral("GetSelection"), { 0 });
        if (selection && selection->size() >= 2) {
            return AtSpiTextOffsets::rangeToUtf16(
                field->text, selection->at(0).toLongLong(), selection->at(1).toLongLong(), field->unit);
        }
    }
    const auto caret = property(element, textInterface, QStringLiteral("CaretOffset"));
    bool ok = false;
    const qint64 offset = caret ? caret->toLongLong(&ok) : -1;
    if (!ok || offset < 0)
        return std::nullopt;
    return AtSpiTextOffsets::rangeToUtf16(field->text, offset, offset, field->unit);
}

void AtSpiAccessibility::prepareApplication(qint64 pid)
{
    // The bus has no per-application switch to turn on. What helps the watch after the paste is
    // knowing the focused field although its focus event came before we listened: finding it now,
    // while the user speaks, seeds the focus cache. Asking also wakes toolkits that build their
    // accessible tree only once someone asks for it.
    focusedElement(pid);
}

void AtSpiAccessibility::setFocusTracking(bool on)
{
    if (on == m_trackingWanted)
        return;
    m_trackingWanted = on;
    QDBusConnection session = QDBusConnection::sessionBus();
    if (on) {
        // Accessibility may be turned on (or off) while we run.
        session.connect(launcherService, launcherPath, propertiesInterface,
            QStringLiteral("PropertiesChanged"), this, SLOT(onStatusChanged(QDBusMessage)));
        if (isAvailable())
            startListening();
    } else {
        session.disconnect(launcherService, launcherPath, propertiesInterface,
            QStringLiteral("PropertiesChanged"), this, SLOT(onStatusChanged(QDBusMessage)));
        stopListening();
    }
}

void AtSpiAccessibility::onStatusChanged(const QDBusMessage &message)
{
    if (!m_trackingWanted || message.arguments().value(0).toString() != statusInterface)
        return;
    if (isAvailable())
        startListening();
    else
        stopListening();
}

void AtSpiAccessibility::startListening()
{
    if (m_listening)
        return;
    auto connection = bus();
    if (!connection)
        return;
    connection->connect(QString(), QString(), objectEventInterface, QStringLiteral("StateChanged"), this,
        SLOT(onStateChanged(QDBusMessage)));
    connection->connect(daemonService, daemonPath, daemonInterface, QStringLiteral("NameOwnerChanged"), this,
        SLOT(onNameOwnerChanged(QString, QString, QString)));
    auto registration = QDBusMessage::createMethodCall(
        registryService, registryPath, registryInterface, QStringLiteral("RegisterEvent"));
    registration.setArguments({ focusEvent });
    connection->send(registration);
    m_focus.clear();
    m_listening = true;
}

void AtSpiAccessibility::stopListening()
{
    if (!m_listening)
        return;
    m_listening = false;
    m_focus.clear();
    QDBusConnection connection(m_connectionName);
    if (!connection.isConnected())
        return;
    connection.disconnect(QString(), QString(), objectEventInterface, QStringLiteral("StateChanged"), this,
        SLOT(onStateChanged(QDBusMessage)));
    connection.disconnect(daemonService, daemonPath, daemonInterface, QStringLiteral("NameOwnerChanged"),
        this, SLOT(onNameOwnerChanged(QString, QString, QString)));
    auto deregistration = QDBusMessage::createMethodCall(
        registryService, registryPath, registryInterface, QStringLiteral("DeregisterEvent"));
    deregistration.setArguments({ focusEvent });
    connection.send(deregistration);
}

void AtSpiAccessibility::onStateChanged(const QDBusMessage &message)
{
    const QVariantList args = message.arguments();
    if (args.size() < 2)
        return;
    const QString state = args.at(0).toString();
    const bool set = args.at(1).toInt() != 0;
    const AccessibleElement element { message.service(), message.path() };
    if (state == QLatin1String("focused"))
        m_focus.focusChanged(element, set);
    else if (state == QLatin1String("defunct") && set)
        m_focus.focusChanged(element, false);
}

void AtSpiAccessibility::onNameOwnerChanged(const QString &name, const QString &, const QString &newOwner)
{
    if (!name.startsWith(QLatin1Char(':')) || !newOwner.isEmpty())
        return;
    m_focus.serviceGone(name);
    QMutexLocker lock(&m_pidMutex);
    m_pids.remove(name);
}
