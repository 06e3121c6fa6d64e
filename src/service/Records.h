/*
 * Declares the plain values that pass between the client and the service, and the text form of the
 * settings' enumerations. Replies become records through the static fromJson functions, which take
 * a JsonReader, while SettingsPatch goes the other way through toJson. The enumerations are tied
 * to their wire texts by position: the helper templates index a table of strings with the case's
 * number, so both lists must keep the same order. A std::optional member keeps "not given" apart
 * from an empty or zero value.
 */
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

class JsonReader;

// The value records exchanged with the service. Readers are strict (see JsonReader); the
// one record the client writes, SettingsPatch, leaves absent members out.

// ---- The settings' enumerations: on the wire, the exact raw value.

enum class OutputScript { Native, Romanized, Mixed };
enum class CleanupLevel { Verbatim, Light, Medium, High };
enum class WritingStyle { Casual, Balanced, Formal };
enum class AppGroup { Personal, Work, Email, Code, Other };

// Only declared here, so rawValue, enumFromRaw and allCases fail to compile for an enumeration
// that has no specialization with a raw table.
template <typename E> struct EnumInfo;

template <> struct EnumInfo<OutputScript>
{
    // Entry i is the text of the case numbered i: Romanized is 1 and reads "romanized". A case
    // added or moved in the enum needs the same change here.
    static constexpr std::array<const char *, 3> raw { "native", "romanized", "mixed" };
};
template <> struct EnumInfo<CleanupLevel>
{
    static constexpr std::array<const char *, 4> raw { "verbatim", "light", "medium", "high" };
};
template <> struct EnumInfo<WritingStyle>
{
    static constexpr std::array<const char *, 3> raw { "casual", "balanced", "formal" };
};
template <> struct EnumInfo<AppGroup>
{
    static constexpr std::array<const char *, 5> raw { "personal", "work", "email", "code", "other" };
};

template <typename E> QString rawValue(E value)
{
    // at() checks the index, so a number outside the table throws std::out_of_range instead of
    // reading past it. CleanupLevel::Medium is 2 and gives "medium".
    return QString::fromLatin1(EnumInfo<E>::raw.at(std::size_t(value)));
}

// The case whose raw value is exactly text (case-sensitive), or none.
template <typename E> std::optional<E> enumFromRaw(const QString &text)
{
    // The position of the matching text is cast back to the case, the reverse of rawValue: "email"
    // matches entry 2 of the AppGroup table and gives AppGroup::Email.
    for (std::size_t i = 0; i < EnumInfo<E>::raw.size(); ++i)
        if (text == QLatin1String(EnumInfo<E>::raw[i]))
            return E(i);
    return std::nullopt;
}

// Every case, in declaration order.
template <typename E> QList<E> allCases()
{
    QList<E> out;
    // The table's size stands for the number of cases, so a case without a text would be left out
    // of the list.
    for (std::size_t i = 0; i < EnumInfo<E>::raw.size(); ++i)
        out.append(E(i));
    return out;
}

// ---- Records

struct APIUser
{
    QString id;
    QString email;
    std::optional<QString> name;
    qint64 wordsRemaining = 0;
    std::optional<qint64> wordsPerDay;

    static APIUser fromJson(const JsonReader &json);
    // Compares member by member, so a new member takes part in equality without a change here. An
    // optional holding zero is not equal to none.
    bool operator==(const APIUser &) const = default;
};

struct WordsPricing
{
    qint64 rupeesPerThousand = 0;
    qint64 minWords = 0;
    qint64 stepWords = 0;
    qint64 maxWords = 0;
    qint64 wordsPerUnit = 0;
    bool inIndia = false;
    QString displayCurrency;
    QStringList currencies;
    std::optional<QString> localCurrency;
    std::optional<double> localUnitPrice;
    bool available = false;

    // minWords, twice and five times it, keeping those not above maxWords.
    QList<qint64> presets() const;

    static WordsPricing fromJson(const JsonReader &json);
    bool operator==(const WordsPricing &) const = default;
};

struct AppStyles
{
    WritingStyle personal = WritingStyle::Balanced;
    WritingStyle work = WritingStyle::Balanced;
    WritingStyle email = WritingStyle::Balanced;
    WritingStyle code = WritingStyle::Balanced;
    WritingStyle other = WritingStyle::Balanced;

    WritingStyle style(AppGroup group) const;

    static AppStyles fromJson(const JsonReader &json);
    bool operator==(const AppStyles &) const = default;
};

struct RemoteSettings
{
    QString customInstructions;
    QStringList vocabulary;
    // None and an empty list are different values here and compare unequal.
    std::optional<QStringList> learnedVocabulary;
    OutputScript outputScript = OutputScript::Native;
    CleanupLevel cleanupLevel = CleanupLevel::Medium;
    AppStyles styles;

    static RemoteSettings fromJson(const JsonReader &json);
    bool operator==(const RemoteSettings &) const = default;
};

// A partial update of the settings: only the members being changed are present.
struct SettingsPatch
{
    // An empty string held here is a change to the empty text, whereas none means no change.
    std::optional<QString> customInstructions;
    std::optional<QStringList> vocabulary;
    std::optional<OutputScript> outputScript;
    std::optional<CleanupLevel> cleanupLevel;
    // Keyed by group, so a patch can name some groups and leave the others alone.
    std::optional<QMap<AppGroup, WritingStyle>> styles;

    QJsonObject toJson() const;
};

struct LearnResult
{
    std::optional<QString> term;
    bool added = false;
    RemoteSettings settings;

    static LearnResult fromJson(const JsonReader &json);
};

struct RemoteRecording
{
    QString id;
    QDateTime createdAt;
    qint64 durationMs = 0;
    QString transcript;
    qint64 words = 0;
    std::optional<qint64> latencyMs;
    QString outputScript; // as the service wrote it: any value reads
    QString model;
    std::optional<QString> appName;
    std::optional<QString> rawTranscript;
    std::optional<qint64> polishMs;

    static RemoteRecording fromJson(const JsonReader &json);
    bool operator==(const RemoteRecording &) const = default;
};

struct RecordingStats
{
    qint64 dictations = 0;
    qint64 words = 0;
    qint64 durationMs = 0;

    static RecordingStats fromJson(const JsonReader &json);
    bool operator==(const RecordingStats &) const = default;
};

struct RemoteDevice
{
    QString id;
    std::optional<QString> name;
    std::optional<QString> secret;
    std::optional<QString> firmware;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> lastSeenAt;

    static RemoteDevice fromJson(const JsonReader &json);
    bool operator==(const RemoteDevice &) const = default;
};

struct RemoteNote
{
    QString id;
    std::optional<QString> deviceId;
    std::optional<QString> clientKey;
    QDateTime recordedAt;
    qint64 durationMs = 0;
    std::optional<qint64> audioBytes;
    QString status;
    std::optional<QString> title;
    std::optional<QString> transcript;
    std::optional<QString> rawTranscript;
    std::optional<qint64> words;
    std::optional<QString> error;

    static RemoteNote fromJson(const JsonReader &json);
    bool operator==(const RemoteNote &) const = default;
};

// Lets these records be carried in a QVariant. The macro needs the complete type, so these lines
// must stay below the definitions.
Q_DECLARE_METATYPE(APIUser)
Q_DECLARE_METATYPE(WordsPricing)
Q_DECLARE_METATYPE(RemoteSettings)
Q_DECLARE_METATYPE(RemoteRecording)
Q_DECLARE_METATYPE(RecordingStats)
Q_DECLARE_METATYPE(RemoteDevice)
Q_DECLARE_METATYPE(RemoteNote)
