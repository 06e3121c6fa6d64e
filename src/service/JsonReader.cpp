/*
 * Reads a JSON reply member by member and hands out typed values, throwing DecodeError at the
 * first mismatch. fromBody parses the bytes into a root reader with an empty path, and object()
 * makes a nested reader whose path is one step longer. The accessors go through require or
 * optional for presence and type, then through toInteger, toCount, stringsOf or parseDate where
 * the JSON type alone says too little. A reader keeps its own object and path and its accessors
 * change neither, so members can be read in whatever order suits the caller.
 */
#include "service/JsonReader.h"

#include "base/Log.h"
#include "service/ServiceLog.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

JsonReader::JsonReader(QJsonObject object, QString path)
    : m_object(std::move(object))
    , m_path(std::move(path))
{
}

JsonReader JsonReader::fromBody(const QByteArray &body)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError(QStringLiteral("The service's reply is not valid JSON (%1 at offset %2).")
                              .arg(error.errorString())
                              .arg(error.offset));
    // Valid JSON can still be an array: "[]" gets past the parser and is refused here.
    if (!doc.isObject())
        throw DecodeError(QStringLiteral("The service's reply is not a JSON object."));
    return JsonReader(doc.object());
}

QString JsonReader::memberPath(const QString &key) const
{
    // The root has an empty path, so its members get no leading dot: "styles" at the root, then
    // "styles.work" one level down.
    return m_path.isEmpty() ? key : m_path + u'.' + key;
}

QString JsonReader::mismatch(const QString &path, const char *what)
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside a member's name is
    // not taken for a placeholder.
    return QStringLiteral("The service's reply could not be read: \"%1\" is not %2.")
        .arg(path, QString::fromLatin1(what));
}

QJsonValue JsonReader::require(const QString &key, QJsonValue::Type type, const char *what) const
{
    const QJsonValue value = m_object.value(key);
    // An absent key comes back as undefined. It and an explicit null are both reported as missing,
    // before the type check could call them a wrong type.
    if (value.isUndefined() || value.isNull())
        throw DecodeError(
            QStringLiteral("The service's reply could not be read: \"%1\" is missing.").arg(memberPath(key)));
    if (value.type() != type)
        throw DecodeError(mismatch(memberPath(key), what));
    return value;
}

std::optional<QJsonValue> JsonReader::optional(
    const QString &key, QJsonValue::Type type, const char *what) const
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    // Being optional excuses absence, not a wrong type: a number where a string belongs still
    // throws.
    if (value.type() != type)
        throw DecodeError(mismatch(memberPath(key), what));
    return value;
}

std::optional<qint64> JsonReader::toInteger(const QJsonValue &value)
{
    // Qt keeps integral JSON numbers as 64-bit integers; anything else arrives as a double
    // and counts only when it is a whole number within range.
    const QVariant v = value.toVariant();
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
        return v.toLongLong();
    const double d = value.toDouble();
    // The bounds are -2^63, which fits a qint64, and 2^63, which is one too large; hence "<" below
    // and ">=" above. The cast that follows is undefined for a double outside that range.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18)
        return std::nullopt;
    return qint64(d);
}

QString JsonReader::string(const QString &key) const
{
    return require(key, QJsonValue::String, "a string").toString();
}

std::optional<QString> JsonReader::optString(const QString &key) const
{
    if (auto v = optional(key, QJsonValue::String, "a string"))
        return v->toString();
    return std::nullopt;
}

qint64 JsonReader::integer(const QString &key) const
{
    // JSON has one number type, which Qt calls Double, so require lets 2.5 through and toInteger
    // is what turns it down.
    const auto n = toInteger(require(key, QJsonValue::Double, "an integer"));
    if (!n)
        throw DecodeError(mismatch(memberPath(key), "an integer"));
    return *n;
}

std::optional<qint64> JsonReader::optInteger(const QString &key) const
{
    const auto v = optional(key, QJsonValue::Double, "an integer");
    if (!v)
        return std::nullopt;
    // Absence has already returned, so an empty result here means a number that is present but
    // fractional or too large, and that is an error.
    const auto n = toInteger(*v);
    if (!n)
        throw DecodeError(mismatch(memberPath(key), "an integer"));
    return n;
}

qint64 JsonReader::toCount(const QJsonValue &value, const QString &path)
{
    // Within 64 bits the value is clamped: -3 gives 0 and 5000000000000 gives maxCount.
    if (const auto n = toInteger(value))
        return std::clamp<qint64>(*n, 0, maxCount);
    // A whole number beyond 64 bits still reads as a count, at the nearest end.
    const double d = value.toDouble();
    // toInteger also fails for fractions, which have no nearest count: 2.5 throws here, while 1e20
    // goes on to become maxCount and -1e20 becomes 0.
    if (!std::isfinite(d) || std::trunc(d) != d)
        throw DecodeError(mismatch(path, "an integer"));
    return d < 0 ? 0 : maxCount;
}

