/*
 * Keeps a flat list model in step with the vocabulary in the settings store and turns edits into
 * saves. Edits do not touch the rows: addWords() and removeWord() compute a complete new list from
 * baseList() and hand it to save(), and the rows move when the store announces changed settings
 * and syncRows() runs. The status goes from saving to saved, idle or failed as the save ends, and
 * a timer clears the saved state. A store must be bound, by the constructor or by classBegin(),
 * before anything loads or saves.
 */
#include "pages/vocabulary/VocabularyModel.h"

#include "base/QmlInstances.h"
#include "base/Timers.h"
#include "service/SettingsSaveQueue.h"
#include "service/SettingsStore.h"

#include <QQmlEngine>
#include <QSet>
#include <exception>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace {

// Equal for two words that differ only in letter case or in canonically equivalent forms.
QString matchKey(const QString &word)
{
    // Composing first makes "e" plus a combining acute equal to the single letter "é" before case
    // is folded.
    const QString composed = word.normalized(QString::NormalizationForm_C);
    const auto *source = reinterpret_cast<const UChar *>(composed.utf16());
    const int32_t length = int32_t(composed.size());
    // Full case folding can lengthen text, to at most three UTF-16 units per unit, and the extra
    // one leaves room for a terminator. "Straße" has 6 units, gets a buffer of 19 and folds to the
    // 7 units of "strasse"; truncate() then drops the unused rest.
    QString folded(composed.size() * 3 + 1, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t written = u_strFoldCase(reinterpret_cast<UChar *>(folded.data()), int32_t(folded.size()),
        source, length, U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status))
        return composed.toCaseFolded();
    folded.truncate(written);
    return folded;
}

} // namespace

VocabularyModel::VocabularyModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

VocabularyModel::VocabularyModel(SettingsStore &store, Timers &timers, QObject *parent)
    : QAbstractListModel(parent)
{
    bind(&store, &timers);
}

void VocabularyModel::classBegin()
{
    // The QML engine calls this before it assigns properties, so bindings already meet a bound
    // model. If either instance is absent the model stays unbound, and the null checks on m_store
    // make it report not loaded.
    const QObject *engine = qmlEngine(this);
    SettingsStore *store = QmlInstances::lookup<SettingsStore>(engine);
    Timers *timers = QmlInstances::lookup<Timers>(engine);
    if (store && timers)
        bind(store, timers);
}

void VocabularyModel::bind(SettingsStore *store, Timers *timers)
{
    m_store = store;
    m_savedTimer = timers->createTimer(this);
    connect(m_savedTimer, &Timer::timeout, this, [this] {
        // The timer may fire after another save has begun or failed, and that newer status must
        // not be wiped.
        if (m_status.kind() == StatusText::Saved)
            setStatus(StatusText::Status::idle());
    });
    connect(store, &SettingsStore::settingsChanged, this, [this] {
        // The rows are updated before the signals go out, because count, countText and hasLearned
        // are read from them in response. canAdd depends on the settings being loaded, hence its
        // own signal.
        syncRows();
        Q_EMIT storeChanged();
        Q_EMIT canAddChanged();
    });
    connect(store, &SettingsStore::loadErrorChanged, this, &VocabularyModel::storeChanged);
    // The store may already hold settings, in which case no change signal would come to fill the
    // rows.
    syncRows();
}

// ---------------------------------------------------------------- rows

int VocabularyModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant VocabularyModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const QString &word = m_rows.at(index.row());
    switch (role) {
    case WordRole:
    case Qt::DisplayRole:
        return word;
    case LearnedRole:
        return m_learned.contains(word);
    default:
        return {};
    }
}

QHash<int, QByteArray> VocabularyModel::roleNames() const
{
    return { { WordRole, "word" }, { LearnedRole, "learned" } };
}

void VocabularyModel::syncRows()
{
    // The conditional yields a temporary optional, kept alive by the reference until the end of
    // the method. Without a store or settings both lists are empty and the rows are cleared.
    const auto &settings = m_store ? m_store->settings() : std::nullopt;
    const QStringList next = settings ? settings->vocabulary : QStringList();
    const QStringList learned
        = settings ? settings->learnedVocabulary.value_or(QStringList()) : QStringList();

    // The common head and tail stay; the rows between them are removed and the new ones
    // inserted, so one added or removed word touches one row.
    qsizetype head = 0;
    while (head < m_rows.size() && head < next.size() && m_rows[head] == next[head])
        ++head;
    qsizetype tail = 0;
    // Subtracting head keeps a row from being counted in both head and tail. Going from [a] to [a,
    // a], head is 1 and tail must stay 0, giving one insertion; otherwise removed would be -1.
    while (tail < m_rows.size() - head && tail < next.size() - head
        && m_rows[m_rows.size() - 1 - tail] == next[next.size() - 1 - tail])
        ++tail;
    const qsizetype removed = m_rows.size() - head - tail;
    const qsizetype inserted = next.size() - head - tail;
    if (removed > 0) {
        // The model API takes an inclusive last row. From [a, b, c] to [a, c], head and tail are
        // both 1, so only row 1 is removed. The data must change between the begin and end calls,
        // or views lose track of the rows.
        beginRemoveRows({}, int(head), int(head + removed - 1));
        m_rows.remove(head, removed);
        endRemoveRows();
    }
    if (inserted > 0) {
        beginInsertRows({}, int(head), int(head + inserted - 1));
        for (qsizetype i = 0; i < inserted; ++i)
            m_rows.insert(head + i, next[head + i]);
        endInsertRows();
    }
    if (learned != m_learned) {
        // Rows inserted above may have been read with the old marks, so LearnedRole is announced
        // for the whole list. With no rows there is no valid index to announce.
        m_learned = learned;
        if (!m_rows.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), { LearnedRole });
    }
}

