/*
 * Maps JSON replies of the service to plain records, and a settings patch back to JSON. Each
 * fromJson fills a local record through JsonReader, and the accessor it picks decides whether a
 * member may be missing and whether a number is clamped. The first member that does not fit
 * throws, so no half-filled record is returned. Records nest through json.record: LearnResult
 * reads RemoteSettings, which reads AppStyles, and the path in an error grows along.
 * SettingsPatch::toJson goes the other way and writes just the fields that are set.
 */
#include "service/Records.h"

#include "service/JsonReader.h"

#include <QJsonArray>

namespace {

template <typename E> E readEnum(const JsonReader &json, const QString &key)
{
    // A missing or non-text member throws here, so the error below is about a value that is
    // present but unknown.
    const QString text = json.string(key);
    if (auto value = enumFromRaw<E>(text))
        return *value;
    // The text comes from the reply. Passing both arguments in one arg() call keeps a "%1" inside
    // it from being replaced.
    throw DecodeError(
        QStringLiteral("The service's reply could not be read: \"%1\" has the unknown value \"%2\".")
            .arg(json.memberPath(key), text));
}

} // namespace

QList<qint64> WordsPricing::presets() const
{
    QList<qint64> out;
    // Offers one, two and five times the minimum, as far as the maximum allows. With minWords 1000
    // and maxWords 4000 the list is 1000 and 2000, as 5000 is too many; a minimum above the
    // maximum gives an empty list.
    for (qint64 factor : { 1, 2, 5 }) {
        qint64 amount = 0;
        // An amount too large for 64 bits is certainly above maxWords.
        if (__builtin_mul_overflow(minWords, factor, &amount))
            continue;
        if (amount <= maxWords)
            out.append(amount);
    }
    return out;
}

WritingStyle AppStyles::style(AppGroup group) const
{
    switch (group) {
    case AppGroup::Personal:
        return personal;
    case AppGroup::Work:
        return work;
    case AppGroup::Email:
        return email;
    case AppGroup::Code:
        return code;
    case AppGroup::Other:
        return other;
    }
    // The switch has no default, so a compiler can warn when a new group is not handled. A value
    // outside the enumerators ends up here.
    return other;
}

APIUser APIUser::fromJson(const JsonReader &json)
{
    APIUser u;
    u.id = json.string(QStringLiteral("id"));
    u.email = json.string(QStringLiteral("email"));
    u.name = json.optString(QStringLiteral("name"));
    u.wordsRemaining = json.count(QStringLiteral("words_remaining"));
    // Absent stays distinct from 0: a missing or null member gives no value, while a negative
    // number is read as 0.
    u.wordsPerDay = json.optCount(QStringLiteral("words_per_day"));
    return u;
}

WordsPricing WordsPricing::fromJson(const JsonReader &json)
{
    WordsPricing p;
    // The pricing figures use integer(), not count(): they are taken as sent, negative ones
    // included, and a number beyond 64 bits throws instead of being clamped. This is why presets()
    // has to check its multiplication.
    p.rupeesPerThousand = json.integer(QStringLiteral("rupees_per_thousand"));
    p.minWords = json.integer(QStringLiteral("min_words"));
    p.stepWords = json.integer(QStringLiteral("step_words"));
    p.maxWords = json.integer(QStringLiteral("max_words"));
    p.wordsPerUnit = json.integer(QStringLiteral("words_per_unit"));
    p.inIndia = json.boolean(QStringLiteral("in_india"));
    p.displayCurrency = json.string(QStringLiteral("display_currency"));
    p.currencies = json.strings(QStringLiteral("currencies"));
    // The local currency and its price are read independently, so either can be present without
    // the other.
    p.localCurrency = json.optString(QStringLiteral("local_currency"));
    p.localUnitPrice = json.optNumber(QStringLiteral("local_unit_price"));
    p.available = json.boolean(QStringLiteral("available"));
    return p;
}

AppStyles AppStyles::fromJson(const JsonReader &json)
{
    AppStyles s;
    // All five groups are required, and one unknown style fails the whole record, along with the
    // RemoteSettings around it.
    s.personal = readEnum<WritingStyle>(json, QStringLiteral("personal"));
    s.work = readEnum<WritingStyle>(json, QStringLiteral("work"));
    s.email = readEnum<WritingStyle>(json, QStringLiteral("email"));
    s.code = readEnum<WritingStyle>(json, QStringLiteral("code"));
    s.other = readEnum<WritingStyle>(json, QStringLiteral("other"));
    return s;
}

RemoteSettings RemoteSettings::fromJson(const JsonReader &json)
{
    RemoteSettings s;
    s.customInstructions = json.string(QStringLiteral("custom_instructions"));
    s.vocabulary = json.strings(QStringLiteral("vocabulary"));
    // A missing or null list gives no value, whereas "[]" gives an empty list.
    s.learnedVocabulary = json.optStrings(QStringLiteral("learned_vocabulary"));
    s.outputScript = readEnum<OutputScript>(json, QStringLiteral("output_script"));
    s.cleanupLevel = readEnum<CleanupLevel>(json, QStringLiteral("cleanup_level"));
    s.styles = json.record<AppStyles>(QStringLiteral("styles"));
    return s;
}

