/*
 * Decides which parts of the Recorder page are visible, from the device list and Bluetooth state
 * in RecorderState and two flags of its own: whether the user opened the pairing panel and whether
 * the settings tool was missing. State signals arrive through bind() and go out as changed(), upon
 * which the view reads the getters again. A finished pairing is handled apart: onPairingChanged()
 * schedules a delayed close that hides the panel and returns the manager's step to idle. bind()
 * must run first, as reloading and the delayed close depend on the views it stores.
 */
#include "pages/recorder/RecorderPageModel.h"

#include "base/Timers.h"
#include "base/Wording.h"
#include "pages/common/PagesLog.h"
#include "platform/BleCentral.h"
#include "platform/SettingsOpener.h"
#include "recorder/RecorderManager.h"

#include <QVariantMap>

RecorderPageModel::RecorderPageModel(QObject *parent)
    : QObject(parent)
{
}

// Binds but doesn't reload: a page made in C++ has to call reloadRecorders() itself, while QML
// gets that from componentComplete().
RecorderPageModel::RecorderPageModel(const RecorderViews &views, QObject *parent)
    : QObject(parent)
{
    bind(views);
}

void RecorderPageModel::classBegin()
{
    bind(RecorderViews::lookup(this));
}

void RecorderPageModel::componentComplete()
{
    reloadRecorders();
}

void RecorderPageModel::bind(const RecorderViews &views)
{
    m_views = views;
    if (!m_views.state) {
        qCWarning(lcPages) << "The Recorder page has no recorders to show";
        return;
    }
    const RecorderState *state = m_views.state;
    for (auto signal : { &RecorderState::devicesChanged, &RecorderState::statesChanged,
             &RecorderState::bluetoothStateChanged })
        connect(state, signal, this, &RecorderPageModel::changed);
    // Kept out of the loop above because a pairing step changes none of this page's getters; only
    // the paired step needs an action.
    connect(state, &RecorderState::pairingChanged, this, &RecorderPageModel::onPairingChanged);
    // Values read before the views were set came from an empty page, so they have to be read
    // again.
    Q_EMIT changed();
}

void RecorderPageModel::reloadRecorders()
{
    if (m_views.manager)
        m_views.manager->reloadNow();
}

void RecorderPageModel::onPairingChanged()
{
    // The other steps pass without effect; only a success closes the panel on its own.
    if (!m_views.state || m_views.state->pairing().kind != RecorderState::PairingStep::Kind::paired)
        return;
    if (!m_views.timers)
        return;
    // The close belongs to the manager, not to the page: it still returns the step to idle
    // when the page has gone in the meantime.
    QObject *context = m_views.manager ? static_cast<QObject *>(m_views.manager.data())
                                       : const_cast<RecorderState *>(m_views.state.data());
    // Both are held weakly and tested separately when the timer fires, since either may be gone by
    // then.
    QPointer<RecorderPageModel> page(this);
    QPointer<RecorderManager> manager = m_views.manager;
    m_views.timers->singleShot(closeAfterPairingMs, context, [page, manager] {
        // Hiding comes before stopPairing(): a pairing panel that still counts as shown when the
        // step goes idle starts a new search.
        if (page)
            page->setShowPairing(false);
        if (manager)
            manager->stopPairing();
    });
}

bool RecorderPageModel::lit() const
{
    return m_views.state && m_views.state->anyConnected();
}

// Covers missing permission only; Bluetooth being off or absent is told by the pairing panel's
// bluetoothLine().
bool RecorderPageModel::bannerShown() const
{
    return m_views.state && m_views.state->bluetoothState() == BleCentral::unauthorized;
}

void RecorderPageModel::setShowPairing(bool show)
{
    if (show == m_showPairing)
        return;
    m_showPairing = show;
    Q_EMIT changed();
}

// With no recorder listed the panel is shown whatever the flag says, since there is nothing else
// to show. The flag matters once a device exists.
bool RecorderPageModel::pairingShown() const
{
    return m_showPairing || !recordersShown();
}

// Closing makes sense only when a list remains behind the panel; without devices pairingShown()
// would stay true anyway.
bool RecorderPageModel::pairingClosable() const
{
    return recordersShown();
}

bool RecorderPageModel::recordersShown() const
{
    return m_views.state && !m_views.state->devices().isEmpty();
}

// With recorders listed this is the exact opposite of pairingShown(), so the button and the panel
// never appear together: two recorders and a clear flag give the button, setting the flag swaps it
// for the panel.
bool RecorderPageModel::pairAnotherShown() const
{
    return recordersShown() && !m_showPairing;
}

// Only a count of exactly 1 gives the singular; an empty list or no state gives the plural.
QString RecorderPageModel::recordersTitle() const
{
    return m_views.state && m_views.state->devices().size() == 1 ? QStringLiteral("Your recorder")
                                                                 : QStringLiteral("Your recorders");
}

// Keeps the order of devices(). Each id is what a DeviceRowModel takes as its deviceId.
QStringList RecorderPageModel::deviceIds() const
{
    QStringList ids;
    if (m_views.state) {
        for (const RemoteDevice &device : m_views.state->devices())
            ids.append(device.id);
    }
    return ids;
}

QVariantList RecorderPageModel::gestureRows()
{
    // Packs a row into the map that QML reads by key; the keys must match the names the view uses,
    // since a misspelt one reads as undefined rather than failing.
    const auto row = [](const char *symbol, const QString &title, const QString &detail) {
        return QVariantMap { { QStringLiteral("symbol"), QString::fromLatin1(symbol) },
            { QStringLiteral("title"), title }, { QStringLiteral("detail"), detail } };
    };
    return {
        row("hand.point.up.left", QStringLiteral("Hold to dictate"),
            QString::fromUtf8(Wording::recorderHoldDetail)),
        row("waveform", QStringLiteral("Double press for a note"),
            QString::fromUtf8(Wording::recorderNoteDetail)),
        row("lock", QStringLiteral("Only you can reset it"), QString::fromUtf8(Wording::recorderResetDetail)),
    };
}

QString RecorderPageModel::bannerText()
{
    return QString::fromUtf8(Wording::recorderBluetoothBanner);
}

void RecorderPageModel::openBluetoothSettings()
{
    if (!m_views.settings)
        return;
    // A button that does nothing visible looks broken: without a tool, say what to do instead.
    const bool missing = !m_views.settings->open(SettingsOpener::Tool::bluetooth);
    // The outcome is remembered both ways: a failed try shows the hint in settingsMissingText(),
    // and a later successful one takes it away. The same outcome twice emits nothing.
    if (missing != m_settingsMissing) {
        m_settingsMissing = missing;
        Q_EMIT changed();
    }
}

QString RecorderPageModel::settingsMissingText() const
{
    return m_settingsMissing ? QStringLiteral(
               "No settings tool was found on this computer. Turn Bluetooth on in your desktop's settings.")
                             : QString();
}

QString RecorderPageModel::introText()
{
    return QString::fromUtf8(Wording::recorderIntro);
}
