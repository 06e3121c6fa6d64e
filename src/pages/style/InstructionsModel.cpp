#include "pages/style/InstructionsModel.h"

#include "base/QmlInstances.h"
#include "base/Timers.h"
#include "pages/common/PagesLog.h"
#include "service/SettingsSaveQueue.h"
#include "service/SettingsStore.h"

#include <QQmlEngine>
#include <exception>

namespace {

QString composed(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

// Whether a save of text would change nothing the service will hold once every save made so
// far is answered: the newest queued or in-flight text, else the stored one. An edit undone
// while its save is on the way differs from that save and is sent.
bool storeHolds(const SettingsStore &store, const QString &text)
{
    if (const auto pending = store.saves().pendingInstructions())
        return InstructionsModel::sameText(*pending, text);
    return store.settings() && InstructionsModel::sameText(store.settings()->customInstructions, text);
}

SettingsPatch patchOf(const QString &text)
{
    SettingsPatch patch;
    patch.customInstructions = text; // as typed: untrimmed, possibly empty
    return patch;
}

} // namespace

InstructionsModel::InstructionsModel(QObject *parent)
    : QObject(parent)
{
}

InstructionsModel::InstructionsModel(SettingsStore &store, Timers &timers, QObject *parent)
    : QObject(parent)
{
    bind(&store, &timers);
}

InstructionsModel::~InstructionsModel()
{
    flushSave();
}

void InstructionsModel::classBegin()
{
    const QObject *engine = qmlEngine(this);
    SettingsStore *store = QmlInstances::lookup<SettingsStore>(engine);
    Timers *timers = QmlInstances::lookup<Timers>(engine);
    if (store && timers)
        bind(store, timers);
}

void InstructionsModel::bind(SettingsStore *store, Timers *timers)
{
    m_store = store;
    m_debounce = timers->createTimer(this);
    connect(m_debounce, &Timer::timeout, this, &InstructionsModel::save);
    m_savedTimer = timers->createTimer(this);
    connect(m_savedTimer, &Timer::timeout, this, [this] {
        if (m_status.kind() == StatusText::Saved)
            setStatus(StatusText::Status::idle());
    });
    connect(store, &SettingsStore::settingsChanged, this, [this] {
        if (!m_loaded)
            takeStoredText();
    });
    connect(store, &SettingsStore::flushRequested, this, &InstructionsModel::flushSave);
}

// ---------------------------------------------------------------- what the section shows

QStringList InstructionsModel::ideas()
{
    return {
        QStringLiteral(
            "I'm a doctor. Use proper medical terms, like \"myocardial infarction\" rather than \"heart "
            "attack\"."),
        QStringLiteral("I mix Hindi and English. Keep the English words in English."),
        QStringLiteral("Use British spelling and the Oxford comma."),
        QStringLiteral("Never use exclamation marks."),
        QString::fromUtf8("When I say \"smiley\", add \xF0\x9F\x99\x82."),
        QStringLiteral("Spell out numbers under ten as words."),
    };
}

QString InstructionsModel::placeholder()
{
    return QStringLiteral(
        "For example: I'm a product manager. Keep my sentences short, and turn anything that "
        "sounds like a to-do into a bullet point.");
}

QString InstructionsModel::description() const
{
    return m_active
        ? QStringLiteral("Anything else about how you write. Sayvo follows these on every dictation, "
                         "after the cleanup and style above.")
        : QStringLiteral("These don't apply while cleanup is Verbatim.");
}

QStringList InstructionsModel::remainingIdeas() const
{
    const QString text = composed(m_instructions);
    QStringList out;
    for (const QString &idea : ideas()) {
        if (!text.contains(composed(idea), Qt::CaseSensitive))
            out.append(idea);
    }
    return out;
}

bool InstructionsModel::sameText(const QString &a, const QString &b)
{
    return a == b || composed(a) == composed(b);
}

QString InstructionsModel::withIdea(const QString &text, const QString &idea)
{
    const QString base = text.trimmed();
    return base.isEmpty() ? idea : base + u'\n' + idea;
}

bool InstructionsModel::saveWaiting() const
{
    return m_debounce && m_debounce->isActive();
}

void InstructionsModel::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    Q_EMIT activeChanged();
}

void InstructionsModel::setStatus(const StatusText::Status &status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

// ---------------------------------------------------------------- loading

void InstructionsModel::load()
{
    if (!m_store || m_loaded)
        return;
    if (m_store->hasSettings())
        takeStoredText();
    else
        m_store->reload(); // the store's change brings the text
}

void InstructionsModel::takeStoredText()
{
    if (!m_store || !m_store->settings())
        return;
    // The stored text needs no saving: it is not scheduled, so a value another editor
    // stores meanwhile is not overwritten with this one.
    m_loaded = true;
    m_instructions = m_store->settings()->customInstructions;
    Q_EMIT loadedChanged();
    Q_EMIT instructionsChanged();
}

// ---------------------------------------------------------------- editing and saving

void InstructionsModel::setInstructions(const QString &text)
{
    if (m_instructions == text)
        return;
    m_instructions = text;
    Q_EMIT instructionsChanged();
    // Each change replaces the waiting save; nothing is saved before the stored text is in.
    if (m_loaded && m_debounce)
        m_debounce->start(debounceMs);
}

// Ideas and Clear edit the text the editor shows, so like the editor they wait for the stored
// text: before it, the change would be lost or would overwrite it.
void InstructionsModel::addIdea(const QString &idea)
{
    if (!m_loaded)
        return;
    setInstructions(withIdea(m_instructions, idea));
}

void InstructionsModel::clear()
{
    if (!m_loaded)
        return;
    setInstructions(QString());
}

void InstructionsModel::save()
{
    if (m_debounce)
        m_debounce->stop();
    if (!m_store || storeHolds(*m_store, m_instructions))
        return;
    send(m_instructions);
}

QCoro::Task<void> InstructionsModel::send(QString text)
{
    QPointer self(this);
    setStatus(StatusText::Status::saving());
    const SaveOutcome outcome = co_await m_store->trySave(patchOf(text));
    if (!self)
        co_return;
    switch (outcome.kind()) {
    case SaveOutcome::Ok:
        // The editor keeps what the user typed, even when the service stored another form.
        setStatus(StatusText::Status::saved());
        m_savedTimer->start(savedShownMs);
        break;
    case SaveOutcome::Failed:
        setStatus(StatusText::Status::failed(outcome.message()));
        break;
    case SaveOutcome::Dropped:
        setStatus(StatusText::Status::idle()); // signed out meanwhile
        break;
    }
}

void InstructionsModel::flushSave()
{
    if (!saveWaiting())
        return;
    m_debounce->stop();
    if (!m_store || storeHolds(*m_store, m_instructions))
        return;
    sendDetached(*m_store, m_instructions);
}

QCoro::Task<void> InstructionsModel::sendDetached(SettingsStore &store, QString text)
{
    const SaveOutcome outcome = co_await store.trySave(patchOf(text));
    if (outcome.isFailed())
        qCWarning(lcPages).noquote() << "Saving the instructions failed:" << outcome.message();
}
