/*
 * Turns the recorders' state into the card's title, status line and light. The getters cache
 * nothing: they read RecorderState at each call, and its two signals are merged into changed() so
 * that QML reads them again. In QML, classBegin() must bind the state before componentComplete()
 * asks for the load, because loadRecorders() does nothing without a state. While none is bound,
 * the texts are the same as for an empty device list.
 */
#include "shell/window/RecorderCardModel.h"

#include "base/QmlInstances.h"
#include "recorder/RecorderManager.h"
#include "shell/ShellLog.h"

#include <QQmlEngine>

RecorderCardModel::RecorderCardModel(QObject *parent)
    : QObject(parent)
{
}

RecorderCardModel::RecorderCardModel(const RecorderState &state, std::function<void()> load, QObject *parent)
    : QObject(parent)
{
    bind(state, std::move(load));
}

void RecorderCardModel::classBegin()
{
    QQmlEngine *engine = qmlEngine(this);
    RecorderManager *manager = QmlInstances::lookup<RecorderManager>(engine);
    const RecorderState *state = QmlInstances::lookup<RecorderState>(engine);
    // A RecorderState found on its own takes precedence for display; otherwise the manager serves
    // as the state. The load goes to the manager in both cases.
    if (!state)
        state = manager;
    if (!state) {
        qCWarning(lcShell) << "The recorder card has no recorders to show";
        return;
    }
    // The stored function may be called after the manager is destroyed; the guarded pointer then
    // makes the call do nothing.
    QPointer<RecorderManager> guarded(manager);
    bind(*state, [guarded] {
        if (guarded)
            guarded->reloadNow();
    });
}

void RecorderCardModel::componentComplete()
{
    loadRecorders();
}

void RecorderCardModel::bind(const RecorderState &state, std::function<void()> load)
{
    m_state = &state;
    m_load = std::move(load);
    for (auto signal : { &RecorderState::devicesChanged, &RecorderState::statesChanged })
        connect(&state, signal, this, &RecorderCardModel::changed);
    Q_EMIT changed();
}

void RecorderCardModel::loadRecorders()
{
    // Once loaded() is true, showing the card again costs nothing; until then each call runs
    // m_load again.
    if (m_state && !m_state->loaded() && m_load)
        m_load();
}

QString RecorderCardModel::title() const
{
    return m_state ? title(*m_state) : QStringLiteral("Sayvo Recorder");
}

QString RecorderCardModel::statusLine() const
{
    return m_state ? statusLine(*m_state) : QStringLiteral("Dictate and take notes anywhere");
}

bool RecorderCardModel::lit() const
{
    return m_state && m_state->anyConnected();
}

QString RecorderCardModel::title(const RecorderState &state)
{
    const auto &devices = state.devices();
    if (devices.isEmpty())
        return QStringLiteral("Sayvo Recorder");
    if (devices.size() == 1)
        return state.displayName(devices.first().id);
    return QString::number(devices.size()) + QStringLiteral(" recorders");
}

QString RecorderCardModel::statusLine(const RecorderState &state)
{
    using Connection = RecorderState::Connection;
    const auto &devices = state.devices();
    if (devices.isEmpty())
        return QStringLiteral("Dictate and take notes anywhere");
    // Only the first device is described, even when the title counts several. An id without an
    // entry gives a default DeviceState.
    const RecorderState::DeviceState device = state.states().value(devices.first().id);
    // A sync hides the connection, and an upload hides the note count. Note 2 of 5, not uploading,
    // gives "Syncing note 2 of 5…".
    if (device.sync) {
        if (device.sync->uploading)
            return QStringLiteral("Uploading a note\u2026");
        return QStringLiteral("Syncing note %1 of %2\u2026").arg(device.sync->note).arg(device.sync->of);
    }
    switch (device.connection) {
    case Connection::connecting:
        return QStringLiteral("Connecting\u2026");
    case Connection::connected:
        // A device can be connected with no status to show yet. Once there is one, USB power
        // replaces the battery figure, which otherwise reads like "Connected · 80%".
        if (!device.status)
            return QStringLiteral("Connected");
        if (device.status->usbPower)
            return QStringLiteral("Connected \u00b7 charging");
        return QStringLiteral("Connected \u00b7 %1%").arg(device.status->batteryPercent());
    case Connection::needsPairing:
        return QStringLiteral("Needs pairing again");
    case Connection::offline:
        break;
    }
    return QStringLiteral("Asleep \u00b7 press to wake");
}
