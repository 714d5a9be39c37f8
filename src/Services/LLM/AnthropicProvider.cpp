/*
 * Sends one user message to Anthropic's messages endpoint and returns the reply text. process()
 * builds the body, and sendRequest() checks the endpoint and key and then posts through the shared
 * LlmHttpExchange. parseResponse() takes the text at content[0].text.
 */
#include "AnthropicProvider.h"

#include "LlmHttpExchange.h"
#include "Models/LlmError.h"

#include <QJsonArray>

AnthropicProvider::AnthropicProvider(LlmHttpExchange &exchange, QString endpoint, QString apiVersion)
    : m_endpoint(std::move(endpoint)), m_apiVersion(std::move(apiVersion)), m_exchange(exchange)
{
}

QCoro::Task<QString> AnthropicProvider::process(QString userText, QString systemPrompt, QString apiKey, QString modelId)
{
    // max_tokens is fixed at 4096, and the system prompt sits in its own top-level field rather
    // than among the messages.
    const QJsonObject body{
        {QString::fromUtf8("model"), modelId},
        {QString::fromUtf8("max_tokens"), 4096},
        {QString::fromUtf8("system"), systemPrompt},
        {QString::fromUtf8("messages"),
         QJsonArray{QJsonObject{{QString::fromUtf8("role"), QString::fromUtf8("user")}, {QString::fromUtf8("content"), userText}}}},
    };
    const QByteArray bytes = co_await sendRequest(body, apiKey);
    co_return parseResponse(bytes);
}

QCoro::Task<QByteArray> AnthropicProvider::sendRequest(QJsonObject body, QString apiKey)
{
    const QUrl url = LlmHttpExchange::endpointUrl(m_endpoint);
    const QString key = LlmHttpExchange::usableApiKey(apiKey);
    // Listing the key as a secret lets the exchange mask it in any error body it quotes.
    co_return co_await m_exchange.post(url, body, authenticationHeaders(key, m_apiVersion), QStringList(key));
}

LlmHttpExchange::Headers AnthropicProvider::authenticationHeaders(const QString &usableKey, const QString &version)
{
    // This check runs on the trimmed key, so a key of only spaces is refused before any request
    // goes out.
    if (usableKey.isEmpty())
        throw LlmError(LlmError::invalidApiKey);
    return {qMakePair(QByteArray("x-api-key"), usableKey.toUtf8()), qMakePair(QByteArray("anthropic-version"), version.toUtf8())};
}

QString AnthropicProvider::parseResponse(const QByteArray &bytes)
{
    return LlmHttpExchange::replyText(bytes, {QStringLiteral("content"), LlmHttpExchange::firstElement, QStringLiteral("text")});
}
