#pragma once

#include "shell/window/WordsPace.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class AppEvents;
class AuthStore;

// The word balance at the foot of the sidebar and its popover: the account's remaining words
// and pace as two lines, the popover's headline and sentence, and "Add more words". Shown
// only while the account is known. Each opening of the popover refreshes the account, so the
// balance is fresh while the user looks at it.
class WordsBalanceModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool isShown READ isShown NOTIFY balanceChanged)
    Q_PROPERTY(QString description READ description NOTIFY balanceChanged)
    Q_PROPERTY(QString shortLabel READ shortLabel NOTIFY balanceChanged)
    Q_PROPERTY(QColor descriptionColor READ descriptionColor NOTIFY balanceChanged)
    Q_PROPERTY(QString headline READ headline NOTIFY balanceChanged)
    Q_PROPERTY(QColor headlineColor READ headlineColor NOTIFY balanceChanged)
    Q_PROPERTY(QString paceSentence READ paceSentence NOTIFY balanceChanged)
    Q_PROPERTY(QString accessibilityLabel READ accessibilityLabel NOTIFY balanceChanged)
    Q_PROPERTY(QString accessibilityHint READ accessibilityHint CONSTANT)
    Q_PROPERTY(bool showsPopover READ showsPopover WRITE setShowsPopover NOTIFY showsPopoverChanged)
public:
    static constexpr auto addMoreWords = "Add more words";

    // For QML: the account store and the events come from the engine's instances.
    explicit WordsBalanceModel(QObject *parent = nullptr);
    WordsBalanceModel(AuthStore &auth, AppEvents &events, QObject *parent = nullptr);

    void classBegin() override;
    void componentComplete() override { }

    // The pace of the account's words; absent while the account is not known.
    std::optional<WordsPace> pace() const;

    bool isShown() const { return pace().has_value(); }
    QString description() const;
    QString shortLabel() const;
    QColor descriptionColor() const;
    QString headline() const;
    QColor headlineColor() const;
    QString paceSentence() const;
    QString accessibilityLabel() const;
    QString accessibilityHint() const { return QString::fromLatin1(WordsPace::accessibilityHint); }

    bool showsPopover() const { return m_showsPopover; }
    // Opening the popover refreshes the account.
    void setShowsPopover(bool shows);
    // The button's action.
    Q_INVOKABLE void toggle() { setShowsPopover(!m_showsPopover); }
    // The popover's "Add more words": closes the popover, then asks the window for Add words.
    Q_INVOKABLE void openAddWords();
    // A refresh of the account asked for by an opening is on its way.
    bool isRefreshing() const { return m_refreshing > 0; }

Q_SIGNALS:
    void balanceChanged();
    void showsPopoverChanged();

private:
    void bind(AuthStore *auth, AppEvents *events);
    QCoro::Task<void> refresh();

    QPointer<AuthStore> m_auth;
    QPointer<AppEvents> m_events;
    bool m_showsPopover = false;
    int m_refreshing = 0;
};
