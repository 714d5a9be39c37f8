#pragma once
#include "LlmModelInfo.h"
#include "LlmProviderType.h"

#include <QList>
#include <QString>
#include <optional>

// The provider catalogue of the settings window. Rebuilt on every read so that the translatable
// texts follow the current locale.
struct LlmProviderInfo
{
    LlmProviderType type;
    QString displayName;
    QString baseUrl;
    QString description;
    QList<LlmModelInfo> availableModels;

    // One row per provider type, in declaration order.
    static QList<LlmProviderInfo> allProviders();
    static std::optional<LlmProviderInfo> info(LlmProviderType type);
};