// ---------------------------------------------------------------- what the page shows

void VocabularyModel::setNewWord(const QString &text)
{
    if (m_newWord == text)
        return;
    // Comparing before and after limits canAddChanged to real flips: going from "a" to "ab"
    // announces the text alone.
    const bool could = canAdd();
    m_newWord = text;
    Q_EMIT newWordChanged();
    if (could != canAdd())
        Q_EMIT canAddChanged();
}

bool VocabularyModel::canAdd() const
{
    return isLoaded() && !m_newWord.trimmed().isEmpty();
}

bool VocabularyModel::isLoaded() const
{
    return m_store && m_store->hasSettings();
}

QString VocabularyModel::loadError() const
{
    return m_store ? m_store->loadErrorText() : QString();
}

bool VocabularyModel::hasLoadError() const
{
    return m_store && m_store->hasLoadError();
}

QString VocabularyModel::countText() const
{
    if (!isLoaded() || m_rows.isEmpty())
        return {};
    return m_rows.size() == 1 ? QStringLiteral("1 word") : QStringLiteral("%1 words").arg(m_rows.size());
}

bool VocabularyModel::hasLearned() const
{
    return isLoaded() && !m_learned.isEmpty();
}

void VocabularyModel::setStatus(const StatusText::Status &status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

// ---------------------------------------------------------------- changes

QStringList VocabularyModel::splitWords(const QString &text)
{
    QStringList words;
    for (const QString &piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString word = piece.trimmed();
        if (!word.isEmpty())
            words << word;
    }
    return words;
}

QStringList VocabularyModel::withWordsAdded(const QStringList &list, const QStringList &words)
{
    QStringList result = list;
    QSet<QString> keys;
    // Entries already in the list are kept as they are, even if two of them match. Adding "qt",
    // "Foo" and "foo" to ["Qt"] gives ["Qt", "Foo"].
    for (const QString &entry : list)
        keys.insert(matchKey(entry));
    for (const QString &word : words) {
        const QString key = matchKey(word);
        if (keys.contains(key))
            continue;
        keys.insert(key);
        result << word;
    }
    return result;
}

QStringList VocabularyModel::baseList() const
{
    if (!m_store || !m_store->settings())
        return {};
    // An unanswered save is not in the store's settings yet. With [a] stored and [a, b] pending,
    // adding c must save [a, b, c]; building on the store would drop b.
    if (auto pending = m_store->saves().pendingVocabulary())
        return *pending;
    return m_store->settings()->vocabulary;
}

bool VocabularyModel::addWords()
{
    const QStringList words = splitWords(m_newWord);
    if (words.isEmpty() || !isLoaded())
        return false;
    // The text is kept before the field is cleared, so that save() can restore it on failure. The
    // field is cleared even when every word is already known and nothing is saved.
    const QString typed = m_newWord;
    setNewWord(QString());
    const QStringList base = baseList();
    const QStringList next = withWordsAdded(base, words);
    if (next == base)
        return false;
    save(next, typed);
    return true;
}

void VocabularyModel::removeWord(const QString &word)
{
    if (!isLoaded())
        return;
    QStringList next = baseList();
    // Matching is exact here, unlike when adding: removing "qt" leaves "Qt". The empty typed text
    // passed on means a failed removal puts nothing into the field.
    next.removeAll(word);
    save(next, QString());
}

QCoro::Task<void> VocabularyModel::save(QStringList list, QString typed)
{
    // The model can be destroyed while the save is awaited, so no member may be touched afterwards
    // until this pointer is checked. The parameters are taken by value because they must outlive
    // the caller's strings.
    QPointer self(this);
    setStatus(StatusText::Status::saving());
    SettingsPatch patch;
    patch.vocabulary = std::move(list);
    const SaveOutcome outcome = co_await m_store->trySave(std::move(patch));
    if (!self)
        co_return;
    switch (outcome.kind()) {
    case SaveOutcome::Ok:
        setStatus(StatusText::Status::saved());
        m_savedTimer->start(savedShownMs);
        co_return;
    case SaveOutcome::Dropped:
        setStatus(StatusText::Status::idle()); // signed out meanwhile
        co_return;
    case SaveOutcome::Failed:
        break;
    }
    setStatus(StatusText::Status::failed(outcome.message()));
    // What was typed is not lost: it goes back into the field unless something new is there,
    // or a later save on its way already carries every word of it.
    if (!typed.isEmpty() && m_newWord.isEmpty() && !carried(typed))
        setNewWord(typed);
}

bool VocabularyModel::carried(const QString &typed) const
{
    // Adding nothing new means all words are present: for "Foo, bar" and a base of [foo, Bar] the
    // result equals the base, so this is true.
    const QStringList base = baseList();
    return withWordsAdded(base, splitWords(typed)) == base;
}

void VocabularyModel::loadIfNeeded()
{
    if (m_store && !m_store->hasSettings())
        m_store->reload();
}

void VocabularyModel::retryLoad()
{
    // Unlike loadIfNeeded(), this reloads even when settings are present.
    if (m_store)
        m_store->reload();
}
