#pragma once
#include <QList>
#include <QString>
#include <optional>

// How spoken commands are told apart from dictated words.
class VoiceCommandDetectionMode
{
public:
    enum Value { legacy, pauseDetection, hybrid };

    constexpr VoiceCommandDetectionMode(Value value) : m_value(value) {}
    constexpr Value value() const { return m_value; }
    constexpr operator Value() const { return m_value; }

    QString rawValue() const;
    // Exact, case-sensitive match against the raw texts.
    static std::optional<VoiceCommandDetectionMode> fromRawValue(const QString &raw);
    static QList<VoiceCommandDetectionMode> allCases();
private:
    Value m_value;
};

inline size_t qHash(VoiceCommandDetectionMode value, size_t seed = 0) noexcept
{
    return qHash(int(value.value()), seed);
}
