#pragma once

#include "dictation/DictationPorts.h"
#include "dictation/learning/CorrectionDiff.h"
#include "platform/FrontApp.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class Accessibility;
class Defaults;
class FieldWatch;
class FieldWatchQueue;
class ProcessTree;
class SayvoAPI;
class SettingsStore;

// Learns vocabulary from the corrections a user makes to dictated text: after a paste it
// follows the field that received it (one FieldWatch at a time) and sends every correction it
// reports to the service, one call each, keeping the settings each reply carries.
//
// Main thread only. It keeps the accessibility backend's focus tracking on exactly while
// "learnFromCorrections" is on, because applications announce focus changes only to a listener
// that was there before.
class CorrectionLearner : public QObject, public DictationLearner
{
    Q_OBJECT
public:
    // This program's own desktop entry, as installed: its fields are never watched.
    static constexpr auto ownDesktopId = "com.sayvo.app.desktop";

    // Password managers and the desktops' keyring managers, by desktop entry id (as installed
    // from a distribution, a vendor package or Flathub) and by process name. Compared exactly.
    static const QSet<QString> &excludedDesktopIds();
    static const QSet<QString> &excludedProcessNames();

    // ownPid: this process, whose windows are never watched.
    CorrectionLearner(Accessibility &accessibility, FrontApp &frontApp, ProcessTree &processes,
        Defaults &defaults, SayvoAPI &api, SettingsStore &settings, FieldWatchQueue &queue, qint64 ownPid,
        QObject *parent = nullptr);
    ~CorrectionLearner() override;

    // Receives the term of every word the service added from a correction.
    void setOnLearned(std::function<void(const QString &)> onLearned) { m_onLearned = std::move(onLearned); }

    // At dictation start: ends the current watch (learning on or off) and readies the front
    // application for being watched, once per process.
    void prepare(const std::optional<FrontAppInfo> &app) override;
    // After a paste went through: follows the focused field of the application now in front.
    // raw is the dictation's raw transcript, appName the name sent along with each correction.
    void watchPaste(
        const QString &text, const QString &rawText, const std::optional<QString> &appName) override;
    // Ends the current watch; what it found and did not hand over yet is still sent.
    Q_INVOKABLE void stopWatch() override;

    // Whether the application may be watched at all: not this program, not a password manager.
    bool isWatchable(const FrontAppInfo &app) const;

    // Sends the corrections one after another; a failure is logged and the next one goes on.
    QCoro::Task<void> learn(QList<Correction> corrections, QString raw, std::optional<QString> app);

    // The body of every watch's correction callback: called on the watch's thread, it hands
    // the corrections to the main thread and drops them when the learner is gone by then.
    static void handleCorrections(const QList<Correction> &corrections, QPointer<CorrectionLearner> learner,
        const QString &raw, const std::optional<QString> &app);

    // The current watch, for tests.
    std::shared_ptr<FieldWatch> currentWatch() const { return m_watch; }

private:
    bool learningOn() const;
    bool mayWatch(const std::optional<FrontAppInfo> &app);
    void forgetWatch();
    void onDefaultChanged(const QString &key);

    Accessibility &m_accessibility;
    FrontApp &m_frontApp;
    ProcessTree &m_processes;
    Defaults &m_defaults;
    SayvoAPI &m_api;
    SettingsStore &m_settings;
    FieldWatchQueue &m_queue;
    const qint64 m_ownPid;

    std::function<void(const QString &)> m_onLearned;
    std::shared_ptr<FieldWatch> m_watch;
    QSet<qint64> m_preparedApps; // only grows
};
