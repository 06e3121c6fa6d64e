#pragma once

#include "shell/kit/StatusText.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class SettingsStore;
class Timer;
class Timers;

// The Vocabulary page: the add field, the words of the stored settings as rows (one chip
// each, in stored order), the learned marks, the count and the save status. The rows follow
// the store: they change only when the store does, by inserted and removed rows.
class VocabularyModel : public QAbstractListModel, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString newWord READ newWord WRITE setNewWord NOTIFY newWordChanged)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY canAddChanged)
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY storeChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY storeChanged)
    Q_PROPERTY(bool hasLoadError READ hasLoadError NOTIFY storeChanged)
    Q_PROPERTY(int count READ count NOTIFY storeChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY storeChanged)
    Q_PROPERTY(bool hasLearned READ hasLearned NOTIFY storeChanged)
    Q_PROPERTY(int statusKind READ statusKind NOTIFY statusChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusChanged)
public:
    enum Role { WordRole = Qt::UserRole + 1, LearnedRole };

    static constexpr qint64 savedShownMs = 2000;

    // For QML: the store and the timers come from the engine's instances.
    explicit VocabularyModel(QObject *parent = nullptr);
    VocabularyModel(SettingsStore &store, Timers &timers, QObject *parent = nullptr);

    void classBegin() override;
    void componentComplete() override { }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString newWord() const { return m_newWord; }
    void setNewWord(const QString &text);
    bool canAdd() const;
    bool isLoaded() const;
    QString loadError() const;
    bool hasLoadError() const;
    int count() const { return int(m_rows.size()); }
    QString countText() const;
    bool hasLearned() const;
    StatusText::Status status() const { return m_status; }
    int statusKind() const { return m_status.kind(); }
    QString statusMessage() const { return StatusText::text(m_status); }

    // Adds the words typed (comma-separated) that are not in the list yet; true when a save
    // was started.
    Q_INVOKABLE bool addWords();
    // Saves the list without every entry exactly equal to word.
    Q_INVOKABLE void removeWord(const QString &word);
    // Each time the page is shown: loads the settings when there are none.
    Q_INVOKABLE void loadIfNeeded();
    Q_INVOKABLE void retryLoad();

    // The comma-separated words of text, trimmed, empty pieces dropped.
    static QStringList splitWords(const QString &text);
    // list with each of words appended that no entry (nor an earlier word) matches ignoring
    // case, with canonically equivalent forms equal; the first form met wins.
    static QStringList withWordsAdded(const QStringList &list, const QStringList &words);

Q_SIGNALS:
    void newWordChanged();
    void canAddChanged();
    void storeChanged();
    void statusChanged();

private:
    void bind(SettingsStore *store, Timers *timers);
    void syncRows();
    // What the next change builds on: the list of the newest vocabulary save not yet
    // answered, or the store's.
    QStringList baseList() const;
    void setStatus(const StatusText::Status &status);
    QCoro::Task<void> save(QStringList list, QString typed);
    // Whether every word of typed is in the list the service will hold once every save made
    // so far is answered.
    bool carried(const QString &typed) const;

    QPointer<SettingsStore> m_store;
    Timer *m_savedTimer = nullptr;
    QStringList m_rows; // the rows as last announced to the views
    QStringList m_learned;
    QString m_newWord;
    StatusText::Status m_status;
};
