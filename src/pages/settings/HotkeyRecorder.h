#pragma once

#include "platform/KeyMonitor.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

class Defaults;
class HotkeyCapture;

// The push-to-talk key row's capture: while it runs it takes the first press of one of the
// eight modifier keys in the app's own windows, stores its code under "pushToTalkKeyCode"
// and ends; Esc ends it without a change and never reaches the window. While it runs the
// process-wide capture flag keeps the dictation's key routing from acting on the keys.
//
// The keys come from the key monitor, the one source of the dictation's keys too, so the
// press that chooses a key is the same event the key routing sees, in one order. The flag
// stays set until the chosen key goes up again, so neither its press nor its release reaches
// the key routing whichever of the two is told first.
class HotkeyRecorder : public QObject, public KeySink
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Settings page")
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(int keyCode READ keyCode NOTIFY keyCodeChanged)
    Q_PROPERTY(QString keyName READ keyName NOTIFY keyCodeChanged)
    Q_PROPERTY(QString detail READ detail NOTIFY isRecordingChanged)
    // The button's name for a screen reader: what it sets and the key it shows.
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY accessibleNameChanged)
public:
    static constexpr auto idleDetail
        = "Hold it to talk and let go to paste. Double-press it to go hands-free, "
          "then press it once to finish. Esc cancels.";
    static constexpr auto recordingLabel = "Press a key…";

    // monitor may be null (no keyboard to watch): the capture then only ends by stop().
    HotkeyRecorder(
        KeyMonitor *monitor, HotkeyCapture &capture, Defaults &defaults, QObject *parent = nullptr);
    // A capture still running ends with no change.
    ~HotkeyRecorder() override;

    bool isRecording() const { return m_recording; }
    int keyCode() const { return m_keyCode; }
    QString keyName() const;
    QString detail() const;
    QString accessibleName() const;

    Q_INVOKABLE void start();
    // Ends a capture with no change; nothing when none runs.
    Q_INVOKABLE void stop();
    // The row's button.
    Q_INVOKABLE void toggle();

    void flagsChanged(const KeyEvent &event) override;
    bool keyDown(const KeyEvent &event) override;

Q_SIGNALS:
    void isRecordingChanged();
    void keyCodeChanged();
    void accessibleNameChanged();

private:
    void setRecording(bool recording);
    void releaseFlag();

    KeyMonitor *m_monitor = nullptr;
    HotkeyCapture &m_capture;
    Defaults &m_defaults;
    bool m_recording = false;
    int m_keyCode = 0;
    // The key just chosen, while it is still held: the flag stays set until it goes up.
    std::optional<int> m_chosenHeld;
};
