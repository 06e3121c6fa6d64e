#pragma once

#include "service/ServiceErrors.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <functional>
#include <optional>

// Strict reading of one JSON object of a reply: a required member must be present, not
// null and of its type; an optional one may be missing or null but not of another type.
// Any violation throws DecodeError naming the member's path, so one bad member fails the
// whole reply.
class JsonReader
{
public:
    explicit JsonReader(QJsonObject object, QString path = {});

    // The whole body must be one JSON object.
    static JsonReader fromBody(const QByteArray &body);

    QString string(const QString &key) const;
    std::optional<QString> optString(const QString &key) const;
    qint64 integer(const QString &key) const;
    std::optional<qint64> optInteger(const QString &key) const;
    // A count the pages show (words, durations, sizes): a whole number, read as 0 when
    // negative and as maxCount when larger, so no page shows "-3 words" and no sum or
    // product of a few counts overflows.
    static constexpr qint64 maxCount = 999'999'999'999;
    qint64 count(const QString &key) const;
    std::optional<qint64> optCount(const QString &key) const;
    double number(const QString &key) const;
    std::optional<double> optNumber(const QString &key) const;
    bool boolean(const QString &key) const;
    QStringList strings(const QString &key) const;
    std::optional<QStringList> optStrings(const QString &key) const;
    QDateTime date(const QString &key) const;
    std::optional<QDateTime> optDate(const QString &key) const;
    JsonReader object(const QString &key) const;

    template <typename T> T record(const QString &key) const { return T::fromJson(object(key)); }

    template <typename T> QList<T> records(const QString &key) const
    {
        const QJsonArray array = require(key, QJsonValue::Array, "a list").toArray();
        QList<T> out;
        out.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QString at = memberPath(key) + u'[' + QString::number(i) + u']';
            if (!array.at(i).isObject())
                throw DecodeError(mismatch(at, "an object"));
            out.append(T::fromJson(JsonReader(array.at(i).toObject(), at)));
        }
        return out;
    }

    // The same, but a record that fails to read costs only itself: it is left out, logged
    // with its index and the member at fault, and counted in skipped.
    template <typename T> QList<T> recordsSkippingBad(const QString &key, int &skipped) const
    {
        const QJsonArray array = require(key, QJsonValue::Array, "a list").toArray();
        QList<T> out;
        out.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QString at = memberPath(key) + u'[' + QString::number(i) + u']';
            try {
                if (!array.at(i).isObject())
                    throw DecodeError(mismatch(at, "an object"));
                out.append(T::fromJson(JsonReader(array.at(i).toObject(), at)));
            } catch (const DecodeError &e) {
                ++skipped;
                reportSkipped(at, e);
            }
        }
        return out;
    }

    // The "Bad date " rule: RFC 3339 date-times only, with or without a fraction of a
    // second, "Z" or a numeric offset.
    static std::optional<QDateTime> parseDate(const QString &text);
    static QString formatDate(const QDateTime &date); // UTC, no fraction

    QString memberPath(const QString &key) const;

private:
    QJsonValue require(const QString &key, QJsonValue::Type type, const char *what) const;
    std::optional<QJsonValue> optional(const QString &key, QJsonValue::Type type, const char *what) const;
    static std::optional<qint64> toInteger(const QJsonValue &value);
    static qint64 toCount(const QJsonValue &value, const QString &path);
    static void reportSkipped(const QString &path, const DecodeError &error);
    static QString mismatch(const QString &path, const char *what);

    QJsonObject m_object;
    QString m_path;
};
