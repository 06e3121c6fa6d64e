/*
 * Presents the pairing step held in RecorderState as strings for QML and passes the user's choices
 * on to RecorderManager. The step is never stored here: an action goes to the manager, and the
 * result comes back through pairingChanged. What pairing().text means depends on the step: a
 * candidate's id while pairing, a device id once paired, a message after a failure. The panel's
 * own state is m_shown and m_cancelling, which decide whether a return to idle starts a new
 * search. bind() must come before startSearching(), which does nothing without a manager.
 */
#include "pages/recorder/PairingPanelModel.h"

#include "base/Wording.h"
#include "pages/common/PagesLog.h"
#include "platform/BleCentral.h"
#include "recorder/RecorderManager.h"

#include <QVariantMap>

using Kind = RecorderState::PairingStep::Kind;

PairingPanelModel::PairingPanelModel(QObject *parent)
    : QObject(parent)
{
}

PairingPanelModel::PairingPanelModel(const RecorderViews &views, QObject *parent)
    : QObject(parent)
{
    bind(views);
    startSearching();
}

PairingPanelModel::~PairingPanelModel()
{
    // Leaving while searching ends the search; a pairing under way, its success or its
    // failure is left to the manager.
    if (m_views.state)
        disconnect(m_views.state, nullptr, this, nullptr);
    // The disconnect above has to come first: stopPairing() sets the step to idle, and
    // onPairingChanged() would answer that with a new search from a panel being destroyed.
    if (m_views.state && m_views.manager && m_views.state->pairing().kind == Kind::searching)
        m_views.manager->stopPairing();
}

void PairingPanelModel::classBegin()
{
    bind(RecorderViews::lookup(this));
}

// The search waits until QML has assigned the properties, so an initial value for shown is in
// place when the first step changes arrive.
void PairingPanelModel::componentComplete()
{
    startSearching();
}

void PairingPanelModel::bind(const RecorderViews &views)
{
    m_views = views;
    if (!m_views.state) {
        qCWarning(lcPages) << "The pairing panel has no recorders to pair";
        return;
    }
    connect(m_views.state, &RecorderState::pairingChanged, this, &PairingPanelModel::onPairingChanged);
    connect(m_views.state, &RecorderState::bluetoothStateChanged, this, &PairingPanelModel::changed);
    // The paired line shows the device's display name, which can change with the device list after
    // the step is already "paired".
    connect(m_views.state, &RecorderState::devicesChanged, this, &PairingPanelModel::changed);
    // Candidates have a signal of their own, so an update to the list doesn't make the view read
    // the other properties again.
    connect(m_views.state, &RecorderState::candidatesChanged, this, &PairingPanelModel::candidatesChanged);
}

void PairingPanelModel::onPairingChanged()
{
    Q_EMIT changed();
    // The page's close after a pairing, run after the panel it was meant for went away,
    // would otherwise leave this panel searching for nothing.
    if (m_shown && !m_cancelling && m_views.state->pairing().kind == Kind::idle)
        startSearching();
}

// Only records visibility: a change neither starts nor stops a search by itself.
// onPairingChanged() reads the flag the next time the step goes idle.
void PairingPanelModel::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
}

QString PairingPanelModel::step() const
{
    // No state reads as "idle", the same answer as a state in which nothing goes on.
    if (!m_views.state)
        return QStringLiteral("idle");
    switch (m_views.state->pairing().kind) {
    case Kind::searching:
        return QStringLiteral("searching");
    case Kind::pairing:
        return QStringLiteral("pairing");
    case Kind::paired:
        return QStringLiteral("paired");
    case Kind::failed:
        return QStringLiteral("failed");
    case Kind::idle:
        break;
    }
    return QStringLiteral("idle");
}

bool PairingPanelModel::poweredOff() const
{
    return m_views.state && m_views.state->bluetoothState() == BleCentral::poweredOff;
}

QString PairingPanelModel::bluetoothLine() const
{
    if (!m_views.state)
        return {};
    switch (m_views.state->bluetoothState()) {
    case BleCentral::poweredOff:
        return QStringLiteral("Turn Bluetooth on to pair your recorder.");
    case BleCentral::unsupported:
        // Nothing will ever be found: say so rather than search forever.
        return QStringLiteral("This computer has no Bluetooth adapter. Connect one to pair your recorder.");
    // The other states leave the line empty, among them unauthorized, which
    // RecorderPageModel::bannerShown() reports.
    default:
        return {};
    }
}

QVariantList PairingPanelModel::candidates() const
{
    QVariantList rows;
    if (!m_views.state)
        return rows;
    for (const RecorderState::Candidate &candidate : m_views.state->candidates())
        rows.append(QVariantMap { { QStringLiteral("id"), candidate.id },
            { QStringLiteral("name"), candidateName(candidate.id) },
            { QStringLiteral("proximity"), proximityLabel(candidate.rssi) } });
    return rows;
}

// The last four characters tell recorders apart: an id ending in "c3d4" gives a name ending in
// "C3D4". An id shorter than that is used whole.
QString PairingPanelModel::candidateName(const QString &id)
{
    return QStringLiteral("Sayvo Recorder ") + id.right(4).toUpper();
}

QString PairingPanelModel::pairingLine() const
{
    // The step is checked before the text is used, because in another step it may hold a message
    // or a device id instead of a candidate's id.
    if (!m_views.state || m_views.state->pairing().kind != Kind::pairing)
        return {};
    return QStringLiteral("Pairing with %1\u2026").arg(candidateName(m_views.state->pairing().text));
}

QString PairingPanelModel::pairedLine() const
{
    if (!m_views.state || m_views.state->pairing().kind != Kind::paired)
        return {};
    // A paired recorder has an entry in the state, so its display name replaces the name made from
    // the candidate's id.
    return QStringLiteral("%1 is paired. Hold its button to dictate.")
        .arg(m_views.state->displayName(m_views.state->pairing().text));
}

QString PairingPanelModel::failureMessage() const
{
    if (!m_views.state || m_views.state->pairing().kind != Kind::failed)
        return {};
    return m_views.state->pairing().text;
}

QString PairingPanelModel::stepOne()
{
    return QStringLiteral("Press the button on your new recorder to wake it. Its light blinks fast while it "
                          "waits to be paired.");
}

QString PairingPanelModel::stepTwo()
{
    return QString::fromUtf8(Wording::recorderKeepNear);
}

// Signal strength is negative and nearer to zero the closer the recorder is: -50 and the limit -59
// read "Right here", -60 reads "Nearby".
QString PairingPanelModel::proximityLabel(int rssi)
{
    return rssi >= rightHereRssi ? QStringLiteral("Right here") : QStringLiteral("Nearby");
}

void PairingPanelModel::startSearching()
{
    if (m_views.manager)
        m_views.manager->startSearching();
}

void PairingPanelModel::tryAgain()
{
    // startSearching() leaves a failure on show, so a retry goes through searchAgain().
    if (m_views.manager)
        m_views.manager->searchAgain();
}

void PairingPanelModel::cancel()
{
    if (!m_views.manager)
        return;
    // stopPairing() emits pairingChanged before it returns, and the flag has to be up during that
    // call; without it onPairingChanged() would take the idle step for a stray one and search
    // again at once.
    m_cancelling = true;
    m_views.manager->stopPairing();
    m_cancelling = false;
}

void PairingPanelModel::pair(const QString &candidateId)
{
    if (m_views.manager)
        m_views.manager->pairCandidate(candidateId);
}
