#pragma once
#include <QList>
#include <QString>
#include <optional>

// The kind of target a voice-launcher entry opens.
class LaunchTargetType
{
public:
    enum Value { application, url, folder, document };

    constexpr LaunchTargetType(Value value) : m_value(value) {}
    constexpr Value value() const { return m_value; }
    constexpr operator Value() const { return m_value; }

    QString rawValue() const;
    // Exact, case-sensitive match against the raw texts.
    static std::optional<LaunchTargetType> fromRawValue(const QString &raw);
    static QList<LaunchTargetType> allCases();

    // The label of the launcher tab: "App", "URL", "Folder", "File" ("URL" is never translated).
    QString displayName() const;

private:
    Value m_value;
};

inline size_t qHash(LaunchTargetType value, size_t seed = 0) noexcept
{
    return qHash(int(value.value()), seed);
}
