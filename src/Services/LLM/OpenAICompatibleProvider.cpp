/*
 * Sends chat-completions requests to a server whose address the user sets. The request body and
 * reply parsing are borrowed from OpenAIProvider; only the URL and the key handling differ.
 * process passes m_baseUrl by value, so each request reads the address once, at its start.
 */
#include "OpenAICompatibleProvider.h"

#include "LlmHttpExchange.h"
#include "Models/LlmEndpoints.h"
#include "Models/LlmError.h"
#include "OpenAIProvider.h"

OpenAICompatibleProvider::OpenAICompatibleProvider(LlmHttpExchange &exchange) : m_exchange(exchange) {}

QCoro::Task<QString> OpenAICompatibleProvider::process(QString userText, QString systemPrompt, QString apiKey,
                                                       QString modelId)
{
    const QByteArray bytes = co_await sendChatCompletion(
        OpenAIProvider::chatCompletionBody(userText, systemPrompt, modelId), m_baseUrl, apiKey);
    co_return OpenAIProvider::parseChatCompletion(bytes);
}

QCoro::Task<QByteArray> OpenAICompatibleProvider::sendChatCompletion(QJsonObject body, QString baseUrl, QString apiKey)
{
    // An empty base URL fails before any URL is built; a text that is not an absolute http(s) URL
    // fails with networkError naming it.
    if (baseUrl.isEmpty())
        throw LlmError(LlmError::missingBaseUrl);
    const QString urlText = LlmEndpoints::openAICompatibleChatCompletionsUrl(baseUrl);
    const auto url = LlmHttpExchange::requestUrl(urlText);
    if (!url)
        throw LlmError::makeNetworkError(QString::fromUtf8("Invalid URL: ") + urlText);
    const QString key = LlmHttpExchange::usableApiKey(apiKey);
    co_return co_await m_exchange.post(*url, body, authorizationHeaders(key), QStringList(key));
}

LlmHttpExchange::Headers OpenAICompatibleProvider::authorizationHeaders(const QString &usableKey)
{
    // A key that is empty after trimming sends no Authorization header at all.
    return usableKey.isEmpty() ? LlmHttpExchange::Headers() : OpenAIProvider::authorizationHeaders(usableKey);
}