qint64 JsonReader::count(const QString &key) const
{
    return toCount(require(key, QJsonValue::Double, "an integer"), memberPath(key));
}

std::optional<qint64> JsonReader::optCount(const QString &key) const
{
    const auto v = optional(key, QJsonValue::Double, "an integer");
    if (!v)
        return std::nullopt;
    return toCount(*v, memberPath(key));
}

void JsonReader::reportSkipped(const QString &path, const DecodeError &error)
{
    // The description can quote text from the reply, such as a malformed date, so it goes through
    // Log::outside before it is logged.
    qCWarning(lcApi).noquote()
        << QStringLiteral("Skipped the record %1: %2").arg(path, Log::outside(error.description()));
}

double JsonReader::number(const QString &key) const
{
    return require(key, QJsonValue::Double, "a number").toDouble();
}

std::optional<double> JsonReader::optNumber(const QString &key) const
{
    if (auto v = optional(key, QJsonValue::Double, "a number"))
        return v->toDouble();
    return std::nullopt;
}

bool JsonReader::boolean(const QString &key) const
{
    return require(key, QJsonValue::Bool, "a boolean").toBool();
}

namespace {
QStringList stringsOf(const QJsonArray &array, const QString &path)
{
    QStringList out;
    out.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        // One element of another type fails the whole list, and the message gives its index, as in
        // "vocabulary[2]".
        if (!array.at(i).isString())
            throw DecodeError(
                QStringLiteral("The service's reply could not be read: \"%1[%2]\" is not a string.")
                    .arg(path)
                    .arg(i));
        out.append(array.at(i).toString());
    }
    return out;
}
} // namespace

QStringList JsonReader::strings(const QString &key) const
{
    return stringsOf(require(key, QJsonValue::Array, "a list").toArray(), memberPath(key));
}

std::optional<QStringList> JsonReader::optStrings(const QString &key) const
{
    if (auto v = optional(key, QJsonValue::Array, "a list"))
        return stringsOf(v->toArray(), memberPath(key));
    return std::nullopt;
}

QDateTime JsonReader::date(const QString &key) const
{
    const QString text = string(key);
    if (auto d = parseDate(text))
        return *d;
    throw DecodeError(QStringLiteral("Bad date ") + text);
}

std::optional<QDateTime> JsonReader::optDate(const QString &key) const
{
    // optString already throws for a member that is not a string; what is left to tell apart is no
    // date and a date that does not parse.
    const auto text = optString(key);
    if (!text)
        return std::nullopt;
    if (auto d = parseDate(*text))
        return d;
    throw DecodeError(QStringLiteral("Bad date ") + *text);
}

JsonReader JsonReader::object(const QString &key) const
{
    return JsonReader(require(key, QJsonValue::Object, "an object").toObject(), memberPath(key));
}

std::optional<QDateTime> JsonReader::parseDate(const QString &text)
{
    // QDateTime alone also takes a bare date, a missing zone, a space or a lower-case "t"
    // or "z"; the service never sends those, so they are refused before Qt sees the text.
    static const QRegularExpression form(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{1,9})?(Z|[+-]\d{2}:\d{2})$)"));
    const auto match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // Qt reads at most milliseconds; longer fractions are cut to three digits first.
    QString normalized = text;
    // The capture includes the dot, so four characters are a dot and three digits. ".123456789"
    // becomes ".123"; digits are cut, not rounded.
    const QString fraction = match.captured(1);
    if (fraction.size() > 4)
        normalized.replace(match.capturedStart(1), fraction.size(), fraction.left(4));
    const QString zone = match.captured(2);
    if (zone != u"Z") {
        // The pattern takes any two digits, so offsets such as "+24:00" or "+05:60" have to be
        // stopped here. In "+05:30" the hours start at index 1 and the minutes at index 4.
        const int hours = zone.mid(1, 2).toInt();
        const int minutes = zone.mid(4, 2).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
    }
    QDateTime parsed = QDateTime::fromString(normalized, Qt::ISODateWithMs);
    // The pattern knows nothing of the calendar; a day like 2024-02-30 fails here.
    if (!parsed.isValid())
        return std::nullopt;
    // Qt rolls "24:00:00" over to the next day; RFC 3339 has no such hour.
    if (text.mid(11, 2).toInt() > 23)
        return std::nullopt;
    // Results are in UTC whatever the offset was: 2024-01-01T00:30:00+05:30 becomes
    // 2023-12-31T19:00:00Z.
    return parsed.toUTC();
}

QString JsonReader::formatDate(const QDateTime &date)
{
    // Converting first makes the text end in "Z", a form parseDate accepts. Milliseconds are lost
    // on the way, so 12:00:00.900 comes back as 12:00:00.
    return date.toUTC().toString(Qt::ISODate);
}
