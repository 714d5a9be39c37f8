/*
 * Builds, sends and reads chat-completions requests for OpenAI and, through the protected
 * constructor, for other providers of the same format. The body, header and parse helpers are
 * static, so OpenAICompatibleProvider reuses them without an instance. Each request goes to the
 * fixed endpoint through the shared exchange, which throws for every non-200 status or failed
 * transfer.
 */
#include "OpenAIProvider.h"

#include "LlmHttpExchange.h"

#include <QJsonArray>

OpenAIProvider::OpenAIProvider(LlmHttpExchange &exchange, QString endpoint)
    : OpenAIProvider(LlmProviderType::openAI, exchange, std::move(endpoint))
{
}

OpenAIProvider::OpenAIProvider(LlmProviderType type, LlmHttpExchange &exchange, QString endpoint)
    : m_providerType(type), m_endpoint(std::move(endpoint)), m_exchange(exchange)
{
}

QCoro::Task<QString> OpenAIProvider::process(QString userText, QString systemPrompt, QString apiKey, QString modelId)
{
    const QByteArray bytes = co_await sendChatCompletion(chatCompletionBody(userText, systemPrompt, modelId), apiKey);
    co_return parseChatCompletion(bytes);
}

QCoro::Task<QByteArray> OpenAIProvider::sendChatCompletion(QJsonObject body, QString apiKey)
{
    // A malformed endpoint throws networkError before anything is sent. The trimmed key is also
    // passed as a secret, so it is masked in error texts.
    const QUrl url = LlmHttpExchange::endpointUrl(m_endpoint);
    const QString key = LlmHttpExchange::usableApiKey(apiKey);
    co_return co_await m_exchange.post(url, body, authorizationHeaders(key), QStringList(key));
}

LlmHttpExchange::Headers OpenAIProvider::authorizationHeaders(const QString &usableKey)
{
    return {qMakePair(QByteArray("Authorization"), QByteArray("Bearer ") + usableKey.toUtf8())};
}

QJsonObject OpenAIProvider::chatCompletionBody(const QString &userText, const QString &systemPrompt, const QString &modelId)
{
    // The system message comes before the user message; temperature 0.3 and max_tokens 4096 are
    // the same for every request.
    return {
        {QStringLiteral("model"), modelId},
        {QStringLiteral("messages"),
         QJsonArray{
             QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), systemPrompt}},
             QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), userText}},
         }},
        {QStringLiteral("temperature"), 0.3},
        {QStringLiteral("max_tokens"), 4096},
    };
}

QString OpenAIProvider::parseChatCompletion(const QByteArray &bytes)
{
    // Reads choices[0].message.content; replyText throws on non-JSON, a wrong shape or blank text,
    // so the result is never empty.
    return LlmHttpExchange::replyText(bytes, {QStringLiteral("choices"), LlmHttpExchange::firstElement,
                                              QStringLiteral("message"), QStringLiteral("content")});
}
