#include "LlmConnectionProbe.h"

#include "Models/LlmError.h"
#include "Models/TextTools.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QCoro/QCoroNetworkReply>

#include <algorithm>

namespace {
QJsonObject chatBody(const QString &modelId)
{
    return {{QStringLiteral("model"), modelId},
            {QStringLiteral("messages"),
             QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), QStringLiteral("Hello")}}}},
            {QStringLiteral("max_tokens"), 10}};
}

QJsonObject contentsBody()
{
    return {{QStringLiteral("contents"),
             QJsonArray{QJsonObject{{QStringLiteral("parts"), QJsonArray{QJsonObject{{QStringLiteral("text"), QStringLiteral("Hello")}}}}}}}};
}

QUrl requestUrl(const QString &text)
{
    const bool control = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (control || !url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        throw LlmError::makeNetworkError(QStringLiteral("無効なURLです"));
    return url;
}

QString transferFailure(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("タイムアウトしました");
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("サーバーに接続できません");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("ホストが見つかりません");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("安全な接続を確立できません");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("接続が切断されました");
    default:
        return QStringLiteral("通信に失敗しました (%1)").arg(int(error));
    }
}
} // namespace

LlmConnectionProbe LlmConnectionProbe::build(LlmProviderType provider, const LlmEndpoints &endpoints,
                                             const QString &apiKey, const QString &modelId, const QString &customBaseUrl)
{
    const QString key = TextTools::trimmingWhitespace(apiKey);
    // a line break in a header would split the request
    if (std::any_of(key.cbegin(), key.cend(), [](QChar c) { return TextTools::isLineBreak(c); }))
        throw LlmError(LlmError::invalidApiKey);

    LlmConnectionProbe probe;
    probe.secrets = {key, QString::fromLatin1(QUrl::toPercentEncoding(key))};
    const auto bearer = [&] {
        if (!apiKey.isEmpty())
            probe.headers.append({QByteArray("Authorization"), "Bearer " + key.toUtf8()});
    };
    switch (provider) {
    case LlmProviderType::openAI:
        probe.url = requestUrl(endpoints.openAIChatCompletions);
        bearer();
        probe.body = chatBody(modelId);
        break;
    case LlmProviderType::groq:
        probe.url = requestUrl(endpoints.groqChatCompletions);
        bearer();
        probe.body = chatBody(modelId);
        break;
    case LlmProviderType::openAICompatible:
        probe.url = requestUrl(LlmEndpoints::openAICompatibleChatCompletionsUrl(customBaseUrl));
        bearer();
        probe.body = chatBody(modelId);
        break;
    case LlmProviderType::anthropic:
        probe.url = requestUrl(endpoints.anthropicMessages);
        probe.headers.append({QByteArray("x-api-key"), key.toUtf8()});
        probe.headers.append({QByteArray("anthropic-version"), QByteArray("2023-06-01")});
        probe.body = chatBody(modelId);
        break;
    case LlmProviderType::gemini:
        probe.url = requestUrl(LlmEndpoints::geminiGenerateContentUrl(endpoints.geminiModels, modelId, key));
        probe.body = contentsBody();
        break;
    case LlmProviderType::none:
        throw LlmError(LlmError::providerNotConfigured);
    }
    return probe;
}

QCoro::Task<int> LlmConnectionProbe::send(QNetworkAccessManager &network, std::chrono::milliseconds timeout) const
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setTransferTimeout(int(timeout.count()));
    const QPointer<QNetworkReply> reply = network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    const auto release = qScopeGuard([reply] {
        if (reply)
            reply->deleteLater();
    });
    // the transfer time-out bounds a silent stretch; this bounds the whole exchange
    QTimer::singleShot(timeout, reply, [r = reply.data()] { r->abort(); });
    co_await qCoro(reply.data()).waitForFinished();
    if (!reply)
        throw LlmError::makeNetworkError(transferFailure(QNetworkReply::OperationCanceledError));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        co_return status.toInt();
    // Qt's own error text quotes the URL, and with it a key in the query: only the kind is told
    throw LlmError::makeNetworkError(transferFailure(reply->error()));
}

QString LlmConnectionProbe::describe(const std::exception &error)
{
    if (const auto *llm = dynamic_cast<const LlmError *>(&error))
        return llm->localizedDescription();
    return QString::fromUtf8(error.what());
}
