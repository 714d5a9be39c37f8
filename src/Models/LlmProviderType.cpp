/*
 * Converts provider types to and from their stored raw strings. JSON reading fails with separate
 * messages for a non-string value and for an unknown string.
 */
#include "LlmProviderType.h"

#include "Json.h"

namespace {
// Indexed by the enum value, so the order must match LlmProviderType::Value. These are the stored
// strings, so renaming one breaks loading of older data.
const char *const kRawValues[] = {"None", "OpenAI", "Anthropic", "Groq", "Gemini", "OpenAICompatible"};
}

QString LlmProviderType::rawValue() const
{
    return QString::fromLatin1(kRawValues[m_value]);
}

std::optional<LlmProviderType> LlmProviderType::fromRawValue(const QString &raw)
{
    for (const auto type : allCases()) {
        if (type.rawValue() == raw)
            return type;
    }
    return std::nullopt;
}

QList<LlmProviderType> LlmProviderType::allCases()
{
    return {none, openAI, anthropic, groq, gemini, openAICompatible};
}

QJsonValue LlmProviderType::toJson() const
{
    return rawValue();
}

LlmProviderType LlmProviderType::fromJson(const QJsonValue &value)
{
    if (!value.isString())
        Json::fail(QStringLiteral("provider type is not a string"));
    const auto type = fromRawValue(value.toString());
    if (!type)
        Json::fail(QStringLiteral("unknown provider type"));
    return *type;
}
