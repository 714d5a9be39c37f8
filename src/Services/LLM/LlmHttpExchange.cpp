/*
 * Performs the HTTP POST shared by the language-model providers and pulls the reply text out of
 * its JSON. post() sends compact JSON with the given headers and bounds the exchange by an idle
 * limit and a whole limit. It turns a non-200 status into LlmError and a network error into
 * HttpExchangeError, masking the secrets in any quoted body. replyText() follows a path of keys
 * and firstElement steps to a trimmed string. requestUrl(), endpointUrl() and usableApiKey() check
 * input before sending, and loggableUrl() keeps query and user info out of logs.
 */
#include "LlmHttpExchange.h"

#include "HttpExchangeError.h"
#include "Models/LlmError.h"
#include "Models/Log.h"
#include "Models/TextTools.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QTimer>
#include <QCoro/QCoroNetworkReply>

#include <algorithm>

namespace {
// Decodes an error body; bytes that are not UTF-8 give the empty text.
QString bodyText(const QByteArray &bytes)
{
    // The whole body goes through one stateless decode, so hasError() covers all of it and a
    // partly valid body gives nothing.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString() : text;
}

// Hides each secret, as sent and in its percent-encoded form (a server may quote the URL).
QString masked(QString text, QStringList secrets)
{
    // The loop runs over a copy because it appends to secrets. For example, a secret "a b" also
    // masks "a%20b".
    for (const QString &secret : QStringList(secrets))
        secrets.append(QString::fromLatin1(QUrl::toPercentEncoding(secret)));
    // longest first, so that a key is never left half-masked by a shorter form of it
    std::sort(secrets.begin(), secrets.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &secret : std::as_const(secrets)) {
        // An empty secret is skipped because there is nothing to hide.
        if (!secret.isEmpty())
            text.replace(secret, QStringLiteral("***"));
    }
    return text;
}
} // namespace

LlmHttpExchange::LlmHttpExchange() : LlmHttpExchange(Limits{}) {}

LlmHttpExchange::LlmHttpExchange(Limits limits) : m_limits(limits)
{
    // Set manager-wide here, and post() sets it on each request as well.
    m_network.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

QCoro::Task<QByteArray> LlmHttpExchange::post(QUrl url, QJsonObject body, Headers headers, QStringList secrets)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    for (const auto &[name, value] : std::as_const(headers))
        request.setRawHeader(name, value);
    // Only the same scheme, host and port: a key header must never travel to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // Qt aborts the transfer after this many milliseconds pass without data.
    request.setTransferTimeout(int(m_limits.idle.count()));

    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const QString where = loggableUrl(url);
    qCDebug(lcLlm).noquote() << QString::fromUtf8("LLMリクエスト送信: %1 (%2 bytes)").arg(where).arg(json.size());

    // QPointer turns to null if the reply is deleted while the wait runs, which the check after
    // the wait relies on.
    const QPointer<QNetworkReply> reply = m_network.post(request, json);
    const auto release = qScopeGuard([reply] {
        if (reply)
            reply->deleteLater();
    });
    // The transfer time-out only bounds a silent stretch; this bounds the whole exchange.
    QTimer::singleShot(m_limits.whole, reply, [r = reply.data()] { r->abort(); });
    // The timer has the reply as its context, so it dies with the reply, and its abort() ends this
    // wait.
    co_await qCoro(reply.data()).waitForFinished();
    if (!reply) // the owner went away during the request
        throw HttpExchangeError(HttpExchangeError::transferFailed);

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray bytes = reply->readAll();
    // A status is checked only when one arrived, since a failed connection has none and falls to
    // the network-error branch. For example, 401 throws invalidApiKey without the body, while 500
    // throws a server error carrying the masked body.
    if (statusAttribute.isValid()) {
        const int status = statusAttribute.toInt();
        if (status != 200) {
            qCWarning(lcLlm).noquote() << QString::fromUtf8("LLM応答エラー: HTTP %1 (%2)").arg(status).arg(where);
            const QString text = masked(bodyText(bytes), secrets);
            switch (status) {
            case 429:
                throw LlmError(LlmError::rateLimitExceeded);
            case 404:
                throw LlmError::makeInvalidModel(text);
            case 401:
                throw LlmError(LlmError::invalidApiKey);
            default:
                throw LlmError::makeServerError(status, text);
            }
        }
    }
    // Reached with status 200 or with no status, so a 200 reply cut off mid-body still fails here.
    if (reply->error() != QNetworkReply::NoError) {
        // errorString() quotes the URL; only the error code is logged
        qCWarning(lcLlm).noquote() << QString::fromUtf8("LLM通信エラー: %1 (%2)").arg(int(reply->error())).arg(where);
        throw HttpExchangeError::fromNetworkError(reply->error());
    }
    co_return bytes;
}

QString LlmHttpExchange::replyText(const QByteArray &bytes, const QStringList &path)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    // A body that is not JSON becomes an HttpExchangeError, while valid JSON of the wrong shape
    // becomes an LlmError.
    if (parseError.error != QJsonParseError::NoError)
        throw HttpExchangeError(HttpExchangeError::unreadableReply);
    if (!doc.isObject())
        throw LlmError(LlmError::invalidResponse);

    QJsonValue value = doc.object();
    for (const QString &step : path) {
        // Example: the path content, firstElement, text on {"content":[{"text":" hi "}]} gives
        // "hi".
        if (step == firstElement) {
            const QJsonArray array = value.toArray();
            if (!value.isArray() || array.isEmpty() || !array.first().isObject())
                throw LlmError(LlmError::invalidResponse);
            value = array.first();
        } else {
            const QJsonObject object = value.toObject();
            if (!value.isObject() || !object.contains(step))
                throw LlmError(LlmError::invalidResponse);
            value = object.value(step);
        }
    }
    if (!value.isString())
        throw LlmError(LlmError::invalidResponse);
    const QString text = TextTools::trimmingWhitespaceAndNewlines(value.toString());
    // A reply of only whitespace ends as emptyResponse, not invalidResponse.
    if (text.isEmpty())
        throw LlmError(LlmError::emptyResponse);
    return text;
}

std::optional<QUrl> LlmHttpExchange::requestUrl(const QString &text)
{
    // Characters below 0x20 and DEL are refused before parsing, so a pasted line break never
    // reaches the request.
    const bool controlCharacter = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
    if (controlCharacter)
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QUrl LlmHttpExchange::endpointUrl(const QString &text)
{
    const auto url = requestUrl(text);
    if (!url)
        throw LlmError::makeNetworkError(QStringLiteral("Invalid URL"));
    return *url;
}

QString LlmHttpExchange::usableApiKey(const QString &apiKey)
{
    const QString key = TextTools::trimmingWhitespace(apiKey);
    // Trimming only touches the ends, so a CR or LF left inside would break a header and is
    // refused.
    if (key.contains(QLatin1Char('\r')) || key.contains(QLatin1Char('\n')))
        throw LlmError(LlmError::invalidApiKey);
    return key;
}

QString LlmHttpExchange::loggableUrl(const QUrl &url)
{
    // Gemini's key travels in the query, so dropping the query keeps it out of the logged URL.
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment).toString();
}
