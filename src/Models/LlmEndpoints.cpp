/*
 * Builds the request URLs of the four providers, either on their public hosts or on one origin
 * that replaces every host, and turns user-given bases into OpenAI-compatible and Gemini call
 * URLs.
 */
#include "LlmEndpoints.h"

#include "TextTools.h"

namespace {
const char kOpenAIPath[] = "/v1/chat/completions";
const char kAnthropicPath[] = "/v1/messages";
const char kGroqPath[] = "/openai/v1/chat/completions";
const char kGeminiPath[] = "/v1beta/models";

QString originText(const QUrl &origin)
{
    return origin.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash)
        .toString();
}
} // namespace

LlmEndpoints LlmEndpoints::publicHosts()
{
    return {
        QStringLiteral("https://api.openai.com") + QLatin1String(kOpenAIPath),
        QStringLiteral("https://api.anthropic.com") + QLatin1String(kAnthropicPath),
        QStringLiteral("https://api.groq.com") + QLatin1String(kGroqPath),
        QStringLiteral("https://generativelanguage.googleapis.com") + QLatin1String(kGeminiPath),
    };
}

LlmEndpoints LlmEndpoints::atOrigin(const QUrl &origin)
{
    const QString base = originText(origin);
    return {base + QLatin1String(kOpenAIPath), base + QLatin1String(kAnthropicPath),
            base + QLatin1String(kGroqPath), base + QLatin1String(kGeminiPath)};
}

QString LlmEndpoints::openAICompatibleChatCompletionsUrl(const QString &baseUrl)
{
    static const QString chat = QStringLiteral("/chat/completions");
    QString url = TextTools::trimmingWhitespace(baseUrl);
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    if (url.endsWith(chat))
        return url;
    if (!url.endsWith(QLatin1String("/v1")))
        url += QLatin1String("/v1");
    return url + chat;
}

QString LlmEndpoints::geminiGenerateContentUrl(const QString &modelsBase, const QString &modelId,
                                               const QString &apiKey)
{
    QString model = modelId;
    // A model id written as "models/<id>" loses that 7-character prefix.
    if (model.startsWith(QLatin1String("models/")))
        model.remove(0, 7);
    // Slashes in the model id stay as they are, while the key is percent-encoded whole, so a '&'
    // or '+' in it cannot break the query.
    return modelsBase + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(model, "/"))
        + QLatin1String(":generateContent?key=") + QString::fromLatin1(QUrl::toPercentEncoding(apiKey));
}
