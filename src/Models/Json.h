#pragma once
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

// Strict decoding of the stored records: a missing key, a value of the wrong JSON type or a
// malformed UUID throws Json::Error, and a list whose element fails reads as failed as a whole.
class Json
{
public:
    struct Error : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };

    static QString string(const QJsonObject &o, const char *key);
    static std::optional<QString> optionalString(const QJsonObject &o, const char *key);
    static bool boolean(const QJsonObject &o, const char *key);
    static std::optional<bool> optionalBoolean(const QJsonObject &o, const char *key);
    static double number(const QJsonObject &o, const char *key);
    static qint64 integer(const QJsonObject &o, const char *key);
    static QJsonArray array(const QJsonObject &o, const char *key);
    static std::optional<QJsonArray> optionalArray(const QJsonObject &o, const char *key);
    static QJsonObject object(const QJsonObject &o, const char *key);
    static QStringList stringList(const QJsonObject &o, const char *key);
    // A UUID in any case; returned as canonical upper-case text.
    static QString uuid(const QJsonObject &o, const char *key);
    static QJsonObject asObject(const QJsonValue &v);
    [[noreturn]] static void fail(const QString &what);

    // An enumeration stored by its raw text (exact match through E::fromRawValue); a text that
    // names no case throws.
    template <typename E>
    static E rawValue(const QJsonObject &o, const char *key)
    {
        const auto parsed = E::fromRawValue(string(o, key));
        if (!parsed)
            fail(QStringLiteral("%1 names no case").arg(QLatin1String(key)));
        return *parsed;
    }
    // The case of E whose raw text is `raw`, through E::allCases() and rawValue().
    template <typename E>
    static std::optional<E> caseWithRawValue(const QString &raw)
    {
        for (const auto c : E::allCases()) {
            if (c.rawValue() == raw)
                return c;
        }
        return std::nullopt;
    }

    // Decodes a stored list; nullopt when the bytes are not a JSON array of valid elements.
    template <typename T, typename Decode>
    static std::optional<QList<T>> decodeList(const QByteArray &bytes, Decode decode)
    {
        QJsonParseError err{};
        const auto doc = QJsonDocument::fromJson(bytes, &err);
        if (err.error != QJsonParseError::NoError || !doc.isArray())
            return std::nullopt;
        QList<T> out;
        try {
            for (const auto &v : doc.array())
                out.append(decode(asObject(v)));
        } catch (const Error &) {
            return std::nullopt;
        }
        return out;
    }

    template <typename T, typename Encode>
    static QByteArray encodeList(const QList<T> &items, Encode encode)
    {
        QJsonArray a;
        for (const auto &item : items)
            a.append(encode(item));
        return QJsonDocument(a).toJson(QJsonDocument::Compact);
    }
};
