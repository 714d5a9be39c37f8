#pragma once
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

// What kind of processing a text gets from the language model, with the fixed instruction sent
// for each kind. Stored in JSON as its raw value (a bare string); equality goes by the case.
class LlmProcessingType
{
public:
    enum Value { none, grammarFix, businessEmail, casual, summary, translation, custom };

    constexpr LlmProcessingType(Value value = none) : m_value(value) {}
    constexpr Value value() const { return m_value; }
    constexpr operator Value() const { return m_value; }

    QString rawValue() const;
    // Exact, case-sensitive match against the raw values.
    static std::optional<LlmProcessingType> fromRawValue(const QString &raw);
    static QList<LlmProcessingType> allCases();

    // The instruction for this kind; custom uses customPrompt unless it is empty (not trimmed).
    QString systemPrompt(const QString &customPrompt = {}) const;

    QJsonValue toJson() const;
    // Throws Json::Error when the value is not one of the raw value strings.
    static LlmProcessingType fromJson(const QJsonValue &value);

private:
    Value m_value;
};

inline size_t qHash(LlmProcessingType type, size_t seed = 0) noexcept
{
    return qHash(int(type.value()), seed);
}