QJsonObject SettingsPatch::toJson() const
{
    QJsonObject o;
    // The test is whether a value is set, not whether it is empty: an empty text is sent as "",
    // and an unset one leaves the key out. A patch with nothing set becomes {}.
    if (customInstructions)
        o.insert(QStringLiteral("custom_instructions"), *customInstructions);
    if (vocabulary)
        o.insert(QStringLiteral("vocabulary"), QJsonArray::fromStringList(*vocabulary));
    if (outputScript)
        o.insert(QStringLiteral("output_script"), rawValue(*outputScript));
    if (cleanupLevel)
        o.insert(QStringLiteral("cleanup_level"), rawValue(*cleanupLevel));
    if (styles) {
        QJsonObject map;
        // Just the groups in the map are written. A map that is set but empty still sends "styles"
        // as an empty object.
        for (auto it = styles->cbegin(); it != styles->cend(); ++it)
            map.insert(rawValue(it.key()), rawValue(it.value()));
        o.insert(QStringLiteral("styles"), map);
    }
    return o;
}

LearnResult LearnResult::fromJson(const JsonReader &json)
{
    LearnResult r;
    r.term = json.optString(QStringLiteral("term"));
    r.added = json.boolean(QStringLiteral("added"));
    // The full settings are required even when "added" is false.
    r.settings = json.record<RemoteSettings>(QStringLiteral("settings"));
    return r;
}

RemoteRecording RemoteRecording::fromJson(const JsonReader &json)
{
    RemoteRecording r;
    r.id = json.string(QStringLiteral("id"));
    // Stored in UTC, as parseDate converts the offset. A malformed date fails the record, which
    // recordsSkippingBad then leaves out of its list.
    r.createdAt = json.date(QStringLiteral("created_at"));
    r.durationMs = json.count(QStringLiteral("duration_ms"));
    r.transcript = json.string(QStringLiteral("transcript"));
    r.words = json.count(QStringLiteral("words"));
    r.latencyMs = json.optCount(QStringLiteral("latency_ms"));
    // Kept as plain text, unlike the enum in RemoteSettings, so a script this program does not
    // know does not cost the recording.
    r.outputScript = json.string(QStringLiteral("output_script"));
    r.model = json.string(QStringLiteral("model"));
    r.appName = json.optString(QStringLiteral("app_name"));
    r.rawTranscript = json.optString(QStringLiteral("raw_transcript"));
    r.polishMs = json.optCount(QStringLiteral("polish_ms"));
    return r;
}

RecordingStats RecordingStats::fromJson(const JsonReader &json)
{
    RecordingStats s;
    // Totals are capped at JsonReader::maxCount, and a missing one fails the record instead of
    // reading as 0.
    s.dictations = json.count(QStringLiteral("dictations"));
    s.words = json.count(QStringLiteral("words"));
    s.durationMs = json.count(QStringLiteral("duration_ms"));
    return s;
}

RemoteDevice RemoteDevice::fromJson(const JsonReader &json)
{
    RemoteDevice d;
    d.id = json.string(QStringLiteral("id"));
    d.name = json.optString(QStringLiteral("name"));
    // Absent when the reply leaves it out, so callers must check before using it.
    d.secret = json.optString(QStringLiteral("secret"));
    d.firmware = json.optString(QStringLiteral("firmware"));
    // Either date may be missing, but one that is present and malformed fails the whole device.
    d.createdAt = json.optDate(QStringLiteral("created_at"));
    d.lastSeenAt = json.optDate(QStringLiteral("last_seen_at"));
    return d;
}

RemoteNote RemoteNote::fromJson(const JsonReader &json)
{
    RemoteNote n;
    n.id = json.string(QStringLiteral("id"));
    n.deviceId = json.optString(QStringLiteral("device_id"));
    n.clientKey = json.optString(QStringLiteral("client_key"));
    n.recordedAt = json.date(QStringLiteral("recorded_at"));
    n.durationMs = json.count(QStringLiteral("duration_ms"));
    // No value means that the reply gave no size, which differs from a size of 0.
    n.audioBytes = json.optCount(QStringLiteral("audio_bytes"));
    // Plain text, so an unfamiliar status does not make the note unreadable; whoever compares it
    // must allow for unknown values.
    n.status = json.string(QStringLiteral("status"));
    n.title = json.optString(QStringLiteral("title"));
    n.transcript = json.optString(QStringLiteral("transcript"));
    n.rawTranscript = json.optString(QStringLiteral("raw_transcript"));
    n.words = json.optCount(QStringLiteral("words"));
    n.error = json.optString(QStringLiteral("error"));
    return n;
}
