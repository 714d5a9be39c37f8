/*
 * Tells which key and model the selected provider uses and whether a request can be made, and
 * converts the whole configuration to and from JSON. Every per-provider lookup switches on
 * provider, so changing provider changes which field apiKeyForProvider, setApiKeyForProvider and
 * effectiveModelId work on.
 */
#include "LlmSettings.h"

#include "Json.h"

bool LlmSettings::isConfigured() const
{
    // For example, groq with an empty groqApiKey is not configured. The OpenAI-compatible server
    // counts as configured with only a base URL and no key, and none never counts as configured.
    switch (provider.value()) {
    case LlmProviderType::none:
        return false;
    case LlmProviderType::openAICompatible:
        return !customBaseUrl.isEmpty();
    default:
        return !apiKeyForProvider().isEmpty();
    }
}

QString LlmSettings::effectiveModelId() const
{
    // The local server's model id lives in its own field, so modelId keeps the choice made for the
    // public providers.
    return provider == LlmProviderType::openAICompatible ? customModelId : modelId;
}

QString LlmSettings::apiKeyForProvider() const
{
    switch (provider.value()) {
    case LlmProviderType::none:
        return {};
    case LlmProviderType::openAI:
        return openAIApiKey;
    case LlmProviderType::anthropic:
        return anthropicApiKey;
    case LlmProviderType::groq:
        return groqApiKey;
    case LlmProviderType::gemini:
        return geminiApiKey;
    case LlmProviderType::openAICompatible:
        return customApiKey;
    }
    return {};
}

void LlmSettings::setApiKeyForProvider(const QString &key)
{
    // Only the selected provider's field changes; the other keys stay as they were.
    switch (provider.value()) {
    case LlmProviderType::none:
        return;
    case LlmProviderType::openAI:
        openAIApiKey = key;
        return;
    case LlmProviderType::anthropic:
        anthropicApiKey = key;
        return;
    case LlmProviderType::groq:
        groqApiKey = key;
        return;
    case LlmProviderType::gemini:
        geminiApiKey = key;
        return;
    case LlmProviderType::openAICompatible:
        customApiKey = key;
        return;
    }
}

QJsonObject LlmSettings::toJson() const
{
    return {
        {QStringLiteral("provider"), provider.toJson()},
        {QStringLiteral("modelId"), modelId},
        {QStringLiteral("openAIApiKey"), openAIApiKey},
        {QStringLiteral("anthropicApiKey"), anthropicApiKey},
        {QStringLiteral("groqApiKey"), groqApiKey},
        {QStringLiteral("geminiApiKey"), geminiApiKey},
        {QStringLiteral("customBaseUrl"), customBaseUrl},
        {QStringLiteral("customApiKey"), customApiKey},
        {QStringLiteral("customModelId"), customModelId},
    };
}

LlmSettings LlmSettings::fromJson(const QJsonObject &o)
{
    // The key is checked before parsing so that a missing provider fails with its own message, not
    // with the not-a-string error that LlmProviderType::fromJson would give for an absent value.
    const auto provider = o.constFind(QLatin1String("provider"));
    if (provider == o.constEnd())
        Json::fail(QStringLiteral("missing key provider"));
    LlmSettings s;
    s.provider = LlmProviderType::fromJson(*provider);
    s.modelId = Json::string(o, "modelId");
    s.openAIApiKey = Json::string(o, "openAIApiKey");
    s.anthropicApiKey = Json::string(o, "anthropicApiKey");
    s.groqApiKey = Json::string(o, "groqApiKey");
    s.geminiApiKey = Json::string(o, "geminiApiKey");
    s.customBaseUrl = Json::string(o, "customBaseUrl");
    s.customApiKey = Json::string(o, "customApiKey");
    s.customModelId = Json::string(o, "customModelId");
    return s;
}
