#pragma once

#include "shell/kit/StatusText.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class SettingsStore;
class Timer;
class Timers;

// The user's own instructions at the end of the Style page: an editor that saves by itself
// 0.8 s after typing stops, and at once when the page goes with an edit still waiting. The
// stored text is taken once, when the settings are there; later values of the store never
// replace what the user is editing. Nothing is sent when the text equals the stored one.
class InstructionsModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString instructions READ instructions WRITE setInstructions NOTIFY instructionsChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    // Whether the instructions apply at the cleanup level shown (not at Verbatim).
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QString description READ description NOTIFY activeChanged)
    Q_PROPERTY(QStringList remainingIdeas READ remainingIdeas NOTIFY instructionsChanged)
    Q_PROPERTY(bool showsPlaceholder READ showsPlaceholder NOTIFY instructionsChanged)
    Q_PROPERTY(bool canClear READ canClear NOTIFY instructionsChanged)
    Q_PROPERTY(int statusKind READ statusKind NOTIFY statusChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusChanged)
    Q_PROPERTY(QString placeholder READ placeholder CONSTANT)
public:
    static constexpr qint64 debounceMs = 800;
    static constexpr qint64 savedShownMs = 2000;

    explicit InstructionsModel(QObject *parent = nullptr);
    InstructionsModel(SettingsStore &store, Timers &timers, QObject *parent = nullptr);
    // An edit still waiting is sent now, by a save that does not need this section.
    ~InstructionsModel() override;

    void classBegin() override;
    void componentComplete() override { }

    QString instructions() const { return m_instructions; }
    void setInstructions(const QString &text);
    bool loaded() const { return m_loaded; }
    bool active() const { return m_active; }
    void setActive(bool active);
    QString description() const;
    QStringList remainingIdeas() const;
    bool showsPlaceholder() const { return m_instructions.isEmpty(); }
    bool canClear() const { return !m_instructions.isEmpty(); }
    StatusText::Status status() const { return m_status; }
    int statusKind() const { return m_status.kind(); }
    QString statusMessage() const { return StatusText::text(m_status); }
    bool saveWaiting() const;
    static QString placeholder();
    // The example instructions, in the order offered.
    static QStringList ideas();

    // Each time the section is shown: the stored text, loading the settings first when absent.
    Q_INVOKABLE void load();
    Q_INVOKABLE void addIdea(const QString &idea);
    Q_INVOKABLE void clear();
    // The section goes: an edit still waiting is sent at once.
    void flushSave();

    // text with idea added on a line of its own (text's white space at both ends dropped).
    static QString withIdea(const QString &text, const QString &idea);
    // Equal texts, canonically equivalent forms counting as equal.
    static bool sameText(const QString &a, const QString &b);

Q_SIGNALS:
    void instructionsChanged();
    void loadedChanged();
    void activeChanged();
    void statusChanged();

private:
    void bind(SettingsStore *store, Timers *timers);
    void takeStoredText();
    void setStatus(const StatusText::Status &status);
    void save();
    QCoro::Task<void> send(QString text);
    // The save of an edit left waiting by a section that has gone: it needs only the store.
    static QCoro::Task<void> sendDetached(SettingsStore &store, QString text);

    QPointer<SettingsStore> m_store;
    Timer *m_debounce = nullptr;
    Timer *m_savedTimer = nullptr;
    QString m_instructions;
    bool m_loaded = false;
    bool m_active = true;
    StatusText::Status m_status;
};
