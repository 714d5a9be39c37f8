/*
 * Builds the one request of the connection test for the chosen provider and sends it through the
 * shared HTTP exchange. build() takes the URL, headers and body from the provider type and the
 * endpoint table, and readies the key in the same way real requests do. It throws when no provider
 * is set or when the server address is empty or does not form a request URL. send() posts the
 * request and reads the status back from the exchange's error for any answer other than 200.
 * describe() turns a failure from either step into text for the user.
 */
#include "LlmConnectionProbe.h"

#include "Models/LlmError.h"
#include "Services/LLM/AnthropicProvider.h"
#include "Services/LLM/HttpExchangeError.h"
#include "Services/LLM/LlmHttpExchange.h"
#include "Services/LLM/OpenAIProvider.h"

#include <QJsonArray>

namespace {
QJsonObject chatBody(const QString &modelId)
{
    // The OpenAI-style chat body: one user message "Hello" and max_tokens 10, so a good answer
    // costs at most ten tokens. It also serves Anthropic's messages endpoint.
    return {{QStringLiteral("model"), modelId},
            {QStringLiteral("messages"),
             QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), QStringLiteral("Hello")}}}},
            {QStringLiteral("max_tokens"), 10}};
}

// The bearer header only when a key was entered (blanks count as one), so that a server which
// needs no key is asked without one.
LlmHttpExchange::Headers bearerHeaders(const QString &enteredKey, const QString &usableKey)
{
    return enteredKey.isEmpty() ? LlmHttpExchange::Headers() : OpenAIProvider::authorizationHeaders(usableKey);
}

// Gemini's body is contents, then parts, then text, with no model field, because the model is
// named in the URL.
QJsonObject contentsBody()
{
    return {{QStringLiteral("contents"),
             QJsonArray{QJsonObject{{QStringLiteral("parts"), QJsonArray{QJsonObject{{QStringLiteral("text"), QStringLiteral("Hello")}}}}}}}};
}
} // namespace

LlmConnectionProbe LlmConnectionProbe::build(LlmProviderType provider, const LlmEndpoints &endpoints,
                                             const QString &apiKey, const QString &modelId, const QString &customBaseUrl)
{
    // This is the key in the form that is sent. It goes into secrets so that error texts mask
    // exactly this form.
    const QString key = LlmHttpExchange::usableApiKey(apiKey);
    LlmConnectionProbe probe;
    probe.secrets = {key};
    switch (provider) {
    case LlmProviderType::openAI:
        probe.url = LlmHttpExchange::endpointUrl(endpoints.openAIChatCompletions);
        // bearerHeaders gets two keys. The entered one decides whether a header is sent at all,
        // and the usable one is what goes into it.
        probe.headers = bearerHeaders(apiKey, key);
        probe.body = chatBody(modelId);
        break;
    case LlmProviderType::groq:
        probe.url = LlmHttpExchange::endpointUrl(endpoints.groqChatCompletions);
        probe.headers = bearerHeaders(apiKey, key);
        probe.body = chatBody(modelId);
        break;
    case LlmProviderType::openAICompatible: {
        // An empty base URL is refused before any URL is formed. Text that does not give a request
        // URL becomes a network error that names that text.
        if (customBaseUrl.isEmpty())
            throw LlmError(LlmError::missingBaseUrl);
        const QString text = LlmEndpoints::openAICompatibleChatCompletionsUrl(customBaseUrl);
        const auto url = LlmHttpExchange::requestUrl(text);
        if (!url)
            throw LlmError::makeNetworkError(QStringLiteral("Invalid URL: ") + text);
        probe.url = *url;
        probe.headers = bearerHeaders(apiKey, key);
        probe.body = chatBody(modelId);
        break;
    }
    case LlmProviderType::anthropic:
        probe.url = LlmHttpExchange::endpointUrl(endpoints.anthropicMessages);
        // sent also without a key (then empty): the provider's answer tells what is wrong
        probe.headers = {qMakePair(QByteArray("x-api-key"), key.isEmpty() ? QByteArray("") : key.toUtf8()),
                         qMakePair(QByteArray("anthropic-version"), AnthropicProvider::apiVersion.toUtf8())};
        probe.body = chatBody(modelId);
        break;
    case LlmProviderType::gemini:
        // Gemini gets no headers, because the key travels inside the URL built from the models
        // endpoint, the model id and the key.
        probe.url = LlmHttpExchange::endpointUrl(LlmEndpoints::geminiGenerateContentUrl(endpoints.geminiModels, modelId, key));
        probe.body = contentsBody();
        break;
    case LlmProviderType::none:
        // No provider never reaches the network.
        throw LlmError(LlmError::providerNotConfigured);
    }
    return probe;
}

QCoro::Task<int> LlmConnectionProbe::send(LlmHttpExchange &exchange) const
{
    // The exchange answers a 200 and turns every other status into an error; the status is
    // all the test wants, so it is read back from that error.
    try {
        // post() completes normally only on a 200, so reaching past it means success.
        co_await exchange.post(url, body, headers, secrets);
    } catch (const LlmError &error) {
        // Only the cases that carry a status are mapped: invalidApiKey to 401, invalidModel to
        // 404, rateLimitExceeded to 429, and serverError to its own statusCode(). Any other
        // LlmError is rethrown unchanged. For example, a wrong key that the server answers with
        // 401 comes back as the number 401, not as an exception.
        switch (error.errorCase()) {
        case LlmError::invalidApiKey:
            co_return 401;
        case LlmError::invalidModel:
            co_return 404;
        case LlmError::rateLimitExceeded:
            co_return 429;
        case LlmError::serverError:
            co_return error.statusCode();
        default:
            throw;
        }
    }
    co_return 200;
}

QString LlmConnectionProbe::describe(const std::exception &error)
{
    // LlmError is tried first, then HttpExchangeError, both by dynamic_cast. Any other exception
    // falls back to what(), read as UTF-8.
    if (const auto *llm = dynamic_cast<const LlmError *>(&error))
        return llm->localizedDescription();
    if (const auto *http = dynamic_cast<const HttpExchangeError *>(&error))
        return http->localizedDescription();
    return QString::fromUtf8(error.what());
}
