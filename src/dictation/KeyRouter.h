#pragma once

#include "platform/KeyMonitor.h"

class Defaults;
class HotkeyCapture;

// What the key routing needs of the dictation controller. The controller implements it;
// every call comes on the main thread, from the keyboard monitor.
class DictationKeyTarget
{
public:
    virtual ~DictationKeyTarget() = default;

    // A dictation is listening (the live one).
    virtual bool hasLiveDictation() const = 0;
    // A dictation waits for its result (the finishing one).
    virtual bool hasFinishingDictation() const = 0;
    // A transcription can be pasted again.
    virtual bool hasLastTranscription() const = 0;

    virtual void pushToTalkDown() = 0;
    virtual void pushToTalkUp() = 0;
    virtual void cancelListening() = 0;
    virtual void cancelTranscription() = 0;
    virtual void pasteLastTranscription() = 0;
};

// Turns the desktop's keys into the dictation controller's operations: the push-to-talk
// key (read from the settings at every event, so a newly chosen key works at once), Esc
// and Ctrl+Super+V. Keys it acts on in the app's own windows go no further. Each press of
// the push-to-talk modifier has the monitor mask it, so no application sees it alone.
class KeyRouter final : public KeySink
{
public:
    // Adds itself to monitor; removes itself again when destroyed.
    KeyRouter(KeyMonitor &monitor, Defaults &defaults, HotkeyCapture &capture, DictationKeyTarget &target);
    ~KeyRouter() override;
    KeyRouter(const KeyRouter &) = delete;
    KeyRouter &operator=(const KeyRouter &) = delete;

    void flagsChanged(const KeyEvent &event) override;
    bool keyDown(const KeyEvent &event) override;

private:
    KeyMonitor &m_monitor;
    Defaults &m_defaults;
    HotkeyCapture &m_capture;
    DictationKeyTarget &m_target;
};
