/*
 * Implements the strict readers. Each required reader looks its key up through need, which throws
 * on a missing key, then checks the JSON type and throws on a mismatch. Each optional reader first
 * asks absent and otherwise defers to its required twin. Every failure goes through fail, which
 * wraps the message in Json::Error, so callers catch one type.
 */
#include "Json.h"

#include <cmath>

#include "TextTools.h"

namespace {
QJsonValue need(const QJsonObject &o, const char *key)
{
    const auto it = o.constFind(QLatin1String(key));
    if (it == o.constEnd())
        Json::fail(QStringLiteral("missing key %1").arg(QLatin1String(key)));
    return *it;
}

// Missing and null both count as absent. The required readers treat null as present, so string()
// on a null value fails as "not a string".
bool absent(const QJsonObject &o, const char *key)
{
    const auto it = o.constFind(QLatin1String(key));
    return it == o.constEnd() || it->isNull();
}
} // namespace

void Json::fail(const QString &what)
{
    throw Error(what.toStdString());
}

QString Json::string(const QJsonObject &o, const char *key)
{
    const auto v = need(o, key);
    if (!v.isString())
        fail(QStringLiteral("%1 is not a string").arg(QLatin1String(key)));
    return v.toString();
}

std::optional<QString> Json::optionalString(const QJsonObject &o, const char *key)
{
    if (absent(o, key))
        return std::nullopt;
    return string(o, key);
}

bool Json::boolean(const QJsonObject &o, const char *key)
{
    const auto v = need(o, key);
    if (!v.isBool())
        fail(QStringLiteral("%1 is not a boolean").arg(QLatin1String(key)));
    return v.toBool();
}

std::optional<bool> Json::optionalBoolean(const QJsonObject &o, const char *key)
{
    if (absent(o, key))
        return std::nullopt;
    return boolean(o, key);
}

double Json::number(const QJsonObject &o, const char *key)
{
    const auto v = need(o, key);
    if (!v.isDouble())
        fail(QStringLiteral("%1 is not a number").arg(QLatin1String(key)));
    return v.toDouble();
}

qint64 Json::integer(const QJsonObject &o, const char *key)
{
    // NaN fails both comparisons and is rejected; 3.0 passes, 3.5 fails the trunc test, and 1e19
    // fails the range test.
    const double d = number(o, key);
    // checked before the conversion, which is undefined outside the range: -2^63 is the least
    // qint64, 2^63 the first double above the greatest
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || std::trunc(d) != d)
        fail(QStringLiteral("%1 is not an integer").arg(QLatin1String(key)));
    return static_cast<qint64>(d);
}

QJsonArray Json::array(const QJsonObject &o, const char *key)
{
    const auto v = need(o, key);
    if (!v.isArray())
        fail(QStringLiteral("%1 is not an array").arg(QLatin1String(key)));
    return v.toArray();
}

std::optional<QJsonArray> Json::optionalArray(const QJsonObject &o, const char *key)
{
    if (absent(o, key))
        return std::nullopt;
    return array(o, key);
}

QJsonObject Json::object(const QJsonObject &o, const char *key)
{
    return asObject(need(o, key));
}

QStringList Json::stringList(const QJsonObject &o, const char *key)
{
    QStringList out;
    // One non-string element fails the whole list, and nothing partial is returned.
    for (const auto &v : array(o, key)) {
        if (!v.isString())
            fail(QStringLiteral("%1 holds a non-string").arg(QLatin1String(key)));
        out.append(v.toString());
    }
    return out;
}

QString Json::uuid(const QJsonObject &o, const char *key)
{
    const auto u = TextTools::parseUuid(string(o, key));
    if (!u)
        fail(QStringLiteral("%1 is not a UUID").arg(QLatin1String(key)));
    return TextTools::uuidText(*u);
}

QJsonObject Json::asObject(const QJsonValue &v)
{
    // The message names no key, since the value may be an array element.
    if (!v.isObject())
        fail(QStringLiteral("element is not an object"));
    return v.toObject();
}
