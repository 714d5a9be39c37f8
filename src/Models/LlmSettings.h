#pragma once
#include "LlmProviderType.h"

#include <QJsonObject>
#include <QString>

// The whole language-model configuration. Assembled from the settings store (provider, models,
// server address) and the keychain (keys); it has no stored form of its own.
struct LlmSettings
{
    LlmProviderType provider = LlmProviderType::none;
    QString modelId;
    QString openAIApiKey;
    QString anthropicApiKey;
    QString groqApiKey;
    QString geminiApiKey;
    QString customBaseUrl;
    QString customApiKey;
    QString customModelId;

    // Whether a request can be attempted: the selected provider has its key (or, for the
    // OpenAI-compatible server, its base URL). Nothing is trimmed; model ids are not looked at.
    bool isConfigured() const;
    // customModelId for the OpenAI-compatible server, modelId otherwise.
    QString effectiveModelId() const;
    // The key the selected provider uses; empty for none.
    QString apiKeyForProvider() const;
    // Sets the field of the key the selected provider uses; nothing for none.
    void setApiKeyForProvider(const QString &key);

    QJsonObject toJson() const;
    // Every key is required; throws Json::Error otherwise.
    static LlmSettings fromJson(const QJsonObject &object);

    bool operator==(const LlmSettings &) const = default;
};
