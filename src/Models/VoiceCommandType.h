#pragma once
#include <QList>
#include <QString>
#include <optional>

// What a voice command inserts. delete_ carries a trailing underscore because delete is a keyword.
class VoiceCommandType
{
public:
    enum Value { insert, newLine, paragraph, period, comma, question, exclamation, delete_ };

    constexpr VoiceCommandType(Value value) : m_value(value) {}
    constexpr Value value() const { return m_value; }
    constexpr operator Value() const { return m_value; }

    QString rawValue() const;
    // Exact, case-sensitive match against the raw texts.
    static std::optional<VoiceCommandType> fromRawValue(const QString &raw);
    static QList<VoiceCommandType> allCases();
private:
    Value m_value;
};

inline size_t qHash(VoiceCommandType value, size_t seed = 0) noexcept
{
    return qHash(int(value.value()), seed);
}
