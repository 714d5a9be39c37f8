/*
 * Sends a prompt to Gemini's generate-content endpoint and returns the reply text.
 * buildRequestBody() wraps the system prompt and the user text each in a one-element parts array.
 * sendRequest() puts the model and trimmed key into the URL built by LlmEndpoints and posts with
 * no extra headers, passing the key as a secret to mask. parseResponse() walks
 * candidates[0].content.parts[0].text.
 */
#include "GeminiProvider.h"

#include "LlmHttpExchange.h"
#include "Models/LlmEndpoints.h"

#include <QJsonArray>

namespace {
QJsonArray textParts(const QString &text)
{
    return QJsonArray{QJsonObject{{QStringLiteral("text"), text}}};
}
} // namespace

GeminiProvider::GeminiProvider(LlmHttpExchange &exchange, QString baseUrl)
    : m_baseUrl(std::move(baseUrl)), m_exchange(exchange)
{
}

QCoro::Task<QString> GeminiProvider::process(QString userText, QString systemPrompt, QString apiKey, QString modelId)
{
    // Output is capped at 4096 tokens.
    const QByteArray bytes = co_await sendRequest(buildRequestBody(userText, systemPrompt, 4096), apiKey, modelId);
    co_return parseResponse(bytes);
}

QJsonObject GeminiProvider::buildRequestBody(const QString &userText, const QString &systemPrompt, int maxOutputTokens)
{
    // temperature is fixed at 0.3 for every request.
    return {
        {QStringLiteral("system_instruction"), QJsonObject{{QStringLiteral("parts"), textParts(systemPrompt)}}},
        {QStringLiteral("contents"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("parts"), textParts(userText)}}}},
        {QStringLiteral("generationConfig"),
         QJsonObject{{QStringLiteral("temperature"), 0.3}, {QStringLiteral("maxOutputTokens"), maxOutputTokens}}},
    };
}

QCoro::Task<QByteArray> GeminiProvider::sendRequest(QJsonObject body, QString apiKey, QString modelId)
{
    const QString key = LlmHttpExchange::usableApiKey(apiKey);
    // usableApiKey refuses line breaks but not an empty key, so an empty key is still sent in the
    // URL.
    const QUrl url = LlmHttpExchange::endpointUrl(LlmEndpoints::geminiGenerateContentUrl(m_baseUrl, modelId, key));
    co_return co_await m_exchange.post(url, body, LlmHttpExchange::Headers(), QStringList(key));
}

QString GeminiProvider::parseResponse(const QByteArray &bytes)
{
    // A missing key, an empty array or a non-object first element makes replyText throw LlmError
    // invalidResponse.
    return LlmHttpExchange::replyText(bytes, {QStringLiteral("candidates"), LlmHttpExchange::firstElement,
                                              QStringLiteral("content"), QStringLiteral("parts"),
                                              LlmHttpExchange::firstElement, QStringLiteral("text")});
}
