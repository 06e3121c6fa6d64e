/*
 * Sets up the Vocabulary page's word list and its save. routeVocabulary picks the replies for
 * reading and writing settings before the page asks for them, and driveVocabulary then adds a word
 * through the page's model so that the save reply comes into play. Both functions rely on the same
 * new word, Whitefield.
 */
#include "vocabulary_shot.h"

#include <QQuickItem>

#include "pages/vocabulary/VocabularyModel.h"
#include "support/FakeService.h"
#include "support/StoreEnv.h"

namespace {

// Sixty words of ordinary lengths; every seventh was learned from a correction.
void sixtyWords(QStringList &words, QStringList &learned)
{
    static const char *const stems[] = { "Kubernetes", "Koramangala", "mycrew", "Kivan", "Ana Lindqvist",
        "Postgres", "Grafana", "OKR", "Indiranagar", "Figma", "Jira", "roadmap", "Sayvo", "Bengaluru",
        "Priyanka", "Terraform", "standup", "Zoë", "Notion", "Q3 offsite" };
    // The stems repeat three times with a number to keep the words distinct: 0 gives "Kubernetes",
    // 20 gives "Kubernetes 2" and 59 gives "Q3 offsite 3".
    for (int i = 0; i < 60; ++i) {
        const QString stem = QString::fromUtf8(stems[i % 20]);
        const QString word = i < 20 ? stem : QStringLiteral("%1 %2").arg(stem).arg(i / 20 + 1);
        words.append(word);
        // Picks 3, 10, 17 and so on up to 59, nine words in all.
        if (i % 7 == 3)
            learned.append(word);
    }
}

} // namespace

bool routeVocabulary(const QString &state, StoreEnv &env)
{
    using Reply = FakeService::Reply;
    QStringList words;
    QStringList learned;
    if (state != u"empty")
        sixtyWords(words, learned);
    Reply settings = Reply::json(200, StoreEnv::settingsJsonWithWords(words, learned));
    if (state == u"loading") {
        settings.hang = true;
    } else if (state == u"failed") {
        settings = Reply::error(503, QStringLiteral("unavailable"),
            QStringLiteral("Sayvo is down for maintenance. Try again in a few minutes."));
    } else if (state != u"empty" && state != u"words" && state != u"saving" && state != u"saved"
        && state != u"failure") {
        // An unknown state leaves before either route is set, so the service is unchanged.
        return false;
    }
    env.service.route("GET", QStringLiteral("/v1/settings"), settings);

    // The save answers with the list it was sent, as the service does.
    Reply saved
        = Reply::json(200, StoreEnv::settingsJsonWithWords(words + QStringList { "Whitefield" }, learned));
    // The hanging reply keeps the add waiting; the refusal replaces the whole reply.
    if (state == u"saving")
        saved.hang = true;
    else if (state == u"failure")
        saved = Reply::error(422, QStringLiteral("too_many_words"),
            QStringLiteral("Your vocabulary is full. Remove a few words and try again."));
    env.service.route("PUT", QStringLiteral("/v1/settings"), saved);
    return true;
}

void driveVocabulary(const QString &state, QQuickItem *page)
{
    // The page passed in must itself carry the model_ property. With no page or no model, nothing
    // happens.
    auto *vocabulary = page ? page->property("model_").value<VocabularyModel *>() : nullptr;
    if (!vocabulary)
        return;
    if (state == u"saving" || state == u"saved" || state == u"failure") {
        vocabulary->setNewWord(QStringLiteral("Whitefield"));
        vocabulary->addWords();
    }
}
