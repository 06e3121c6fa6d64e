#pragma once

#include "dictation/DictationSession.h"
#include "platform/FrontApp.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

// What the dictation controller needs of its collaborators, each a small interface so the
// controller's tests can run every sequence of presses, audio and outcomes on fakes.

class DictationCues
{
public:
    virtual ~DictationCues() = default;
    virtual void playStart() = 0;
    virtual void playStop() = 0;
    virtual void playError() = 0;
};

// The correction learner's side that a dictation drives.
class DictationLearner
{
public:
    virtual ~DictationLearner() = default;
    virtual void prepare(const std::optional<FrontAppInfo> &app) = 0;
    virtual void watchPaste(
        const QString &text, const QString &rawText, const std::optional<QString> &appName)
        = 0;
    virtual void stopWatch() = 0;
};

// The account and settings a dictation reads and updates.
class DictationAccount
{
public:
    virtual ~DictationAccount() = default;
    // The session token for the current service, read without waiting; empty when signed out.
    virtual QString sessionToken() = 0;
    // Replaces the balance of the signed-in account; does nothing when no account is loaded.
    virtual void setWordsRemaining(qint64 words) = 0;
    // The raw output script of the loaded settings, empty when none are loaded.
    virtual QString outputScript() const = 0;
};
