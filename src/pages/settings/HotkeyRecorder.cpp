/*
 * Turns key monitor events into a stored push-to-talk key in two phases. Recording runs from
 * start() to the first usable press; holding, marked by m_chosenHeld, runs from that press to the
 * key's release. flagsChanged() drives both, and the shared capture flag stays on through both.
 * stop() leaves either phase at once.
 */
#include "pages/settings/HotkeyRecorder.h"

#include "base/Defaults.h"
#include "base/Wording.h"
#include "dictation/HotkeyCapture.h"
#include "dictation/KeyNames.h"

HotkeyRecorder::HotkeyRecorder(
    KeyMonitor *monitor, HotkeyCapture &capture, Defaults &defaults, QObject *parent)
    : QObject(parent)
    , m_monitor(monitor)
    , m_capture(capture)
    , m_defaults(defaults)
    , m_keyCode(defaults.pushToTalkKeyCode())
{
    connect(this, &HotkeyRecorder::isRecordingChanged, this, &HotkeyRecorder::accessibleNameChanged);
    connect(this, &HotkeyRecorder::keyCodeChanged, this, &HotkeyRecorder::accessibleNameChanged);
    if (m_monitor)
        m_monitor->addSink(this);
}

HotkeyRecorder::~HotkeyRecorder()
{
    if (m_monitor)
        m_monitor->removeSink(this);
    // Left running, the flag would keep push-to-talk dead until the next capture.
    if (m_recording || m_chosenHeld)
        m_capture.setActive(false);
}

QString HotkeyRecorder::keyName() const
{
    return KeyNames::pushToTalkKeyName(m_keyCode);
}

QString HotkeyRecorder::accessibleName() const
{
    return QStringLiteral("Push-to-talk key: %1")
        .arg(m_recording ? QString::fromUtf8(recordingLabel) : keyName());
}

QString HotkeyRecorder::detail() const
{
    return QString::fromUtf8(m_recording ? Wording::pushToTalkCaptureHint : idleDetail);
}

void HotkeyRecorder::setRecording(bool recording)
{
    if (m_recording == recording)
        return;
    m_recording = recording;
    Q_EMIT isRecordingChanged();
}

void HotkeyRecorder::start()
{
    if (m_recording)
        return;
    m_chosenHeld.reset();
    setRecording(true);
    m_capture.setActive(true);
}

void HotkeyRecorder::stop()
{
    m_chosenHeld.reset();
    setRecording(false);
    m_capture.setActive(false);
}

void HotkeyRecorder::toggle()
{
    if (m_recording)
        stop();
    else
        start();
}

void HotkeyRecorder::releaseFlag()
{
    // This runs later from the event queue. A stop() or a new start() in between has emptied
    // m_chosenHeld, and clearing the flag then would cut a new capture short.
    if (!m_chosenHeld || m_recording)
        return;
    m_chosenHeld.reset();
    m_capture.setActive(false);
}

void HotkeyRecorder::flagsChanged(const KeyEvent &event)
{
    // The chosen key's event without its own modifier bit is its release. This is tested before
    // event.local, so a release outside the app's windows counts too.
    if (m_chosenHeld && event.keyCode == *m_chosenHeld
        && !(event.modifierFlags & modifierFlagForKeyCode(event.keyCode))) {
        // After every sink has seen this release: the key routing must not take it as the
        // end of a push.
        QMetaObject::invokeMethod(this, &HotkeyRecorder::releaseFlag, Qt::QueuedConnection);
        return;
    }
    if (!m_recording || !event.local)
        return;
    const std::optional<int> key = KeyNames::capturedPushToTalkKey(event);
    if (!key)
        return;
    if (*key != m_keyCode) {
        m_keyCode = *key;
        Q_EMIT keyCodeChanged();
    }
    // Written also when it is the key already chosen.
    m_defaults.setValue(QString::fromLatin1(DefaultsKey::pushToTalkKeyCode), m_keyCode);
    // Only the recording phase ends here. stop() would also clear the capture flag while the key
    // is still down.
    m_chosenHeld = *key;
    setRecording(false);
}

bool HotkeyRecorder::keyDown(const KeyEvent &event)
{
    // Outside a recording, Esc is left to the other receivers, even while a chosen key is still
    // held.
    if (!m_recording || !event.local || event.keyCode != AppKey::escape)
        return false;
    stop();
    return true;
}
