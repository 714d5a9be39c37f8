#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QCoro/QCoroTask>

#include <chrono>

// The HTTP exchange every language-model provider follows: one JSON POST, the status mapped to
// LlmError, the reply text taken from the provider's path in the JSON answer. One network access
// manager serves all requests of its owner; each request has its own time-out.
class LlmHttpExchange
{
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    // A step of a reply path that takes the first element of an array.
    static inline const QString firstElement = QStringLiteral("[0]");

    // How long a request may wait for more data, and how long the whole exchange may take.
    struct Limits
    {
        std::chrono::milliseconds idle = std::chrono::seconds(30);
        std::chrono::milliseconds whole = std::chrono::seconds(60);
    };

    LlmHttpExchange();
    explicit LlmHttpExchange(Limits limits);

    // Posts the body as compact JSON with "Content-Type: application/json" and the given headers
    // and answers the body of a 200 reply. Other statuses throw LlmError (429 rate limit, 404
    // invalid model with the body, 401 invalid key, else server error with status and body);
    // a failed transfer throws HttpExchangeError. Redirects are followed only within the same
    // origin. `secrets` (the key) are masked in every error text, also percent-encoded.
    QCoro::Task<QByteArray> post(QUrl url, QJsonObject body, Headers headers, QStringList secrets);

    // The text at `path` in a JSON object; throws HttpExchangeError (not JSON), LlmError
    // invalidResponse (wrong shape) or emptyResponse (nothing left after trimming).
    static QString replyText(const QByteArray &bytes, const QStringList &path);

    // The URL of a request, or nothing when the text does not form an absolute http(s) URL with
    // a host and without control characters.
    static std::optional<QUrl> requestUrl(const QString &text);
    // A fixed endpoint's URL; LlmError networkError "Invalid URL" when it does not form one.
    static QUrl endpointUrl(const QString &text);
    // The key as sent: trimmed of blanks and tabs; a key with a line break would split the
    // request's headers and is refused with LlmError invalidApiKey.
    static QString usableApiKey(const QString &apiKey);
    // The URL with its query and user info dropped, for log lines.
    static QString loggableUrl(const QUrl &url);

private:
    QNetworkAccessManager m_network;
    Limits m_limits;
};
