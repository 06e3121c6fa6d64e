#pragma once

#include "platform/linux/InputBackend.h"

#include <QList>
#include <memory>
#include <vector>

// The key monitor of a desktop with several ways to watch keys: the sinks hear the best one
// that is ready, in the order given. When that one fails or a better one becomes ready, the
// keys it reported held are let go first, so no dictation stays stuck on a key whose release
// will never be heard.
class KeyMonitorChain final : public QObject, public KeyMonitor
{
    Q_OBJECT
public:
    explicit KeyMonitorChain(std::vector<std::unique_ptr<KeyBackend>> backends, QObject *parent = nullptr);
    ~KeyMonitorChain() override;

    bool isAvailable() const override { return m_active != nullptr; }
    KeyBackend *active() const { return m_active; }
    const std::vector<std::unique_ptr<KeyBackend>> &backends() const { return m_backends; }

Q_SIGNALS:
    void activeChanged();

private:
    class Forward;

    void choose();
    void forward(KeyBackend *from, const KeyEvent &event, bool *taken);
    void releaseHeld();

    std::vector<std::unique_ptr<KeyBackend>> m_backends;
    std::vector<std::unique_ptr<Forward>> m_forwards;
    KeyBackend *m_active = nullptr;
    // Modifier keys the active backend reported down and not yet up, in press order.
    QList<int> m_held;
};

// The paste of a desktop with several ways to paste: the best one that is ready does it.
// With none ready every paste is left to the user (the text stays on the clipboard).
class PasteChain final : public QObject, public KeySynth
{
    Q_OBJECT
public:
    explicit PasteChain(std::vector<std::unique_ptr<PasteBackend>> backends, QObject *parent = nullptr);

    bool canPaste() override;
    bool canSynthesize() override;
    bool paste(PasteChord chord) override;

    PasteBackend *active() const;
    const std::vector<std::unique_ptr<PasteBackend>> &backends() const { return m_backends; }

Q_SIGNALS:
    void activeChanged();

private:
    std::vector<std::unique_ptr<PasteBackend>> m_backends;
};
