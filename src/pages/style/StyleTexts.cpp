/*
 * Supplies the fixed display text for the style choices, without state or side effects: a switch
 * over an enumeration picks a literal, or a style's index picks an entry from a small table.
 * Cleanup levels and writing styles take their titles from their raw values, while groups and
 * scripts have theirs written out. The functions are overloaded, so the argument types decide
 * which title or sample comes back. The samples for the cleanup levels are one sentence rewritten
 * with growing strength and have to be edited together. A value that matches no case of a switch
 * yields an empty string or list.
 */
#include "pages/style/StyleTexts.h"

namespace StyleTexts {

namespace {

// Only the first UTF-16 unit changes: "light" splits into "l" and "ight" and becomes "Light". An
// empty string stays empty, because left(1) and mid(1) both accept a string shorter than that.
QString capitalized(const QString &raw)
{
    return raw.left(1).toUpper() + raw.mid(1);
}

} // namespace

// The page text follows the raw value, so renaming a raw value also renames the title shown.
QString title(CleanupLevel level)
{
    return capitalized(rawValue(level));
}

QString title(WritingStyle style)
{
    return capitalized(rawValue(style));
}

QString summary(CleanupLevel level)
{
    // Without a default case, a compiler that warns about unhandled enumerators points here when a
    // level is added. The return after the switch covers values outside the enumeration.
    switch (level) {
    case CleanupLevel::Verbatim:
        return QStringLiteral("Exactly what you said, as it was heard. No edits, styles or instructions.");
    case CleanupLevel::Light:
        return QStringLiteral(
            "Drops ums and stutters and fixes punctuation. Your words stay as you said them.");
    case CleanupLevel::Medium:
        // "Also" in this text and the next makes each refer to the level before it, so these
        // summaries read correctly only in the order Light, Medium, High.
        return QStringLiteral(
            "Also removes false starts and self-corrections, fixes grammar and formats lists.");
    case CleanupLevel::High:
        return QStringLiteral("Also tightens wordy, rambling sentences so the point comes across clearly.");
    }
    return {};
}

QString spokenSample()
{
    // The fillers "um" and "uh", the doubled "we should" and "the the" and the absent punctuation
    // are what the written samples visibly repair. Tidying this sentence would leave the levels
    // with nothing to show.
    return QStringLiteral(
        "so um I was thinking that maybe we should uh we should push the launch to next week "
        "because the the design isn't ready yet and also the copy needs another pass I think");
}

QString writtenSample(CleanupLevel level)
{
    switch (level) {
    case CleanupLevel::Verbatim:
        // Reusing the spoken sentence keeps the two identical when the wording is edited.
        return spokenSample();
    case CleanupLevel::Light:
        // Compared with the spoken text, the fillers and doubled words are gone and punctuation is
        // added, but the opening "So" and the word "also" stay.
        return QStringLiteral(
            "So I was thinking that maybe we should push the launch to next week because the "
            "design isn't ready yet, and also the copy needs another pass, I think.");
    case CleanupLevel::Medium:
        return QStringLiteral("I was thinking that maybe we should push the launch to next week because the "
                              "design isn't ready yet, and the copy needs another pass, I think.");
    case CleanupLevel::High:
        return QStringLiteral(
            "We should push the launch to next week because the design isn't ready yet, and "
            "the copy needs another pass.");
    }
    return {};
}

QString title(AppGroup group)
{
    // These titles are whole phrases, so they are spelled out here instead of passing through
    // capitalized().
    switch (group) {
    case AppGroup::Personal:
        return QStringLiteral("Personal messages");
    case AppGroup::Work:
        return QStringLiteral("Work messages");
    case AppGroup::Email:
        return QStringLiteral("Email");
    case AppGroup::Code:
        return QStringLiteral("Code");
    case AppGroup::Other:
        return QStringLiteral("Everything else");
    }
    return {};
}

QString fallback(AppGroup group)
{
    // These names are prose and need not match desktopIds(): Personal mentions Messages, for
    // example, which has no id in its list there.
    switch (group) {
    case AppGroup::Personal:
        return QStringLiteral("WhatsApp, Messages, Telegram, Signal, Discord");
    case AppGroup::Work:
        return QStringLiteral("Slack, Microsoft Teams, Google Chat, Linear");
    case AppGroup::Email:
        return QStringLiteral("Mail, Outlook, Gmail, Spark, Superhuman");
    case AppGroup::Code:
        return QStringLiteral("Xcode, VS Code, Cursor, Zed, Terminal");
    case AppGroup::Other:
        return QStringLiteral("Notes, documents, browsers and anything not above");
    }
    return {};
}

QString sample(AppGroup group, WritingStyle style)
{
    // The style's declared index selects the text, so each table below needs one entry per
    // WritingStyle, in declaration order. Reordering the enumeration without the tables would show
    // the wrong sample, and a new style needs a fourth entry in all five tables.
    const int s = int(style);
    switch (group) {
    case AppGroup::Personal: {
        // Index 0 is lower case without a final full stop, index 1 adds capitals and the full
        // stop, and index 2 also changes the wording ("Hello", "Let's meet at 12").
        static const char *const texts[] = {
            "hey, are you free for lunch tomorrow? let's do 12 if that works for you",
            "Hey, are you free for lunch tomorrow? Let's do 12 if that works for you.",
            "Hello, are you free for lunch tomorrow? Let's meet at 12, if that works for you.",
        };
        return QString::fromUtf8(texts[s]);
    }
    case AppGroup::Work: {
        static const char *const texts[] = {
            "can you take a look at the PR before standup? I want to merge it today",
            "Can you take a look at the PR before standup? I want to merge it today.",
            "Could you take a look at the PR before standup? I would like to merge it today.",
        };
        return QString::fromUtf8(texts[s]);
    }
    case AppGroup::Email: {
        // Adjacent literals join into one string, so these lines form three entries and only the
        // commas separate them. Losing a comma would merge two samples and shorten the table. The
        // last entry contains a blank line after the greeting, so whatever shows it must cope with
        // several lines.
        static const char *const texts[] = {
            "hi Zarin, thanks for sending the deck. I'll go through it tonight and send you my notes by "
            "Friday",
            "Hi Zarin, thanks for sending the deck. I'll go through it tonight and send you my notes by "
            "Friday.",
            "Hi Zarin,\n\nThank you for sending the deck. I'll go through it tonight and send you my notes "
            "by "
            "Friday.",
        };
        return QString::fromUtf8(texts[s]);
    }
    case AppGroup::Code: {
        // The last two entries are equal on purpose of the index: the third must exist for index 2
        // to be valid, even though switching between those styles leaves this sample unchanged.
        static const char *const texts[] = {
            "rename get user to fetch user, then run npm run dev",
            "Rename get user to fetch user, then run npm run dev.",
            "Rename get user to fetch user, then run npm run dev.",
        };
        return QString::fromUtf8(texts[s]);
    }
    case AppGroup::Other: {
        static const char *const texts[] = {
            "remind me to call the bank about the card on Monday",
            "Remind me to call the bank about the card on Monday.",
            "Remind me to call the bank about the card on Monday.",
        };
        return QString::fromUtf8(texts[s]);
    }
    }
    return {};
}

QStringList desktopIds(AppGroup group)
{
    // The Linux builds of the applications each group stands for, and their usual Linux
    // counterparts, as distributions and Flathub name their desktop files. At most twelve.
    switch (group) {
    // One application can appear under several ids, since its desktop file is named differently
    // from package to package. The order matters, as it is also the order of the icons.
    case AppGroup::Personal:
        return { QStringLiteral("org.telegram.desktop.desktop"), QStringLiteral("telegramdesktop.desktop"),
            QStringLiteral("signal-desktop.desktop"), QStringLiteral("org.signal.Signal.desktop"),
            QStringLiteral("discord.desktop"), QStringLiteral("com.discordapp.Discord.desktop"),
            QStringLiteral("com.github.eneshecan.WhatsAppForLinux.desktop"),
            QStringLiteral("com.rtosta.zapzap.desktop"), QStringLiteral("element-desktop.desktop"),
            QStringLiteral("im.riot.Riot.desktop"), QStringLiteral("caprine.desktop") };
    case AppGroup::Work:
        return { QStringLiteral("slack.desktop"), QStringLiteral("com.slack.Slack.desktop"),
            QStringLiteral("teams-for-linux.desktop"),
            QStringLiteral("com.github.IsmaelMartinez.teams_for_linux.desktop"),
            QStringLiteral("Zoom.desktop"), QStringLiteral("us.zoom.Zoom.desktop"),
            QStringLiteral("mattermost-desktop.desktop"), QStringLiteral("com.mattermost.Desktop.desktop"),
            QStringLiteral("rocketchat-desktop.desktop"), QStringLiteral("chat.rocket.RocketChat.desktop") };
    case AppGroup::Email:
        return { QStringLiteral("thunderbird.desktop"), QStringLiteral("org.mozilla.Thunderbird.desktop"),
            QStringLiteral("net.thunderbird.Thunderbird.desktop"),
            QStringLiteral("org.gnome.Evolution.desktop"), QStringLiteral("org.kde.kmail2.desktop"),
            QStringLiteral("org.gnome.Geary.desktop"), QStringLiteral("mailspring.desktop"),
            QStringLiteral("com.getmailspring.Mailspring.desktop"), QStringLiteral("claws-mail.desktop"),
            QStringLiteral("com.github.vladimiry.ElectronMail.desktop") };
    case AppGroup::Code:
        // This list and the one for Other hold exactly twelve ids, the value of
        // StyleModel::maxAppsPerGroup. A thirteenth would go beyond what is looked up unless that
        // limit grows as well.
        return { QStringLiteral("code.desktop"), QStringLiteral("com.visualstudio.code.desktop"),
            QStringLiteral("codium.desktop"), QStringLiteral("cursor.desktop"),
            QStringLiteral("dev.zed.Zed.desktop"), QStringLiteral("org.gnome.Terminal.desktop"),
            QStringLiteral("org.gnome.Console.desktop"), QStringLiteral("org.kde.konsole.desktop"),
            QStringLiteral("com.mitchellh.ghostty.desktop"), QStringLiteral("dev.warp.Warp.desktop"),
            QStringLiteral("Alacritty.desktop"), QStringLiteral("kitty.desktop") };
    case AppGroup::Other:
        return { QStringLiteral("obsidian.desktop"), QStringLiteral("md.obsidian.Obsidian.desktop"),
            QStringLiteral("notion-app.desktop"), QStringLiteral("libreoffice-writer.desktop"),
            QStringLiteral("firefox-esr.desktop"), QStringLiteral("firefox.desktop"),
            QStringLiteral("org.mozilla.firefox.desktop"), QStringLiteral("google-chrome.desktop"),
            QStringLiteral("chromium.desktop"), QStringLiteral("org.chromium.Chromium.desktop"),
            QStringLiteral("brave-browser.desktop"), QStringLiteral("com.brave.Browser.desktop") };
    }
    return {};
}

QString title(OutputScript script)
{
    switch (script) {
    case OutputScript::Native:
        return QStringLiteral("Native script");
    case OutputScript::Romanized:
        return QStringLiteral("Romanized");
    case OutputScript::Mixed:
        return QStringLiteral("Mixed");
    }
    return {};
}

QString sample(OutputScript script)
{
    // One sentence is shown three ways so that the scripts can be compared directly. The digits
    // are the same ASCII digits in each.
    switch (script) {
    case OutputScript::Native:
        // The literal's bytes are decoded as UTF-8, so this file must stay saved in that encoding
        // for the Devanagari to survive.
        return QString::fromUtf8("मेरा फोन नंबर है 5550100100");
    case OutputScript::Romanized:
        return QStringLiteral("mera phone number hai 5550100100");
    case OutputScript::Mixed:
        // Only "phone number" is in Latin letters here; the Hindi words around it keep their own
        // script.
        return QString::fromUtf8("मेरा phone number है 5550100100");
    }
    return {};
}

} // namespace StyleTexts
