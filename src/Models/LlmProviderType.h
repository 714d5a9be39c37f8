#pragma once
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

// The language-model provider a request goes to. Stored by its raw value ("OpenAI", ...).
class LlmProviderType
{
public:
    enum Value { none, openAI, anthropic, groq, gemini, openAICompatible };

    constexpr LlmProviderType(Value value = none) : m_value(value) {}
    constexpr Value value() const { return m_value; }
    constexpr operator Value() const { return m_value; }

    QString rawValue() const;
    // Exact, case-sensitive match against the raw values.
    static std::optional<LlmProviderType> fromRawValue(const QString &raw);
    static QList<LlmProviderType> allCases();

    QJsonValue toJson() const;
    // Throws Json::Error when the value is not one of the raw value strings.
    static LlmProviderType fromJson(const QJsonValue &value);

private:
    Value m_value;
};

inline size_t qHash(LlmProviderType type, size_t seed = 0) noexcept
{
    return qHash(int(type.value()), seed);
}
